/*
 * Raw counts are scaled, passed through the mains, muscle and baseline filters that are switched
 * on, and in the twelve-lead chain combined into twelve leads. The online path carries filter
 * state from call to call, so blocks must arrive in order; the offline path runs zero-phase
 * filters over a whole record. Both paths share the same banks and switches, and the switch and
 * level setters zero the online state before they notify. Coefficients come from a folder named
 * after the sampling rate, so the banks stay empty until a rate is set or a load is requested.
 * Chains and links point at each other, and whichever is destroyed first detaches the other.
 */
#include "signal/UFiltrosECG.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "signal/UMatricesyVectores.h"

namespace {

// Follows the Linux link to the running executable, so the result does not depend on the working
// directory. On failure the path is empty, and folders joined to it become relative to the working
// directory.
std::filesystem::path CarpetaDelPrograma() {
    std::error_code ec;
    const auto programa = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : programa.parent_path();
}

// The running mean's step at each baseline level, times the sampling rate:
// cut-offs of about 0.032, 0.064, 0.32 and 0.64 Hz.
constexpr double kFactorMu[4] = {0.1, 0.2, 1.0, 2.0};

}  // namespace

TArrayOfTArrayOfDouble DerivarDoceCanales(const TArrayOfTArrayOfDouble& X) {
    // With no channels there is nothing to take a length from, so the result has no rows at all
    // instead of twelve empty ones; FiltrarCanalOFFLINEDoce tests the row count for this reason.
    if (X.empty()) return {};
    const std::size_t m = X[0].size();
    // Reads past the end of a short channel give 0.0 as well, so channels of unequal length never
    // index out of range.
    auto valor = [&](std::size_t k, std::size_t i) {
        return k < X.size() && i < X[k].size() ? X[k][i] : 0.0;
    };
    TArrayOfTArrayOfDouble Y(12, TArrayOfDouble(m, 0.0));
    for (std::size_t i = 0; i < m; ++i) {
        const double I = valor(0, i);
        const double II = valor(1, i);
        Y[0][i] = I;
        Y[1][i] = II;
        // Leads III, aVR, aVL and aVF follow from the first two inputs: I = 1.0 and II = 1.5 give
        // 0.5, -1.25, 0.25 and 1.0.
        Y[2][i] = II - I;
        Y[3][i] = -(I + II) / 2.0;
        Y[4][i] = I - II / 2.0;
        Y[5][i] = II - I / 2.0;
        // Inputs 2 to 7 move to rows 6 to 11, behind the six limb leads; inputs from the ninth on
        // are ignored.
        for (std::size_t k = 2; k < 8; ++k) Y[k + 4][i] = valor(k, i);
    }
    return Y;
}

// ---------------------------------------------------------------- TECGFiltros

TECGFiltros::TECGFiltros()
    : banco50Hz_(std::make_unique<TBancoDeFiltros>()),
      banco60Hz_(std::make_unique<TBancoDeFiltros>()),
      bancoMusculo_(std::make_unique<TBancoDeFiltros>()),
      bancoLineaDeBase_(std::make_unique<TBancoDeFiltros>()),
      mediaAdaptiva_(std::make_unique<TMediaOnLine>()) {
    // Eight is the number of inputs the twelve-lead chain filters; the remaining leads are derived
    // after filtering and need no state of their own.
    banco50Hz_->SetCantidadCanales(8);
    banco60Hz_->SetCantidadCanales(8);
    bancoMusculo_->SetCantidadCanales(8);
    bancoLineaDeBase_->SetCantidadCanales(8);
    bancoLineaDeBase_->SetReflejoSinMedia(true);
    mediaAdaptiva_->SetCantidadCanales(8);
}

// QuitarLink shortens links_ on each pass, which ends the loop, and clears the link's back pointer
// so that its destructor does not call into a chain that is gone.
TECGFiltros::~TECGFiltros() {
    while (!links_.empty()) QuitarLink(*links_.back());
}

