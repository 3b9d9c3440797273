/*
 * Filters multi-channel signals with FIR and IIR coefficients: whole arrays at once, block by
 * block with a memory per channel, or in zero phase. TFiltro holds the normalised coefficients and
 * the channel histories, and TFIR_IIR fills them from a text file. TCascadaDeFiltros chains
 * sections and applies one gain at the end, TBancoDeFiltros owns copies of filters and feeds the
 * selected one, and TMediaOnLine subtracts a running mean. Coefficients must be set or loaded
 * before filtering. The OnLine methods need the blocks of a channel in their time order, and
 * InicializarEstados starts them afresh.
 */
#include "signal/UFiltros.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "signal/UMatricesyVectores.h"

namespace coeficientes {

// Accepts a decimal number with blanks around it and leaves valor untouched on failure. " +1.5e-3
// " gives 0.0015, and ".5" and "5." pass, while "", ".", "1e" and "1 2" are refused. Tabs are not
// trimmed.
bool LeerNumero(std::string_view texto, double& valor) {
    std::size_t i = 0;
    const std::size_t n = texto.size();
    while (i < n && texto[i] == ' ') ++i;
    std::size_t fin = n;
    while (fin > i && texto[fin - 1] == ' ') --fin;
    std::string_view cuerpo = texto.substr(i, fin - i);
    // Check the grammar first: from_chars alone would take "inf", "nan" and
    // hexadecimal forms and refuse a leading "+".
    std::size_t p = 0;
    bool negativo = false;
    if (p < cuerpo.size() && (cuerpo[p] == '+' || cuerpo[p] == '-')) {
        negativo = cuerpo[p] == '-';
        ++p;
    }
    // The number is converted without its sign, which is applied at the end; from_chars would stop
    // at a "+".
    const std::size_t inicioNumero = p;
    std::size_t digitos = 0;
    auto esDigito = [&](std::size_t k) { return k < cuerpo.size() && cuerpo[k] >= '0' && cuerpo[k] <= '9'; };
    while (esDigito(p)) ++p, ++digitos;
    if (p < cuerpo.size() && cuerpo[p] == '.') {
        ++p;
        while (esDigito(p)) ++p, ++digitos;
    }
    if (digitos == 0) return false;
    if (p < cuerpo.size() && (cuerpo[p] == 'e' || cuerpo[p] == 'E')) {
        ++p;
        if (p < cuerpo.size() && (cuerpo[p] == '+' || cuerpo[p] == '-')) ++p;
        if (!esDigito(p)) return false;
        while (esDigito(p)) ++p;
    }
    if (p != cuerpo.size()) return false;
    const std::string_view numero = cuerpo.substr(inicioNumero);
    double v = 0.0;
    const auto r = std::from_chars(numero.data(), numero.data() + numero.size(), v,
                                   std::chars_format::general);
    // The grammar does not limit the size, so "1e999" gets this far and is refused here as out of
    // range.
    if (r.ec != std::errc() || r.ptr != numero.data() + numero.size() || !std::isfinite(v)) {
        return false;
    }
    valor = negativo ? -v : v;
    return true;
}

// Splits the file at CR, LF or CR LF, whichever comes, so "a\r\n\nb" gives "a", "" and "b". Empty
// lines are kept because the loaders use them as separators. An empty file succeeds with no lines;
// a missing file or a folder fails.
bool LeerLineas(const std::string& archivo, std::vector<std::string>& lineas) {
    lineas.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(archivo, ec)) return false;
    std::ifstream in(archivo, std::ios::binary);
    if (!in) return false;
    const std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    std::string linea;
    bool pendiente = false;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '\r' || c == '\n') {
            lineas.push_back(std::move(linea));
            // A moved-from string has an unspecified content, so it must be cleared before it
            // collects the next line.
            linea.clear();
            pendiente = false;
            // The LF of a CR LF pair is skipped, otherwise each such line end would add an empty
            // line and end a coefficient block too early.
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            linea.push_back(c);
            pendiente = true;
        }
    }
    // Only a last line without a terminator is still open here; a final line end adds no extra
    // empty line.
    if (pendiente) lineas.push_back(std::move(linea));
    return true;
}

}  // namespace coeficientes

using coeficientes::LeerLineas;
using coeficientes::LeerNumero;

// ---------------------------------------------------------------- TFiltro

TFiltro::TFiltro() {
    LimpiarCoeficientes();
    cantidadCanales_ = 12;
    TFiltro::InicializarEstados();
    reflejoSinMedia_ = false;
}

TFiltro::~TFiltro() = default;

// A change of the channel count discards the history of every channel; setting the same count
// again keeps it.
void TFiltro::SetCantidadCanales(std::uint8_t valor) {
    if (valor == cantidadCanales_) return;
    cantidadCanales_ = valor;
    InicializarEstados();
}

