// Filter components: the coefficient-file grammar (also under a comma-decimal
// locale), the bank's members and selection, and the online state.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <random>

#include "SignalTestSupport.h"
#include "TempDir.h"
#include "signal/UFiltros.h"
#include "signal/UMatricesyVectores.h"

using kit_test::TempDir;
using kit_test::WriteFile;

// glibc keeps the search path it builds from LOCPATH when it loads a locale
// from there; that is the C library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// Runs the test body with a locale whose decimal separator is ",", as a
// user's regional settings may have it.
class ComaDecimal {
public:
    // LOCPATH is set first because glibc consults it when the locale is loaded. A missing locale
    // makes std::locale throw; that is kept as a flag so the test can fail with its own message.
    ComaDecimal() {
        ::setenv("LOCPATH", TEST_LOCPATH, 1);
        // The C++ global locale carries the C locale with it.
        try {
            std::locale::global(std::locale("de_DE.UTF-8"));
            activa_ = true;
        } catch (const std::runtime_error&) {
            activa_ = false;
        }
    }
    // Goes back to the classic locale, not to whichever was set before. It also runs when an
    // ASSERT leaves the test early, so the comma does not leak into later tests. LOCPATH stays
    // set.
    ~ComaDecimal() { std::locale::global(std::locale::classic()); }
    // True when printf now writes "1,5".
    bool Activa() const {
        char texto[16];
        std::snprintf(texto, sizeof texto, "%.1f", 1.5);
        // Checks the effect as well as the flag: if the C library still wrote "1.5", the tests
        // under this locale would pass without proving anything.
        return activa_ && std::string(texto) == "1,5";
    }

private:
    bool activa_ = false;
};

// valor counts just when valido is true; the refused cases carry a 0 that is not compared.
struct CasoNumero {
    const char* texto;
    bool valido;
    double valor;
};

// Spaces around the number are accepted, but tabs and carriage returns are not, and the whole text
// must be used up. An exponent needs digits, and a point needs a digit on one side at least. Forms
// that strtod would take, such as "inf", "nan" and "0x10", are refused, and so is 1e999, which
// overflows a double.
const CasoNumero kNumeros[] = {
    {"1", true, 1},           {"-1.5", true, -1.5},     {"+2.25", true, 2.25},
    {"  3.5  ", true, 3.5},   {"1e3", true, 1000},      {"1E-3", true, 0.001},
    {"1.5e+2", true, 150},    {"2.", true, 2},          {".5", true, 0.5},
    {"-0", true, 0},          {"0.9799541272795681", true, 0.9799541272795681},
    {"", false, 0},           {"   ", false, 0},        {"1,5", false, 0},
    {"1,000.5", false, 0},    {"1.000,5", false, 0},    {"\t1", false, 0},
    {"1\t", false, 0},        {"abc", false, 0},        {"1.5.2", false, 0},
    {"e5", false, 0},         {"1e", false, 0},         {"1e+", false, 0},
    {".", false, 0},          {"inf", false, 0},        {"nan", false, 0},
    {"0x10", false, 0},       {"1e999", false, 0},      {"- 1", false, 0},
    {"1 2", false, 0},        {"--1", false, 0},        {"1\r", false, 0},
};

void ComprobarNumeros() {
    for (const auto& caso : kNumeros) {
        // A value absent from the table, so a reader that answers true without storing its result
        // is caught.
        double v = -99;
        EXPECT_EQ(coeficientes::LeerNumero(caso.texto, v), caso.valido) << '"' << caso.texto << '"';
        if (caso.valido) {
            EXPECT_EQ(v, caso.valor) << caso.texto;
        }
    }
}

// b and a are the coefficients after division by a0. For a cascade they describe its one section,
// without the gain.
struct CasoArchivo {
    const char* nombre;
    const char* texto;
    bool carga;
    TArrayOfDouble b;  // expected coefficients when it loads
    TArrayOfDouble a;
};

