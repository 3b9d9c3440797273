// The coefficient files the build puts beside the program: every one loads
// through the chain's banks, is stable, and does what its level promises.
#include <gtest/gtest.h>

#include <cmath>

#include "SignalTestSupport.h"
#include "signal/UFiltrosECG.h"
#include "signal/UMatricesyVectores.h"

using namespace signal_test;

namespace {

// Each rate becomes a test instance of its own through the suite at the end of the fixture's
// tests.
const int kRates[] = {128, 200, 250, 256, 300, 500, 512, 1000, 1024, 2000};

// A magnitude of 0 gives minus infinity, which still satisfies an upper limit such as -30.
double Db(double m) { return 20.0 * std::log10(m); }

// Poles of every second-order piece inside the unit circle.
bool Estable(const TFiltro& filtro) {
    // Both roots of z² + a1 z + a2 lie inside the unit circle when |a2| < 1 and |a1| < 1 + a2.
    // Missing coefficients count as 0, so {1, -0.9} passes as 0.9 < 1. The test assumes a[0] = 1
    // and answers false for higher orders, where it does not apply.
    auto biquad = [](const TArrayOfDouble& a) {
        const double a1 = a.size() > 1 ? a[1] : 0.0;
        const double a2 = a.size() > 2 ? a[2] : 0.0;
        return a.size() <= 3 && std::abs(a2) < 1.0 && std::abs(a1) < 1.0 + a2;
    };
    // A cascade is stable when each section is. One without sections is refused, so a load that
    // produced nothing cannot pass.
    if (const auto* cascada = dynamic_cast<const TCascadaDeFiltros*>(&filtro)) {
        if (cascada->Secciones().empty()) return false;
        for (const auto& s : cascada->Secciones()) {
            if (!biquad(s->Denominador())) return false;
        }
        return true;
    }
    return biquad(filtro.Denominador());
}

// The frequency where |H| falls to 1/sqrt(2), by bisection on a falling edge.
double MenosTresDb(const TFiltro& filtro, double fs, double desde, double hasta) {
    const double objetivo = 1.0 / std::sqrt(2.0);
    // The magnitude must be above the target at desde and below it at hasta. Each pass moves
    // whichever bound the midpoint replaces; 100 halvings go past the resolution of a double.
    for (int i = 0; i < 100; ++i) {
        const double medio = 0.5 * (desde + hasta);
        (Magnitud(filtro, medio, fs) > objetivo ? desde : hasta) = medio;
    }
    return 0.5 * (desde + hasta);
}

}  // namespace

class ShippedFilters : public ::testing::TestWithParam<int> {};

