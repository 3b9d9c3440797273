// The numeric helpers and filter kernels, on the cases where a fault would
// show: rounding, reflection, initial states and the median.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "signal/UMatricesyVectores.h"
#include "signal/UQuickSort.h"

// The 500 values are drawn from only 21, so duplicates are certain and the partition has to cope
// with many keys equal to its pivot.
TEST(QuickSort, SortsBothWaysAndCutsTheRange) {
    std::mt19937 rng(7);
    TArrayOfDouble datos(500);
    for (double& v : datos) v = std::uniform_int_distribution<int>(0, 20)(rng);
    TArrayOfDouble asc = datos;
    QuickSort(asc, 0, 100000, true);  // a last index beyond the array is cut to it
    EXPECT_TRUE(std::is_sorted(asc.begin(), asc.end()));
    TArrayOfDouble desc = datos;
    // A negative first index is cut to 0, the counterpart of the large last index above. Reading
    // the result backwards in ascending order proves the descending sort.
    QuickSort(desc, -5, static_cast<std::int32_t>(desc.size()) - 1, false);
    EXPECT_TRUE(std::is_sorted(desc.rbegin(), desc.rend()));

    TArrayOfDouble parte = {5, 4, 3, 2, 1};
    QuickSort(parte, 1, 3, true);
    // Both ends of the range are inclusive: positions 1 to 3 hold 4, 3, 2 and become 2, 3, 4,
    // while the outer 5 and 1 stay put.
    EXPECT_EQ(parte, (TArrayOfDouble{5, 2, 3, 4, 1}));
    TArrayOfDouble nada = {3, 2, 1};
    // An inverted range and one that begins past the end must both leave the array untouched.
    QuickSort(nada, 2, 1, true);
    QuickSort(nada, 5, 9, true);
    EXPECT_EQ(nada, (TArrayOfDouble{3, 2, 1}));
}

TEST(QuickSort, NearlyFlatDataDoesNotNestDeeply) {
    // Two values in random order: every partition is lopsided.
    TArrayOfDouble datos(400000);
    std::mt19937 rng(1);
    for (double& v : datos) v = static_cast<double>(rng() % 2);
    // About 200000 keys are equal to one another, so a recursion whose depth grew with the length
    // of such a run could exhaust the stack before the order is checked.
    QuickSortAscendente(datos, 0, static_cast<std::int32_t>(datos.size()) - 1);
    EXPECT_TRUE(std::is_sorted(datos.begin(), datos.end()));
}

TEST(Mediana, UpperMiddleOfTheSortedCopy) {
    // An even count takes index size / 2, here 2 of the sorted 1, 2, 3, 4, which gives 3 and not
    // the mean of the middle pair, 2.5.
    EXPECT_EQ(Mediana({3, 1, 2, 4}), 3);
    EXPECT_EQ(Mediana({5}), 5);
    EXPECT_EQ(Mediana({}), 0);
    std::mt19937 rng(3);
    for (int prueba = 0; prueba < 20; ++prueba) {
        // Lengths run from 1 to 301, odd and even, and the nine values from -4 to 4 force ties. A
        // full sort serves as the reference answer.
        TArrayOfDouble x(1 + rng() % 301);
        for (double& v : x) v = static_cast<double>(rng() % 9) - 4.0;
        TArrayOfDouble ordenado = x;
        std::sort(ordenado.begin(), ordenado.end());
        EXPECT_EQ(Mediana(x), ordenado[x.size() / 2]);
    }
    // A lead-off channel: a flat line with a few steps, long.
    TArrayOfDouble plano(1000000, 1.0);
    plano[10] = 2.0;
    EXPECT_EQ(Mediana(plano), 1.0);
    // The median of 1, 3, 5 is 3, and it is subtracted in the original order of the samples.
    EXPECT_EQ(QuitarMediana({1, 5, 3}), (TArrayOfDouble{-2, 2, 0}));
}

TEST(Conversions, DoubleASmallintRoundsHalvesToEvenAndWraps) {
    // Out-of-range values keep their low 16 bits instead of saturating: 32768 becomes -32768,
    // 65537 becomes 1 and -32769 becomes 32767.
    EXPECT_EQ(DoubleASmallint({32768.0, 2.5, 3.5, -2.5, -0.5, 65537.0, -32769.0}),
              (TArrayOfSmallint{-32768, 2, 4, -2, 0, 1, 32767}));
    EXPECT_THROW(DoubleASmallint({std::nan("")}), EInvalidOp);
    EXPECT_THROW(DoubleASmallint({INFINITY}), EInvalidOp);
    EXPECT_EQ(SmallintADouble({-32768, 7}), (TArrayOfDouble{-32768.0, 7.0}));
}

