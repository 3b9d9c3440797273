// The ECG filter chain: loading per rate, levels and switches with their
// notifications, the online and offline chains, and the observer links.
#include <gtest/gtest.h>

#include <random>

#include "SignalTestSupport.h"
#include "TempDir.h"
#include "signal/UFiltrosECG.h"
#include "signal/UMatricesyVectores.h"

namespace fs = std::filesystem;
using signal_test::MaxDiferencia;

namespace {

// A filtros/ folder holding copies of the shipped files of some rates, less
// the files named in faltan.
class CarpetaFiltros {
public:
    // Gives each rate in tasas its own copy of the shipped folder, so a test can drop files
    // without touching FILTROS_DIR. The names in faltan are removed from each of those rates, not
    // from one of them.
    CarpetaFiltros(std::initializer_list<int> tasas, std::initializer_list<const char*> faltan = {}) {
        for (int tasa : tasas) {
            const fs::path destino = dir_ / std::to_string(tasa);
            fs::create_directories(destino);
            // With no copy options fs::copy takes the files directly inside the source folder and
            // does not descend into subfolders.
            fs::copy(fs::path(FILTROS_DIR) / std::to_string(tasa), destino);
            // fs::remove returns false for a name that is not there instead of throwing, so a
            // misspelt entry in faltan would go unnoticed and leave the folder complete.
            for (const char* nombre : faltan) fs::remove(destino / nombre);
        }
    }
    fs::path Ruta() const { return dir_.path(); }

private:
    kit_test::TempDir dir_;
};

// Counts the chain's notifications and keeps its error texts.
struct Observador {
    // Both handlers capture this, so the observer must stay at its address while the chain can
    // still notify. The count starts here: build it after the set-up calls to leave their
    // notifications out.
    explicit Observador(TECGFiltros& chain) {
        chain.OnChangeFiltros = [this](void*) { ++cambios; };
        chain.ONErrorFiltro = [this](void*, const std::string& t) { errores.push_back(t); };
    }
    int cambios = 0;
    std::vector<std::string> errores;
};

// The fixed seed repeats the same noise in each run. The phase c and the offset 100 * c make the
// channels differ, so a mix-up between channels would show in the comparisons.
TArrayOfTArrayOfSmallint Registro(std::size_t canales, std::size_t muestras, unsigned semilla) {
    std::mt19937 rng(semilla);
    TArrayOfTArrayOfSmallint X(canales, TArrayOfSmallint(muestras));
    for (std::size_t c = 0; c < canales; ++c) {
        for (std::size_t n = 0; n < muestras; ++n) {
            // At 256 Hz, 0.2 rad per sample is about 8.1 Hz and 2.5 rad about 102 Hz; the noise
            // runs from -20 to 20. With three channels the largest value is 300 + 50 + 20 + 200 =
            // 570, well within 16 bits.
            X[c][n] = static_cast<std::int16_t>(300.0 * std::sin(0.2 * n + c) + 50.0 * std::sin(2.5 * n) +
                                                static_cast<double>(rng() % 41) - 20.0 + 100.0 * c);
        }
    }
    return X;
}

double Mu(const TECGFiltros& chain) { return chain.MediaAdaptiva().Getmu(); }

}  // namespace

TEST(Chain, NeverLoadedChainScalesAndRemovesTheRunningMean) {
    THolterFiltros chain;
    EXPECT_EQ(chain.GetFrecuenciaDeMuestreo(), 1);
    EXPECT_FALSE(chain.HayFiltrosCargados());
    chain.SetFiltrar60(true);
    chain.SetFiltrarMusculo(true);
    chain.SetFiltrarBase(true);
    TArrayOfTArrayOfDouble y;
    ASSERT_TRUE(chain.FiltrarONLINE({{100, 100}, {}}, y));
    const double mu = 1.0 / 296.0;
    // The scale is exactly 3 / 512, so 100 gives 0.5859375 with no rounding. The mean starts at
    // zero and lets the first sample through whole; it then rises to 2 * mu * x, which makes the
    // second 0.5859375 * (1 - 2 / 296), about 0.58198.
    const double x = 100 * 0.005859375;
    ASSERT_EQ(y.size(), 2u);
    EXPECT_DOUBLE_EQ(y[0][0], x);
    EXPECT_DOUBLE_EQ(y[0][1], x - 2 * mu * x);
    // A channel without samples keeps its row, so rows still match the input channels.
    EXPECT_TRUE(y[1].empty());
    // No level was ever asked: the weakest, never 255.
    EXPECT_EQ(chain.GetNivelFiltroLP(), 0);
    EXPECT_EQ(chain.GetNivelFiltroHP(), 0);
}

