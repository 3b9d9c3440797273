/*
 * Stores the ECG samples of 3 or 12 channels, turns them into drawing points and tells the linked
 * observers about each change. Incoming raw blocks wait as pending until there are enough of them.
 * A flush then filters them into the displayed data, appends them to a raw copy, trims both to a
 * time window and notifies. When acquisition stops, the displayed data is rebuilt by filtering the
 * whole raw copy in one go. Counts and drawing read channel 0 as the length of all channels, so
 * every path that writes data keeps the channels equally long.
 */
#include "holder/UDataHolter.h"

#include "holder/UPuntos.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>

namespace {

constexpr double kSegundosPorDia = 86400.0;
// Days from 1899-12-30 (day 0 of TDateTime) to 1970-01-01.
constexpr double kDiasHasta1970 = 25569.0;

}  // namespace

// Whole days are the integer part and the time of day the fraction: with a local offset of 0, noon
// of 1970-01-01 gives 25569.5.
double AhoraTDateTime() {
    const auto ahora = std::chrono::system_clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(ahora.time_since_epoch()).count();
    // Whole seconds go through the calendar conversion; the remaining microseconds are added back
    // below, so the result keeps its fraction of a second.
    const std::time_t segundos = static_cast<std::time_t>(us / 1'000'000);
    std::tm local{};
    localtime_r(&segundos, &local);
    // The local offset comes from the broken-down time, so TDateTime holds
    // local wall-clock time as the date texts expect.
    const double local_seg = static_cast<double>(segundos) + static_cast<double>(local.tm_gmtoff) +
                             static_cast<double>(us % 1'000'000) / 1e6;
    return kDiasHasta1970 + local_seg / kSegundosPorDia;
}

// ---------------------------------------------------------------- link

TLinkDataHolter::~TLinkDataHolter() {
    // Link and holder may be destroyed in either order. A link that goes first takes itself off
    // the holder's list, and a holder that goes first sets this pointer to null.
    if (DataHolter != nullptr) {
        DataHolter->QuitarLink(*this);
    }
}

void TLinkDataHolter::ChangeProcesando(bool b) {
    if (OnChangeProcesando) {
        OnChangeProcesando(DataHolter, b);
    }
}

void TLinkDataHolter::ChangeDATA() {
    if (OnChangeDATA) {
        OnChangeDATA(DataHolter);
    }
}

void TLinkDataHolter::ChangeONLINE() {
    if (OnChangeONLINE) {
        OnChangeONLINE(DataHolter);
    }
}

void TLinkDataHolter::ChangePonerBuffer(std::int32_t n) {
    if (OnChangePonerBuffer) {
        OnChangePonerBuffer(DataHolter, n);
    }
}

void TLinkDataHolter::ChangeReProceso() {
    if (OnChangeReProceso) {
        OnChangeReProceso(DataHolter);
    }
}

// ---------------------------------------------------------------- TDataHolter

TDataHolter::TDataHolter() { TDataHolter::LimpiarDatos(); }

TDataHolter::~TDataHolter() {
    // QuitarLink erases the link it is given, so the list shrinks on each turn and the loop ends.
    while (!Links.empty()) {
        QuitarLink(*Links.back());
    }
}

// The link is registered before the notification, so it hears of the current data at once. The
// links already present are notified again too.
void TDataHolter::AgregarLink(TLinkDataHolter& link) {
    link.DataHolter = this;
    Links.push_back(&link);
    ChangeDATA();
}

void TDataHolter::QuitarLink(TLinkDataHolter& link) {
    const auto it = std::find(Links.begin(), Links.end(), &link);
    // A link that is not on this holder's list is left untouched, including its pointer to
    // whatever holder it has.
    if (it == Links.end()) {
        return;
    }
    (*it)->DataHolter = nullptr;
    Links.erase(it);
}

// Links are told first and the holder's own callback last; the other notifications follow the same
// order.
void TDataHolter::ChangeDATA() {
    AvisarLinks([](TLinkDataHolter& link) { link.ChangeDATA(); });
    if (OnChangeDATA) {
        OnChangeDATA(this);
    }
}

