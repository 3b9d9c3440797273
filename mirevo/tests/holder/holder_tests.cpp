// The data holders: flush and trim sizes, the order of notifications,
// reprocessing when the filters change while idle, and the point builders.
#include "CarpetaFiltros.h"
#include "holder/UDataHolter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A chain whose online output is the raw count and whose offline output is
// ten times it, so a test can tell which of the two produced DATA.
class CadenaDePrueba : public THolterFiltros {
public:
    // The member folder is built before this body runs, so its path is ready to hand to the base
    // class.
    CadenaDePrueba() { SetCarpetaFiltros(carpeta.Raiz()); }
    // Copies the counts unscaled, so the value 7 comes out as 7.0. With responder off it returns
    // false and leaves out untouched, which stands for a chain that fails to answer.
    bool FiltrarONLINE(const TArrayOfTArrayOfSmallint& in, TArrayOfTArrayOfDouble& out) override {
        ++online;
        if (!responder) {
            return false;
        }
        // Resets every channel first, because the loop below appends and would otherwise add to
        // what an earlier call left in out.
        out.assign(in.size(), {});
        for (std::size_t c = 0; c < in.size(); ++c) {
            for (const auto v : in[c]) {
                out[c].push_back(v);
            }
        }
        return true;
    }
    // Scales each count by ten, so a raw 5 gives 50.0 here and 5.0 online. The counter lets tests
    // prove that a reprocessing did or did not happen.
    bool FiltrarOFFLINE(const TArrayOfTArrayOfSmallint& in, TArrayOfTArrayOfDouble& out) override {
        ++offline;
        out.assign(in.size(), {});
        for (std::size_t c = 0; c < in.size(); ++c) {
            for (const auto v : in[c]) {
                out[c].push_back(10.0 * v);
            }
        }
        return true;
    }
    // The rates the fixtures and tests use with this chain need a folder here for their filters to
    // load.
    prueba::CarpetaFiltros carpeta{256, 500, 2000};
    int online = 0;
    int offline = 0;
    bool responder = true;
};

// Records every notification of a holder as text, links and events alike.
struct Oyente {
    // Keeps a reference to the log, so the log must outlive the listener. The lambdas capture
    // this, so the object must not be copied or moved once built. Without a holder the caller
    // registers the link itself; with one, registration notifies at once, which is why tests clear
    // the log afterwards.
    Oyente(std::vector<std::string>& log, const std::string& nombre, TDataHolter* holder = nullptr) : log_(log) {
        link.OnChangeProcesando = [this, nombre](void*, bool b) {
            log_.push_back(nombre + ".Procesando(" + (b ? "1" : "0") + ")");
        };
        link.OnChangeDATA = [this, nombre](void*) { log_.push_back(nombre + ".DATA"); };
        link.OnChangeONLINE = [this, nombre](void*) { log_.push_back(nombre + ".ONLINE"); };
        link.OnChangePonerBuffer = [this, nombre](void*, std::int32_t n) {
            log_.push_back(nombre + ".PonerBuffer(" + std::to_string(n) + ")");
        };
        link.OnChangeReProceso = [this, nombre](void*) { log_.push_back(nombre + ".ReProceso"); };
        if (holder != nullptr) {
            holder->AgregarLink(link);
        }
    }
    std::vector<std::string>& log_;
    TLinkDataHolter link;
};

// Builds a ramp in which sample i of channel c is desde + i + 1000 * c, so a value tells its
// channel and position. Bloque(3, 4, 4) gives 4 to 7, 1004 to 1007 and 2004 to 2007.
TArrayOfTArrayOfSmallint Bloque(std::size_t canales, std::size_t muestras, std::int16_t desde = 0) {
    TArrayOfTArrayOfSmallint b(canales);
    for (std::size_t c = 0; c < canales; ++c) {
        for (std::size_t i = 0; i < muestras; ++i) {
            b[c].push_back(static_cast<std::int16_t>(desde + static_cast<std::int16_t>(i) + 1000 * c));
        }
    }
    return b;
}

// The chain is declared before the holder, so the holder is destroyed first, while the chain it
// points to still exists.
struct Holder : ::testing::Test {
    Holder() {
        holder.SetFiltros(&cadena);
        holder.SetFrecuenciaDeMuestreo(256);
    }
    CadenaDePrueba cadena;
    TDataHolterONLINE holder;
    std::vector<std::string> log;
};