TEST(SmallOperations, Table) {
    // First and last index are both included, an inverted pair gives an empty vector, and indices
    // outside the data are cut to it.
    EXPECT_EQ(SubVector({1, 2, 3, 4}, 1, 2), (TArrayOfDouble{2, 3}));
    EXPECT_TRUE(SubVector({1, 2, 3}, 2, 1).empty());
    EXPECT_EQ(SubVector({1, 2, 3}, -4, 9), (TArrayOfDouble{1, 2, 3}));
    // The third argument is the step. Zero counts as 1, its sign is ignored, and the direction
    // comes from the two ends, so 8 to 1 by 3 or by -3 gives 8, 5, 2.
    EXPECT_EQ(Rango(1, 4, 0), (TArrayOfInteger{1, 2, 3, 4}));
    EXPECT_EQ(Rango(4, 1, 0), (TArrayOfInteger{4, 3, 2, 1}));
    EXPECT_EQ(Rango(1, 8, 3), (TArrayOfInteger{1, 4, 7}));
    EXPECT_EQ(Rango(8, 1, 3), (TArrayOfInteger{8, 5, 2}));
    EXPECT_EQ(Rango(8, 1, -3), (TArrayOfInteger{8, 5, 2}));
    TArrayOfDouble h = {1, 2, 3};
    // The length stays fixed: the new value enters at the front and the oldest, 3, falls off the
    // end.
    DesplazarEInsertar(h, 9);
    EXPECT_EQ(h, (TArrayOfDouble{9, 1, 2}));
    TArrayOfDouble vacio;
    DesplazarEInsertar(vacio, 9);
    EXPECT_TRUE(vacio.empty());
    TArrayOfDouble d;
    Concatenar(d, {1});
    Concatenar(d, {});
    Concatenar(d, {2, 3});
    EXPECT_EQ(d, (TArrayOfDouble{1, 2, 3}));
    EXPECT_EQ(ProductoEscalar({1, 2}, {3, 4}), 11);
    // Unequal lengths answer 0, not the partial product 3; Diferencia likewise answers zeros, as
    // many as its first operand has.
    EXPECT_EQ(ProductoEscalar({1, 2}, {3}), 0);
    EXPECT_EQ(Diferencia({5, 5}, {1}), (TArrayOfDouble{0, 0}));
    EXPECT_EQ(Media({}), 0);
    EXPECT_TRUE(QuitarMedia({}).empty());
    EXPECT_TRUE(QuitarMediaCanales({{}, {1, 2}}).empty());
    // Channel 0 matches by itself, but the mismatch in channel 1 empties both results. The number
    // of channels is kept.
    const auto dif = DiferenciaCanales({{1, 2}, {3, 4}}, {{1, 1}, {1}});
    ASSERT_EQ(dif.size(), 2u);
    EXPECT_TRUE(dif[0].empty() && dif[1].empty());
    EXPECT_EQ(DiferenciaCanales({{3}, {4}}, {{1}, {1}}), (TArrayOfTArrayOfDouble{{2}, {3}}));
    // Only a leading 1 followed by nothing but zeros qualifies, so {2} fails even though it has no
    // feedback.
    EXPECT_TRUE(EsFIR({1}));
    EXPECT_TRUE(EsFIR({1, 0, 0}));
    EXPECT_FALSE(EsFIR({1, 0.5}));
    EXPECT_FALSE(EsFIR({2}));
    EXPECT_FALSE(EsFIR({}));
}

TEST(Kernels, CausalFilteringWithInitialState) {
    // The FIR form returns the whole convolution, 3 + 2 - 1 = 4 samples, with the state added to
    // the first: 1 + 10 = 11. FiltrarConEstado below stops at the input's length.
    EXPECT_EQ(FiltrarFIR({1, 1}, {1, 2, 3}, {10}), (TArrayOfDouble{11, 3, 5, 3}));
    EXPECT_EQ(FiltrarConEstado({1, 1}, {1}, {1, 2, 3}, {10}), (TArrayOfDouble{11, 3, 5}));
    // A numerator that starts with 0 is a delay, not a reason to answer nothing.
    EXPECT_EQ(FiltrarConEstado({0, 1}, {1}, {1, 2, 3}), (TArrayOfDouble{0, 1, 2}));
    EXPECT_EQ(FiltrarConEstado({0}, {1}, {1, 2}), (TArrayOfDouble{0, 0}));
    // y[n] = x[n] + 0.5 y[n-1], normalised from a[0] = 2.
    EXPECT_EQ(FiltrarConEstado({2}, {2, -1}, {1, 0, 0}), (TArrayOfDouble{1, 0.5, 0.25}));
    // Coefficients are divided by a[0], so a zero there must raise.
    EXPECT_THROW(FiltrarConEstado({1}, {0, 1}, {1, 2}), EZeroDivide);
    EXPECT_THROW(FiltrarIIR({1}, {0, 1}, {1, 2}, {}), EZeroDivide);
}