void TFiltro::SetReflejoSinMedia(bool valor) { reflejoSinMedia_ = valor; }

// Forgets all past samples, including the windows of the zero-phase OnLine methods, which must
// then fill up again before they release anything. Histories get their full length only in an
// active filter; otherwise PrepararCanal sizes them on first use.
void TFiltro::InicializarEstados() {
    ventanas_.assign(cantidadCanales_, {});
    pendientes_.assign(cantidadCanales_, {});
    historiaEntrada_.assign(cantidadCanales_, {});
    historiaSalida_.assign(cantidadCanales_, {});
    if (activo_ && orden_ > 0) {
        historiaEntrada_.assign(cantidadCanales_, TArrayOfDouble(orden_, 0.0));
        historiaSalida_.assign(cantidadCanales_, TArrayOfDouble(orden_, 0.0));
    }
}

// Makes a channel usable even beyond the set channel count. A history of the wrong length is
// replaced by zeros, and one of the right length is left alone, so calling this before each sample
// loses nothing.
void TFiltro::PrepararCanal(std::uint8_t canal) {
    if (canal >= historiaEntrada_.size()) {
        historiaEntrada_.resize(canal + 1u);
        historiaSalida_.resize(canal + 1u);
        ventanas_.resize(canal + 1u);
        pendientes_.resize(canal + 1u);
    }
    const auto orden = static_cast<std::size_t>(std::max(orden_, 0));
    if (historiaEntrada_[canal].size() != orden) historiaEntrada_[canal].assign(orden, 0.0);
    if (historiaSalida_[canal].size() != orden) historiaSalida_[canal].assign(orden, 0.0);
}

bool TFiltro::CalcularCondicionesIniciales() { return CalcularZi(numerador_, denominador_, zi_); }

void TFiltro::LimpiarCoeficientes() {
    numerador_.clear();
    denominador_.clear();
    zi_.clear();
    activo_ = false;
    InicializarEstados();
    // Order -1 marks a filter without coefficients, and the margin keeps to its rule of three
    // times the order.
    orden_ = -1;
    margen_ = -3;
}

// Scales both arrays by 1/a[0], then derives what the recursions use. For b = {2, 4} and a = {2,
// 0, 1} it stores {1, 2} and {1, 0, 0.5}, order 2, with the OnLine tails {2, 0} and {0, 0.5}. The
// filter stays inactive when this returns false or throws, but the new arrays may already have
// replaced the old ones.
bool TFiltro::SetCoeficientes(const TArrayOfDouble& b, const TArrayOfDouble& a) {
    activo_ = false;
    if (b.empty() || a.empty()) return false;
    numerador_ = b;
    denominador_ = a;
    if (a[0] != 1.0) {
        if (a[0] == 0.0) throw EZeroDivide("Division by zero: the denominator starts with 0");
        const double r = 1.0 / a[0];
        for (double& v : numerador_) v *= r;
        for (double& v : denominador_) v *= r;
    }
    // The check follows the scaling because a tiny a[0] can make finite coefficients overflow.
    for (double v : numerador_) {
        if (!std::isfinite(v)) return false;
    }
    for (double v : denominador_) {
        if (!std::isfinite(v)) return false;
    }
    esFIR_ = ::EsFIR(denominador_);
    b0_ = numerador_[0];
    numeradorResto_.assign(numerador_.begin() + 1, numerador_.end());
    denominadorResto_.assign(denominador_.begin() + 1, denominador_.end());
    CalcularOrden();
    const auto orden = static_cast<std::size_t>(std::max(orden_, 0));
    // Both tails are padded with zeros to the order, so that one index k runs over coefficients
    // and history alike, whichever array was the shorter.
    bOnline_ = numeradorResto_;
    bOnline_.resize(orden, 0.0);
    aOnline_ = denominadorResto_;
    aOnline_.resize(orden, 0.0);
    // The order test comes first, so initial conditions are computed only for a filter with
    // memory. A pure gain, with one coefficient on each side, is not accepted here.
    if (orden_ >= 1 && CalcularCondicionesIniciales()) {
        // activo_ must be set before InicializarEstados, which allocates the histories only for an
        // active filter.
        activo_ = true;
        InicializarEstados();
        return true;
    }
    return false;
}

// These are the stored coefficients, already divided by a[0], not the arrays once passed in.
void TFiltro::GetCoeficientes(TArrayOfDouble& b, TArrayOfDouble& a) const {
    b = numerador_;
    a = denominador_;
}

// The order is the longer length less one: 3 and 1 coefficients give order 2 and a margin of 6
// samples.
void TFiltro::CalcularOrden() {
    if (numerador_.size() > denominador_.size()) {
        orden_ = static_cast<std::int32_t>(numerador_.size()) - 1;
    } else {
        orden_ = static_cast<std::int32_t>(denominador_.size()) - 1;
    }
    if (orden_ <= 0) activo_ = false;
    margen_ = 3 * orden_;
}