TEST(Chain, RatesReloadAndNotify) {
    CarpetaFiltros carpeta({256, 2000});
    THolterFiltros chain;
    chain.SetCarpetaFiltros(carpeta.Ruta());
    Observador obs(chain);
    // Neither 10 nor 2500 brings a notification, whereas 2400 is accepted and stored as 2000.
    chain.SetFrecuenciaDeMuestreo(10);
    chain.SetFrecuenciaDeMuestreo(2500);
    EXPECT_EQ(obs.cambios, 0);
    chain.SetFrecuenciaDeMuestreo(2400);
    EXPECT_EQ(chain.GetFrecuenciaDeMuestreo(), 2000);
    EXPECT_EQ(obs.cambios, 1);
    EXPECT_TRUE(obs.errores.empty());
    EXPECT_TRUE(chain.HayFiltrosCargados());
    chain.SetFrecuenciaDeMuestreo(2400);  // differs from the stored 2000: reloads
    EXPECT_EQ(obs.cambios, 2);
    // Equal to the stored rate, so nothing is reloaded and nobody is notified.
    chain.SetFrecuenciaDeMuestreo(2000);
    EXPECT_EQ(obs.cambios, 2);
    chain.SetFrecuenciaDeMuestreo(256);
    EXPECT_EQ(obs.cambios, 3);
    EXPECT_EQ(chain.BancoMusculo().Filtros().size(), 4u);
    EXPECT_EQ(chain.GetNivelFiltroLP(), 0);
    EXPECT_EQ(chain.GetNivelFiltroHP(), 0);
    // Level 0 of the baseline filter goes with 0.1 over the rate, here 0.000390625.
    EXPECT_DOUBLE_EQ(Mu(chain), 0.1 / 256);
    // A rate whose folder is missing: every file reported, banks empty.
    chain.SetFrecuenciaDeMuestreo(500);
    // The failures of one load arrive together in a single call. The text has a carriage return
    // before each path, so counting them counts the files that failed.
    ASSERT_EQ(obs.errores.size(), 1u);
    EXPECT_EQ(std::count(obs.errores[0].begin(), obs.errores[0].end(), '\r'), 10);
    EXPECT_FALSE(chain.HayFiltrosCargados());
}

TEST(Chain, MissingFileIsReportedAndLevelsFollowTheMembersThatLoaded) {
    CarpetaFiltros carpeta({256}, {"LP2.flt"});
    THolterFiltros chain;
    chain.SetCarpetaFiltros(carpeta.Ruta());
    Observador obs(chain);
    chain.SetFrecuenciaDeMuestreo(256);
    ASSERT_EQ(obs.errores.size(), 1u);
    EXPECT_EQ(obs.errores[0], "\r" + (carpeta.Ruta() / "256" / "LP2.flt").string());
    ASSERT_EQ(chain.BancoMusculo().Filtros().size(), 3u);
    // Levels are positions among the members that loaded, not file numbers: with three members the
    // valid ones are 0 to 2.
    chain.SetNivelFiltroLP(2);
    EXPECT_EQ(chain.GetNivelFiltroLP(), 2);
    // The load and the level change above have already notified, so the checks below are relative
    // to this count.
    const int antes = obs.cambios;
    chain.SetNivelFiltroLP(3);  // refused by a three-member bank, still notifies
    EXPECT_EQ(chain.GetNivelFiltroLP(), 2);
    EXPECT_EQ(obs.cambios, antes + 1);
    chain.SetNivelFiltroLP(2);  // the level already selected: nothing at all
    EXPECT_EQ(obs.cambios, antes + 1);
}