TEST(Kernels, ReflectionPadding) {
    const TArrayOfDouble x = {1, 2, 4, 8};
    // The odd reflection is 2 * x[0] - x[k] for k = 3, 2, 1: 2 - 8, 2 - 4, 2 - 2. The edge sample
    // itself is not repeated.
    EXPECT_EQ(ReflejoInicial(x, 3, false), (TArrayOfDouble{-6, -2, 0}));
    EXPECT_EQ(ReflejoInicial(x, 3, true), (TArrayOfDouble{8, 4, 2}));
    EXPECT_EQ(ReflejoFinal(x, 3, false), (TArrayOfDouble{12, 14, 15}));
    EXPECT_EQ(ReflejoFinal(x, 3, true), (TArrayOfDouble{4, 2, 1}));
    std::int64_t inicio = 0, fin = 0;
    EXPECT_EQ(ExtenderBordes({5}, 2, false, inicio, fin), TArrayOfDouble(13, 5.0));
    EXPECT_EQ(inicio, 6);
    EXPECT_EQ(fin, 6);
    const auto w = ExtenderBordes({1, 2, 4}, 1, true, inicio, fin);
    // Three samples are lengthened to four ([1, 2, 4, 2]) before padding.
    EXPECT_EQ(w, (TArrayOfDouble{2, 4, 2, 1, 2, 4, 2, 4, 2, 1}));
    // The two indices are inclusive and mark the original 1, 2, 4 at positions 3 to 5; the sample
    // added by the lengthening lies outside them.
    EXPECT_EQ(inicio, 3);
    EXPECT_EQ(fin, 5);
}

TEST(Kernels, InitialStateAndLinearSystem) {
    TArrayOfDouble zi;
    // The gain at zero frequency is 3 / 1.5 = 2, so the state that holds a unit step steady is 2 -
    // 0.5 * 2 = 1.
    ASSERT_TRUE(CalcularZi({1, 2}, {1, 0.5}, zi));
    EXPECT_EQ(zi, (TArrayOfDouble{1}));
    // Here a sums to 0, a pole at 1, so there is no finite steady state to start from.
    EXPECT_THROW(CalcularZi({1, 0}, {1, -1}, zi), EZeroDivide);

    TArrayOfDouble X;
    // A zero first pivot is exchanged with a row below.
    ASSERT_TRUE(ResolverSistema({{0, 1}, {2, 0}}, {3, 4}, X));
    EXPECT_EQ(X, (TArrayOfDouble{2, 3}));
    // The first column is all zeros, so no exchange finds a pivot. Singular, ragged, mismatched
    // and empty systems answer false, while arithmetic failures raise.
    EXPECT_FALSE(ResolverSistema({{0, 0}, {0, 1}}, {1, 1}, X));
    EXPECT_FALSE(ResolverSistema({{1, 2}, {3}}, {1, 1}, X));
    EXPECT_FALSE(ResolverSistema({{1, 2}, {3, 4}}, {1}, X));
    EXPECT_FALSE(ResolverSistema({}, {}, X));
    EXPECT_THROW(ResolverSistema({{1e-300}}, {1e300}, X), EOverflow);
    EXPECT_THROW(ResolverSistema({{NAN, 1}, {1, 1}}, {1, 1}, X), EInvalidOp);
}

TEST(Kernels, ZeroPhaseKeepsAConstantThroughUnitGain) {
    // b sums to what a sums to: unit gain at zero frequency.
    const TArrayOfDouble b = {0.2, 0.3};
    const TArrayOfDouble a = {1, -0.5};
    TArrayOfDouble zi;
    ASSERT_TRUE(CalcularZi(b, a, zi));
    // Lengths 1 to 4 cover both sides of the point where ExtenderBordes must lengthen a
    // first-order signal, as it did with three samples above.
    for (std::size_t largo : {1u, 2u, 3u, 4u, 50u}) {
        for (bool espejo : {false, true}) {
            const auto y = FiltrarFaseCeroVector(b, a, TArrayOfDouble(largo, 7.0), zi, espejo);
            ASSERT_EQ(y.size(), largo);
            for (double v : y) EXPECT_NEAR(v, 7.0, 1e-12);
        }
    }
    // Without edge handling only the length is promised here, not the constant.
    EXPECT_EQ(FiltrarFaseCeroSinBordes(b, a, TArrayOfDouble(5, 3.0), zi).size(), 5u);
}
