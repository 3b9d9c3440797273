// The data set's conversions and the table model the grids show.
#include "db/DataSetModel.h"
#include "db/MemDataSet.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each row checks the text form first, then the integer form. When entero_ok is false the
// conversion must throw, and entero is just a filler that is not compared.
TEST(Valores, ConvertOrRefuseClearly) {
    struct Caso {
        TValor valor;
        std::string texto;
        bool entero_ok;
        std::int64_t entero;
    };
    // NULL converts to 0 but an empty string is refused, so the two are not interchangeable.
    // Blanks around " 5 " stay in the text yet don't stop the integer conversion; twenty nines
    // exceed 64 bits and throw instead of wrapping. 2.5 gives 3, where rounding half to even would
    // give 2, and true gives -1.
    for (const Caso& c : {
             Caso{TValor{}, "", true, 0},
             Caso{TValor{std::int64_t{-12}}, "-12", true, -12},
             Caso{TValor{std::string(" 5 ")}, " 5 ", true, 5},
             Caso{TValor{std::string("abc")}, "abc", false, 0},
             Caso{TValor{std::string("99999999999999999999")}, "99999999999999999999", false, 0},
             Caso{TValor{std::string("")}, "", false, 0},
             Caso{TValor{2.5}, "2.5", true, 3},
             Caso{TValor{true}, "True", true, -1},
             Caso{TValor{QDate(2024, 1, 31)}, "31/01/2024", false, 0},
         }) {
        EXPECT_EQ(ValorComoTexto(c.valor), c.texto);
        if (c.entero_ok) {
            EXPECT_EQ(ValorComoEntero(c.valor), c.entero) << c.texto;
        } else {
            EXPECT_THROW(ValorComoEntero(c.valor), EConvertError) << c.texto;
        }
    }
    EXPECT_DOUBLE_EQ(ValorComoReal(TValor{std::string("1.25")}), 1.25);
    EXPECT_THROW(ValorComoReal(TValor{std::string("1,25x")}), EConvertError);
}

// The order matters: ID is field 0 and NOMBRE field 1, and the records passed to Open list their
// values in that order.
std::vector<TFieldDef> Campos() {
    return {{"ID", TFieldType::ftInteger, 0}, {"NOMBRE", TFieldType::ftString, 20}};
}

TEST(ModeloDeDataSet, ColumnsExistBeforeTheDataSetOpens) {
    TMemDataSet ds;
    TDataSetModel modelo;
    // Columns find their field by name, ignoring case, so column 0 shows field 1. An empty title
    // falls back to the field name, and FALTA matches no field.
    modelo.SetColumnas({{"nombre", "Nombre", 80}, {"ID", "", 30}, {"FALTA", "Falta", 40}});
    modelo.SetDataSet(&ds);
    EXPECT_EQ(modelo.columnCount(), 3);
    EXPECT_EQ(modelo.rowCount(), 0);
    EXPECT_EQ(modelo.headerData(1, Qt::Horizontal).toString(), "ID");

    int estructuras = 0;
    int registros = 0;
    // The handlers are set after SetDataSet, so the counts cover only what follows.
    modelo.OnEstructura = [&] { ++estructuras; };
    modelo.OnRegistro = [&] { ++registros; };
    ds.Open(Campos(), {{std::int64_t{1}, std::string("uno")}, {std::int64_t{2}}});
    EXPECT_EQ(estructuras, 1);
    EXPECT_EQ(modelo.rowCount(), 2);
    EXPECT_EQ(modelo.data(modelo.index(0, 0)).toString(), "uno");
    EXPECT_EQ(modelo.data(modelo.index(1, 0)).toString(), "");  // a short record is NULL
    EXPECT_EQ(modelo.data(modelo.index(1, 1)).toString(), "2");
    // The mask drops any vertical flag, leaving just the horizontal side to compare.
    EXPECT_EQ(modelo.data(modelo.index(1, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(modelo.data(modelo.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    EXPECT_EQ(modelo.CampoDeColumna(2), -1);
    EXPECT_FALSE(modelo.data(modelo.index(0, 2)).isValid());
    ds.Next();
    // One notification in total across Open and Next.
    EXPECT_EQ(registros, 1);
    ds.Close();
    EXPECT_EQ(modelo.rowCount(), 0);
    EXPECT_EQ(modelo.columnCount(), 3);
}

TEST(ModeloDeDataSet, WithoutColumnsShowsTheFieldsAndForgetsADestroyedDataSet) {
    // Held by pointer so that the data set can be destroyed while the model is still alive.
    auto ds = std::make_unique<TMemDataSet>();
    TDataSetModel modelo;
    modelo.SetDataSet(ds.get());
    EXPECT_EQ(modelo.columnCount(), 0);
    ds->Open(Campos(), {{std::int64_t{7}, std::string("siete")}});
    EXPECT_EQ(modelo.columnCount(), 2);
    EXPECT_EQ(modelo.headerData(1, Qt::Horizontal).toString(), "NOMBRE");
    ds.reset();
    EXPECT_EQ(modelo.DataSet(), nullptr);
    EXPECT_EQ(modelo.rowCount(), 0);
}

}  // namespace