TEST(Chain, BaselineLevelSetsMu) {
    CarpetaFiltros carpeta({256});
    THolterFiltros chain;
    chain.SetCarpetaFiltros(carpeta.Ruta());
    chain.SetFrecuenciaDeMuestreo(256);
    // Attached after the load, so cambios counts the level changes alone.
    Observador obs(chain);
    chain.SetNivelFiltroHP(3);
    EXPECT_EQ(chain.BancoLineaDeBase().GetFiltroBanco(), 3);
    EXPECT_DOUBLE_EQ(Mu(chain), 2.0 / 256);
    // The bank refuses level 4, so the level and mu stay as 3 left them, 2 / 256 = 0.0078125. The
    // call still notifies, which makes two.
    chain.SetNivelFiltroHP(4);
    EXPECT_EQ(chain.GetNivelFiltroHP(), 3);
    EXPECT_DOUBLE_EQ(Mu(chain), 0.0078125);
    EXPECT_EQ(obs.cambios, 2);
    chain.SetNivelFiltroHP(1);
    EXPECT_DOUBLE_EQ(Mu(chain), 0.2 / 256);
}

TEST(Chain, LevelsAskedBeforeLoadingSurviveEveryReload) {
    CarpetaFiltros carpeta({256, 500}, {});
    // At 1000 Hz only LP1, LP2 and HP1 exist.
    const fs::path mil = carpeta.Ruta() / "1000";
    fs::create_directories(mil);
    for (const char* f : {"LP1.flt", "LP2.flt", "HP1.flt"}) {
        fs::copy(fs::path(FILTROS_DIR) / "1000" / f, mil / f);
    }
    THolterFiltros chain;
    chain.SetCarpetaFiltros(carpeta.Ruta());
    const double muInicial = Mu(chain);
    // What the main window applies from its configuration at start-up.
    chain.SetNivelFiltroLP(2);
    chain.SetNivelFiltroHP(3);
    EXPECT_EQ(chain.GetNivelFiltroLP(), 2);
    EXPECT_EQ(chain.GetNivelFiltroHP(), 3);
    EXPECT_EQ(Mu(chain), muInicial);  // no rate yet: mu keeps its own default
    chain.SetFrecuenciaDeMuestreo(256);
    EXPECT_EQ(chain.BancoMusculo().GetFiltroBanco(), 2);
    EXPECT_EQ(chain.BancoLineaDeBase().GetFiltroBanco(), 3);
    EXPECT_DOUBLE_EQ(Mu(chain), 2.0 / 256);
    // Two muscle members allow level 1 at most and one baseline member allows 0. The rate of mu
    // follows the level in effect, 0.1 / 1000, and not the 3 that was asked.
    chain.SetFrecuenciaDeMuestreo(1000);  // clamped to the members there
    EXPECT_EQ(chain.GetNivelFiltroLP(), 1);
    EXPECT_EQ(chain.GetNivelFiltroHP(), 0);
    EXPECT_DOUBLE_EQ(Mu(chain), 0.1 / 1000);
    chain.SetFrecuenciaDeMuestreo(500);  // the request itself was kept
    EXPECT_EQ(chain.GetNivelFiltroLP(), 2);
    EXPECT_EQ(chain.GetNivelFiltroHP(), 3);
    EXPECT_DOUBLE_EQ(Mu(chain), 2.0 / 500);

    // A level beyond the four (255 saved by an older configuration) is not
    // remembered: the weakest level stays.
    THolterFiltros nueva;
    nueva.SetCarpetaFiltros(carpeta.Ruta());
    nueva.SetNivelFiltroLP(255);
    EXPECT_EQ(nueva.GetNivelFiltroLP(), 0);
    nueva.SetFrecuenciaDeMuestreo(256);
    EXPECT_EQ(nueva.GetNivelFiltroLP(), 0);
}