std::int32_t TDataHolter::CantidadDeMuestras() const {
    if (DATA_.empty()) {
        return 0;
    }
    // Channel 0 speaks for all channels. The count is capped because sample indexes are 32-bit.
    return static_cast<std::int32_t>(std::min<std::size_t>(DATA_[0].size(), INT32_MAX));
}

// 5000 samples at 250 per second give 20.0 seconds; a rate of 0 or less gives 0 instead of a
// division by zero.
double TDataHolter::DuracionEnSeg() const {
    return FrecuenciaDeMuestreo_ > 0 ? CantidadDeMuestras() / static_cast<double>(FrecuenciaDeMuestreo_) : 0.0;
}

void TDataHolter::LimpiarDatos() {
    // The channels are emptied but their number stays, so DATA_ has CantidadDeCanales_ entries
    // even without samples.
    DATA_.assign(CantidadDeCanales_, TCanalDatos{});
    MuestrasDescartadas_ = 0;
    ChangeDATA();
}

void TDataHolter::SetCantidadDeCanales(std::uint8_t n) {
    // Asking for the count already in force keeps the samples; a real change discards them.
    if (n == CantidadDeCanales_ || (n != 3 && n != 12)) {
        return;
    }
    CantidadDeCanales_ = n;
    LimpiarDatos();
}

bool TDataHolter::SetDATA(const TArrayOfTArrayOfDouble& datos) {
    if (datos.size() != 3 && datos.size() != 12) {
        return false;
    }
    // All checks come before the first change, so rejected input leaves the present data as it
    // was.
    for (const auto& canal : datos) {
        if (canal.size() != datos[0].size()) {
            return false;
        }
    }
    // This must come before the copy, because a change of channel count clears DATA_. Observers
    // then hear twice: once about the empty data and once about the new samples.
    SetCantidadDeCanales(static_cast<std::uint8_t>(datos.size()));
    DATA_.assign(datos.size(), TCanalDatos{});
    for (std::size_t c = 0; c < datos.size(); ++c) {
        DATA_[c].assign(datos[c].begin(), datos[c].end());
    }
    MuestrasDescartadas_ = 0;
    ChangeDATA();
    return true;
}

// Drops the oldest n samples of every channel. MuestrasDescartadas_ adds them up since the last
// clearing, so index i in DATA_ is sample MuestrasDescartadas_ + i counted from there.
void TDataHolter::DescartarDelFrente(std::int64_t n) {
    if (n <= 0) {
        return;
    }
    for (auto& canal : DATA_) {
        const auto k = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(canal.size())));
        canal.erase(canal.begin(), canal.begin() + static_cast<std::ptrdiff_t>(k));
    }
    MuestrasDescartadas_ += n;
}

// The channel number is checked here because PuntosDe indexes DATA_ with it unchecked.
bool TDataHolter::SeDibuja(const TOpcionesCanal& canal) const {
    return canal.Habilitado != 0 && canal.Canal < DATA_.size();
}

bool TDataHolter::AcotarIntervalo(std::int32_t& inicio, std::int32_t& fin) const {
    const std::int32_t n = CantidadDeMuestras();
    if (n == 0) {
        return false;
    }
    inicio = std::clamp(inicio, 0, n - 1);
    fin = std::clamp(fin, 0, n - 1);
    return inicio <= fin;
}