// A block of values ends at an empty line or at the end of the file, and without a denominator a
// is {1}. Division by a0 turns 2, 4 over 2, 1 into 1, 2 over 1, 0.5. Once more text follows the
// numerator block, a Denominator line with values is required, and a single numerator value is
// refused as order 0.
const CasoArchivo kNumerador[] = {
    {"values to the end", "Numerator:\n0.5\n0.5", true, {0.5, 0.5}, {1}},
    {"final empty line", "Numerator:\n0.5\n0.5\n\n", true, {0.5, 0.5}, {1}},
    {"text before the marker", "Notch\nNumerator:\n0.5\n0.5\n", true, {0.5, 0.5}, {1}},
    {"normalised by a0", "Numerator:\n2\n4\n\nDenominator:\n2\n1\n", true, {1, 2}, {1, 0.5}},
    {"CR LF", "Numerator:\r\n2\r\n4\r\n\r\nDenominator:\r\n2\r\n1\r\n", true, {1, 2}, {1, 0.5}},
    {"CR", "Numerator:\r2\r4\r\rDenominator:\r2\r1\r", true, {1, 2}, {1, 0.5}},
    {"lines skipped before Denominator", "Numerator:\n1\n1\n\nx\nDenominator:\n1\n-0.5\n", true,
     {1, 1}, {1, -0.5}},
    {"one line after the marker", "Numerator:\n1\n", false, {}, {}},
    {"one value: order 0", "Numerator:\n1\n\n", false, {}, {}},
    {"empty denominator block", "Numerator:\n1\n2\n\nDenominator:\n\n1\n", false, {}, {}},
    {"no Denominator line", "Numerator:\n1\n2\n\nfoo\nbar\n", false, {}, {}},
    {"Denominator as the last line", "Numerator:\n1\n2\n\nfoo\nDenominator:\n", false, {}, {}},
    {"marker with a blank", "Numerator: \n1\n2\n", false, {}, {}},
    {"marker in lower case", "numerator:\n1\n2\n", false, {}, {}},
    {"comma decimal", "Numerator:\n0,5\n0,5\n", false, {}, {}},
    {"line of blanks", "Numerator:\n0.5\n  \n0.5\n", false, {}, {}},
    {"no marker", "0.5\n0.5\n", false, {}, {}},
};

// The row 1 2 1 2 -1 0.5 has a0 = 2, which gives b = 0.5, 1, 0.5 and a = 1, -0.5, 0.25; the gain
// stays apart. The line just before "Gain:" is skipped whatever it holds, so writing a section
// there would lose it. Values after the sixth are ignored, while a leading blank or a tab makes
// the file fail.
const CasoArchivo kSOS[] = {
    {"one section", "SOS matrix:\n1 2 1 2 -1 0.5\n\nGain:\n0.25\n", true, {0.5, 1, 0.5}, {1, -0.5, 0.25}},
    {"CR LF and text around", "LP\r\nSOS matrix:\r\n1 2 1 2 -1 0.5\r\n\r\nGain:\r\n0.25\r\nend\r\n", true,
     {0.5, 1, 0.5}, {1, -0.5, 0.25}},
    {"runs of blanks, trailing blanks", "SOS matrix:\n1  2 1   2 -1 0.5  \n\nGain:\n0.25\n", true,
     {0.5, 1, 0.5}, {1, -0.5, 0.25}},
    {"more than six values", "SOS matrix:\n1 2 1 2 -1 0.5 9 9\n\nGain:\n0.25\n", true,
     {0.5, 1, 0.5}, {1, -0.5, 0.25}},
    {"separator line never read", "SOS matrix:\n1 2 1 2 -1 0.5\ngarbage\nGain:\n0.25\n", true,
     {0.5, 1, 0.5}, {1, -0.5, 0.25}},
    {"the last markers count", "SOS matrix:\nx\n\nGain:\nx\nSOS matrix:\n1 2 1 2 -1 0.5\n\nGain:\n0.25\n",
     true, {0.5, 1, 0.5}, {1, -0.5, 0.25}},
    {"leading blank", "SOS matrix:\n 1 2 1 2 -1 0.5\n\nGain:\n0.25\n", false, {}, {}},
    {"tabs", "SOS matrix:\n1\t2\t1\t2\t-1\t0.5\n\nGain:\n0.25\n", false, {}, {}},
    {"five values", "SOS matrix:\n1 2 1 2 -1\n\nGain:\n0.25\n", false, {}, {}},
    {"comma decimal", "SOS matrix:\n1 2 1 2 -1 0,5\n\nGain:\n0.25\n", false, {}, {}},
    {"Gain as the last line", "SOS matrix:\n1 2 1 2 -1 0.5\n\nGain:\n", false, {}, {}},
    {"gain not a number", "SOS matrix:\n1 2 1 2 -1 0.5\n\nGain:\nx\n", false, {}, {}},
    {"no sections", "SOS matrix:\n\nGain:\n0.25\n", false, {}, {}},
    {"no Gain line", "SOS matrix:\n1 2 1 2 -1 0.5\n\n0.25\n", false, {}, {}},
    {"zero a0", "SOS matrix:\n1 2 1 0 -1 0.5\n\nGain:\n0.25\n", false, {}, {}},
};