void TFiltro::Filtrar(const TArrayOfDouble& x, TArrayOfDouble& y) {
    // The output is cleared before x is read, so x and y must be different arrays here, unlike in
    // FiltrarOnLine.
    y.clear();
    if (!activo_) return;
    y = FiltrarConEstado(numerador_, denominador_, x);
}

void TFiltro::FiltrarCanales(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y) {
    // Y is rebuilt before X is read, so the two must be different objects.
    Y.assign(X.size(), {});
    for (std::size_t c = 0; c < X.size(); ++c) Filtrar(X[c], Y[c]);
}

void TFiltro::FiltrarSmallint(const TArrayOfSmallint& x, TArrayOfSmallint& y) {
    y.clear();
    if (!activo_) return;
    TArrayOfDouble d;
    Filtrar(SmallintADouble(x), d);
    y.resize(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        // nearbyint follows the current rounding mode, by default to the even neighbour: 2.5
        // becomes 2 and 3.5 becomes 4. The result is then limited to 16 bits, so 40000 becomes
        // 32767 instead of wrapping round.
        const double r = std::nearbyint(d[i]);
        // NaN would pass through clamp unchanged, and converting it to an integer is undefined, so
        // it has to be stopped first.
        if (std::isnan(r)) throw EInvalidOp("Invalid floating point operation: NaN cannot be rounded");
        y[i] = static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
    }
}

void TFiltro::FiltrarCanalesSmallint(const TArrayOfTArrayOfSmallint& X,
                                     TArrayOfTArrayOfSmallint& Y) {
    Y.assign(X.size(), {});
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarSmallint(X[c], Y[c]);
}

void TFiltro::FiltrarFaseCero(const TArrayOfDouble& x, TArrayOfDouble& y) {
    y.clear();
    if (!activo_) return;
    y = FiltrarFaseCeroVector(numerador_, denominador_, x, zi_, reflejoSinMedia_);
}

void TFiltro::FiltrarCanalesFaseCero(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y) {
    Y.assign(X.size(), {});
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarFaseCero(X[c], Y[c]);
}

// Direct form I of any order. The sum runs b0 x, then the input terms from
// the newest, less the output terms from the newest, so that a biquad gives
// B0 x + b1 x1 + b2 x2 - (a1 y1 + a2 y2).
double TFiltro::FiltrarMuestraOnLine(std::uint8_t canal, double x) {
    if (!activo_) return 0.0;
    PrepararCanal(canal);
    TArrayOfDouble& hx = historiaEntrada_[canal];
    TArrayOfDouble& hy = historiaSalida_[canal];
    const std::size_t orden = hx.size();
    double y = b0_ * x;
    for (std::size_t k = 0; k < orden; ++k) y += bOnline_[k] * hx[k];
    if (!esFIR_ && orden > 0) {
        double realimentacion = aOnline_[0] * hy[0];
        for (std::size_t k = 1; k < orden; ++k) realimentacion += aOnline_[k] * hy[k];
        y -= realimentacion;
    }
    // The histories move only after the sum, which needs the samples as they were before x. A FIR
    // filter has no feedback and leaves its output history unused.
    DesplazarEInsertar(hx, x);
    if (!esFIR_) DesplazarEInsertar(hy, y);
    return y;
}

// x and y may be the same array: every sample is read before it is written.
void TFiltro::FiltrarOnLine(const TArrayOfDouble& x, std::uint8_t canal, TArrayOfDouble& y) {
    if (!activo_) {
        y.clear();
        return;
    }
    PrepararCanal(canal);
    if (&x != &y) y.resize(x.size());
    TArrayOfDouble& hx = historiaEntrada_[canal];
    TArrayOfDouble& hy = historiaSalida_[canal];
    if (hx.size() == 2) {
        // The biquad, the shape of every section, without the history shifts;
        // the same arithmetic as the general recursion.
        const double b0 = b0_, b1 = bOnline_[0], b2 = bOnline_[1];
        const double a1 = aOnline_[0], a2 = aOnline_[1];
        double x1 = hx[0], x2 = hx[1], y1 = hy[0], y2 = hy[1];
        if (esFIR_) {
            for (std::size_t n = 0; n < x.size(); ++n) {
                const double v = b0 * x[n] + b1 * x1 + b2 * x2;
                x2 = x1;
                x1 = x[n];
                y[n] = v;
            }
        } else {
            for (std::size_t n = 0; n < x.size(); ++n) {
                const double v = b0 * x[n] + b1 * x1 + b2 * x2 - (a1 * y1 + a2 * y2);
                x2 = x1;
                x1 = x[n];
                y2 = y1;
                y1 = v;
                // The output is stored last: when x and y are the same array, an earlier write
                // would put the output into the input history.
                y[n] = v;
            }
            hy[0] = y1;
            hy[1] = y2;
        }
        // Writing the local values back lets the next block continue where this one ended, so
        // cutting a signal into blocks does not change the result.
        hx[0] = x1;
        hx[1] = x2;
        return;
    }
    for (std::size_t n = 0; n < x.size(); ++n) y[n] = FiltrarMuestraOnLine(canal, x[n]);
}