TEST_P(ShippedFilters, LoadAreStableAndMeetTheirDesign) {
    const int fs = GetParam();
    THolterFiltros chain;
    chain.SetCarpetaFiltros(FILTROS_DIR);
    std::string errores = "none";
    // The handler and the folder are in place before the rate is set, so an error reported by that
    // call replaces the word "none".
    chain.ONErrorFiltro = [&](void*, const std::string& lista) { errores = lista; };
    chain.SetFrecuenciaDeMuestreo(fs);
    EXPECT_EQ(errores, "none");
    // These counts are asserted, not merely expected, because the code below indexes the banks.
    ASSERT_EQ(chain.Banco50Hz().Filtros().size(), 1u);
    ASSERT_EQ(chain.Banco60Hz().Filtros().size(), 1u);
    ASSERT_EQ(chain.BancoMusculo().Filtros().size(), 4u);
    ASSERT_EQ(chain.BancoLineaDeBase().Filtros().size(), 4u);

    for (const auto* banco : {&chain.Banco50Hz(), &chain.Banco60Hz(), &chain.BancoMusculo(),
                              &chain.BancoLineaDeBase()}) {
        for (const auto& f : banco->Filtros()) EXPECT_TRUE(Estable(*f));
    }
    for (const auto& [banco, f0] : {std::pair{&chain.Banco50Hz(), 50.0}, std::pair{&chain.Banco60Hz(), 60.0}}) {
        const TFiltro& notch = *banco->Filtros()[0];
        // -30 dB leaves at most about 0.032 of the mains amplitude, while 0.5 dB at 10 Hz allows a
        // change of about 6 %.
        EXPECT_LE(Db(Magnitud(notch, f0, fs)), -30.0) << f0;
        EXPECT_LE(std::abs(Db(Magnitud(notch, 10.0, fs))), 0.5) << f0;
        EXPECT_NEAR(Magnitud(notch, 0.0, fs), 1.0, 1e-12);
    }
    const double corteLP[] = {100, 40, 35, 25};
    for (int n = 0; n < 4; ++n) {
        const TFiltro& lp = *chain.BancoMusculo().Filtros()[n];
        // A low rate cannot carry the highest corner: at 128 Hz the first level is expected at 0.4
        // * 128 = 51.2 Hz, and from 250 Hz upwards at the full 100 Hz.
        const double fc = std::min(corteLP[n], 0.4 * fs);
        EXPECT_NEAR(Magnitud(lp, 0.0, fs), 1.0, 1e-9);
        EXPECT_NEAR(MenosTresDb(lp, fs, 0.0, fs / 2.0), fc, 0.02 * fc) << "LP" << n + 1;
    }
    const double corteHP[] = {0.032, 0.064, 0.32, 0.64};
    for (int n = 0; n < 4; ++n) {
        const TFiltro& base = *chain.BancoLineaDeBase().Filtros()[n];
        // These filters pass zero frequency and fall off above the corner, so the falling-edge
        // search works on them too. Corners this far below the sampling rate put the poles close
        // to 1, where coefficient rounding weighs more, hence the looser 1e-6.
        EXPECT_NEAR(Magnitud(base, 0.0, fs), 1.0, 1e-6);
        EXPECT_NEAR(MenosTresDb(base, fs, 0.0, 10.0), corteHP[n], 0.02 * corteHP[n]) << "HP" << n + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRate, ShippedFilters, ::testing::ValuesIn(kRates));

TEST(ShippedFilters, TheChainRemovesMainsAndKeepsTheEcgBand) {
    // 1 mV at 10 Hz plus 1 mV of 50 Hz hum at 256 Hz, through the online chain
    // in flush-sized blocks; after two seconds the hum is gone.
    const int fs = 256;
    THolterFiltros chain;
    chain.SetCarpetaFiltros(FILTROS_DIR);
    chain.SetFrecuenciaDeMuestreo(fs);
    // The input has 1000 counts per millivolt, so this slope brings the output back to millivolts
    // for the comparison with a unit sine.
    chain.SetPendiente(1.0 / 1000.0);
    chain.SetFiltrar50(true);
    TArrayOfDouble salida;
    // The last block starts at 1020 and is filled completely, so 1030 samples go through, slightly
    // more than four seconds.
    for (int inicio = 0; inicio < 4 * fs; inicio += 10) {
        TArrayOfTArrayOfSmallint bloque(1);
        for (int n = inicio; n < inicio + 10; ++n) {
            const double t = static_cast<double>(n) / fs;
            bloque[0].push_back(static_cast<std::int16_t>(std::lround(
                1000.0 * std::sin(2 * M_PI * 10 * t) + 1000.0 * std::sin(2 * M_PI * 50 * t))));
        }
        TArrayOfTArrayOfDouble y;
        chain.FiltrarONLINE(bloque, y);
        Concatenar(salida, y[0]);
    }
    double residuo = 0;
    for (std::size_t n = 2 * fs; n < salida.size(); ++n) {
        const double t = static_cast<double>(n) / fs;
        // The 10 Hz sine is compared without any delay, so a phase shift in the pass band would
        // count as residue just as leftover hum does.
        residuo = std::max(residuo, std::abs(salida[n] - std::sin(2 * M_PI * 10 * t)));
    }
    EXPECT_LT(residuo, 0.03);  // what is left of 1 mV of hum, plus rounding of the counts
}