// Builds one point per sample from inicio to fin, both included. Callers must have passed the
// interval through AcotarIntervalo and the channel through SeDibuja.
void TDataHolter::PuntosDe(std::int32_t inicio, std::int32_t fin, double paso, double escalaY, std::int32_t offsetX,
                           std::int32_t offsetY, const TOpcionesCanal& canal, TArrayOfTPoint& puntos) const {
    // Screen Y grows downwards, so an upright trace subtracts. With offsetY 100 and escalaY 50, a
    // value of 1.0 lands at Y 50, or at 150 when the channel is inverted.
    const double signo = canal.Invertido != 0 ? 1.0 : -1.0;
    const TCanalDatos& datos = DATA_[canal.Canal];
    const std::int32_t cuantos = fin - inicio + 1;
    puntos.resize(static_cast<std::size_t>(cuantos));
    // Channels are kept of equal length; a shorter one (never expected)
    // gives its baseline rather than reading past its end.
    const std::size_t largo = datos.size();
    auto it = datos.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(static_cast<std::size_t>(inicio), largo));
    for (std::int32_t i = 0; i < cuantos; ++i) {
        double v = 0.0;
        if (static_cast<std::size_t>(inicio + i) < largo) {
            v = *it;
            ++it;
        }
        TPoint& p = puntos[static_cast<std::size_t>(i)];
        // X is rounded from i * paso each time instead of adding up rounded steps, so the error
        // never builds up over a long trace. The sum is made in 64 bits and clamped so that
        // extreme scales cannot wrap around.
        p.X = paso == 0.0 ? offsetX : static_cast<std::int32_t>(
                                          std::clamp<std::int64_t>(static_cast<std::int64_t>(offsetX) + Redondear(i * paso),
                                                                   INT32_MIN, INT32_MAX));
        p.Y = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(offsetY) + Redondear(signo * escalaY * v), INT32_MIN, INT32_MAX));
    }
}

// Gives one list of points per drawn slot, in slot order, and no list at all when the interval is
// unusable.
void TDataHolter::PuntosDeCanales(std::int32_t inicio, std::int32_t fin, double pixelsPorSegundo, double escalaY,
                                  const TArrayOfInteger& offsetsX, const TArrayOfInteger& offsetsY,
                                  const TOpcionesCanales& canales, TArrayOfTArrayOfTpoint& puntos) const {
    puntos.clear();
    if (!AcotarIntervalo(inicio, fin)) {
        return;
    }
    // Pixels per sample: 50 pixels per second at 250 samples per second give 0.2, so about five
    // samples share each column.
    const double paso = FrecuenciaDeMuestreo_ > 0 ? pixelsPorSegundo / FrecuenciaDeMuestreo_ : 0.0;
    // Counts drawn slots only. With slots 0 and 2 enabled and slot 1 disabled, slot 2 takes the
    // offsets at index 1.
    std::size_t k = 0;
    for (const TOpcionesCanal& canal : canales) {
        if (!SeDibuja(canal)) {
            continue;
        }
        // Offsets are indexed by drawn slot; a slot without one of its own
        // (more drawn slots than offsets) is placed at 0 rather than past
        // the caller's array.
        const std::int32_t ox = k < offsetsX.size() ? offsetsX[k] : 0;
        const std::int32_t oy = k < offsetsY.size() ? offsetsY[k] : 0;
        puntos.emplace_back();
        PuntosDe(inicio, fin, paso, escalaY, ox, oy, canal, puntos.back());
        ++k;
    }
}

void TDataHolter::PuntosDeCanal(std::int32_t inicio, std::int32_t fin, double pixelsPorSegundo, double escalaY,
                                std::int32_t offsetX, std::int32_t offsetY, TOpcionesCanal canal,
                                TArrayOfTPoint& puntos) const {
    puntos.clear();
    // The output was cleared first, so an undrawable channel or interval leaves it empty and not
    // with an earlier trace.
    if (!AcotarIntervalo(inicio, fin) || !SeDibuja(canal)) {
        return;
    }
    const double paso = FrecuenciaDeMuestreo_ > 0 ? pixelsPorSegundo / FrecuenciaDeMuestreo_ : 0.0;
    PuntosDe(inicio, fin, paso, escalaY, offsetX, offsetY, canal, puntos);
}

// ---------------------------------------------------------------- TDataHolterPROCESOS

TDataHolterPROCESOS::TDataHolterPROCESOS() {
    EnlazarReProcesar();
    Cargando_ = false;
    Procesando_ = false;
    // A rate of 1 lies outside what SetFrecuenciaDeMuestreo accepts, so the first valid rate
    // always counts as a change.
    FrecuenciaDeMuestreo_ = 1;
    TDataHolterPROCESOS::LimpiarDatos();
}