// The slope must be applied before the offset. With the default slope and no offset, a count of
// 512 becomes 3.0.
void TECGFiltros::EscalarEnSitio(TArrayOfDouble& y) const {
    // The identity parts of the scale are skipped; the values are the same.
    if (pendiente_ != 1.0) {
        for (double& v : y) v *= pendiente_;
    }
    if (ordenada_ != 0.0) {
        for (double& v : y) v = ordenada_ + v;
    }
}

TArrayOfDouble TECGFiltros::EscalarCanal(const TArrayOfDouble& x) const {
    TArrayOfDouble y(x);
    EscalarEnSitio(y);
    return y;
}

TArrayOfTArrayOfDouble TECGFiltros::Escalar(const TArrayOfTArrayOfSmallint& entrada) const {
    TArrayOfTArrayOfDouble Y;
    Y.reserve(entrada.size());
    for (const auto& canal : entrada) Y.push_back(EscalarCanal(SmallintADouble(canal)));
    return Y;
}

// A bank is run only while its switch is on and it holds filters, so a failed load leaves the
// signal passing through unfiltered. Running a bank advances its state, which is why this must be
// called once per block.
void TECGFiltros::FiltrosOnLineComunes(TArrayOfTArrayOfDouble& Y) {
    // The banks filter the block in place.
    if (filtrar50_ && banco50Hz_->HayFiltros()) banco50Hz_->FiltrarCanalesOnLine(Y, Y);
    if (filtrar60_ && banco60Hz_->HayFiltros()) banco60Hz_->FiltrarCanalesOnLine(Y, Y);
    if (filtrarMusculo_ && bancoMusculo_->HayFiltros()) bancoMusculo_->FiltrarCanalesOnLine(Y, Y);
}

void TECGFiltros::FiltrosFaseCeroComunes(TArrayOfTArrayOfDouble& Y) {
    TArrayOfTArrayOfDouble Z;
    auto aplicar = [&](bool activo, TBancoDeFiltros& banco) {
        if (!activo || !banco.HayFiltros()) return;
        banco.FiltrarCanalesFaseCero(Y, Z);
        // The swap makes the filtered result the next filter's input without copying it.
        Y.swap(Z);
    };
    aplicar(filtrar50_, *banco50Hz_);
    aplicar(filtrar60_, *banco60Hz_);
    aplicar(filtrarMusculo_, *bancoMusculo_);
    if (filtrarBase_ && bancoLineaDeBase_->HayFiltros()) {
        // Channel by channel, so that every channel keeps its place.
        for (auto& canal : Y) canal = usarMedia_ ? QuitarMedia(canal) : QuitarMediana(canal);
        bancoLineaDeBase_->FiltrarCanalesFaseCero(Y, Z);
        // The bank's output is taken as the baseline itself and subtracted. DiferenciaCanales
        // returns empty channels when the shapes differ, so the bank has to preserve every
        // channel's length.
        Y = DiferenciaCanales(Y, Z);
    }
}

// The one-channel counterpart of FiltrosFaseCeroComunes. Keep the steps and their order equal in
// both, or a channel filtered alone will differ from the same channel filtered with the rest.
void TECGFiltros::FiltrosFaseCeroCanal(TArrayOfDouble& y) {
    TArrayOfDouble z;
    auto aplicar = [&](bool activo, TBancoDeFiltros& banco) {
        if (!activo || !banco.HayFiltros()) return;
        banco.FiltrarFaseCero(y, z);
        y.swap(z);
    };
    aplicar(filtrar50_, *banco50Hz_);
    aplicar(filtrar60_, *banco60Hz_);
    aplicar(filtrarMusculo_, *bancoMusculo_);
    if (filtrarBase_ && bancoLineaDeBase_->HayFiltros()) {
        y = usarMedia_ ? QuitarMedia(y) : QuitarMediana(y);
        bancoLineaDeBase_->FiltrarFaseCero(y, z);
        y = Diferencia(y, z);
    }
}