void TFiltro::FiltrarCanalesOnLine(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y) {
    Y.clear();
    if (!activo_) return;
    Y.resize(X.size());
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarOnLine(X[c], static_cast<std::uint8_t>(c), Y[c]);
}

bool TFiltro::FiltrarMuestraFaseCeroOnLine(std::uint8_t canal, double x, TArrayOfDouble& y) {
    if (!activo_) return false;
    return FiltrarFaseCeroOnLine(TArrayOfDouble{x}, canal, y);
}

// Keeps a sliding window per channel and marks with 1 the samples not yet released. With order 2
// the window must exceed 18 samples. Nineteen samples at once release 0 to 12, and the last 6 wait
// for what follows them; from then on one new sample releases one. y is left as it was while the
// window is still too short.
bool TFiltro::FiltrarFaseCeroOnLine(const TArrayOfDouble& x, std::uint8_t canal,
                                    TArrayOfDouble& y) {
    if (!activo_) return false;
    PrepararCanal(canal);
    TArrayOfDouble& ventana = ventanas_[canal];
    TArrayOfBoolean& marcas = pendientes_[canal];
    Concatenar(ventana, x);
    // Only the samples just appended get the mark 1; resize leaves the existing marks alone.
    marcas.resize(ventana.size(), 1);
    const auto limite = static_cast<std::size_t>(9) * static_cast<std::size_t>(orden_);
    const bool lista = ventana.size() > limite;
    if (lista) {
        const auto primera = std::find(marcas.begin(), marcas.end(), 1);
        const std::int64_t primero = primera == marcas.end() ? 0 : primera - marcas.begin();
        // The last margen_ samples are held back, since the backward pass has not yet seen enough
        // of the signal after them.
        const std::int64_t ultimo = static_cast<std::int64_t>(ventana.size()) - 1 - margen_;
        for (std::int64_t i = std::max<std::int64_t>(primero, 0); i <= ultimo; ++i) marcas[i] = 0;
        y = SubVector(FiltrarFaseCeroSinBordes(numerador_, denominador_, ventana, zi_), primero,
                      ultimo);
    }
    if (ventana.size() > limite) {
        // Keeps the newest 9 times the order plus one samples, just enough to be ready at the next
        // call. Window and marks must be cut by the same amount, or the marks would point at other
        // samples.
        const std::size_t quitar = ventana.size() - (limite + 1);
        ventana.erase(ventana.begin(), ventana.begin() + static_cast<std::ptrdiff_t>(quitar));
        marcas.erase(marcas.begin(), marcas.begin() + static_cast<std::ptrdiff_t>(quitar));
    }
    return lista;
}

bool TFiltro::FiltrarCanalesFaseCeroOnLine(const TArrayOfTArrayOfDouble& X,
                                           TArrayOfTArrayOfDouble& Y) {
    Y.clear();
    if (!activo_ || X.empty() || X[0].empty()) return false;
    Y.resize(X.size());
    bool todas = true;
    for (std::size_t c = 0; c < X.size(); ++c) {
        // The filter call stands before the && on purpose: the other way round, one channel that
        // is not ready would keep the later ones from receiving their samples.
        todas = FiltrarFaseCeroOnLine(X[c], static_cast<std::uint8_t>(c), Y[c]) && todas;
    }
    return todas;
}

bool TFiltro::FiltrarFaseCeroOnLineSmallint(const TArrayOfSmallint& x, std::uint8_t canal,
                                            TArrayOfDouble& y) {
    return FiltrarFaseCeroOnLine(SmallintADouble(x), canal, y);
}

// ---------------------------------------------------------------- TFIR_IIR

namespace {

// Reads a block of values from linea on: every non-empty line is one value;
// the block ends after the first empty line (consumed) or at the end.
bool LeerBloque(const std::vector<std::string>& lineas, std::size_t& linea, TArrayOfDouble& valores) {
    valores.clear();
    while (linea < lineas.size() && !lineas[linea].empty()) {
        double v = 0.0;
        if (!LeerNumero(lineas[linea], v)) return false;
        valores.push_back(v);
        ++linea;
    }
    if (linea < lineas.size()) ++linea;
    return true;
}

}  // namespace

