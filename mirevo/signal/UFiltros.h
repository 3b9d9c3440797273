// Filter components: a linear filter given by numerator and denominator
// (TFiltro), read from a "Numerator:"/"Denominator:" file (TFIR_IIR) or as
// second-order sections with a gain from a "SOS matrix:"/"Gain:" file
// (TCascadaDeFiltros), a bank of such filters of which one is applied
// (TBancoDeFiltros), and a running mean removed per channel (TMediaOnLine).
//
// Online forms keep their state per channel between blocks. A channel index
// at or above CantidadCanales gets its state on first use, from rest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TiposArreglos.h"

class TFiltro;
using TArrayOfTFiltro = std::vector<std::unique_ptr<TFiltro>>;

// Coefficient-file helpers, shared by the loaders and their tests.
namespace coeficientes {
// One number of a coefficient file: optional spaces, optional sign, digits
// with an optional "." and fraction, optional exponent, optional spaces. "."
// is the decimal separator whatever the process locale; anything else fails.
bool LeerNumero(std::string_view texto, double& valor);
// The file's lines (ends CR LF, LF or CR; a final line end adds no line).
// False when the file cannot be opened or read (a folder, for example).
bool LeerLineas(const std::string& archivo, std::vector<std::string>& lineas);
}  // namespace coeficientes

class TFiltro {
public:
    TFiltro();
    virtual ~TFiltro();
    TFiltro(const TFiltro&) = delete;
    TFiltro& operator=(const TFiltro&) = delete;

    // Published properties.
    std::uint8_t GetCantidadCanales() const { return cantidadCanales_; }
    virtual void SetCantidadCanales(std::uint8_t valor);
    bool GetReflejoSinMedia() const { return reflejoSinMedia_; }
    virtual void SetReflejoSinMedia(bool valor);

    virtual void InicializarEstados();
    virtual bool CalcularCondicionesIniciales();

    // Whole arrays, causal or zero-phase. An inactive filter answers empty.
    virtual void Filtrar(const TArrayOfDouble& x, TArrayOfDouble& y);
    virtual void FiltrarCanales(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y);
    virtual void FiltrarSmallint(const TArrayOfSmallint& x, TArrayOfSmallint& y);
    virtual void FiltrarCanalesSmallint(const TArrayOfTArrayOfSmallint& X,
                                        TArrayOfTArrayOfSmallint& Y);
    virtual void FiltrarFaseCero(const TArrayOfDouble& x, TArrayOfDouble& y);
    virtual void FiltrarCanalesFaseCero(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y);

    // Online: one sample, one block of a channel, one block per channel.
    virtual double FiltrarMuestraOnLine(std::uint8_t canal, double x);
    virtual void FiltrarOnLine(const TArrayOfDouble& x, std::uint8_t canal, TArrayOfDouble& y);
    virtual void FiltrarCanalesOnLine(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y);

    // Zero phase over a sliding window: each sample is answered once, when
    // 3 x Orden newer samples follow it.
    virtual bool FiltrarMuestraFaseCeroOnLine(std::uint8_t canal, double x, TArrayOfDouble& y);
    virtual bool FiltrarFaseCeroOnLine(const TArrayOfDouble& x, std::uint8_t canal,
                                       TArrayOfDouble& y);
    virtual bool FiltrarCanalesFaseCeroOnLine(const TArrayOfTArrayOfDouble& X,
                                              TArrayOfTArrayOfDouble& Y);
    virtual bool FiltrarFaseCeroOnLineSmallint(const TArrayOfSmallint& x, std::uint8_t canal,
                                               TArrayOfDouble& y);

    virtual bool CargarArchivo(const std::string& Archivo) = 0;
    virtual void LimpiarCoeficientes();
    // b and a not empty; a[0] = 0 raises EZeroDivide. True when usable.
    virtual bool SetCoeficientes(const TArrayOfDouble& b, const TArrayOfDouble& a);
    virtual void GetCoeficientes(TArrayOfDouble& b, TArrayOfDouble& a) const;
    virtual void CalcularOrden();

    const TArrayOfDouble& Numerador() const { return numerador_; }
    const TArrayOfDouble& Denominador() const { return denominador_; }
    const TArrayOfDouble& NumeradorResto() const { return numeradorResto_; }
    const TArrayOfDouble& DenominadorResto() const { return denominadorResto_; }
    const TArrayOfDouble& Zi() const { return zi_; }
    const TArrayOfTArrayOfDouble& Ventanas() const { return ventanas_; }
    const TArrayOfTArrayOfDouble& HistoriaEntrada() const { return historiaEntrada_; }
    const TArrayOfTArrayOfDouble& HistoriaSalida() const { return historiaSalida_; }
    const TArrayOfTArrayOfBoolean& Pendientes() const { return pendientes_; }
    bool Activo() const { return activo_; }
    std::int32_t Orden() const { return orden_; }
    std::int32_t Margen() const { return margen_; }
    double B0() const { return b0_; }
    bool EsFIR() const { return esFIR_; }

protected:
    // Makes sure the channel has state of the filter's order.
    void PrepararCanal(std::uint8_t canal);

    TArrayOfDouble numerador_;
    TArrayOfDouble denominador_;
    TArrayOfDouble numeradorResto_;
    TArrayOfDouble denominadorResto_;
    TArrayOfDouble zi_;
    TArrayOfTArrayOfDouble ventanas_;
    TArrayOfTArrayOfDouble historiaEntrada_;
    TArrayOfTArrayOfDouble historiaSalida_;
    TArrayOfTArrayOfBoolean pendientes_;
    bool activo_ = false;
    std::int32_t orden_ = -1;
    std::int32_t margen_ = -3;
    double b0_ = 0.0;
    bool esFIR_ = false;
    std::uint8_t cantidadCanales_ = 12;
    bool reflejoSinMedia_ = false;

private:
    friend class TBancoDeFiltros;
    friend class TCascadaDeFiltros;

