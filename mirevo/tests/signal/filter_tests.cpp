#include <gtest/gtest.h>

#include "TempDir.h"
#include "UFiltros.h"
#include "UMatricesyVectores.h"

using kit_test::TempDir;
using kit_test::WriteFile;

TEST(Banco, EmptyBankPassesDataThrough) {
    TBancoDeFiltros banco;
    TArrayOfTArrayOfDouble X = {{1, 2}, {3}}, Y;
    banco.FiltrarCanalesOnLine(X, Y);
    EXPECT_EQ(Y, X);
    banco.FiltrarCanalesFaseCero(X, Y);
    EXPECT_EQ(Y, X);
    EXPECT_EQ(banco.GetFiltroBanco(), -1);
}

TEST(Banco, LoadsBothFormats) {
    TempDir dir;
    WriteFile(dir / "fir.flt", "Numerator:\n0.5\n0.5\n");
    WriteFile(dir / "sos.flt", "SOS matrix:\n1 2 1 1 -0.5 0.25\n\nGain:\n0.25\n");
    TBancoDeFiltros banco;
    EXPECT_TRUE(banco.AgregarArchivo((dir / "fir.flt").string()));
    EXPECT_TRUE(banco.AgregarArchivo((dir / "sos.flt").string()));
    EXPECT_FALSE(banco.AgregarArchivo((dir / "missing.flt").string()));
    EXPECT_FALSE(banco.AgregarArchivo(dir.path().string()));  // a folder
    ASSERT_EQ(banco.Filtros().size(), 2u);
    EXPECT_EQ(banco.GetFiltroBanco(), 0);
}
