// Signal data holders: the displayed values of every channel with their
// sampling rate, the raw copy they can be filtered again from, and the live
// acquisition that collects received blocks and flushes them through the ECG
// filter chain. Observers (the chart) register a TLinkDataHolter and hear of
// every change, links first, then the holder's own events.
#pragma once

#include "TiposArreglos.h"
#include "TiposEventos.h"
#include "signal/UFiltrosECG.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// Start (True) and end (False) of loading or processing.
using TOnChangeCargando = std::function<void(void* sender, bool Cargando)>;
// A flush of `longitud` samples per channel.
using TONPonerBuffer = std::function<void(void* sender, std::int32_t longitud)>;

// One display slot of the chart: which channel it draws, whether it is drawn
// and whether upside down. Three bytes, as the chart and the main window
// exchange it.
#pragma pack(push, 1)
struct TOpcionesCanal {
    std::uint8_t Canal = 0;
    std::uint8_t Habilitado = 0;
    std::uint8_t Invertido = 0;
    friend bool operator==(const TOpcionesCanal&, const TOpcionesCanal&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TOpcionesCanal) == 3);
using TOpcionesCanales = std::array<TOpcionesCanal, 12>;

// The channels of a holder: each keeps its samples in a deque, so dropping
// the oldest ones costs what is dropped, not what stays.
using TCanalDatos = std::deque<double>;
using TCanalesDatos = std::vector<TCanalDatos>;
using TCanalOriginal = std::deque<std::int16_t>;
using TCanalesOriginales = std::vector<TCanalOriginal>;

// Local date and time as days since 1899-12-30 (the TDateTime counting).
double AhoraTDateTime();

class TDataHolter;

// An observer's link on a holder: five callbacks, each called (when
// assigned) with the holder as sender. The destructor unregisters the link.
class TLinkDataHolter {
public:
    TLinkDataHolter() = default;
    ~TLinkDataHolter();
    TLinkDataHolter(const TLinkDataHolter&) = delete;
    TLinkDataHolter& operator=(const TLinkDataHolter&) = delete;

    TDataHolter* DataHolter = nullptr;
    TOnChangeCargando OnChangeProcesando;
    TNotifyEvent OnChangeDATA;
    TNotifyEvent OnChangeONLINE;
    TONPonerBuffer OnChangePonerBuffer;
    TNotifyEvent OnChangeReProceso;

    void ChangeProcesando(bool b);
    void ChangeDATA();
    void ChangeONLINE();
    void ChangePonerBuffer(std::int32_t n);
    void ChangeReProceso();
};

// The displayed values, one channel per lead, all of the same length.
class TDataHolter {
public:
    TDataHolter();
    virtual ~TDataHolter();
    TDataHolter(const TDataHolter&) = delete;
    TDataHolter& operator=(const TDataHolter&) = delete;

    TOnChangeCargando OnChangeCargando;  // nothing fires it; kept for forms
    TNotifyEvent OnChangeDATA;

    void AgregarLink(TLinkDataHolter& link);
    void QuitarLink(TLinkDataHolter& link);
    void ChangeDATA();

    std::int32_t CantidadDeMuestras() const;
    double DuracionEnSeg() const;
    std::int32_t FrecuenciaDeMuestreo() const { return FrecuenciaDeMuestreo_; }
    std::uint8_t CantidadDeCanales() const { return CantidadDeCanales_; }
    virtual void SetCantidadDeCanales(std::uint8_t n);
    virtual void LimpiarDatos();
    // Needs 3 or 12 channels of equal length; anything else is refused.
    virtual bool SetDATA(const TArrayOfTArrayOfDouble& datos);

    const TCanalesDatos& DATA() const { return DATA_; }
    // Samples dropped from the front of DATA since it was last emptied, so
    // that times measured from DATA's first sample can be made absolute.
    std::int64_t MuestrasDescartadas() const { return MuestrasDescartadas_; }
    bool Cargando() const { return Cargando_; }

    // Point lists of the drawn slots (Habilitado and Canal within DATA), one
    // list per drawn slot in slot order, with offsets indexed by drawn slot.
    void PuntosDeCanales(std::int32_t inicio, std::int32_t fin, double pixelsPorSegundo, double escalaY,
                         const TArrayOfInteger& offsetsX, const TArrayOfInteger& offsetsY,
                         const TOpcionesCanales& canales, TArrayOfTArrayOfTpoint& puntos) const;
    void PuntosDeCanal(std::int32_t inicio, std::int32_t fin, double pixelsPorSegundo, double escalaY,
                       std::int32_t offsetX, std::int32_t offsetY, TOpcionesCanal canal,
                       TArrayOfTPoint& puntos) const;

protected:
    // Whether a slot can be drawn from the current DATA.
    bool SeDibuja(const TOpcionesCanal& canal) const;
    // Clamps [inicio, fin] into DATA; false when there is nothing to draw.
    bool AcotarIntervalo(std::int32_t& inicio, std::int32_t& fin) const;
    void PuntosDe(std::int32_t inicio, std::int32_t fin, double paso, double escalaY, std::int32_t offsetX,
                  std::int32_t offsetY, const TOpcionesCanal& canal, TArrayOfTPoint& puntos) const;
    // Drops the `n` oldest samples of every channel of DATA.
    void DescartarDelFrente(std::int64_t n);
    // Tells the links. A link may leave the list while it is told: only the
    // links there at the start are told, and none past the end of the list.
    template <typename F>
    void AvisarLinks(F aviso) {
        const std::size_t n = Links.size();
        for (std::size_t i = 0; i < n && i < Links.size(); ++i) aviso(*Links[i]);
    }

