// The kernels and components against SciPy's answers for the same inputs
// (golden/make_golden.py): lfilter_zi, lfilter, filtfilt with the chain's
// padding, per-section filtfilt of a cascade, sosfilt for the online bank.
#include <gtest/gtest.h>

#include <random>

#include "SignalTestSupport.h"
#include "TempDir.h"
#include "signal/UFiltros.h"
#include "signal/UMatricesyVectores.h"

using namespace signal_test;

namespace {

// The table is read on first use and kept for the whole process, so the references handed out by R
// stay valid.
const std::map<std::string, TArrayOfDouble>& Ref() {
    static const auto tabla = LeerReferencia(std::filesystem::path(GOLDEN_DIR) / "scipy_reference.txt");
    return tabla;
}

// A missing name throws, so a reference file that lacks a vector fails the test instead of
// comparing against nothing.
const TArrayOfDouble& R(const std::string& nombre) {
    const auto it = Ref().find(nombre);
    if (it == Ref().end()) throw std::runtime_error("no reference vector " + nombre);
    return it->second;
}

// Online filtering of x cut into blocks of random sizes.
template <typename Filtrar>
TArrayOfDouble EnBloques(const TArrayOfDouble& x, unsigned semilla, Filtrar filtrar) {
    // A fixed seed makes the same cuts on every run, so a failure can be repeated.
    std::mt19937 rng(semilla);
    TArrayOfDouble y;
    for (std::size_t i = 0; i < x.size();) {
        // Sizes run from 0 to 39, cut to what is left. An empty block is deliberate input: the
        // filter must answer nothing and keep its state, and the loop simply draws again.
        const std::size_t n = std::min<std::size_t>(x.size() - i, rng() % 40);
        TArrayOfDouble bloque(x.begin() + i, x.begin() + i + n), salida;
        filtrar(bloque, salida);
        EXPECT_EQ(salida.size(), n);
        Concatenar(y, salida);
        i += n;
    }
    return y;
}

constexpr double kTol = 1e-9;

}  // namespace

TEST(SciPy, KernelsMatchLfilterZiLfilterAndFiltfilt) {
    const TArrayOfDouble& x = R("x");
    for (const std::string nombre : {"notch", "lp4", "hp1", "fir"}) {
        SCOPED_TRACE(nombre);
        const TArrayOfDouble& b = R(nombre + ".b");
        const TArrayOfDouble& a = R(nombre + ".a");
        TArrayOfDouble zi;
        ASSERT_TRUE(CalcularZi(b, a, zi));
        // The reference may hold no initial state for a filter; its outputs are still compared
        // below.
        if (Ref().count(nombre + ".zi")) {
            EXPECT_LT(MaxDiferencia(zi, R(nombre + ".zi")), kTol);
        }
        EXPECT_LT(MaxDiferencia(FiltrarConEstado(b, a, x), R(nombre + ".lfilter")), kTol);
        // The last argument chooses the padding: false is the odd reflection about the edge
        // sample, true the plain mirror, and each has its own reference.
        EXPECT_LT(MaxDiferencia(FiltrarFaseCeroVector(b, a, x, zi, false), R(nombre + ".filtfilt_odd")),
                  kTol);
        EXPECT_LT(MaxDiferencia(FiltrarFaseCeroVector(b, a, x, zi, true), R(nombre + ".filtfilt_even")),
                  kTol);
    }
}

TEST(SciPy, NumeratorFilterOfOrderFourFromItsFile) {
    // Order 4: the online forms run the general recursion, not the biquad.
    kit_test::TempDir dir;
    // The coefficients travel through a file, so the tolerance also has to cover whatever writing
    // and parsing them loses.
    kit_test::WriteFile(dir / "lp4.flt", ArchivoNumerador(R("lp4.b"), R("lp4.a")));
    TFIR_IIR filtro;
    ASSERT_TRUE(filtro.CargarArchivo((dir / "lp4.flt").string()));
    EXPECT_EQ(filtro.Orden(), 4);
    TArrayOfDouble y;
    filtro.FiltrarFaseCero(R("x"), y);
    EXPECT_LT(MaxDiferencia(y, R("lp4.filtfilt_odd")), kTol);
    // The reference is one uninterrupted lfilter run, so the filter must carry its state across
    // the random cuts.
    const auto online = EnBloques(R("x"), 5, [&](const TArrayOfDouble& b, TArrayOfDouble& s) {
        filtro.FiltrarOnLine(b, 3, s);
    });
    EXPECT_LT(MaxDiferencia(online, R("lp4.lfilter")), kTol);
    // The second pass has to start from rest, as the first one did, for the outputs to be equal.
    filtro.InicializarEstados();
    TArrayOfDouble muestras;
    // This pass uses index 0 and the one above index 3: the result must not depend on which is
    // used.
    for (double v : R("x")) muestras.push_back(filtro.FiltrarMuestraOnLine(0, v));
    EXPECT_EQ(muestras, online);  // one recursion for both forms
}

TEST(SciPy, CascadeZeroPhaseAndOnlineBank) {
    kit_test::TempDir dir;
    kit_test::WriteFile(dir / "sos.flt", ArchivoSOS(R("sos.rows"), R("sos.gain")[0]));
    for (bool espejo : {false, true}) {
        SCOPED_TRACE(espejo);
        TBancoDeFiltros banco;
        banco.SetReflejoSinMedia(espejo);
        ASSERT_TRUE(banco.AgregarArchivo((dir / "sos.flt").string()));
        TArrayOfDouble y;
        banco.FiltrarFaseCero(R("x"), y);
        EXPECT_LT(MaxDiferencia(y, R(espejo ? "sos.filtfilt_even" : "sos.filtfilt")), kTol);
        const auto online = EnBloques(R("x"), 11, [&](const TArrayOfDouble& b, TArrayOfDouble& s) {
            banco.FiltrarOnLine(b, 1, s);
        });
        // Both values of espejo are held to the same reference, because the reflection concerns
        // only zero-phase filtering and must not leak into the online path.
        EXPECT_LT(MaxDiferencia(online, R("sos.sosfilt")), kTol);
    }
}

TEST(SciPy, RunningMeanIsAFirstOrderHighPass) {
    TMediaOnLine media;
    // This is an exact comparison: the constant must be the same double as the reference, not
    // merely close to it.
    EXPECT_EQ(media.Getmu(), R("media.mu")[0]);
    // The mean must carry over between blocks, or every cut would show as a jump against the
    // single lfilter run.
    const auto y = EnBloques(R("x"), 3, [&](const TArrayOfDouble& b, TArrayOfDouble& s) {
        media.FiltrarOnLine(b, 2, s);
    });
    EXPECT_LT(MaxDiferencia(y, R("media.lfilter")), kTol);
}
