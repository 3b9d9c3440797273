// Rounding of pixel positions and the cutting of long polylines.
#include "holder/UPuntos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the rounding functions with edge values, then the cutting of polylines with lines whose
// point i is (i, 2i). The X of a point in a result is therefore its index in the source line, so
// expected pieces can be written as pairs of first and last index. The cutter for one line is
// tested before the one that changes a whole list in place.
TArrayOfTPoint Linea(int n) {
    TArrayOfTPoint p;
    for (int i = 0; i < n; ++i) {
        p.push_back({i, 2 * i});
    }
    return p;
}

TEST(Redondear, HalvesGoToTheEvenNeighbourAndWildValuesSaturate) {
    struct Caso {
        double v;
        std::int32_t r;
    };
    // The ties 0.5 and 2.5 go down while 1.5 goes up, which tells rounding to even from rounding
    // half away from zero. NaN has no nearest integer and must give 0.
    for (const Caso c : {Caso{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {-2.6, -3},
                         {1e12, std::numeric_limits<std::int32_t>::max()},
                         {-1e12, std::numeric_limits<std::int32_t>::min()},
                         {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
                         {std::nan(""), 0}}) {
        EXPECT_EQ(Redondear(c.v), c.r) << c.v;
    }
    EXPECT_EQ(Redondear64(1e30), std::numeric_limits<std::int64_t>::max());
    // 2^32 + 0.5 is a tie that goes to the even 2^32, a value that would be lost if it passed
    // through 32 bits.
    EXPECT_EQ(Redondear64(4294967296.5), 4294967296);
    EXPECT_EQ(Truncar(-2.9), -2);
}

TEST(PartirPolilinea, PiecesShareTheirJoinsAndCoverEveryPoint) {
    struct Caso {
        int largo;
        int n;
        std::vector<std::pair<int, int>> piezas;  // first and last index of each piece
    };
    // Joins are shared, so each piece after the first adds at most n - 1 new points: with n = 3,
    // five points end exactly at 2..4, and a sixth needs a short piece 4..5.
    const std::vector<Caso> casos = {
        {3, 3, {{0, 2}}},
        {4, 3, {{0, 2}, {2, 3}}},
        {5, 3, {{0, 2}, {2, 4}}},
        {6, 3, {{0, 2}, {2, 4}, {4, 5}}},
        {7, 3, {{0, 2}, {2, 4}, {4, 6}}},
        {16384, 16383, {{0, 16382}, {16382, 16383}}},
        {32765, 16383, {{0, 16382}, {16382, 32764}}},
        {30720, 16383, {{0, 16382}, {16382, 30719}}},
    };
    for (const Caso& c : casos) {
        const TArrayOfTArrayOfTpoint piezas = PartirPolilinea(Linea(c.largo), c.n);
        // Fatal on a mismatch, because the loop below indexes the expected pieces with the same m.
        ASSERT_EQ(piezas.size(), c.piezas.size()) << c.largo << "/" << c.n;
        for (std::size_t m = 0; m < piezas.size(); ++m) {
            ASSERT_FALSE(piezas[m].empty());
            EXPECT_LE(piezas[m].size(), static_cast<std::size_t>(c.n));
            EXPECT_EQ(piezas[m].front().X, c.piezas[m].first);
            EXPECT_EQ(piezas[m].back().X, c.piezas[m].second);
        }
    }
    // Too small a piece size for a long line gives one empty piece.
    const auto vacia = PartirPolilinea(Linea(5), 1);
    ASSERT_EQ(vacia.size(), 1U);
    EXPECT_TRUE(vacia[0].empty());
    EXPECT_EQ(PartirPolilinea(Linea(1), 1)[0].size(), 1U);
}

TEST(PartirPolilineas, LongLinesKeepTheirFirstPieceInPlaceAndAppendTheRest) {
    // With three points a piece these lines give 2, 1 and 3 pieces: three stay in place and three
    // are appended, six in all.
    TArrayOfTArrayOfTpoint lista = {Linea(5), Linea(2), Linea(7)};
    PartirPolilineas(lista, 3);
    ASSERT_EQ(lista.size(), 6U);
    EXPECT_EQ(lista[0], (TArrayOfTPoint{{0, 0}, {1, 2}, {2, 4}}));
    EXPECT_EQ(lista[1], Linea(2));
    EXPECT_EQ(lista[2].front().X, 0);
    EXPECT_EQ(lista[3], (TArrayOfTPoint{{2, 4}, {3, 6}, {4, 8}}));  // rest of the first line
    EXPECT_EQ(lista[4].front().X, 2);                               // rest of the third, in order
    EXPECT_EQ(lista[5].back().X, 6);

    // Here an impossible piece size leaves the line whole, unlike the single empty piece
    // PartirPolilinea returns.
    TArrayOfTArrayOfTpoint igual = {Linea(9)};
    PartirPolilineas(igual, 1);
    EXPECT_EQ(igual.size(), 1U);
    EXPECT_EQ(igual[0].size(), 9U);
}

}  // namespace