bool TECGFiltros::FiltrarONLINEDoce(const TArrayOfTArrayOfSmallint& entrada,
                                    TArrayOfTArrayOfDouble& salida) {
    TArrayOfTArrayOfDouble Y = Escalar(entrada);
    FiltrosOnLineComunes(Y);
    // Two ways to remove the baseline: the running mean works in place, while the bank yields a
    // baseline to subtract. When the bank is chosen but empty, the baseline stays in the signal.
    if (filtrarBase_) {
        if (!usarMediaOFFLINE_) {
            mediaAdaptiva_->FiltrarCanalesOnLine(Y, Y);
        } else if (bancoLineaDeBase_->HayFiltros()) {
            TArrayOfTArrayOfDouble base;
            bancoLineaDeBase_->FiltrarCanalesOnLine(Y, base);
            Y = DiferenciaCanales(Y, base);
        }
    }
    // Deriving last means that the filters run over the input channels and not over twelve leads.
    salida = DerivarDoceCanales(Y);
    return true;
}

bool TECGFiltros::FiltrarOFFLINEDoce(const TArrayOfTArrayOfSmallint& entrada,
                                     TArrayOfTArrayOfDouble& salida) {
    TArrayOfTArrayOfDouble Y = Escalar(entrada);
    FiltrosFaseCeroComunes(Y);
    salida = DerivarDoceCanales(Y);
    return true;
}

bool TECGFiltros::FiltrarCanalOFFLINEDoce(const TArrayOfTArrayOfSmallint& entrada,
                                          TArrayOfDouble& salida, std::uint8_t fila) {
    // A row of 12 or more does not fail: it starts from zeros as long as channel 0, which then
    // pass through scaling and filtering like a real lead.
    const std::size_t largo = entrada.empty() ? 0 : entrada[0].size();
    TArrayOfDouble y(largo, 0.0);
    if (fila < 12) {
        // All twelve leads are derived from the unscaled counts, but only the requested one goes
        // on to the costlier filters.
        const TArrayOfTArrayOfDouble derivadas = DerivarDoceCanales(CanalesSmallintADouble(entrada));
        if (fila < derivadas.size()) y = derivadas[fila];
    }
    salida = EscalarCanal(y);
    FiltrosFaseCeroCanal(salida);
    return true;
}

bool TECGFiltros::FiltrarONLINE(const TArrayOfTArrayOfSmallint& entrada,
                                TArrayOfTArrayOfDouble& salida) {
    return FiltrarONLINEDoce(entrada, salida);
}

bool TECGFiltros::FiltrarOFFLINE(const TArrayOfTArrayOfSmallint& entrada,
                                 TArrayOfTArrayOfDouble& salida) {
    return FiltrarOFFLINEDoce(entrada, salida);
}

bool TECGFiltros::FiltrarCanalOFFLINE(const TArrayOfTArrayOfSmallint& entrada,
                                      TArrayOfDouble& salida, std::uint8_t fila) {
    return FiltrarCanalOFFLINEDoce(entrada, salida, fila);
}

void TECGFiltros::SetFrecuenciaDeMuestreo(std::int32_t valor) {
    // Values out of range or equal to the current rate are ignored without a reload or a
    // notification. A value of 2400 is accepted and stored as 2000, which also selects the folder.
    if (valor <= 10 || valor >= 2500 || valor == frecuenciaDeMuestreo_) return;
    frecuenciaDeMuestreo_ = std::min(valor, 2000);
    // The banks are reloaded before observers are told, so a handler already sees the filters of
    // the new rate.
    CargarFiltros();
    ChangeFiltros();
}