// The threshold starts a flush but does not cut it: after blocks of 4 the pending count is 4, then
// 8, and at 12 it passes 10 and all 12 samples go out in one flush.
TEST_F(Holder, FlushesOnceThePendingBlockReachesDatosPorFlush) {
    Oyente oyente(log, "L", &holder);
    holder.SetONLINE(true);
    holder.SetDatosPorFlush(10);
    // Drops the entries logged by registering and by going online, so that what follows comes from
    // the blocks alone.
    log.clear();
    for (int b = 0; b < 3; ++b) {
        EXPECT_TRUE(holder.AgregarDatos(Bloque(3, 4, static_cast<std::int16_t>(4 * b)), static_cast<std::uint8_t>(b + 1)));
        if (b < 2) {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(holder.CantidadDeMuestras(), 0);
        }
    }
    EXPECT_EQ(log, (std::vector<std::string>{"L.PonerBuffer(12)"}));
    EXPECT_EQ(holder.CantidadDeMuestras(), 12);
    // The state is that of the last block added, 3, not a mix of the three.
    EXPECT_EQ(holder.EstadoBloque(), 3);
    EXPECT_EQ(holder.MuestrasONLINE(), 12);
    for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_EQ(holder.DATA()[c].size(), 12U);
        ASSERT_EQ(holder.DatosOriginales()[c].size(), 12U);
        for (std::size_t i = 0; i < 12; ++i) {
            // Unscaled values show that DATA came from the online filter.
            EXPECT_EQ(holder.DATA()[c][i], static_cast<double>(i + 1000 * c));
        }
        EXPECT_TRUE(holder.DatosPendientes()[c].empty());
    }
}

// The window is 120 s at 256 Hz, or 30720 samples, which 3072 blocks of 10 fill. The largest count
// used is 30720 + 9 + 2000 = 32729, just under the 16-bit limit of 32767, so the ramp never wraps.
TEST_F(Holder, KeepsTheLastWindowAndCountsWhatItDrops) {
    holder.SetMaximoSegundos(120);
    holder.SetDatosPorFlush(10);
    holder.SetONLINE(true);
    // 30720 samples fill the window exactly; the next flush of 10 drops the
    // 10 oldest from DATA and the raw copy alike.
    std::int16_t siguiente = 0;
    for (int b = 0; b < 3072; ++b) {
        holder.AgregarDatos(Bloque(3, 10, siguiente), 0);
        siguiente = static_cast<std::int16_t>(siguiente + 10);
    }
    EXPECT_EQ(holder.CantidadDeMuestras(), 30720);
    EXPECT_EQ(holder.MuestrasDescartadas(), 0);
    holder.AgregarDatos(Bloque(3, 10, siguiente), 0);
    EXPECT_EQ(holder.CantidadDeMuestras(), 30720);
    EXPECT_EQ(holder.MuestrasDescartadas(), 10);
    EXPECT_EQ(holder.DatosOriginales()[0].size(), 30720U);
    // Samples 0 to 9 are gone, so channel 0 now starts at 10 and raw channel 2 at 2010.
    EXPECT_EQ(holder.DATA()[0].front(), 10.0);
    EXPECT_EQ(holder.DatosOriginales()[2].front(), 2010);
    // siguiente was not advanced after the last block, so it is still 30720 and the newest sample
    // of channel 1 is 31729.
    EXPECT_EQ(holder.DATA()[1].back(), 1000.0 + static_cast<std::int16_t>(siguiente + 9));
    EXPECT_DOUBLE_EQ(holder.DuracionEnSeg(), 120.0);
    // A new run empties the count with the data.
    holder.SetONLINE(false);
    holder.SetONLINE(true);
    EXPECT_EQ(holder.MuestrasDescartadas(), 0);
}