TDataHolterPROCESOS::~TDataHolterPROCESOS() {
    // The link's callback captures this holder, so it must leave the filter chain before the
    // holder is gone.
    if (LinkFiltros.ECGFiltros() != nullptr) {
        LinkFiltros.ECGFiltros()->QuitarLink(LinkFiltros);
    }
}

void TDataHolterPROCESOS::EnlazarReProcesar() {
    // Virtual dispatch at call time, so the override of the actual class runs.
    LinkFiltros.OnChangeFiltros = [this](void* sender) { ReProcesar(sender); };
}

// The old chain is unlinked before the new one is linked, so only one chain can trigger
// reprocessing. Null leaves the holder without filters.
void TDataHolterPROCESOS::SetFiltros(THolterFiltros* filtros) {
    if (Filtros() != nullptr) {
        Filtros_->QuitarLink(LinkFiltros);
    }
    Filtros_ = filtros;
    if (Filtros_ != nullptr) {
        Filtros_->AgregarLink(LinkFiltros);
    }
}

void TDataHolterPROCESOS::SetFrecuenciaDeMuestreo(std::int32_t f) {
    // Accepts 11 to 2499 and stores at most 2000, so 2400 becomes 2000. Stored samples carry no
    // times of their own, so a new rate would misplace them and they are cleared.
    if (f != FrecuenciaDeMuestreo_ && f > 10 && f < 2500) {
        FrecuenciaDeMuestreo_ = std::min(f, 2000);
        LimpiarDatos();
    }
    // Runs even when f was refused or unchanged: the chain is given the rate in force, not the
    // argument.
    if (Filtros() != nullptr) {
        // A reload caused by this holder must not make it reprocess.
        LinkFiltros.OnChangeFiltros = nullptr;
        Filtros_->SetFrecuenciaDeMuestreo(FrecuenciaDeMuestreo_);
        EnlazarReProcesar();
    }
}

void TDataHolterPROCESOS::SetCantidadDeCanales(std::uint8_t n) {
    if (n == CantidadDeCanales_ || (n != 3 && n != 12)) {
        return;
    }
    CantidadDeCanales_ = n;
    // The chain is switched before the data is cleared, so observers notified by the clearing find
    // it already set to the new count.
    if (Filtros() != nullptr) {
        Filtros_->SetDoceCanales(n == 12);
    }
    LimpiarDatos();
}

void TDataHolterPROCESOS::LimpiarDatos() {
    // The raw copy goes first, so no observer of the clearing can meet old raw samples beside
    // empty data.
    DatosOriginales_.clear();
    TDataHolter::LimpiarDatos();
}

bool TDataHolterPROCESOS::SetDATA(const TArrayOfTArrayOfDouble& datos) { return TDataHolter::SetDATA(datos); }

void TDataHolterPROCESOS::ReProcesar(void*) {
    if (Filtros() != nullptr) {
        ReProcesarDatos();
    }
}

void TDataHolterPROCESOS::ProcesarDatos(TArrayOfTArrayOfDouble& resultado) {
    // Starts as one empty channel per raw channel. It stays so without a chain, without raw
    // samples or when the filtering fails, and ReProcesarDatos then leaves DATA_ without samples.
    resultado.assign(DatosOriginales_.size(), TArrayOfDouble{});
    if (Filtros() == nullptr || DatosOriginales_.empty() || DatosOriginales_[0].empty()) {
        return;
    }
    TArrayOfTArrayOfSmallint crudos(DatosOriginales_.size());
    for (std::size_t c = 0; c < DatosOriginales_.size(); ++c) {
        crudos[c].assign(DatosOriginales_[c].begin(), DatosOriginales_[c].end());
    }
    TArrayOfTArrayOfDouble salida;
    if (Filtros_->FiltrarOFFLINE(crudos, salida)) {
        resultado = std::move(salida);
    }
}