bool TECGFiltros::CargarFiltros() {
    // Numbers are read with "." whatever the locale (the loaders never use
    // the locale), so nothing process-wide changes here.
    const std::filesystem::path carpeta = GetCarpetaFiltros() / std::to_string(frecuenciaDeMuestreo_);
    std::string errores;
    // A failed file does not stop the load: its path is added to the list, preceded by a carriage
    // return, and the remaining files are still tried.
    auto cargar = [&](TBancoDeFiltros& banco, const std::string& nombre) {
        const std::string ruta = (carpeta / nombre).string();
        if (!banco.AgregarArchivo(ruta)) errores += "\r" + ruta;
    };
    banco50Hz_->LimpiarFiltros();
    cargar(*banco50Hz_, "50HZ.flt");
    banco60Hz_->LimpiarFiltros();
    cargar(*banco60Hz_, "60HZ.flt");
    bancoMusculo_->LimpiarFiltros();
    // The files are added in ascending number because a level is an index into the bank: with all
    // four loaded, level 0 is the first file and level 3 the fourth.
    for (int n = 1; n <= 4; ++n) cargar(*bancoMusculo_, "LP" + std::to_string(n) + ".flt");
    bancoLineaDeBase_->LimpiarFiltros();
    for (int n = 1; n <= 4; ++n) cargar(*bancoLineaDeBase_, "HP" + std::to_string(n) + ".flt");

    // The levels asked for survive the reload, within the members that loaded.
    auto reaplicar = [](TBancoDeFiltros& banco, std::uint8_t nivel) {
        if (!banco.HayFiltros()) return;
        const auto ultimo = static_cast<std::int32_t>(banco.Filtros().size()) - 1;
        // With two members loaded, a requested level 3 is applied as 1. The request itself is left
        // untouched, so a later complete load brings level 3 back.
        banco.SetFiltroBanco(std::min<std::int32_t>(nivel, ultimo));
    };
    reaplicar(*bancoMusculo_, nivelLPPedido_);
    reaplicar(*bancoLineaDeBase_, nivelHPPedido_);
    // Must follow the level being reapplied, since mu depends on both the rate and the bank's
    // active level.
    ActualizarMu();

    if (!errores.empty()) ErrorFiltro(errores);
    return errores.empty();
}

// Sets the running mean's step from the baseline level and the rate: level 2 at 500 Hz gives 1.0 /
// 500 = 0.002. Dividing by the rate keeps the cut-off in Hz the same at every rate. The initial
// rate of 1 is skipped, as it would give steps as large as 2.
void TECGFiltros::ActualizarMu() {
    if (frecuenciaDeMuestreo_ <= 10) return;
    const std::int32_t nivel =
        bancoLineaDeBase_->HayFiltros() ? bancoLineaDeBase_->GetFiltroBanco() : nivelHPPedido_;
    if (nivel < 0 || nivel > 3) return;
    mediaAdaptiva_->Setmu(kFactorMu[nivel] / frecuenciaDeMuestreo_);
}

void TECGFiltros::SetFiltrar50(bool valor) {
    if (valor == filtrar50_) return;
    filtrar50_ = valor;
    // The other switch is written directly and not through its setter, so the exchange causes one
    // reset and one notification.
    if (valor) filtrar60_ = false;
    InicializarEstados();
    ChangeFiltros();
}

void TECGFiltros::SetFiltrar60(bool valor) {
    if (valor == filtrar60_) return;
    filtrar60_ = valor;
    if (valor) filtrar50_ = false;
    InicializarEstados();
    ChangeFiltros();
}

void TECGFiltros::SetFiltrarMusculo(bool valor) {
    if (valor == filtrarMusculo_) return;
    filtrarMusculo_ = valor;
    // Without the reset, the filter would resume with history from before it was switched off and
    // disturb the first samples.
    InicializarEstados();
    ChangeFiltros();
}

void TECGFiltros::SetFiltrarBase(bool valor) {
    if (valor == filtrarBase_) return;
    filtrarBase_ = valor;
    InicializarEstados();
    ChangeFiltros();
}