// Expects "Numerator:", one value per line and an empty line, then optionally "Denominator:" and
// its values. The old coefficients are dropped first, so a failed load leaves the filter inactive.
// A denominator that starts with 0 makes SetCoeficientes throw out of this method.
bool TFIR_IIR::CargarArchivo(const std::string& Archivo) {
    LimpiarCoeficientes();
    std::vector<std::string> lineas;
    if (!LeerLineas(Archivo, lineas)) return false;
    const auto marca = std::find(lineas.begin(), lineas.end(), "Numerator:");
    if (marca == lineas.end()) return false;
    std::size_t linea = static_cast<std::size_t>(marca - lineas.begin()) + 1;
    if (lineas.size() - linea < 2) return false;
    TArrayOfDouble b, a;
    if (!LeerBloque(lineas, linea, b)) return false;
    // With at most one line left there can be no denominator, so the filter is a FIR:
    // "Numerator:", "0.5", "0.5" and an empty line give b = {0.5, 0.5} and a = {1}.
    if (lineas.size() - linea <= 1) {
        a = {1.0};
    } else {
        const auto den = std::find(lineas.begin() + static_cast<std::ptrdiff_t>(linea), lineas.end(),
                                   "Denominator:");
        if (den == lineas.end() || den + 1 == lineas.end()) return false;
        linea = static_cast<std::size_t>(den - lineas.begin()) + 1;
        if (!LeerBloque(lineas, linea, a)) return false;
    }
    if (b.empty() || a.empty()) return false;
    return SetCoeficientes(b, a);
}

// ---------------------------------------------------------------- TCascadaDeFiltros

TCascadaDeFiltros::TCascadaDeFiltros() {
    LimpiarSecciones();
    ganancia_ = 1.0L;
    activo_ = false;
    orden_ = 0;
    cantidadCanales_ = 8;
}

TCascadaDeFiltros::~TCascadaDeFiltros() { LimpiarSecciones(); }

void TCascadaDeFiltros::LimpiarSecciones() {
    secciones_.clear();
    activo_ = false;
    orden_ = 0;
}

void TCascadaDeFiltros::SetCantidadCanales(std::uint8_t valor) {
    if (valor == cantidadCanales_) return;
    cantidadCanales_ = valor;
    for (auto& s : secciones_) s->SetCantidadCanales(valor);
    InicializarEstados();
}

void TCascadaDeFiltros::SetReflejoSinMedia(bool valor) {
    if (valor == reflejoSinMedia_) return;
    reflejoSinMedia_ = valor;
    for (auto& s : secciones_) s->SetReflejoSinMedia(valor);
}

void TCascadaDeFiltros::InicializarEstados() {
    for (auto& s : secciones_) s->InicializarEstados();
}

// New sections come with the channel count of TFiltro's constructor, so this has to follow
// whenever sections are added.
void TCascadaDeFiltros::PropagarCantidadCanales() {
    for (auto& s : secciones_) s->SetCantidadCanales(cantidadCanales_);
}

// The orders of the sections add up: two biquads make order 4 and a margin of 12 samples.
void TCascadaDeFiltros::CalcularOrden() {
    orden_ = 0;
    for (auto& s : secciones_) orden_ += s->Orden();
    margen_ = 3 * orden_;
}

namespace {

void PorGanancia(TArrayOfDouble& y, long double g) {
    // The product is formed in long double and rounded once to double.
    for (double& v : y) v = static_cast<double>(v * g);
}

}  // namespace

void TCascadaDeFiltros::AgregarCascada(const TCascadaDeFiltros& otra) {
    if (otra.secciones_.empty()) return;
    for (const auto& s : otra.secciones_) {
        auto copia = std::make_unique<TFIR_IIR>();
        copia->SetCoeficientes(s->Numerador(), s->Denominador());
        copia->activo_ = !copia->numerador_.empty();
        copia->SetReflejoSinMedia(reflejoSinMedia_);
        secciones_.push_back(std::move(copia));
    }
    ganancia_ = (ganancia_ == 0.0L ? 1.0L : ganancia_) * otra.ganancia_;
    activo_ = true;
    CalcularOrden();
    PropagarCantidadCanales();
}

void TCascadaDeFiltros::Filtrar(const TArrayOfDouble& x, TArrayOfDouble& y) {
    // An inactive cascade hands the signal on unchanged, where an inactive TFiltro returns an
    // empty array.
    y = x;
    if (!activo_) return;
    TArrayOfDouble siguiente;
    for (auto& s : secciones_) {
        // The section needs a second buffer because TFiltro::Filtrar clears its output before
        // reading its input; the swap then makes that output the next input without copying it.
        s->Filtrar(y, siguiente);
        y.swap(siguiente);
    }
    PorGanancia(y, ganancia_);
}

void TCascadaDeFiltros::FiltrarCanales(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y) {
    Y.assign(X.size(), {});
    for (std::size_t c = 0; c < X.size(); ++c) Filtrar(X[c], Y[c]);
}

void TCascadaDeFiltros::FiltrarSmallint(const TArrayOfSmallint& x, TArrayOfSmallint& y) {
    if (!activo_) {
        y = x;
        return;
    }
    TArrayOfDouble d;
    Filtrar(SmallintADouble(x), d);
    y = DoubleASmallint(d);
}