// Rebuilds DATA_ from the raw copy. Observers hear true before the work, then false and the
// reprocessing notice after it, even when no filters are loaded and DATA_ was left alone.
void TDataHolterPROCESOS::ReProcesarDatos() {
    Procesando_ = true;
    ChangeProcesando(true);
    Procesando_ = false;
    if (Filtros() != nullptr && Filtros_->HayFiltrosCargados()) {
        try {
            TArrayOfTArrayOfDouble resultado;
            ProcesarDatos(resultado);
            for (auto& canal : DATA_) {
                canal.clear();
            }
            // DATA keeps its channel count; a result with other channels
            // fills what fits, so every channel stays of one length.
            const std::size_t canales = std::min(resultado.size(), DATA_.size());
            // The shortest channel used sets the common length; longer ones lose their tail.
            std::size_t largo = canales > 0 ? resultado[0].size() : 0;
            for (std::size_t c = 0; c < canales; ++c) {
                largo = std::min(largo, resultado[c].size());
            }
            for (std::size_t c = 0; c < canales; ++c) {
                DATA_[c].assign(resultado[c].begin(), resultado[c].begin() + static_cast<std::ptrdiff_t>(largo));
            }
            // Displayed channels the result does not have become flat lines of the same length.
            // With 3 result channels and 12 displayed, channels 3 to 11 are zeros.
            for (std::size_t c = canales; c < DATA_.size(); ++c) {
                DATA_[c].assign(largo, 0.0);
            }
        } catch (const std::exception&) {
            // A failing reprocessing leaves DATA as far as it got; the
            // notifications below still tell the observers.
        }
    }
    ChangeProcesando(Procesando_);
    ChangeReProceso();
}

void TDataHolterPROCESOS::ChangeProcesando(bool b) {
    AvisarLinks([&](TLinkDataHolter& link) { link.ChangeProcesando(b); });
    if (OnChangeProcesando) {
        OnChangeProcesando(this, b);
    }
}

void TDataHolterPROCESOS::ChangeReProceso() {
    AvisarLinks([](TLinkDataHolter& link) { link.ChangeReProceso(); });
    if (OnChangeReProceso) {
        OnChangeReProceso(this);
    }
}

// ---------------------------------------------------------------- TDataHolterONLINE

TDataHolterONLINE::TDataHolterONLINE() {
    ONLINE_ = false;
    FrecuenciaDeMuestreo_ = 1;
    DatosPorFlush_ = 50;
    MaximoSegundos_ = 20;
    HoraInicio_ = AhoraTDateTime();
    EstadoBloque_ = 0;
    TDataHolterONLINE::LimpiarDatos();
}

TDataHolterONLINE::~TDataHolterONLINE() = default;

// The most samples kept per channel: 250 per second for 20 seconds give 5000. The product is made
// in 64 bits, and at least one sample is kept.
std::int64_t TDataHolterONLINE::MuestrasVentana() const {
    const std::int64_t l = static_cast<std::int64_t>(FrecuenciaDeMuestreo_) * MaximoSegundos_;
    return std::clamp<std::int64_t>(l, 1, kMaximoMuestrasVentana);
}

// Queues a raw block and flushes once enough is pending. An empty block or one with uneven
// channels is refused before anything is queued.
bool TDataHolterONLINE::AgregarDatos(const TArrayOfTArrayOfSmallint& bloque, std::uint8_t estado) {
    if (bloque.empty()) {
        return false;
    }
    for (const auto& canal : bloque) {
        if (canal.size() != bloque[0].size()) {
            return false;
        }
    }
    DatosPendientes_.resize(bloque.size());
    for (std::size_t c = 0; c < bloque.size(); ++c) {
        DatosPendientes_[c].insert(DatosPendientes_[c].end(), bloque[c].begin(), bloque[c].end());
    }
    // Set before the flush, so that its notification already finds the state of this block.
    EstadoBloque_ = estado;
    // Channels that were pending before a wider block joined are shorter; the
    // flush threshold is read on channel 0 as always.
    if (static_cast<std::int64_t>(DatosPendientes_[0].size()) >= DatosPorFlush_) {
        // The flush takes everything pending, not just DatosPorFlush_ samples: with a threshold of
        // 50 and blocks of 20, the third block flushes 60.
        Flush();
    }
    return true;
}