// A block with one shorter channel and a block with no channels are both refused whole: neither
// samples nor the state byte 7 are kept.
TEST_F(Holder, RefusesBlocksThatWouldLeaveChannelsOfDifferentLength) {
    holder.SetONLINE(true);
    holder.SetDatosPorFlush(2);
    TArrayOfTArrayOfSmallint torcido = Bloque(3, 4);
    torcido[1].pop_back();
    EXPECT_FALSE(holder.AgregarDatos(torcido, 7));
    EXPECT_FALSE(holder.AgregarDatos({}, 7));
    EXPECT_EQ(holder.EstadoBloque(), 0);
    EXPECT_EQ(holder.CantidadDeMuestras(), 0);
    // A chain answering with fewer samples than the block shows nothing of
    // it, while the raw copy keeps it for reprocessing.
    cadena.responder = false;
    // The block of 4 exceeds the flush size of 2, so it is filtered at once. The call still
    // returns true, since the result tells whether the block was accepted, not whether the chain
    // answered.
    EXPECT_TRUE(holder.AgregarDatos(Bloque(3, 4), 1));
    EXPECT_EQ(holder.CantidadDeMuestras(), 0);
    EXPECT_EQ(holder.DatosOriginales()[0].size(), 4U);
}

// A value of 1 leaves the flush size at the 50 of a new holder, and zero or negative seconds leave
// the window at 20. Huge values are not ignored but lowered to the limit.
TEST_F(Holder, SettersIgnoreOutOfRangeValuesAndBoundHugeOnes) {
    holder.SetDatosPorFlush(1);
    EXPECT_EQ(holder.DatosPorFlush(), 50);
    holder.SetMaximoSegundos(0);
    holder.SetMaximoSegundos(-5);
    EXPECT_EQ(holder.MaximoSegundos(), 20);
    holder.SetDatosPorFlush(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(holder.DatosPorFlush(), TDataHolterONLINE::kMaximoDatosPorFlush);
    // A window of rate x seconds that overflows 32 bits is computed in 64
    // and bounded, never negative.
    holder.SetFrecuenciaDeMuestreo(2000);
    // 2000 times 2147483647 is about 4.3e12, far beyond 32 bits.
    holder.SetMaximoSegundos(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(holder.MuestrasVentana(), TDataHolterONLINE::kMaximoMuestrasVentana);
    holder.SetCantidadDeCanales(5);
    EXPECT_EQ(holder.CantidadDeCanales(), 3);
}

// Fixes the whole order of a stop. The 3 pending samples are flushed although fewer than 10, then
// everything is reprocessed, and the change of ONLINE comes last so listeners find final data. In
// each step the links are called in registration order, before the holder's own event.
TEST_F(Holder, StoppingFlushesTheRemainderThenReprocessesThenTells) {
    holder.SetONLINE(true);
    holder.SetDatosPorFlush(10);
    holder.AgregarDatos(Bloque(3, 3, 1), 0);
    Oyente a(log, "A", &holder);
    Oyente b(log, "B", &holder);
    holder.OnChangeONLINE = [this](void*) { log.push_back("evento.ONLINE"); };
    holder.OnChangeProcesando = [this](void*, bool p) { log.push_back(std::string("evento.Procesando") + (p ? "1" : "0")); };
    log.clear();
    holder.SetONLINE(false);
    EXPECT_EQ(log, (std::vector<std::string>{"A.PonerBuffer(3)", "B.PonerBuffer(3)", "A.Procesando(1)",
                                             "B.Procesando(1)", "evento.Procesando1", "A.Procesando(0)",
                                             "B.Procesando(0)", "evento.Procesando0", "A.ReProceso", "B.ReProceso",
                                             "A.ONLINE", "B.ONLINE", "evento.ONLINE"}));
    ASSERT_EQ(holder.CantidadDeMuestras(), 3);
    // The first raw count is 1, so 10.0 can only come from the offline filter.
    EXPECT_EQ(holder.DATA()[0][0], 10.0);  // offline output
    log.clear();
    // Stopping a stopped holder changes nothing and tells nobody.
    holder.SetONLINE(false);
    EXPECT_TRUE(log.empty());
}

// DATA is announced before ONLINE, so listeners drop the old run's samples before they hear of the
// new one.
TEST_F(Holder, StartingEmptiesDataThenTellsOfTheRun) {
    holder.SetONLINE(true);
    holder.SetDatosPorFlush(2);
    holder.AgregarDatos(Bloque(3, 4), 0);
    holder.SetONLINE(false);
    Oyente a(log, "A", &holder);
    log.clear();
    const double antes = AhoraTDateTime();
    holder.SetONLINE(true);
    const double despues = AhoraTDateTime();
    EXPECT_EQ(log, (std::vector<std::string>{"A.DATA", "A.ONLINE"}));
    EXPECT_EQ(holder.CantidadDeMuestras(), 0);
    // The outer list itself is empty, not three empty channels, so indexing a channel is invalid
    // until samples arrive.
    EXPECT_TRUE(holder.DatosOriginales().empty());
    EXPECT_GE(holder.HoraInicio(), antes);
    EXPECT_LE(holder.HoraInicio(), despues);
}

// During a run a filter change leaves the shown samples alone: no notification, no offline call,
// and sample 1 still reads 1.0. Once stopped, the same change refilters the raw copy.
TEST_F(Holder, ChainChangesReprocessOnlyWhileIdle) {
    holder.SetONLINE(true);
    holder.SetDatosPorFlush(2);
    holder.AgregarDatos(Bloque(3, 4), 0);
    Oyente a(log, "A", &holder);
    log.clear();
    const int offline = cadena.offline;
    cadena.ChangeFiltros();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(cadena.offline, offline);
    EXPECT_EQ(holder.DATA()[0][1], 1.0);

    // Starting again discards the first run, so the reprocessed data below holds the second block
    // alone: channel 2 begins at 5 + 2000, times ten.
    holder.SetONLINE(false);
    holder.SetONLINE(true);
    holder.AgregarDatos(Bloque(3, 4, 5), 0);
    holder.SetONLINE(false);
    log.clear();
    cadena.ChangeFiltros();
    EXPECT_EQ(log, (std::vector<std::string>{"A.Procesando(1)", "A.Procesando(0)", "A.ReProceso"}));
    EXPECT_EQ(holder.DATA()[2][0], 10.0 * (5 + 2000));
}

// Setting the current rate again keeps the samples, even during a run. A new rate empties them,
// and the unchanged offline counter shows that the holder did not react to its own change in the
// chain.
TEST_F(Holder, RateChangesReachTheChainWithoutMakingThisHolderReprocess) {
    holder.SetONLINE(true);
    holder.SetDatosPorFlush(2);
    holder.AgregarDatos(Bloque(3, 4), 0);
    const int offline = cadena.offline;
    holder.SetFrecuenciaDeMuestreo(256);  // same rate: data kept
    EXPECT_EQ(holder.CantidadDeMuestras(), 4);
    holder.SetONLINE(false);
    const int despues_parar = cadena.offline;
    EXPECT_GT(despues_parar, offline);
    Oyente a(log, "A", &holder);
    log.clear();
    // 2400 is not kept as given: the holder settles on 2000.
    holder.SetFrecuenciaDeMuestreo(2400);
    EXPECT_EQ(holder.FrecuenciaDeMuestreo(), 2000);
    EXPECT_EQ(holder.CantidadDeMuestras(), 0);
    EXPECT_EQ(cadena.offline, despues_parar);
    EXPECT_EQ(log, (std::vector<std::string>{"A.DATA"}));  // emptied, not reprocessed
    // Neither 10 nor 2500 moves the rate from 2000.
    holder.SetFrecuenciaDeMuestreo(10);
    holder.SetFrecuenciaDeMuestreo(2500);
    EXPECT_EQ(holder.FrecuenciaDeMuestreo(), 2000);
    // The link's callback is bound again: a later chain change reprocesses.
    log.clear();
    // The holder is empty by now, yet the three notifications are still sent.
    cadena.ChangeFiltros();
    EXPECT_EQ(log, (std::vector<std::string>{"A.Procesando(1)", "A.Procesando(0)", "A.ReProceso"}));
}

// An exception in the offline filter must not escape the stop, and Procesando(0) must still follow
// Procesando(1), or listeners would stay in the busy state. No PonerBuffer appears because the
// block of 4 was already flushed.
TEST_F(Holder, AFailingReprocessingIsSwallowedAndStillAnnounced) {
    struct Rota : CadenaDePrueba {
        bool FiltrarOFFLINE(const TArrayOfTArrayOfSmallint&, TArrayOfTArrayOfDouble&) override {
            throw std::runtime_error("sin memoria");
        }
    } rota;
    holder.SetFiltros(&rota);
    holder.SetFrecuenciaDeMuestreo(500);
    holder.SetONLINE(true);
    holder.SetDatosPorFlush(2);
    holder.AgregarDatos(Bloque(3, 4), 0);
    Oyente a(log, "A", &holder);
    log.clear();
    EXPECT_NO_THROW(holder.SetONLINE(false));
    EXPECT_EQ(log, (std::vector<std::string>{"A.Procesando(1)", "A.Procesando(0)", "A.ReProceso", "A.ONLINE"}));
    EXPECT_EQ(holder.CantidadDeMuestras(), 4);  // the online values stay
    // The chain is local to this test and dies before the fixture's holder, so it is detached
    // here.
    holder.SetFiltros(nullptr);
}

// Either side may die first. A dying link leaves the holder's list, and a dying holder clears the
// pointer in the links that remain.
TEST(Links, AreCalledInRegistrationOrderAndDetachOnEitherSideDying) {
    std::vector<std::string> log;
    auto holder = std::make_unique<TDataHolterONLINE>();
    Oyente a(log, "A");
    {
        Oyente b(log, "B");
        holder->AgregarLink(a.link);  // registering notifies at once
        holder->AgregarLink(b.link);
        // Registering notifies every link already present, not just the new one: the first entry
        // comes from adding A, the other two from adding B.
        EXPECT_EQ(log, (std::vector<std::string>{"A.DATA", "A.DATA", "B.DATA"}));
        EXPECT_EQ(b.link.DataHolter, holder.get());
    }
    log.clear();
    holder->LimpiarDatos();
    EXPECT_EQ(log, (std::vector<std::string>{"A.DATA"}));
    holder.reset();
    EXPECT_EQ(a.link.DataHolter, nullptr);
}

// After the chain dies the holder's pointer is null. Blocks are still accepted, but without a
// chain nothing reaches DATA, neither online nor on stopping.
TEST(Links, AHolderOutlivedByItsChainStopsUsingIt) {
    TDataHolterONLINE holder;
    {
        CadenaDePrueba cadena;
        holder.SetFiltros(&cadena);
        holder.SetFrecuenciaDeMuestreo(256);
    }
    EXPECT_EQ(holder.Filtros(), nullptr);
    holder.SetFrecuenciaDeMuestreo(500);
    holder.SetONLINE(true);
    holder.SetDatosPorFlush(2);
    EXPECT_TRUE(holder.AgregarDatos(Bloque(3, 4), 0));
    holder.SetONLINE(false);
    EXPECT_EQ(holder.CantidadDeMuestras(), 0);
}

// Five samples at 100 Hz in three channels, with channel 1 in round tens so that its points are
// easy to tell apart. Slot i shows channel i, enabled and not inverted; slots 3 to 11 therefore
// name channels that DATA lacks.
struct Puntos : ::testing::Test {
    Puntos() {
        TArrayOfTArrayOfDouble datos(3, TArrayOfDouble{0.0, 1.0, -1.0, 0.25, 2.5});
        datos[1] = {10.0, 20.0, 30.0, 40.0, 50.0};
        holder.SetFrecuenciaDeMuestreo(100);
        holder.SetDATA(datos);
        for (std::uint8_t i = 0; i < 12; ++i) {
            slots[i] = {i, 1, 0};
        }
    }
    TDataHolterONLINE holder;
    TOpcionesCanales slots{};
};

// The range -5 to 99 is cut to samples 0 to 4. The offsets used are the first pair, 7 and 50,
// because they are indexed by position among the drawn slots, not by slot number. Y grows
// downwards, so the value 10 at gain 2 gives 50 - 20 = 30.
TEST_F(Puntos, ClampTheRangeAndIndexOffsetsByDrawnSlot) {
    for (auto& s : slots) {
        s.Habilitado = 0;
    }
    slots[1].Habilitado = 1;  // slot 2, channel 1, the only one drawn
    TArrayOfTArrayOfTpoint p;
    holder.PuntosDeCanales(-5, 99, 250.0, 2.0, {7, 100}, {50, 200}, slots, p);
    ASSERT_EQ(p.size(), 1U);
    // 2.5 pixels per sample: x = 0, 2, 5, 8, 10 (halves to even).
    EXPECT_EQ(p[0], (TArrayOfTPoint{{7, 30}, {9, 10}, {12, -10}, {15, -30}, {17, -50}}));
}

// x restarts at zero for the first sample of the range, even when that is sample 1. Inverted slot
// 0 adds the scaled value to its offset, so 1.0 at gain 4 gives 4, while slot 1 subtracts it: 100
// - 80 = 20.
TEST_F(Puntos, InvertedSlotsGoDownAndChannelsBeyondDataAreNotDrawn) {
    slots[0].Invertido = 1;
    slots[2].Canal = 7;  // not a channel of DATA
    TArrayOfTArrayOfTpoint p;
    holder.PuntosDeCanales(1, 3, 100.0, 4.0, {0, 0, 0}, {0, 100, 200}, slots, p);
    ASSERT_EQ(p.size(), 2U);
    EXPECT_EQ(p[0], (TArrayOfTPoint{{0, 4}, {1, -4}, {2, 1}}));
    EXPECT_EQ(p[1], (TArrayOfTPoint{{0, 20}, {1, -20}, {2, -60}}));

    TArrayOfTPoint uno;
    holder.PuntosDeCanal(0, 4, 100.0, 2.0, 3, 10, {0, 1, 0}, uno);
    EXPECT_EQ(uno, (TArrayOfTPoint{{3, 10}, {4, 8}, {5, 12}, {6, 10}, {7, 5}}));  // -0.5 -> 0, -5
    // A disabled slot also clears the points left by the previous call.
    holder.PuntosDeCanal(0, 4, 100.0, 2.0, 3, 10, {0, 0, 0}, uno);
    EXPECT_TRUE(uno.empty());

    TArrayOfTArrayOfTpoint online;
    holder.PuntosDeCanalesONLINE(3, 4, 2.0, {5, 6, 7}, slots, online);
    ASSERT_EQ(online.size(), 2U);
    // All x are 0 in the online variant, and only y is computed: 6 - 2 * 40 = -74 and 6 - 2 * 50 =
    // -94.
    EXPECT_EQ(online[1], (TArrayOfTPoint{{0, -74}, {0, -94}}));
}

// The list starts with a stale point to show that an empty holder clears it.
TEST(PuntosVacios, EmptyHoldersAndWildValuesGiveSafeLists) {
    TDataHolterONLINE vacio;
    TOpcionesCanales slots{};
    slots[0] = {0, 1, 0};
    TArrayOfTArrayOfTpoint p{{{1, 1}}};
    vacio.PuntosDeCanales(0, 10, 100.0, 1.0, {0}, {0}, slots, p);
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(vacio.CantidadDeMuestras(), 0);
    EXPECT_EQ(vacio.DuracionEnSeg(), 0.0);

    TDataHolterONLINE raro;
    const double inf = std::numeric_limits<double>::infinity();
    raro.SetDATA(TArrayOfTArrayOfDouble(3, TArrayOfDouble{std::nan(""), inf, -inf, 1e300}));
    raro.PuntosDeCanales(0, 3, 1e300, 1e10, {0}, {100}, slots, p);
    ASSERT_EQ(p.size(), 1U);
    // NaN counts as zero, leaving just the offset of 100.
    EXPECT_EQ(p[0][0].Y, 100);
    // The scaled value is limited to 32 bits before the offset is added, hence the minimum plus
    // 100. For -inf the sum would pass the maximum, so it is limited again.
    EXPECT_EQ(p[0][1].Y, std::numeric_limits<std::int32_t>::min() + 100);
    EXPECT_EQ(p[0][2].Y, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(p[0][3].X, std::numeric_limits<std::int32_t>::max());
}

// Four channels or unequal lengths are refused. An accepted set also fixes the channel count, here
// 12 in place of 3.
TEST(SetDATA, AcceptsThreeOrTwelveChannelsOfOneLength) {
    TDataHolterONLINE holder;
    EXPECT_FALSE(holder.SetDATA(TArrayOfTArrayOfDouble(4, TArrayOfDouble{1.0})));
    EXPECT_FALSE(holder.SetDATA({{1.0}, {1.0, 2.0}, {1.0}}));
    EXPECT_TRUE(holder.SetDATA(TArrayOfTArrayOfDouble(12, TArrayOfDouble{1.0, 2.0})));
    EXPECT_EQ(holder.CantidadDeCanales(), 12);
    EXPECT_EQ(holder.CantidadDeMuestras(), 2);
}

}  // namespace