// Reports the level actually in use, which can be lower than the one requested when fewer members
// loaded; with an empty bank it reports the request.
std::uint8_t TECGFiltros::GetNivelFiltroLP() const {
    if (!bancoMusculo_->HayFiltros()) return nivelLPPedido_;
    return static_cast<std::uint8_t>(bancoMusculo_->GetFiltroBanco() & 0xFF);
}

std::uint8_t TECGFiltros::GetNivelFiltroHP() const {
    if (!bancoLineaDeBase_->HayFiltros()) return nivelHPPedido_;
    return static_cast<std::uint8_t>(bancoLineaDeBase_->GetFiltroBanco() & 0xFF);
}

void TECGFiltros::SetNivelFiltroLP(std::uint8_t valor) {
    if (valor == GetNivelFiltroLP()) return;
    // Levels above 3 are not remembered for later reloads.
    if (valor <= 3) nivelLPPedido_ = valor;
    bancoMusculo_->SetFiltroBanco(valor);
    InicializarEstados();
    ChangeFiltros();
}

void TECGFiltros::SetNivelFiltroHP(std::uint8_t valor) {
    if (valor == GetNivelFiltroHP()) return;
    if (valor <= 3) nivelHPPedido_ = valor;
    bancoLineaDeBase_->SetFiltroBanco(valor);
    // Comes after the bank has changed level, because ActualizarMu reads the level from the bank.
    ActualizarMu();
    InicializarEstados();
    ChangeFiltros();
}

void TECGFiltros::SetOrdenada(double valor) {
    // NaN and infinity are ignored and the old value stays: one such factor would spoil every
    // sample and then linger in the recursive filters' state.
    if (std::isfinite(valor)) ordenada_ = valor;
}

void TECGFiltros::SetPendiente(double valor) {
    if (std::isfinite(valor)) pendiente_ = valor;
}

void TECGFiltros::SetUsarMedia(bool valor) {
    if (valor == usarMedia_) return;
    usarMedia_ = valor;
    InicializarEstados();
    ChangeFiltros();
}

void TECGFiltros::SetUsarMediaOFFLINE(bool valor) {
    if (valor == usarMediaOFFLINE_) return;
    usarMediaOFFLINE_ = valor;
    InicializarEstados();
    ChangeFiltros();
}

// Resets the switched-off filters too, so turning one on later starts from zero.
void TECGFiltros::InicializarEstados() {
    banco50Hz_->InicializarEstados();
    banco60Hz_->InicializarEstados();
    bancoMusculo_->InicializarEstados();
    bancoLineaDeBase_->InicializarEstados();
    mediaAdaptiva_->InicializarEstados();
}

bool TECGFiltros::HayFiltrosCargados() const {
    return banco50Hz_->HayFiltros() || banco60Hz_->HayFiltros() || bancoMusculo_->HayFiltros() ||
           bancoLineaDeBase_->HayFiltros();
}

void TECGFiltros::AgregarLink(TLinkECGFiltros& link) {
    // A link lives in one chain once: registering it again moves it, so no
    // chain is left holding a link that is destroyed elsewhere.
    if (link.ecgFiltros_ != nullptr) link.ecgFiltros_->QuitarLink(link);
    link.ecgFiltros_ = this;
    links_.push_back(&link);
    ChangeFiltros();
}

// A link that is not registered here is ignored. The chain does not own links, so removal only
// forgets the pointer and never deletes.
void TECGFiltros::QuitarLink(TLinkECGFiltros& link) {
    const auto it = std::find(links_.begin(), links_.end(), &link);
    if (it == links_.end()) return;
    (*it)->ecgFiltros_ = nullptr;
    links_.erase(it);
}