// Appends the filtered pending samples to DATA_ in full or not at all. Without a chain or after a
// failed filtering DATA_ does not grow, though Flush still keeps the raw samples.
void TDataHolterONLINE::FiltrarPendientes() {
    if (Filtros() == nullptr) {
        return;
    }
    TArrayOfTArrayOfDouble resultado;
    if (!Filtros_->FiltrarONLINE(DatosPendientes_, resultado)) {
        return;
    }
    // A result without every displayed channel, or with channels of another
    // length than the block, would leave DATA's channels of different
    // lengths: such a block is not shown.
    const std::size_t n = DatosPendientes_[0].size();
    // Checked before the first insertion, since a partial append could not be told apart later.
    // Result channels beyond the displayed ones are ignored.
    if (resultado.size() < CantidadDeCanales_) {
        return;
    }
    for (std::size_t c = 0; c < CantidadDeCanales_; ++c) {
        if (resultado[c].size() != n) {
            return;
        }
    }
    for (std::size_t c = 0; c < CantidadDeCanales_ && c < DATA_.size(); ++c) {
        DATA_[c].insert(DATA_[c].end(), resultado[c].begin(), resultado[c].end());
    }
}

void TDataHolterONLINE::Recortar() {
    const std::int64_t l = MuestrasVentana();
    const std::int64_t s = CantidadDeMuestras();
    if (l < s) {
        // Goes through DescartarDelFrente so that the discarded samples are counted. A window of
        // 5000 holding 5060 samples loses the oldest 60.
        DescartarDelFrente(s - l);
    }
    // The raw copy keeps the same last samples; without a chain (DATA does
    // not grow) it is bounded by the same window.
    for (auto& canal : DatosOriginales_) {
        const auto largo = static_cast<std::int64_t>(canal.size());
        if (largo > l) {
            canal.erase(canal.begin(), canal.begin() + static_cast<std::ptrdiff_t>(largo - l));
        }
    }
}

// Moves the pending samples into DATA_ and the raw copy, trims both and notifies. With nothing
// pending it does nothing, not even notify.
void TDataHolterONLINE::Flush() {
    if (DatosPendientes_.empty() || DatosPendientes_[0].empty()) {
        return;
    }
    // Channels of a block are of one length, but a block with more channels
    // than the ones before leaves the new channels shorter: even them out
    // with zeros at their front so every channel stays aligned in time.
    const std::size_t n = DatosPendientes_[0].size();
    for (auto& canal : DatosPendientes_) {
        if (canal.size() < n) {
            canal.insert(canal.begin(), n - canal.size(), 0);
        } else if (canal.size() > n) {
            canal.erase(canal.begin(), canal.begin() + static_cast<std::ptrdiff_t>(canal.size() - n));
        }
    }
    FiltrarPendientes();
    // Added raw channels are filled with zeros up to the length of the existing ones. Going from 3
    // channels of 500 samples to 12 adds nine channels of 500 zeros, so the new samples line up in
    // all of them.
    if (DatosOriginales_.size() != DatosPendientes_.size()) {
        const std::size_t antes = DatosOriginales_.size();
        const std::size_t largo = antes > 0 ? DatosOriginales_[0].size() : 0;
        DatosOriginales_.resize(DatosPendientes_.size());
        for (std::size_t c = antes; c < DatosOriginales_.size(); ++c) {
            DatosOriginales_[c].assign(largo, 0);
        }
    }
    for (std::size_t c = 0; c < DatosPendientes_.size(); ++c) {
        DatosOriginales_[c].insert(DatosOriginales_[c].end(), DatosPendientes_[c].begin(), DatosPendientes_[c].end());
    }
    // Trimming comes before the notification, so the indexes observers compute refer to the data
    // as it stays.
    Recortar();
    ContadorFlush_ = 0;
    if (ONLINE_) {
        MuestrasONLINE_ += static_cast<std::int64_t>(n);
    }
    // n is the number of samples received per channel, even when the filtering added none of them
    // to DATA_.
    ChangePonerBuffer(static_cast<std::int32_t>(n));
    for (auto& canal : DatosPendientes_) {
        canal.clear();
    }
}