TEST(Chain, SwitchesAndScale) {
    THolterFiltros chain;
    Observador obs(chain);
    chain.SetFiltrar50(true);
    // The two mains switches exclude each other: turning 60 on turns 50 off in the same call, with
    // one notification. On, on and off make three, and repeating the off adds none.
    chain.SetFiltrar60(true);
    EXPECT_FALSE(chain.GetFiltrar50());
    EXPECT_TRUE(chain.GetFiltrar60());
    chain.SetFiltrar60(false);
    EXPECT_FALSE(chain.GetFiltrar50() || chain.GetFiltrar60());
    chain.SetFiltrar60(false);
    EXPECT_EQ(obs.cambios, 3);
    chain.SetPendiente(2.0);
    chain.SetOrdenada(1.0);
    // A slope that is not a number is ignored, so 2 and 1 stay in force: 2 * 3 + 1 = 7 and 2 * -4
    // + 1 = -7. Changes of scale do not notify.
    chain.SetPendiente(NAN);
    EXPECT_EQ(obs.cambios, 3);
    TArrayOfTArrayOfDouble y;
    chain.FiltrarONLINE({{3, -4}}, y);
    EXPECT_EQ(y, (TArrayOfTArrayOfDouble{{7, -7}}));
    chain.SetUsarMedia(true);
    chain.SetUsarMediaOFFLINE(true);
    EXPECT_EQ(obs.cambios, 5);
}

TEST(Chain, OnlineChainIsTheSameWhateverTheBlockSplit) {
    CarpetaFiltros carpeta({256});
    const auto registro = Registro(3, 2000, 9);
    // Both chains need identical settings before their first sample, because a later change of
    // switch would restart their state.
    auto cadena = [&](THolterFiltros& chain) {
        chain.SetCarpetaFiltros(carpeta.Ruta());
        chain.SetFrecuenciaDeMuestreo(256);
        chain.SetFiltrar50(true);
        chain.SetFiltrarMusculo(true);
        chain.SetFiltrarBase(true);
        chain.SetNivelFiltroLP(2);
        chain.SetNivelFiltroHP(1);
    };
    THolterFiltros uno;
    cadena(uno);
    TArrayOfTArrayOfDouble entero;
    uno.FiltrarONLINE(registro, entero);

    THolterFiltros otro;
    cadena(otro);
    std::mt19937 rng(4);
    TArrayOfTArrayOfDouble partido(3);
    for (std::size_t i = 0; i < 2000;) {
        // Blocks run from 0 to 59 samples, and min cuts the last one to what is left. An empty
        // block is a valid call that must leave the state as it was.
        const std::size_t n = std::min<std::size_t>(2000 - i, rng() % 60);
        TArrayOfTArrayOfSmallint bloque(3);
        for (int c = 0; c < 3; ++c) bloque[c].assign(registro[c].begin() + i, registro[c].begin() + i + n);
        TArrayOfTArrayOfDouble y;
        otro.FiltrarONLINE(bloque, y);
        ASSERT_EQ(y.size(), 3u);
        for (int c = 0; c < 3; ++c) Concatenar(partido[c], y[c]);
        i += n;
    }
    // Compared exactly, without a tolerance: splitting the record must not change even the
    // rounding.
    EXPECT_EQ(partido, entero);
    // A switch change restarts from rest.
    uno.SetFiltrarBase(false);
    uno.SetFiltrarBase(true);
    TArrayOfTArrayOfDouble otraVez;
    uno.FiltrarONLINE(registro, otraVez);
    EXPECT_EQ(otraVez, entero);
}