void TCascadaDeFiltros::FiltrarCanalesSmallint(const TArrayOfTArrayOfSmallint& X,
                                               TArrayOfTArrayOfSmallint& Y) {
    Y.assign(X.size(), {});
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarSmallint(X[c], Y[c]);
}

void TCascadaDeFiltros::FiltrarFaseCero(const TArrayOfDouble& x, TArrayOfDouble& y) {
    y = x;
    if (!activo_) return;
    TArrayOfDouble siguiente;
    for (auto& s : secciones_) {
        s->FiltrarFaseCero(y, siguiente);
        y.swap(siguiente);
    }
    // Zero phase runs the signal forwards and backwards, so the gain counts twice: 0.5 becomes
    // 0.25.
    PorGanancia(y, ganancia_ * ganancia_);
}

void TCascadaDeFiltros::FiltrarCanalesFaseCero(const TArrayOfTArrayOfDouble& X,
                                               TArrayOfTArrayOfDouble& Y) {
    Y.assign(X.size(), {});
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarFaseCero(X[c], Y[c]);
}

double TCascadaDeFiltros::FiltrarMuestraOnLine(std::uint8_t canal, double x) {
    if (!activo_) return x;
    double y = x;
    // Each section gets the output of the one before and keeps its own history for the channel, so
    // the sections must always run in the same order.
    for (auto& s : secciones_) y = s->FiltrarMuestraOnLine(canal, y);
    return static_cast<double>(y * ganancia_);
}

void TCascadaDeFiltros::FiltrarOnLine(const TArrayOfDouble& x, std::uint8_t canal,
                                      TArrayOfDouble& y) {
    y = x;
    if (!activo_) return;
    // Each section filters the block in place: its form reads a sample before
    // it writes the same index.
    for (auto& s : secciones_) s->FiltrarOnLine(y, canal, y);
    PorGanancia(y, ganancia_);
}

void TCascadaDeFiltros::FiltrarCanalesOnLine(const TArrayOfTArrayOfDouble& X,
                                             TArrayOfTArrayOfDouble& Y) {
    if (!activo_) {
        Y.assign(X.size(), TArrayOfDouble(X.empty() ? 0 : X[0].size(), 0.0));
        return;
    }
    Y.resize(X.size());
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarOnLine(X[c], static_cast<std::uint8_t>(c), Y[c]);
}

bool TCascadaDeFiltros::FiltrarMuestraFaseCeroOnLine(std::uint8_t canal, double x,
                                                     TArrayOfDouble& y) {
    y = {x};
    if (!activo_) return false;
    return FiltrarFaseCeroOnLine(TArrayOfDouble{x}, canal, y);
}

bool TCascadaDeFiltros::FiltrarFaseCeroOnLine(const TArrayOfDouble& x, std::uint8_t canal,
                                              TArrayOfDouble& y) {
    y = x;
    if (!activo_) return false;
    bool lista = true;
    TArrayOfDouble siguiente;
    for (auto& s : secciones_) {
        // A section that is not ready stops the chain, and the later ones receive nothing in this
        // call. Delays therefore add up: with two biquads fed sample by sample, the first releases
        // 13 samples at the 19th input, and the second has its 19 at the 25th.
        if (!s->FiltrarFaseCeroOnLine(y, canal, siguiente)) {
            lista = false;
            break;
        }
        y.swap(siguiente);
    }
    PorGanancia(y, ganancia_ * ganancia_);
    return lista;
}

bool TCascadaDeFiltros::FiltrarCanalesFaseCeroOnLine(const TArrayOfTArrayOfDouble& X,
                                                     TArrayOfTArrayOfDouble& Y) {
    if (!activo_) {
        Y = X;
        return false;
    }
    Y.assign(X.size(), {});
    bool todas = true;
    for (std::size_t c = 0; c < X.size(); ++c) {
        // As in TFiltro, the call comes first so that each channel is fed even after one was not
        // ready.
        todas = FiltrarFaseCeroOnLine(X[c], static_cast<std::uint8_t>(c), Y[c]) && todas;
    }
    return todas;
}

namespace {

// One row of a "SOS matrix:" file: values separated by runs of blanks; a
// leading blank makes an empty first value.
bool LeerFila(const std::string& fila, TArrayOfDouble& valores) {
    valores.clear();
    std::size_t i = 0;
    while (true) {
        // Without a further blank, find returns npos, and min turns that into the end of the row.
        const std::size_t fin = std::min(fila.find(' ', i), fila.size());
        double v = 0.0;
        if (!LeerNumero(std::string_view(fila).substr(i, fin - i), v)) return false;
        valores.push_back(v);
        i = fin;
        while (i < fila.size() && fila[i] == ' ') ++i;
        if (i >= fila.size()) return true;
    }
}

}  // namespace