    std::vector<TLinkDataHolter*> Links;
    bool Cargando_ = false;
    std::int32_t FrecuenciaDeMuestreo_ = 1;
    TCanalesDatos DATA_;
    std::uint8_t CantidadDeCanales_ = 3;
    std::int64_t MuestrasDescartadas_ = 0;
};

// Adds the raw samples that produced DATA and the filter chain: any change
// of the chain filters the raw copy again (zero-phase) into DATA.
class TDataHolterPROCESOS : public TDataHolter {
public:
    TDataHolterPROCESOS();
    ~TDataHolterPROCESOS() override;

    TOnChangeCargando OnChangeProcesando;
    TNotifyEvent OnChangeReProceso;
    std::string TextoSinDatos = "No Existen Datos";
    std::string TextoSinLatidos = "No hay Latidos";

    // The chain, or none once it has been destroyed (it detaches our link).
    THolterFiltros* Filtros() const { return LinkFiltros.ECGFiltros() != nullptr ? Filtros_ : nullptr; }
    void SetFiltros(THolterFiltros* filtros);
    // Accepted for 10 < f < 2500 (stored as 2000 above 2000); the chain is
    // given the holder's rate whatever happened.
    void SetFrecuenciaDeMuestreo(std::int32_t f);
    // A rate the holder keeps as it is: the setter ignores one of 10 Hz or
    // less and draws one above 2,000 Hz at 2,000 Hz, either of them a wrong
    // time base for a recorder that really samples at it.
    static bool FrecuenciaGraficable(std::int32_t f) { return f > 10 && f <= 2000; }
    void SetCantidadDeCanales(std::uint8_t n) override;
    void LimpiarDatos() override;
    bool SetDATA(const TArrayOfTArrayOfDouble& datos) override;

    virtual void ReProcesar(void* sender);
    void ReProcesarDatos();
    void ProcesarDatos(TArrayOfTArrayOfDouble& resultado);
    void ChangeProcesando(bool b);
    void ChangeReProceso();

    bool Procesando() const { return Procesando_; }
    const TCanalesOriginales& DatosOriginales() const { return DatosOriginales_; }

protected:
    // Binds the chain link's callback to this holder's ReProcesar.
    void EnlazarReProcesar();

    THolterFiltros* Filtros_ = nullptr;
    TLinkECGFiltros LinkFiltros;
    bool Procesando_ = false;
    TCanalesOriginales DatosOriginales_;
};

// Live acquisition: received blocks collect until DatosPorFlush samples are
// pending, then go through the chain's online filters; only the last
// MaximoSegundos seconds stay.
class TDataHolterONLINE : public TDataHolterPROCESOS {
public:
    // Bounds that keep the window and the pending block of a sane size
    // whatever the configuration asks.
    static constexpr std::int32_t kMaximoDatosPorFlush = 1'000'000;
    static constexpr std::int32_t kMaximoSegundosTope = 24 * 3600;
    static constexpr std::int64_t kMaximoMuestrasVentana = 4'000'000;

    TDataHolterONLINE();
    ~TDataHolterONLINE() override;

    TNotifyEvent OnChangeONLINE;
    TONPonerBuffer OnChangePonerBuffer;

    // Appends one block [channel][sample]; a block without channels or
    // whose channels differ in length is refused (answer false).
    bool AgregarDatos(const TArrayOfTArrayOfSmallint& bloque, std::uint8_t estado);
    void Flush();
    void FiltrarPendientes();

    bool ONLINE() const { return ONLINE_; }
    void SetONLINE(bool v);
    std::int32_t DatosPorFlush() const { return DatosPorFlush_; }
    void SetDatosPorFlush(std::int32_t n);
    std::int32_t MaximoSegundos() const { return MaximoSegundos_; }
    void SetMaximoSegundos(std::int32_t s);
    // Samples per channel the window keeps: rate x MaximoSegundos, bounded.
    std::int64_t MuestrasVentana() const;

    double HoraInicio() const { return HoraInicio_; }
    std::uint8_t EstadoBloque() const { return EstadoBloque_; }
    std::int32_t ContadorFlush() const { return ContadorFlush_; }
    std::int64_t MuestrasONLINE() const { return MuestrasONLINE_; }
    const TArrayOfTArrayOfSmallint& DatosPendientes() const { return DatosPendientes_; }

    void LimpiarDatos() override;
    bool SetDATA(const TArrayOfTArrayOfDouble& datos) override;
    void ReProcesar(void* sender) override;
    void ChangeONLINE();
    void ChangePonerBuffer(std::int32_t n);

    // The point builders of the sweep: ordinates only (every X is 0).
    void PuntosDeCanalesONLINE(std::int32_t inicio, std::int32_t fin, double escalaY, const TArrayOfInteger& offsetsY,
                               const TOpcionesCanales& canales, TArrayOfTArrayOfTpoint& puntos) const;
    void PuntosDeCanalONLINE(std::int32_t inicio, std::int32_t fin, double escalaY, std::int32_t offsetY,
                             TOpcionesCanal canal, TArrayOfTPoint& puntos) const;

private:
    void Recortar();

    bool ONLINE_ = false;
    std::int32_t DatosPorFlush_ = 50;
    std::int32_t MaximoSegundos_ = 20;
    double HoraInicio_ = 0.0;
    std::uint8_t EstadoBloque_ = 0;
    TArrayOfTArrayOfSmallint DatosPendientes_;
    std::int32_t ContadorFlush_ = 0;
    std::int64_t MuestrasONLINE_ = 0;
};