    // Coefficient tails padded with zeros to Orden entries, so that one
    // recursion serves every order.
    TArrayOfDouble bOnline_;
    TArrayOfDouble aOnline_;
};

class TFIR_IIR : public TFiltro {
public:
    TFIR_IIR() = default;
    // Reads a "Numerator:" file. False for a missing or unreadable file or a
    // format fault; a zero a[0] raises EZeroDivide, as SetCoeficientes does.
    bool CargarArchivo(const std::string& Archivo) override;
};

class TCascadaDeFiltros : public TFiltro {
public:
    TCascadaDeFiltros();
    ~TCascadaDeFiltros() override;

    void SetCantidadCanales(std::uint8_t valor) override;
    void SetReflejoSinMedia(bool valor) override;
    void InicializarEstados() override;
    void CalcularOrden() override;

    // An inactive cascade answers copies of its input.
    void Filtrar(const TArrayOfDouble& x, TArrayOfDouble& y) override;
    void FiltrarCanales(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y) override;
    void FiltrarSmallint(const TArrayOfSmallint& x, TArrayOfSmallint& y) override;
    void FiltrarCanalesSmallint(const TArrayOfTArrayOfSmallint& X,
                                TArrayOfTArrayOfSmallint& Y) override;
    void FiltrarFaseCero(const TArrayOfDouble& x, TArrayOfDouble& y) override;
    void FiltrarCanalesFaseCero(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y) override;
    double FiltrarMuestraOnLine(std::uint8_t canal, double x) override;
    void FiltrarOnLine(const TArrayOfDouble& x, std::uint8_t canal, TArrayOfDouble& y) override;
    void FiltrarCanalesOnLine(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y) override;
    bool FiltrarMuestraFaseCeroOnLine(std::uint8_t canal, double x, TArrayOfDouble& y) override;
    bool FiltrarFaseCeroOnLine(const TArrayOfDouble& x, std::uint8_t canal,
                               TArrayOfDouble& y) override;
    bool FiltrarCanalesFaseCeroOnLine(const TArrayOfTArrayOfDouble& X,
                                      TArrayOfTArrayOfDouble& Y) override;

    // Reads a "SOS matrix:" file; never raises.
    bool CargarArchivo(const std::string& Archivo) override;

    void LimpiarSecciones();
    void PropagarCantidadCanales();
    // Appends copies of the other cascade's sections and multiplies the gains.
    void AgregarCascada(const TCascadaDeFiltros& otra);

    const TArrayOfTFiltro& Secciones() const { return secciones_; }
    long double Ganancia() const { return ganancia_; }

private:
    friend class TBancoDeFiltros;
    TArrayOfTFiltro secciones_;
    long double ganancia_ = 1.0L;
};

class TBancoDeFiltros {
public:
    TBancoDeFiltros();
    ~TBancoDeFiltros();
    TBancoDeFiltros(const TBancoDeFiltros&) = delete;
    TBancoDeFiltros& operator=(const TBancoDeFiltros&) = delete;

    std::int32_t GetFiltroBanco() const { return filtroBanco_; }
    // Accepted only for 0 .. last member index.
    void SetFiltroBanco(std::int32_t valor);
    std::uint8_t GetCantidadCanales() const { return cantidadCanales_; }
    void SetCantidadCanales(std::uint8_t valor);
    bool GetReflejoSinMedia() const { return reflejoSinMedia_; }
    void SetReflejoSinMedia(bool valor);
    bool HayFiltros() const { return hayFiltros_; }
    const TArrayOfTFiltro& Filtros() const { return filtros_; }

    void LimpiarFiltros();
    // Loads one coefficient file as a new member; True when added. Never
    // raises: a missing, unreadable or malformed file is just not added.
    bool AgregarArchivo(const std::string& Archivo);
    // Adds a copy of a loaded TFIR_IIR or TCascadaDeFiltros.
    void AgregarFiltro(const TFiltro& filtro);
    void InicializarEstados();
    void PropagarCantidadCanales();

    // The selected member's forms; copies of the input while the bank is empty.
    void FiltrarOnLine(const TArrayOfDouble& x, std::uint8_t canal, TArrayOfDouble& y);
    void FiltrarCanalesOnLine(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y);
    void FiltrarFaseCero(const TArrayOfDouble& x, TArrayOfDouble& y);
    void FiltrarCanalesFaseCero(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y);

private:
    TArrayOfTFiltro filtros_;
    std::int32_t filtroBanco_ = -1;
    bool hayFiltros_ = false;
    std::uint8_t cantidadCanales_ = 8;
    bool reflejoSinMedia_ = false;
};

// Removes a running mean per channel: y = x - m, then m += 2 mu y.
class TMediaOnLine {
public:
    TMediaOnLine();

    std::uint8_t GetCantidadCanales() const { return cantidadCanales_; }
    void SetCantidadCanales(std::uint8_t valor);
    double Getmu() const { return mu_; }
    void Setmu(double valor);  // a non-finite value is ignored
    const TArrayOfDouble& Medias() const { return medias_; }

    void InicializarEstados();
    void FiltrarOnLine(const TArrayOfDouble& x, std::uint8_t canal, TArrayOfDouble& y);
    void FiltrarCanalesOnLine(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y);

private:
    std::uint8_t cantidadCanales_ = 12;
    TArrayOfDouble medias_;
    double mu_ = 1.0 / 296.0;
};
