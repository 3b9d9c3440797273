// The ECG filter chain: scale raw counts to millivolts, then an optional mains
// filter (50 or 60 Hz), an optional muscle (low-pass) filter and an optional
// baseline removal. Online (block by block, state kept between blocks) for the
// live display; offline (zero phase over a whole record) for reprocessing.
//
// The filters come from coefficient files in <program folder>/filtros/<rate>/,
// loaded whenever the chain is given a new sampling rate. Observers register a
// TLinkECGFiltros and are told of every change, in registration order, before
// the chain's own OnChangeFiltros event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TiposArreglos.h"
#include "TiposEventos.h"
#include "signal/UFiltros.h"

class TLinkECGFiltros;

class TECGFiltros {
public:
    TECGFiltros();
    virtual ~TECGFiltros();
    TECGFiltros(const TECGFiltros&) = delete;
    TECGFiltros& operator=(const TECGFiltros&) = delete;

    // Online chain over a raw block [channel][sample]; updates the running
    // state. Always True.
    virtual bool FiltrarONLINE(const TArrayOfTArrayOfSmallint& entrada,
                               TArrayOfTArrayOfDouble& salida);
    // Zero-phase chain over a whole raw record; running state untouched.
    // Always True.
    virtual bool FiltrarOFFLINE(const TArrayOfTArrayOfSmallint& entrada,
                                TArrayOfTArrayOfDouble& salida);
    // Zero-phase chain of one lead (twelve-lead chain) or channel.
    virtual bool FiltrarCanalOFFLINE(const TArrayOfTArrayOfSmallint& entrada,
                                     TArrayOfDouble& salida, std::uint8_t fila);

    // Sampling rate: 11 .. 2499 Hz (stored as at most 2000); a new rate
    // reloads every bank and notifies. Starts at 1 (nothing loaded).
    std::int32_t GetFrecuenciaDeMuestreo() const { return frecuenciaDeMuestreo_; }
    void SetFrecuenciaDeMuestreo(std::int32_t valor);
    // Reloads the four banks from the current rate's folder; True when every
    // file loaded. Failures go to ONErrorFiltro, once.
    bool CargarFiltros();

    // Switches; a change zeroes the running state and notifies. Turning one
    // mains filter on turns the other off.
    bool GetFiltrar50() const { return filtrar50_; }
    void SetFiltrar50(bool valor);
    bool GetFiltrar60() const { return filtrar60_; }
    void SetFiltrar60(bool valor);
    bool GetFiltrarMusculo() const { return filtrarMusculo_; }
    void SetFiltrarMusculo(bool valor);
    bool GetFiltrarBase() const { return filtrarBase_; }
    void SetFiltrarBase(bool valor);

    // Levels 0 (weakest) to 3 of the muscle and baseline filters. The level
    // asked for is remembered and applied again, within the loaded members,
    // after every reload; the baseline level also sets the running mean's mu.
    std::uint8_t GetNivelFiltroLP() const;
    void SetNivelFiltroLP(std::uint8_t valor);
    std::uint8_t GetNivelFiltroHP() const;
    void SetNivelFiltroHP(std::uint8_t valor);

    // Scale: value = Ordenada + Pendiente x raw count. No notification.
    double GetOrdenada() const { return ordenada_; }
    void SetOrdenada(double valor);
    double GetPendiente() const { return pendiente_; }
    void SetPendiente(double valor);
    // Offline baseline: subtract the mean (True) or the median (False) first.
    bool GetUsarMedia() const { return usarMedia_; }
    void SetUsarMedia(bool valor);
    // Twelve-lead online baseline: baseline bank (True) or running mean.
    bool GetUsarMediaOFFLINE() const { return usarMediaOFFLINE_; }
    void SetUsarMediaOFFLINE(bool valor);

    // Zeroes every running state (bank members and running means).
    void InicializarEstados();
    // True when at least one bank holds a filter, whatever the switches.
    bool HayFiltrosCargados() const;

    // Registers a link (and notifies it at once) / unregisters it.
    void AgregarLink(TLinkECGFiltros& link);
    void QuitarLink(TLinkECGFiltros& link);
    // Calls every registered link, then OnChangeFiltros.
    void ChangeFiltros();
    void ErrorFiltro(const std::string& lista);

    // Where the coefficient folders are: "<program folder>/filtros", or for
    // an installed program the installation's data folder, unless set (tests
    // point it elsewhere); an empty path restores the default.
    std::filesystem::path GetCarpetaFiltros() const;
    void SetCarpetaFiltros(const std::filesystem::path& carpeta);