TEST(Chain, OfflineChainIsZeroPhaseAndLeavesTheRunningStateAlone) {
    CarpetaFiltros carpeta({256});
    const auto registro = Registro(3, 1500, 5);
    for (bool usarMedia : {false, true}) {
        SCOPED_TRACE(usarMedia);
        THolterFiltros chain;
        chain.SetCarpetaFiltros(carpeta.Ruta());
        chain.SetFrecuenciaDeMuestreo(256);
        chain.SetFiltrar50(true);
        chain.SetFiltrarBase(true);
        chain.SetUsarMedia(usarMedia);
        chain.SetNivelFiltroHP(2);

        // The same steps by hand with banks of our own.
        TBancoDeFiltros notch, base;
        ASSERT_TRUE(notch.AgregarArchivo((carpeta.Ruta() / "256" / "50HZ.flt").string()));
        base.SetReflejoSinMedia(true);
        // Three files are enough, since level 2 selects the third member, HP3.flt.
        for (const char* f : {"HP1.flt", "HP2.flt", "HP3.flt"}) {
            ASSERT_TRUE(base.AgregarArchivo((carpeta.Ruta() / "256" / f).string()));
        }
        base.SetFiltroBanco(2);
        TArrayOfTArrayOfDouble esperado(3);
        for (int c = 0; c < 3; ++c) {
            TArrayOfDouble x = Escalar(SmallintADouble(registro[c]), 0.005859375), y, linea;
            notch.FiltrarFaseCero(x, y);
            // The constant part is taken out after the notch and before the baseline filter;
            // usarMedia picks the mean or the median.
            y = usarMedia ? QuitarMedia(y) : QuitarMediana(y);
            base.FiltrarFaseCero(y, linea);
            // The baseline bank returns the slow line itself, so the filtered signal is what
            // remains after subtracting it.
            esperado[c] = Diferencia(y, linea);
        }

        TArrayOfTArrayOfDouble antes, offline, despues;
        chain.FiltrarONLINE(registro, antes);
        // Puts the online state back at rest so that the second online pass can equal the first.
        // The offline call sits between them, and any trace it left in that state would make
        // despues differ.
        chain.InicializarEstados();
        chain.FiltrarOFFLINE(registro, offline);
        chain.FiltrarONLINE(registro, despues);
        EXPECT_EQ(despues, antes);
        ASSERT_EQ(offline.size(), 3u);
        for (int c = 0; c < 3; ++c) EXPECT_LT(MaxDiferencia(offline[c], esperado[c]), 1e-12);

        TArrayOfDouble canal;
        chain.FiltrarCanalOFFLINE(registro, canal, 1);
        EXPECT_LT(MaxDiferencia(canal, esperado[1]), 1e-12);
        // Channel 7 is beyond the three recorded. The result must come back empty and not keep the
        // values of channel 1 from the previous call.
        chain.FiltrarCanalOFFLINE(registro, canal, 7);
        EXPECT_TRUE(canal.empty());
    }
}

TEST(Chain, TwelveLeads) {
    // The limb leads come from the first two inputs: 3 - 1 = 2, -(1 + 3) / 2 = -2, 1 - 3 / 2 =
    // -0.5 and 3 - 1 / 2 = 2.5. The six V leads are copied. These values are exact in binary, so
    // plain equality works.
    const auto d = DerivarDoceCanales({{1.0}, {3.0}, {5}, {6}, {7}, {8}, {9}, {10}});
    ASSERT_EQ(d.size(), 12u);
    const TArrayOfDouble esperado = {1, 3, 2, -2, -0.5, 2.5, 5, 6, 7, 8, 9, 10};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(d[k], TArrayOfDouble{esperado[k]}) << k;
    EXPECT_TRUE(DerivarDoceCanales({}).empty());

    THolterFiltros chain;
    chain.SetPendiente(1.0);
    chain.SetDoceCanales(true);
    chain.SetFiltrarBase(true);
    TArrayOfTArrayOfDouble y;
    // Three channels only: the missing V leads read as zeros.
    chain.FiltrarONLINE({{1, 1}, {3, 3}, {5, 5}}, y);
    ASSERT_EQ(y.size(), 12u);
    EXPECT_EQ(y[11], (TArrayOfDouble{0, 0}));
    // With no baseline filter loaded the offline chain keeps the constant part: 3 - 1 / 2 = 2.5 in
    // both samples. Removing the mean or the median would have given zeros.
    chain.FiltrarOFFLINE({{1, 1}, {3, 3}}, y);
    ASSERT_EQ(y.size(), 12u);
    EXPECT_EQ(y[5], (TArrayOfDouble{2.5, 2.5}));
    TArrayOfDouble fila;
    // The index counts derived leads, so 4 is valid with two input channels and gives 1 - 3 / 2.
    chain.FiltrarCanalOFFLINE({{1, 1}, {3, 3}}, fila, 4);
    EXPECT_EQ(fila, (TArrayOfDouble{-0.5, -0.5}));
    // The leads end at 11. Past them the answer is zeros as long as the record, while without
    // twelve leads an unknown channel gives an empty vector.
    chain.FiltrarCanalOFFLINE({{1, 1}, {3, 3}}, fila, 12);
    EXPECT_EQ(fila, (TArrayOfDouble{0, 0}));
}