void TECGFiltros::ChangeFiltros() {
    // A handler may unregister links (its own or others): the links are
    // called from a snapshot, skipping those no longer registered.
    const std::vector<TLinkECGFiltros*> copia = links_;
    for (TLinkECGFiltros* link : copia) {
        // Only the pointer's value is compared before this test passes, because a handler called
        // earlier may have destroyed the link. The search is repeated for each link for the same
        // reason.
        if (std::find(links_.begin(), links_.end(), link) == links_.end()) continue;
        if (link->OnChangeFiltros) link->OnChangeFiltros(this);
    }
    if (OnChangeFiltros) OnChangeFiltros(this);
}

void TECGFiltros::ErrorFiltro(const std::string& lista) {
    if (ONErrorFiltro) ONErrorFiltro(this, lista);
}

std::filesystem::path TECGFiltros::GetCarpetaFiltros() const {
    if (!carpetaFiltros_.empty()) return carpetaFiltros_;
    // Beside the program in the build tree; an installed program finds them
    // in the data folder of its installation.
    const std::filesystem::path programa = CarpetaDelPrograma();
    const std::filesystem::path junto = programa / "filtros";
    std::error_code ec;
    // The error_code form returns false on failure instead of throwing, so an unreadable folder
    // counts as absent.
    if (std::filesystem::is_directory(junto, ec)) return junto;
    const std::filesystem::path instalada = (programa / MIREVO_FILTROS_INSTALADOS).lexically_normal();
    // When neither folder exists the one beside the program is returned, and load errors then name
    // paths under it.
    return std::filesystem::is_directory(instalada, ec) ? instalada : junto;
}

void TECGFiltros::SetCarpetaFiltros(const std::filesystem::path& carpeta) { carpetaFiltros_ = carpeta; }

// ---------------------------------------------------------------- THolterFiltros

bool THolterFiltros::FiltrarONLINE(const TArrayOfTArrayOfSmallint& entrada,
                                   TArrayOfTArrayOfDouble& salida) {
    if (doceCanales_) return FiltrarONLINEDoce(entrada, salida);
    // The block is scaled into the caller's array and filtered in place there.
    salida.resize(entrada.size());
    for (std::size_t c = 0; c < entrada.size(); ++c) {
        const TArrayOfSmallint& x = entrada[c];
        TArrayOfDouble& y = salida[c];
        y.resize(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = static_cast<double>(x[i]);
        EscalarEnSitio(y);
    }
    FiltrosOnLineComunes(salida);
    // Here the online baseline is always the running mean; the switch that selects the baseline
    // bank is consulted only in the twelve-lead chain.
    if (filtrarBase_) mediaAdaptiva_->FiltrarCanalesOnLine(salida, salida);
    return true;
}

bool THolterFiltros::FiltrarOFFLINE(const TArrayOfTArrayOfSmallint& entrada,
                                    TArrayOfTArrayOfDouble& salida) {
    if (doceCanales_) return FiltrarOFFLINEDoce(entrada, salida);
    TArrayOfTArrayOfDouble Y = Escalar(entrada);
    FiltrosFaseCeroComunes(Y);
    salida = std::move(Y);
    return true;
}

bool THolterFiltros::FiltrarCanalOFFLINE(const TArrayOfTArrayOfSmallint& entrada,
                                         TArrayOfDouble& salida, std::uint8_t fila) {
    if (doceCanales_) return FiltrarCanalOFFLINEDoce(entrada, salida, fila);
    // A row outside the input starts from an empty vector, unlike the twelve-lead chain, which
    // substitutes zeros.
    salida = fila < entrada.size() ? EscalarCanal(SmallintADouble(entrada[fila])) : TArrayOfDouble();
    FiltrosFaseCeroCanal(salida);
    return true;
}

// ---------------------------------------------------------------- TLinkECGFiltros

TLinkECGFiltros::~TLinkECGFiltros() {
    // The pointer is null when the link was never registered or its chain was destroyed first.
    if (ecgFiltros_ != nullptr) ecgFiltros_->QuitarLink(*this);
}