// Reads rows of b0 b1 b2 a0 a1 a2 between "SOS matrix:" and "Gain:", then the gain from the line
// after "Gain:". Values beyond the sixth in a row are ignored. Any failure, exceptions included,
// leaves the cascade inactive with order -1, though sections read before it may remain.
bool TCascadaDeFiltros::CargarArchivo(const std::string& Archivo) {
    LimpiarSecciones();
    bool exito = false;
    try {
        std::vector<std::string> lineas;
        if (LeerLineas(Archivo, lineas)) {
            std::int64_t sos = -1;
            std::int64_t gain = -1;
            for (std::size_t i = 0; i < lineas.size(); ++i) {
                // If a marker is repeated, its last occurrence counts.
                if (lineas[i] == "SOS matrix:") sos = static_cast<std::int64_t>(i);
                if (lineas[i] == "Gain:") gain = static_cast<std::int64_t>(i);
            }
            // A cascade needs its sections and its gain: "Gain:" must come after
            // at least one row and the separator line, and not be the last line.
            exito = sos >= 0 && gain >= sos + 3 && gain + 1 < static_cast<std::int64_t>(lineas.size());
            for (std::int64_t f = sos + 1; exito && f <= gain - 2; ++f) {
                TArrayOfDouble valores;
                exito = LeerFila(lineas[static_cast<std::size_t>(f)], valores) && valores.size() >= 6;
                if (!exito) break;
                auto seccion = std::make_unique<TFIR_IIR>();
                seccion->SetReflejoSinMedia(reflejoSinMedia_);
                auto* s = seccion.get();
                secciones_.push_back(std::move(seccion));
                s->SetCoeficientes({valores[0], valores[1], valores[2]},
                                   {valores[3], valores[4], valores[5]});
            }
            double g = 0.0;
            if (exito) exito = LeerNumero(lineas[static_cast<std::size_t>(gain + 1)], g);
            if (exito) ganancia_ = g;
        }
    } catch (...) {
        exito = false;
    }
    activo_ = exito;
    CalcularOrden();
    PropagarCantidadCanales();
    if (!exito) orden_ = -1;
    return exito;
}

// ---------------------------------------------------------------- TBancoDeFiltros

TBancoDeFiltros::TBancoDeFiltros() { LimpiarFiltros(); }

TBancoDeFiltros::~TBancoDeFiltros() { LimpiarFiltros(); }

void TBancoDeFiltros::LimpiarFiltros() {
    filtros_.clear();
    hayFiltros_ = false;
    filtroBanco_ = -1;
}

// The first marker found decides the type of filter, which then reads the file again by itself.
// Only a complete load is added to the bank, so a bad file leaves its members untouched.
bool TBancoDeFiltros::AgregarArchivo(const std::string& Archivo) {
    try {
        std::vector<std::string> lineas;
        if (!LeerLineas(Archivo, lineas)) return false;
        for (std::size_t i = 0; i < lineas.size(); ++i) {
            const bool numerador = lineas[i] == "Numerator:";
            if (!numerador && lineas[i] != "SOS matrix:") continue;
            if (lineas.size() - i - 1 < 2) return false;
            std::unique_ptr<TFiltro> temporal;
            if (numerador) {
                temporal = std::make_unique<TFIR_IIR>();
            } else {
                temporal = std::make_unique<TCascadaDeFiltros>();
            }
            const bool cargado = temporal->CargarArchivo(Archivo);
            if (cargado) AgregarFiltro(*temporal);
            return cargado;
        }
        return false;
    } catch (...) {
        // Division by zero in the coefficients, a file that vanished between
        // the reads, memory: the file is simply not a member.
        return false;
    }
}

// The bank keeps its own copy, so the caller's filter may change or be destroyed afterwards. The
// copy takes the bank's channel count and reflection setting, not those of the source; other kinds
// of filter are ignored.
void TBancoDeFiltros::AgregarFiltro(const TFiltro& filtro) {
    std::unique_ptr<TFiltro> miembro;
    if (const auto* cascada = dynamic_cast<const TCascadaDeFiltros*>(&filtro)) {
        auto copia = std::make_unique<TCascadaDeFiltros>();
        copia->AgregarCascada(*cascada);
        // AgregarCascada leaves an empty cascade inactive. Set active here, it has no sections and
        // a gain of 1, so it passes the signal unchanged.
        copia->activo_ = true;
        copia->SetReflejoSinMedia(reflejoSinMedia_);
        miembro = std::move(copia);
    } else if (dynamic_cast<const TFIR_IIR*>(&filtro) != nullptr) {
        // A filter without coefficients has nothing to copy.
        if (filtro.Numerador().empty() || filtro.Denominador().empty()) return;
        auto copia = std::make_unique<TFIR_IIR>();
        copia->SetCoeficientes(filtro.Numerador(), filtro.Denominador());
        copia->activo_ = true;
        copia->SetReflejoSinMedia(reflejoSinMedia_);
        miembro = std::move(copia);
    } else {
        return;
    }
    filtros_.push_back(std::move(miembro));
    // The first member becomes the selected one; later additions do not change the selection.
    if (filtroBanco_ < 0) filtroBanco_ = 0;
    hayFiltros_ = true;
    PropagarCantidadCanales();
}