    const TBancoDeFiltros& Banco50Hz() const { return *banco50Hz_; }
    const TBancoDeFiltros& Banco60Hz() const { return *banco60Hz_; }
    const TBancoDeFiltros& BancoMusculo() const { return *bancoMusculo_; }
    const TBancoDeFiltros& BancoLineaDeBase() const { return *bancoLineaDeBase_; }
    const TMediaOnLine& MediaAdaptiva() const { return *mediaAdaptiva_; }
    const std::vector<TLinkECGFiltros*>& Links() const { return links_; }

    // Published events (sender: this chain).
    TNotifyEvent OnChangeFiltros;
    TOnLoadfromFile ONErrorFiltro;

protected:
    // Raw counts to scaled doubles.
    TArrayOfTArrayOfDouble Escalar(const TArrayOfTArrayOfSmallint& entrada) const;
    TArrayOfDouble EscalarCanal(const TArrayOfDouble& x) const;
    void EscalarEnSitio(TArrayOfDouble& y) const;
    // Steps shared by every chain.
    void FiltrosOnLineComunes(TArrayOfTArrayOfDouble& Y);
    void FiltrosFaseCeroComunes(TArrayOfTArrayOfDouble& Y);
    void FiltrosFaseCeroCanal(TArrayOfDouble& y);
    bool FiltrarONLINEDoce(const TArrayOfTArrayOfSmallint& entrada, TArrayOfTArrayOfDouble& salida);
    bool FiltrarOFFLINEDoce(const TArrayOfTArrayOfSmallint& entrada,
                            TArrayOfTArrayOfDouble& salida);
    bool FiltrarCanalOFFLINEDoce(const TArrayOfTArrayOfSmallint& entrada, TArrayOfDouble& salida,
                                 std::uint8_t fila);
    void ActualizarMu();

    std::vector<TLinkECGFiltros*> links_;
    bool filtrar50_ = false;
    bool filtrar60_ = false;
    bool filtrarMusculo_ = false;
    bool filtrarBase_ = false;
    std::unique_ptr<TBancoDeFiltros> banco50Hz_;
    std::unique_ptr<TBancoDeFiltros> banco60Hz_;
    std::unique_ptr<TBancoDeFiltros> bancoMusculo_;
    std::unique_ptr<TBancoDeFiltros> bancoLineaDeBase_;
    std::unique_ptr<TMediaOnLine> mediaAdaptiva_;
    std::int32_t frecuenciaDeMuestreo_ = 1;
    double ordenada_ = 0.0;
    double pendiente_ = 0.005859375;
    bool usarMedia_ = false;
    bool usarMediaOFFLINE_ = false;
    std::uint8_t nivelLPPedido_ = 0;
    std::uint8_t nivelHPPedido_ = 0;
    std::filesystem::path carpetaFiltros_;
    TArrayOfTArrayOfDouble trabajo_;  // reused by the online chain
};

// The monitor's chain: works on the recorder's channels as they come, unless
// DoceCanales makes it the eight-input, twelve-lead chain.
class THolterFiltros : public TECGFiltros {
public:
    THolterFiltros() = default;

    bool FiltrarONLINE(const TArrayOfTArrayOfSmallint& entrada,
                       TArrayOfTArrayOfDouble& salida) override;
    bool FiltrarOFFLINE(const TArrayOfTArrayOfSmallint& entrada,
                        TArrayOfTArrayOfDouble& salida) override;
    bool FiltrarCanalOFFLINE(const TArrayOfTArrayOfSmallint& entrada, TArrayOfDouble& salida,
                             std::uint8_t fila) override;

    bool GetDoceCanales() const { return doceCanales_; }
    void SetDoceCanales(bool valor) { doceCanales_ = valor; }

private:
    bool doceCanales_ = false;
};

// An observer's registration with a chain. The observer sets OnChangeFiltros
// and calls chain.AgregarLink(link); the link unregisters itself when
// destroyed, and the chain detaches it when the chain goes first.
class TLinkECGFiltros {
public:
    TLinkECGFiltros() = default;
    ~TLinkECGFiltros();
    TLinkECGFiltros(const TLinkECGFiltros&) = delete;
    TLinkECGFiltros& operator=(const TLinkECGFiltros&) = delete;

    // The chain this link is registered with; null when detached.
    TECGFiltros* ECGFiltros() const { return ecgFiltros_; }

    TNotifyEvent OnChangeFiltros;

private:
    friend class TECGFiltros;
    TECGFiltros* ecgFiltros_ = nullptr;
};

// Twelve standard leads from I, II, V1 .. V6 (channels 0 to 7); each lead as
// long as channel 0; a missing input channel reads as zeros.
TArrayOfTArrayOfDouble DerivarDoceCanales(const TArrayOfTArrayOfDouble& X);