TEST(Chain, LinksAreCalledInOrderBeforeTheEvent) {
    THolterFiltros chain;
    std::vector<int> orden;
    TLinkECGFiltros a, b;
    a.OnChangeFiltros = [&](void* s) {
        EXPECT_EQ(s, &chain);
        orden.push_back(1);
    };
    b.OnChangeFiltros = [&](void*) { orden.push_back(2); };
    chain.OnChangeFiltros = [&](void* s) {
        EXPECT_EQ(s, &chain);
        orden.push_back(3);
    };
    chain.AgregarLink(a);  // registering notifies at once
    EXPECT_EQ(a.ECGFiltros(), &chain);
    EXPECT_EQ(orden, (std::vector<int>{1, 3}));
    chain.AgregarLink(b);
    // Registering b notified as well; its entries are dropped so that the switch is judged alone.
    orden.clear();
    chain.SetFiltrarBase(true);
    EXPECT_EQ(orden, (std::vector<int>{1, 2, 3}));
    {
        // The destructor of c takes it off the chain at the end of this block; otherwise the chain
        // would be left pointing at a dead object.
        TLinkECGFiltros c;
        chain.AgregarLink(c);
        EXPECT_EQ(chain.Links().size(), 3u);
    }
    EXPECT_EQ(chain.Links().size(), 2u);
    chain.QuitarLink(a);
    // Removing a link that is no longer registered changes nothing.
    chain.QuitarLink(a);
    EXPECT_EQ(a.ECGFiltros(), nullptr);
    EXPECT_EQ(chain.Links().size(), 1u);
}

TEST(Chain, LinksSurviveUnregisteringDuringANotificationAndTheChainGoingFirst) {
    // Both links are declared outside the chain's block so that they outlive it.
    auto link = std::make_unique<TLinkECGFiltros>();
    TLinkECGFiltros primero;
    int llamadas = 0;
    {
        THolterFiltros chain;
        chain.AgregarLink(primero);
        chain.AgregarLink(*link);
        // The first link's handler drops the second: the second is not called.
        primero.OnChangeFiltros = [&](void*) { chain.QuitarLink(*link); };
        link->OnChangeFiltros = [&](void*) { ++llamadas; };
        chain.SetFiltrarBase(true);
        EXPECT_EQ(llamadas, 0);
        // Registering below notifies, and this handler would then drop *link again and leave one
        // link where two are expected.
        primero.OnChangeFiltros = nullptr;
        // Registered again elsewhere: moved, not duplicated.
        THolterFiltros otra;
        otra.AgregarLink(*link);
        chain.AgregarLink(*link);
        EXPECT_TRUE(otra.Links().empty());
        EXPECT_EQ(chain.Links().size(), 2u);
    }
    // The chain's destructor must clear the pointer each remaining link holds to it.
    EXPECT_EQ(primero.ECGFiltros(), nullptr);
    EXPECT_EQ(link->ECGFiltros(), nullptr);
    link.reset();  // its destructor has no chain to reach
}