// Starting begins from empty data and a new start time; stopping flushes what is left and filters
// the whole window again. Setting the current state again does nothing, so a repeated start does
// not erase a running acquisition.
void TDataHolterONLINE::SetONLINE(bool v) {
    if (v == ONLINE_) {
        return;
    }
    // Changed before the work below, so observers notified on the way see the new state. On
    // stopping, it also keeps the last flush out of MuestrasONLINE_, which stays at 0.
    ONLINE_ = v;
    EstadoBloque_ = 0;
    MuestrasONLINE_ = 0;
    if (v) {
        LimpiarDatos();
        ContadorFlush_ = 0;
        HoraInicio_ = AhoraTDateTime();
    } else {
        // The flush must precede the reprocessing: it moves the last pending samples into the raw
        // copy, and without it they would be missing from the rebuilt data.
        Flush();
        ReProcesarDatos();
    }
    // Sent last, when the data has been cleared or rebuilt.
    ChangeONLINE();
}

// Values of 1 or less are ignored and large ones capped. Samples already pending wait for the next
// block before the new threshold is tested.
void TDataHolterONLINE::SetDatosPorFlush(std::int32_t n) {
    if (n <= 1) {
        return;
    }
    n = std::min(n, kMaximoDatosPorFlush);
    if (n != DatosPorFlush_) {
        DatosPorFlush_ = n;
    }
}

// Stores the new window only. A shorter one takes effect at the next flush, when Recortar drops
// the excess.
void TDataHolterONLINE::SetMaximoSegundos(std::int32_t s) {
    if (s <= 0) {
        return;
    }
    s = std::min(s, kMaximoSegundosTope);
    if (s != MaximoSegundos_) {
        MaximoSegundos_ = s;
    }
}

void TDataHolterONLINE::LimpiarDatos() {
    // Pending samples are dropped too; otherwise the next flush would put samples from before the
    // clearing into the new data.
    DatosPendientes_.clear();
    ContadorFlush_ = 0;
    MuestrasONLINE_ = 0;
    TDataHolterPROCESOS::LimpiarDatos();
}

bool TDataHolterONLINE::SetDATA(const TArrayOfTArrayOfDouble& datos) { return TDataHolterPROCESOS::SetDATA(datos); }

void TDataHolterONLINE::ReProcesar(void*) {
    // While acquiring, a filter change does not rebuild the window; the reprocessing done by
    // SetONLINE on stopping covers it.
    if (Filtros() != nullptr && !ONLINE_) {
        ReProcesarDatos();
    }
}

void TDataHolterONLINE::ChangeONLINE() {
    AvisarLinks([](TLinkDataHolter& link) { link.ChangeONLINE(); });
    if (OnChangeONLINE) {
        OnChangeONLINE(this);
    }
}

void TDataHolterONLINE::ChangePonerBuffer(std::int32_t n) {
    AvisarLinks([&](TLinkDataHolter& link) { link.ChangePonerBuffer(n); });
    if (OnChangePonerBuffer) {
        OnChangePonerBuffer(this, n);
    }
}

void TDataHolterONLINE::PuntosDeCanalesONLINE(std::int32_t inicio, std::int32_t fin, double escalaY,
                                              const TArrayOfInteger& offsetsY, const TOpcionesCanales& canales,
                                              TArrayOfTArrayOfTpoint& puntos) const {
    // A scale of 0 pixels per second and no X offsets put every point at X 0, so only the Y values
    // carry information.
    PuntosDeCanales(inicio, fin, 0.0, escalaY, TArrayOfInteger{}, offsetsY, canales, puntos);
}

void TDataHolterONLINE::PuntosDeCanalONLINE(std::int32_t inicio, std::int32_t fin, double escalaY,
                                            std::int32_t offsetY, TOpcionesCanal canal, TArrayOfTPoint& puntos) const {
    // The same for a single channel: both the step and the offset are 0, so X is 0 throughout.
    PuntosDeCanal(inicio, fin, 0.0, escalaY, 0, offsetY, canal, puntos);
}