// Writes each case over the same file and loads it twice, with the loader itself and through a new
// bank, since both must agree. It returns void because the ASSERT macros need that; a failed one
// leaves this function, skipping the remaining cases, but does not end the calling test.
void ComprobarArchivos() {
    TempDir dir;
    for (const auto& caso : kNumerador) {
        SCOPED_TRACE(caso.nombre);
        WriteFile(dir / "f.flt", caso.texto);
        TFIR_IIR filtro;
        ASSERT_EQ(filtro.CargarArchivo((dir / "f.flt").string()), caso.carga);
        if (caso.carga) {
            EXPECT_EQ(filtro.Numerador(), caso.b);
            EXPECT_EQ(filtro.Denominador(), caso.a);
            EXPECT_TRUE(filtro.Activo());
        }
        TBancoDeFiltros banco;
        EXPECT_EQ(banco.AgregarArchivo((dir / "f.flt").string()), caso.carga);
    }
    for (const auto& caso : kSOS) {
        SCOPED_TRACE(caso.nombre);
        WriteFile(dir / "f.flt", caso.texto);
        TCascadaDeFiltros cascada;
        // The case with a zero a0 must answer false here. TFIR_IIR raises EZeroDivide for the same
        // mistake, so callers of the two loaders cannot handle it alike.
        ASSERT_EQ(cascada.CargarArchivo((dir / "f.flt").string()), caso.carga);
        EXPECT_EQ(cascada.Activo(), caso.carga);
        if (caso.carga) {
            ASSERT_EQ(cascada.Secciones().size(), 1u);
            EXPECT_EQ(cascada.Secciones()[0]->Numerador(), caso.b);
            EXPECT_EQ(cascada.Secciones()[0]->Denominador(), caso.a);
            // The gain is kept beside the sections and not multiplied into them, so code that
            // reads the sections must apply it separately.
            EXPECT_EQ(cascada.Ganancia(), 0.25L);
            EXPECT_EQ(cascada.Orden(), 2);
        } else {
            // An order of -1 marks a cascade with nothing loaded.
            EXPECT_EQ(cascada.Orden(), -1);
        }
        TBancoDeFiltros banco;
        EXPECT_EQ(banco.AgregarArchivo((dir / "f.flt").string()), caso.carga);
    }
}

}  // namespace

TEST(CoefficientFiles, NumberGrammar) { ComprobarNumeros(); }

TEST(CoefficientFiles, FileGrammar) { ComprobarArchivos(); }

TEST(CoefficientFiles, SameAnswersUnderACommaDecimalLocale) {
    // Declared first so that the comma locale covers both tables, the writing of the files
    // included.
    ComaDecimal coma;
    // A missing locale fails the test; going on would repeat the two tests above under the default
    // locale.
    ASSERT_TRUE(coma.Activa()) << "the de_DE.UTF-8 locale built for the tests is missing";
    ComprobarNumeros();
    ComprobarArchivos();
}