void TBancoDeFiltros::InicializarEstados() {
    for (auto& f : filtros_) f->InicializarEstados();
}

void TBancoDeFiltros::PropagarCantidadCanales() {
    for (auto& f : filtros_) f->SetCantidadCanales(cantidadCanales_);
}

void TBancoDeFiltros::SetCantidadCanales(std::uint8_t valor) {
    if (valor == cantidadCanales_) return;
    cantidadCanales_ = valor;
    InicializarEstados();
}

// An index outside the bank is ignored and the old selection stays. Histories are not reset, so
// the newly chosen filter goes on from the samples it last received itself.
void TBancoDeFiltros::SetFiltroBanco(std::int32_t valor) {
    if (valor == filtroBanco_ || valor < 0 || valor >= static_cast<std::int32_t>(filtros_.size())) {
        return;
    }
    filtroBanco_ = valor;
}

void TBancoDeFiltros::SetReflejoSinMedia(bool valor) {
    if (valor == reflejoSinMedia_) return;
    reflejoSinMedia_ = valor;
    for (auto& f : filtros_) f->SetReflejoSinMedia(valor);
}

void TBancoDeFiltros::FiltrarOnLine(const TArrayOfDouble& x, std::uint8_t canal, TArrayOfDouble& y) {
    // Without a selected member the bank passes the signal on unchanged.
    if (!hayFiltros_ || filtroBanco_ < 0) {
        y = x;
        return;
    }
    filtros_[static_cast<std::size_t>(filtroBanco_)]->FiltrarOnLine(x, canal, y);
}

void TBancoDeFiltros::FiltrarCanalesOnLine(const TArrayOfTArrayOfDouble& X,
                                           TArrayOfTArrayOfDouble& Y) {
    if (!hayFiltros_ || filtroBanco_ < 0) {
        Y = X;
        return;
    }
    Y.resize(X.size());
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarOnLine(X[c], static_cast<std::uint8_t>(c), Y[c]);
}

void TBancoDeFiltros::FiltrarFaseCero(const TArrayOfDouble& x, TArrayOfDouble& y) {
    if (!hayFiltros_ || filtroBanco_ < 0) {
        y = x;
        return;
    }
    filtros_[static_cast<std::size_t>(filtroBanco_)]->FiltrarFaseCero(x, y);
}

void TBancoDeFiltros::FiltrarCanalesFaseCero(const TArrayOfTArrayOfDouble& X,
                                             TArrayOfTArrayOfDouble& Y) {
    if (!hayFiltros_ || filtroBanco_ < 0) {
        Y = X;
        return;
    }
    Y.assign(X.size(), {});
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarFaseCero(X[c], Y[c]);
}

// ---------------------------------------------------------------- TMediaOnLine

TMediaOnLine::TMediaOnLine() { InicializarEstados(); }

void TMediaOnLine::SetCantidadCanales(std::uint8_t valor) {
    if (valor == cantidadCanales_) return;
    cantidadCanales_ = valor;
    InicializarEstados();
}

void TMediaOnLine::Setmu(double valor) {
    // NaN or infinity would spoil the running mean of each channel from the next sample on, so
    // such a value is ignored and the old one kept.
    if (std::isfinite(valor)) mu_ = valor;
}

void TMediaOnLine::InicializarEstados() { medias_.assign(cantidadCanales_, 0.0); }

// Gives each sample less the mean estimated before it, then moves that mean by 2 mu times the
// difference. With mu = 0.25 and a mean of 0, the input 4, 4 gives 4, 2 and leaves the mean at 3.
// A larger mu follows the baseline faster but removes more of the slow signal. x and y may be the
// same array.
void TMediaOnLine::FiltrarOnLine(const TArrayOfDouble& x, std::uint8_t canal, TArrayOfDouble& y) {
    if (canal >= medias_.size()) medias_.resize(canal + 1u, 0.0);
    y.resize(x.size());
    double m = medias_[canal];
    const double paso = 2.0 * mu_;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double v = x[n] - m;
        m = m + paso * v;
        y[n] = v;
    }
    // The mean is stored for the next block of this channel, so the baseline does not jump between
    // blocks.
    medias_[canal] = m;
}

void TMediaOnLine::FiltrarCanalesOnLine(const TArrayOfTArrayOfDouble& X, TArrayOfTArrayOfDouble& Y) {
    Y.resize(X.size());
    for (std::size_t c = 0; c < X.size(); ++c) FiltrarOnLine(X[c], static_cast<std::uint8_t>(c), Y[c]);
}