TEST(CoefficientFiles, UnreadableOrFaultyFilesAreFailedLoads) {
    TempDir dir;
    WriteFile(dir / "plain.txt", "x");
    WriteFile(dir / "zero.flt", "Numerator:\n1\n2\n\nDenominator:\n0\n1\n");
    // The denominator 1, -1 adds up to zero, a pole at z = 1, so the filter has no finite gain at
    // DC. The text is well formed, so it is the filter and not the grammar that gets refused.
    WriteFile(dir / "pole1.flt", "Numerator:\n1\n0\n\nDenominator:\n1\n-1\n");
    std::filesystem::create_directories(dir / "folder.flt");
    TBancoDeFiltros banco;
    EXPECT_FALSE(banco.AgregarArchivo((dir / "missing.flt").string()));
    EXPECT_FALSE(banco.AgregarArchivo((dir / "folder.flt").string()));
    // Uses a plain file as if it were a folder, so the path cannot be opened.
    EXPECT_FALSE(banco.AgregarArchivo((dir / "plain.txt" / "under.flt").string()));
    // The bank turns the loader's exception into false; the same file raises EZeroDivide further
    // down when loaded directly.
    EXPECT_FALSE(banco.AgregarArchivo((dir / "zero.flt").string()));
    EXPECT_FALSE(banco.AgregarArchivo((dir / "pole1.flt").string()));
    // None of the five failures may leave a member behind.
    EXPECT_FALSE(banco.HayFiltros());
    // The loaders themselves: a folder is a failed load; a zero a0 raises.
    TFIR_IIR f;
    EXPECT_FALSE(f.CargarArchivo((dir / "folder.flt").string()));
    EXPECT_THROW(f.CargarArchivo((dir / "zero.flt").string()), EZeroDivide);
    TCascadaDeFiltros c;
    EXPECT_FALSE(c.CargarArchivo((dir / "folder.flt").string()));
}

TEST(Banco, EmptyBankPassesDataThrough) {
    TBancoDeFiltros banco;
    // Rows of different length show that channels are copied one by one and not as a rectangle.
    TArrayOfTArrayOfDouble X = {{1, 2}, {3}}, Y;
    banco.FiltrarCanalesOnLine(X, Y);
    EXPECT_EQ(Y, X);
    banco.FiltrarCanalesFaseCero(X, Y);
    EXPECT_EQ(Y, X);
    EXPECT_EQ(banco.GetFiltroBanco(), -1);
    // Without members there is no valid position, not even 0, so the selection stays at -1.
    banco.SetFiltroBanco(0);
    EXPECT_EQ(banco.GetFiltroBanco(), -1);
}

TEST(Banco, MembersSelectionAndFileTypes) {
    TempDir dir;
    WriteFile(dir / "fir.flt", "Numerator:\n0.5\n0.5\n");
    WriteFile(dir / "sos.flt", "SOS matrix:\n1 2 1 1 -0.5 0.25\n\nGain:\n0.25\n");
    // Both markers: the first one decides which loader reads it.
    WriteFile(dir / "both.flt", "SOS matrix:\n1 2 1 1 -0.5 0.25\n\nGain:\n0.25\nNumerator:\n1\n1\n");
    WriteFile(dir / "short.flt", "Numerator:\n1\n");
    TBancoDeFiltros banco;
    EXPECT_TRUE(banco.AgregarArchivo((dir / "fir.flt").string()));
    EXPECT_TRUE(banco.AgregarArchivo((dir / "sos.flt").string()));
    EXPECT_TRUE(banco.AgregarArchivo((dir / "both.flt").string()));
    // A failed file takes no position: the next one becomes member 3. Loading fir.flt again is
    // allowed and adds a second member.
    EXPECT_FALSE(banco.AgregarArchivo((dir / "short.flt").string()));
    EXPECT_TRUE(banco.AgregarArchivo((dir / "fir.flt").string()));
    ASSERT_EQ(banco.Filtros().size(), 4u);
    EXPECT_NE(dynamic_cast<const TCascadaDeFiltros*>(banco.Filtros()[2].get()), nullptr);
    // The first member is selected when it is added, and later additions do not move the
    // selection.
    EXPECT_EQ(banco.GetFiltroBanco(), 0);
    // With four members, 4 and -1 are both out of range, and the selection stays where it was.
    banco.SetFiltroBanco(4);
    banco.SetFiltroBanco(-1);
    EXPECT_EQ(banco.GetFiltroBanco(), 0);
    banco.SetFiltroBanco(3);
    EXPECT_EQ(banco.GetFiltroBanco(), 3);
    banco.LimpiarFiltros();
    EXPECT_FALSE(banco.HayFiltros());
    EXPECT_EQ(banco.GetFiltroBanco(), -1);
}

TEST(Banco, ChannelCountReachesMembersOnlyWhenOneIsAdded) {
    TempDir dir;
    WriteFile(dir / "fir.flt", "Numerator:\n0.5\n0.5\n");
    TBancoDeFiltros banco;
    ASSERT_TRUE(banco.AgregarArchivo((dir / "fir.flt").string()));
    EXPECT_EQ(banco.Filtros()[0]->GetCantidadCanales(), 8);
    banco.SetCantidadCanales(3);
    // The bank has taken the 3, but its existing member still works with the default of 8.
    EXPECT_EQ(banco.Filtros()[0]->GetCantidadCanales(), 8);
    // Adding a member hands the bank's count to all of them, the older one included.
    ASSERT_TRUE(banco.AgregarArchivo((dir / "fir.flt").string()));
    EXPECT_EQ(banco.Filtros()[0]->GetCantidadCanales(), 3);
    EXPECT_EQ(banco.Filtros()[1]->GetCantidadCanales(), 3);
}

TEST(Filtro, OnlineBlocksChannelsAndRestart) {
    TempDir dir;
    WriteFile(dir / "sos.flt",
              "SOS matrix:\n1 2 1 1 -1.1 0.4\n1 -1 0 1 -0.3 0\n\nGain:\n0.5\n");
    TBancoDeFiltros banco;
    ASSERT_TRUE(banco.AgregarArchivo((dir / "sos.flt").string()));
    std::mt19937 rng(2);
    TArrayOfDouble x(300);
    // The distribution may give other numbers with another standard library. That does no harm,
    // since results are compared only with each other.
    for (double& v : x) v = std::uniform_real_distribution<double>(-1, 1)(rng);
    TArrayOfDouble entero;
    banco.FiltrarOnLine(x, 0, entero);
    // Any split into blocks gives the same samples, bit for bit; another
    // channel is untouched by channel 0's history.
    banco.InicializarEstados();
    TArrayOfDouble partido, otro;
    for (std::size_t i = 0; i < x.size();) {
        // Blocks run from 0 to 16 samples, so empty blocks can occur too.
        const std::size_t n = std::min<std::size_t>(x.size() - i, rng() % 17);
        TArrayOfDouble y;
        banco.FiltrarOnLine(TArrayOfDouble(x.begin() + i, x.begin() + i + n), 0, y);
        Concatenar(partido, y);
        // Runs once, between two blocks of channel 0. Channel 5 receives the whole signal there,
        // so the later comparisons would reveal a leak in either direction.
        if (otro.empty()) banco.FiltrarOnLine(x, 5, otro);
        i += n;
    }
    EXPECT_EQ(partido, entero);
    EXPECT_EQ(otro, entero);
    // After a restart the output starts again from rest.
    banco.InicializarEstados();
    TArrayOfDouble otraVez;
    banco.FiltrarOnLine(x, 0, otraVez);
    EXPECT_EQ(otraVez, entero);
    // A channel above the count the state was sized for starts from rest too.
    TArrayOfDouble alto;
    banco.FiltrarOnLine(x, 200, alto);
    EXPECT_EQ(alto, entero);
}

TEST(Filtro, ZeroPhaseCarriesGainSquaredCausalCarriesGain) {
    TempDir dir;
    WriteFile(dir / "sos.flt", "SOS matrix:\n1 0 0 1 0.5 0\n\nGain:\n3\n");
    TCascadaDeFiltros c;
    ASSERT_TRUE(c.CargarArchivo((dir / "sos.flt").string()));
    // DC gain of the section is 1 / 1.5; a constant comes out times gain.
    TArrayOfDouble y;
    c.FiltrarFaseCero(TArrayOfDouble(20, 1.5), y);
    // The gain and the section act once forwards and once backwards: 1.5 * (1 / 1.5)^2 * 3^2 = 6.
    // Each of the 20 samples must reach it, so the ends show no start-up transient.
    for (double v : y) EXPECT_NEAR(v, 1.5 / 1.5 / 1.5 * 9, 1e-12);
    // One causal pass applies the gain once: 1 * 3 = 3, then -0.5 * 3 = -1.5.
    c.Filtrar({1, 0}, y);
    EXPECT_EQ(y, (TArrayOfDouble{3, -1.5}));
    c.FiltrarOnLine({1, 0}, 0, y);
    EXPECT_EQ(y, (TArrayOfDouble{3, -1.5}));
    // Channel 1 is still at rest and gives 1 * 3. With the history of channel 0 the result would
    // be (1 + 0.25) * 3 = 3.75.
    EXPECT_EQ(c.FiltrarMuestraOnLine(1, 1), 3);
}

TEST(Filtro, SmallintFormsClampOrWrap) {
    TempDir dir;
    WriteFile(dir / "fir.flt", "Numerator:\n2\n0\n");
    WriteFile(dir / "sos.flt", "SOS matrix:\n2 0 0 1 0 0\n\nGain:\n1\n");
    TFIR_IIR f;
    ASSERT_TRUE(f.CargarArchivo((dir / "fir.flt").string()));
    TArrayOfSmallint y;
    // Doubling 20000 gives 40000, beyond 16 bits. The single filter stops at the limits, 32767 and
    // -32768.
    f.FiltrarSmallint({20000, -20000, 3}, y);
    EXPECT_EQ(y, (TArrayOfSmallint{32767, -32768, 6}));
    TCascadaDeFiltros c;
    ASSERT_TRUE(c.CargarArchivo((dir / "sos.flt").string()));
    // The cascade wraps around instead: 40000 - 65536 = -25536, and -40000 + 65536 = 25536. The
    // two classes therefore differ on overflow, and making them equal would change results.
    c.FiltrarSmallint({20000, -20000, 3}, y);
    EXPECT_EQ(y, (TArrayOfSmallint{-25536, 25536, 6}));
}

TEST(Filtro, NumeratorStartingWithZeroFilters) {
    TempDir dir;
    WriteFile(dir / "delay.flt", "Numerator:\n0\n1\n\nDenominator:\n1\n-0.5\n");
    TFIR_IIR f;
    ASSERT_TRUE(f.CargarArchivo((dir / "delay.flt").string()));
    TArrayOfDouble y;
    f.Filtrar({1, 0, 0, 0}, y);
    // A b0 of zero must be kept as a delay of one sample: the impulse comes out one place later
    // and then halves, 1, 0.5, 0.25.
    EXPECT_EQ(y, (TArrayOfDouble{0, 1, 0.5, 0.25}));
    f.FiltrarFaseCero(TArrayOfDouble(10, 1.0), y);
    ASSERT_EQ(y.size(), 10u);
    for (double v : y) EXPECT_NEAR(v, 4.0, 1e-12);  // DC gain 1 / 0.5, twice
}

TEST(Filtro, WindowedZeroPhaseAnswersEverySampleOnce) {
    TempDir dir;
    WriteFile(dir / "f.flt", "Numerator:\n0.5\n0.5\n");  // order 1: window of 10, margin 3
    TFIR_IIR f;
    ASSERT_TRUE(f.CargarArchivo((dir / "f.flt").string()));
    TArrayOfDouble x(60);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i % 7);
    TArrayOfDouble emitido;
    std::size_t i = 0;
    // The sizes add up to 60, the length of x, so the iterators stop exactly at its end. Some
    // blocks are shorter than the window and others longer.
    for (std::size_t n : {4, 3, 5, 1, 10, 7, 2, 28}) {
        TArrayOfDouble y;
        // A false result means that this block completed no output; its samples wait for later
        // calls, so y is not appended.
        if (f.FiltrarFaseCeroOnLine(TArrayOfDouble(x.begin() + i, x.begin() + i + n), 0, y)) {
            Concatenar(emitido, y);
        }
        i += n;
    }
    // All but the last margin of samples are out, each once, in order.
    EXPECT_EQ(emitido.size(), x.size() - 3);
}

TEST(MediaOnLine, ConstantDecaysGeometrically) {
    TMediaOnLine m;
    const double mu = m.Getmu();
    TArrayOfDouble y;
    m.FiltrarOnLine(TArrayOfDouble(50, 2.0), 0, y);
    // Each output moves the mean by 2 * mu times itself, so the next one is the same value times 1
    // - 2 * mu. Starting from a mean of zero, the outputs are 2, 2 * (1 - 2 * mu), 2 * (1 - 2 *
    // mu)^2 and so on.
    for (std::size_t n = 0; n < y.size(); ++n) EXPECT_NEAR(y[n], 2.0 * std::pow(1 - 2 * mu, n), 1e-12);
    // A step that is not a number is refused and the previous one kept; once in the mean, a NaN
    // would stay in all later outputs.
    m.Setmu(NAN);
    EXPECT_EQ(m.Getmu(), mu);
    m.InicializarEstados();
    // A restart sets the stored means back to zero, twelve of them here.
    EXPECT_EQ(m.Medias(), TArrayOfDouble(12, 0.0));
}
