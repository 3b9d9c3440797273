// The coloured data grid over an in-memory data set and a real database,
// driven by the user's events on the widget and read back from grab().
#include "BaseDePrueba.h"
#include "DBGrid_Zorq.h"
#include "MessageHook.h"
#include "Unit_Form_Tarquen.h"
#include "Unit_tabulacionSimple.h"
#include "db/MemDataSet.h"
#include "vcl/ModalForm.h"
#include "vcl/Recursos.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <set>

namespace {

// The fields come in the order of the values in Grilla's records. OK is declared as an integer
// although the tests also put NULL and text in it, to see how the grid treats values that are no
// number.
std::vector<TFieldDef> Campos() {
    return {{"ID", TFieldType::ftInteger, 0}, {"NOMBRE", TFieldType::ftString, 20}, {"OK", TFieldType::ftInteger, 0}};
}

TValor I(std::int64_t n) { return n; }
TValor S(const char* s) { return std::string(s); }

// A shown grid of 200 x 160 with three columns of 60 pixels over five
// records; no message box may open.
struct Grilla {
    // The handler is in place before the data set and the grid are used. A message box makes the
    // test fail and is answered with IDOK, so the run does not stop waiting for a user.
    Grilla() : sin_dialogos([](auto...) -> int {
          ADD_FAILURE() << "no dialog expected";
          return mirevo_msg::IDOK;
      }) {
        // Record n is row n - 1 of the grid. The OK column holds zero, a positive number, a
        // negative number, NULL and text, one case per row for the marking and picture tests.
        ds.Open(Campos(), {{I(1), S("uno"), I(0)},
                           {I(2), S("dos"), I(1)},
                           {I(3), S("tres"), I(-1)},
                           {I(4), S("cuatro"), TValor{}},
                           {I(5), S("cinco"), S("abc")}});
        // The columns take 180 pixels and the indicator column 12, so all three titles are in view
        // and a narrow strip is left beyond the last one.
        grid.resize(200, 160);
        grid.SetColumnas({{"ID", "Id", 60}, {"NOMBRE", "Nombre", 60}, {"OK", "Ok", 60}});
        grid.SetDataSet(&ds);
        grid.SetColor(vcl::clWhite);
        vcl::SetTextColor(grid, vcl::clBlack);
        grid.show();
        // Runs the pending show and layout events, so that the cell and title positions the tests
        // ask for are the final ones.
        QApplication::processEvents();
    }
    // visualRect answers in the viewport's coordinates, but grab() pictures the whole grid with
    // its frame and titles. The rectangle is moved by the viewport's offset so that it can index
    // the picture.
    QRect Celda(int fila, int columna) {
        const QRect r = grid.visualRect(grid.model()->index(fila, columna));
        return r.translated(grid.viewport()->mapTo(&grid, QPoint(0, 0)));
    }
    // The colours drawn inside a cell.
    std::set<QRgb> Colores(int fila, int columna) {
        // A new picture is taken on each call, so a test can change a property and read its effect
        // at once.
        const QImage imagen = grid.grab().toImage();
        std::set<QRgb> colores;
        // One pixel is left out at the left and top and two at the right and bottom, which keeps
        // grid lines and cell borders from adding colours of their own.
        const QRect r = Celda(fila, columna).adjusted(1, 1, -2, -2);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                // The mask drops the alpha byte. Colours compared with this set have to be masked
                // in the same way, as Rgb() does.
                colores.insert(imagen.pixel(x, y) & 0xFFFFFF);
            }
        }
        return colores;
    }
    // The order of the members matters: they are destroyed in reverse, so the grid goes before the
    // data set it points to, and the handler goes last and still catches a dialog opened during
    // their destruction.
    mirevo_msg::ScopedHandler sin_dialogos;
    TMemDataSet ds;
    TDBGrid_Zorq grid;
};

// A TColor has red in its low byte and a QRgb has it in the third, so 0x0000FF becomes 0xFF0000.
// The mask matches the one in Grilla::Colores.
QRgb Rgb(vcl::TColor c) { return vcl::ToQColor(c).rgb() & 0xFFFFFF; }

// The data set stays closed throughout, so the column count and widths can come only from
// SetColumnas. The defaults are read before any setter for the marking is called.
TEST(DBGridZorq, StartsWithItsOwnValuesAndColumnsBeforeTheDataSetOpens) {
    TMemDataSet ds;
    TDBGrid_Zorq grid;
    grid.SetColumnas({{"ID", "Id", 40}, {"NOMBRE", "Nombre", 90}});
    grid.SetDataSet(&ds);
    EXPECT_EQ(grid.model()->columnCount(), 2);
    EXPECT_EQ(grid.columnWidth(1), 90);
    EXPECT_EQ(grid.RegistrosDifColor(), vcl::clGray);
    EXPECT_EQ(grid.RegistroDifValor(), TValor{std::int64_t{0}});
    EXPECT_TRUE(grid.RegistroDifCampo().empty());
    EXPECT_FALSE(grid.DibujarFlechaOrderBy() || grid.AutoSizeColumn);
    EXPECT_TRUE(grid.BitmapCruz().isNull() && grid.BitmapTilde().isNull());
    // Blanks and tabs around the field name are trimmed.
    grid.SetRegistroDifCampo("  OK\t");
    EXPECT_EQ(grid.RegistroDifCampo(), "OK");
    grid.SetRegistroDifValor(TValor{});  // NULL is ignored
    EXPECT_EQ(grid.RegistroDifValor(), TValor{std::int64_t{0}});
}

// The value is converted to the field's type before comparing: the text "5" marks the record whose
// integer ID is 5, while "abc" cannot be read as an integer and marks none. The name "id" finds
// ID, so case does not count here. A field that does not exist or an empty name marks nothing and,
// by Grilla's handler, opens no dialog.
TEST(DBGridZorq, MarksRowsWhoseFieldEqualsTheValueReadAsTheFieldsType) {
    struct Caso {
        const char* campo;
        TValor valor;
        std::vector<bool> marcadas;  // records 0..4
    };
    for (const Caso& c : {
             Caso{"ID", S("5"), {false, false, false, false, true}},
             Caso{"id", I(2), {false, true, false, false, false}},
             Caso{"ID", S("abc"), {false, false, false, false, false}},
             Caso{"NOMBRE", S("tres"), {false, false, true, false, false}},
             Caso{"OK", I(0), {true, false, false, false, false}},  // NULL and text never mark
             Caso{"NOMBRE", I(2), {false, false, false, false, false}},
             Caso{"FALTA", I(1), {false, false, false, false, false}},
             Caso{"", I(1), {false, false, false, false, false}},
         }) {
        SCOPED_TRACE(c.campo);
        // A new grid per case keeps the field and value of one case from affecting the next.
        Grilla g;
        g.grid.SetRegistroDifCampo(c.campo);
        g.grid.SetRegistroDifValor(c.valor);
        for (int fila = 0; fila < 5; ++fila) {
            EXPECT_EQ(g.grid.RegistroMarcado(fila), c.marcadas[static_cast<std::size_t>(fila)]) << fila;
        }
    }
}

// Text in the colour of its background could not be read, so the grid inverts the marking colour
// when both are equal: silver is 0xC0C0C0, and 0xFFFFFF - 0xC0C0C0 = 0x3F3F3F. On white, red
// differs from the background and is used as it is.
TEST(DBGridZorq, MarkedTextIsDrawnInTheMarkingColourOrItsInverseOnTheSameColour) {
    struct Caso {
        vcl::TColor fondo;
        vcl::TColor marca;
        vcl::TColor esperado;
    };
    for (const Caso& c : {Caso{vcl::clWhite, 0x0000FF, 0x0000FF}, Caso{vcl::clSilver, vcl::clSilver, 0x3F3F3F}}) {
        Grilla g;
        g.grid.SetColor(c.fondo);
        g.grid.SetRegistroDifCampo("ID");
        g.grid.SetRegistroDifValor(I(2));
        g.grid.SetRegistrosDifColor(c.marca);
        // The selection and the current cell are removed because their highlight would change the
        // colours of the cells under test.
        g.grid.clearSelection();
        g.grid.setCurrentIndex({});
        // Row 1 holds ID 2, the marked record, and row 2 is an unmarked one for comparison. Black
        // must be missing from the marked cell, which shows that its text changed colour and was
        // not merely drawn over.
        const std::set<QRgb> marcada = g.Colores(1, 1);
        const std::set<QRgb> normal = g.Colores(2, 1);
        EXPECT_TRUE(marcada.count(Rgb(c.esperado))) << std::hex << c.esperado;
        EXPECT_TRUE(normal.count(Rgb(vcl::clBlack)));
        EXPECT_FALSE(marcada.count(Rgb(vcl::clBlack)));
    }
}

// Two pictures with colours found nowhere else in the grid stand for cross and tick, so the set of
// colours in a cell tells which of them was drawn, or whether text was.
TEST(DBGridZorq, ListedFieldsShowCrossForZeroTickOtherwiseAndTextWhenNullOrNotANumber) {
    Grilla g;
    QImage cruz(19, 17, QImage::Format_RGB32);
    cruz.fill(Qt::white);  // the bottom-left colour is the transparent one
    // The red diagonal runs from (2, 2) to (14, 14) and the green one below from (2, 14) to (14,
    // 2). Both stay clear of the bottom-left pixel (0, 16), which must remain white to give the
    // transparent colour.
    for (int i = 2; i < 15; ++i) {
        cruz.setPixel(i, i, qRgb(255, 0, 0));
    }
    QImage tilde(19, 17, QImage::Format_RGB32);
    tilde.fill(Qt::white);
    for (int i = 2; i < 15; ++i) {
        tilde.setPixel(i, 16 - i, qRgb(0, 160, 0));
    }
    g.grid.SetBitmapCruz(cruz);
    g.grid.SetBitmapTilde(tilde);
    g.grid.CamposTildeCruz = {"OK"};
    g.grid.clearSelection();
    g.grid.setCurrentIndex({});
    const QRgb rojo = qRgb(255, 0, 0) & 0xFFFFFF;
    const QRgb verde = qRgb(0, 160, 0) & 0xFFFFFF;
    struct Caso {
        int fila;
        bool cruz;
        bool tilde;
        bool texto;
    };
    // The rows follow the OK values of Grilla: 0 gives the cross, 1 and -1 the tick, NULL leaves
    // the cell without picture or text, and "abc" is drawn as text.
    for (const Caso& c : {Caso{0, true, false, false}, Caso{1, false, true, false}, Caso{2, false, true, false},
                          Caso{3, false, false, false}, Caso{4, false, false, true}}) {
        SCOPED_TRACE(c.fila);
        const std::set<QRgb> colores = g.Colores(c.fila, 2);
        EXPECT_EQ(colores.count(rojo) == 1, c.cruz);
        EXPECT_EQ(colores.count(verde) == 1, c.tilde);
        EXPECT_EQ(colores.count(Rgb(vcl::clBlack)) == 1, c.texto);
    }
    // Centred by the cross's size inside the cell.
    const QImage imagen = g.grid.grab().toImage();
    const QRect celda = g.Celda(0, 2);
    // In a cell 60 pixels wide the 19-pixel picture starts at (60 - 19) / 2 = 20.
    const int x = celda.left() + (celda.width() - 19) / 2;
    // A row lower than 17 pixels would give a negative offset, so the picture then starts at the
    // top of the cell instead of above it.
    const int y = std::max(celda.top(), celda.top() + (celda.height() - 17) / 2);
    // (7, 7) lies on the cross's diagonal, so red at this point proves the position of the picture
    // as well as its presence.
    EXPECT_EQ(imagen.pixel(x + 7, y + 7) & 0xFFFFFF, rojo);
    // Names are matched exactly; without both pictures nothing changes.
    g.grid.CamposTildeCruz = {"ok"};
    EXPECT_FALSE(g.Colores(0, 2).count(rojo));
    // The matching name is restored first, so that the missing tick is the only reason left for
    // the cross not to appear.
    g.grid.CamposTildeCruz = {"OK"};
    g.grid.SetBitmapTilde(QImage());
    EXPECT_FALSE(g.Colores(0, 2).count(rojo));
}

// The arrow is looked for by single pixels: its centre line is 6 pixels left of the title's right
// edge, and it reaches from a quarter to three quarters of the title's height. With a height of 20
// those are rows 5 and 15.
TEST(DBGridZorq, TheOrderArrowPointsUpOrDownAtTheRightOfItsTitle) {
    Grilla g;
    g.grid.SetDibujarFlechaOrderBy(true);
    g.grid.CampoOrderBy = "NOMBRE";
    // The arrow takes the title's text colour; red sets it apart from the rest of the title.
    vcl::SetTextColor(*g.grid.horizontalHeader(), 0x0000FF);
    QHeaderView& titulos = *g.grid.horizontalHeader();
    const int d = titulos.height();
    const QPoint origen = titulos.mapTo(&g.grid, QPoint(0, 0));
    const int derecha = origen.x() + titulos.sectionViewportPosition(1) + titulos.sectionSize(1);
    const QRgb rojo = Rgb(0x0000FF);
    for (const bool arriba : {true, false}) {
        SCOPED_TRACE(arriba);
        g.grid.FlechaHaciaArriba = arriba;
        titulos.viewport()->update();
        const QImage imagen = g.grid.grab().toImage();
        const int a = origen.y() + d / 4;
        const int b = origen.y() + (3 * d) / 4;
        // Apex and base centre.
        EXPECT_EQ(imagen.pixel(derecha - 6, arriba ? a : b) & 0xFFFFFF, rojo);
        EXPECT_EQ(imagen.pixel(derecha - 6, arriba ? b : a) & 0xFFFFFF, rojo);
        EXPECT_EQ(imagen.pixel(derecha - 9, arriba ? b : a) & 0xFFFFFF, rojo);
        EXPECT_NE(imagen.pixel(derecha - 9, arriba ? a : b) & 0xFFFFFF, rojo);
        // No arrow in another column's title.
        const int otra = origen.x() + titulos.sectionViewportPosition(0) + titulos.sectionSize(0);
        // Halfway between both ends the arrow would cover this point whichever way it pointed, so
        // one pixel is enough here.
        EXPECT_NE(imagen.pixel(otra - 6, (a + b) / 2) & 0xFFFFFF, rojo);
    }
    // Titles are aligned left, which leaves their right end to the arrow.
    EXPECT_EQ(titulos.defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

// A notch is a delta of 120, and a positive delta moves towards the first record: 240 from record
// 4 gives 4 - 240 / 120 = 2. A delta of 60 is less than a notch and moves nothing, and 360 from
// record 1 or -240 from record 5 stops at the end of the data.
TEST(DBGridZorq, WheelMovesTheDataSetOneRecordPerNotchAndUnhandledGoesToTheParent) {
    struct Caso {
        int inicio;
        int delta;
        int fin;
    };
    for (const Caso& c : {Caso{4, 240, 2}, Caso{2, -120, 3}, Caso{2, 60, 2}, Caso{2, -60, 2}, Caso{1, 360, 1},
                          Caso{5, -240, 5}}) {
        SCOPED_TRACE(c.delta);
        Grilla g;
        g.ds.SetRecNo(c.inicio);
        int abajo = 0;
        int arriba = 0;
        // These handlers leave their bool untouched, so the event counts as unhandled. They run
        // once per wheel event and not once per notch: a delta of 240 still adds one to arriba,
        // and so does 60, which moves no record.
        g.grid.OnMouseWheelDown = [&](TDBGrid_Zorq&, QPoint, bool&) { ++abajo; };
        g.grid.OnMouseWheelUp = [&](TDBGrid_Zorq&, QPoint, bool&) { ++arriba; };
        const QPoint p = g.Celda(0, 0).center();
        QWheelEvent rueda(p, g.grid.mapToGlobal(p), QPoint(), QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(g.grid.viewport(), &rueda);
        EXPECT_EQ(g.ds.RecNo(), c.fin);
        EXPECT_EQ(abajo, c.delta < 0 ? 1 : 0);
        EXPECT_EQ(arriba, c.delta > 0 ? 1 : 0);
        // An event left unaccepted is what Qt passes on to the parent widget.
        EXPECT_FALSE(rueda.isAccepted());
        // The grid's current row follows the record; rows count from 0 and records from 1.
        EXPECT_EQ(g.grid.currentIndex().row(), c.fin - 1);
    }
    Grilla g;
    g.ds.SetRecNo(3);
    // Setting manejado makes the grid accept the event, so Qt does not offer it to the parent.
    g.grid.OnMouseWheel = [](TDBGrid_Zorq&, int, QPoint, bool& manejado) { manejado = true; };
    const QPoint p = g.Celda(0, 0).center();
    QWheelEvent rueda(p, g.grid.mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.grid.viewport(), &rueda);
    EXPECT_TRUE(rueda.isAccepted());
    EXPECT_EQ(g.ds.RecNo(), 4);  // moved, handled or not
}

// The current record's marker in the indicator column, found on the grid's
// own painting: the bounding box of the pixels of the column's text colour
// (a colour nothing else in the column is drawn in), in grid coordinates.
QRect MarcaDelIndicador(QTableView& grid) {
    QHeaderView& indicador = *grid.verticalHeader();
    vcl::SetTextColor(indicador, 0x0000C0);  // a dark red
    QApplication::processEvents();
    const QImage imagen = grid.grab().toImage();
    const QRgb marca = qRgb(0xC0, 0, 0);
    // A null rectangle united with a pixel gives that pixel, so the box grows from nothing. If no
    // pixel matches it stays invalid, which callers read as "no marker".
    QRect caja;
    // The whole picture is searched, not just the indicator column: a marker painted in a wrong
    // place widens the box and makes ComprobarMarca fail.
    for (int y = 0; y < imagen.height(); ++y) {
        for (int x = 0; x < imagen.width(); ++x) {
            if ((imagen.pixel(x, y) & 0xFFFFFF) == (marca & 0xFFFFFF)) {
                caja = caja.united(QRect(x, y, 1, 1));
            }
        }
    }
    return caja;
}

// The indicator cell of a row, in grid coordinates.
QRect CeldaDelIndicador(QTableView& grid, int fila) {
    QHeaderView& indicador = *grid.verticalHeader();
    // The header is a child of the grid, so its x and y are already in grid coordinates; the
    // section's position is relative to the header and is added to them.
    return QRect(indicador.x(), indicador.y() + indicador.sectionViewportPosition(fila), indicador.width(),
                 indicador.sectionSize(fila));
}

// Checks that the marker is there, lies inside the row's indicator cell, measures 5 x 9 and is
// centred in height. A failed ASSERT leaves only this function, and the calling test goes on.
void ComprobarMarca(QTableView& grid, int fila) {
    const QRect caja = MarcaDelIndicador(grid);
    ASSERT_TRUE(caja.isValid()) << "no marker";
    const QRect celda = CeldaDelIndicador(grid, fila);
    EXPECT_TRUE(celda.contains(caja)) << "marker at y " << caja.y() << ", row " << fila << " at y " << celda.y();
    EXPECT_EQ(caja.size(), QSize(5, 9));
    // One pixel of tolerance, since 9 rows of pixels cannot be centred exactly in a row of even
    // height.
    EXPECT_LE(std::abs(caja.center().y() - celda.center().y()), 1);
}

// The record is moved in three ways, by the data set, by a key and by a click, and the marker is
// looked for after each. The ASSERTs on RecNo keep a record that did not move from being taken for
// a badly painted marker.
TEST(DBGridZorq, TheIndicatorColumnMarksTheCurrentRecord) {
    Grilla g;
    EXPECT_TRUE(g.grid.Indicador());
    EXPECT_EQ(g.grid.verticalHeader()->width(), 12);
    g.ds.SetRecNo(3);
    ComprobarMarca(g.grid, 2);
    // The user's keys and clicks move it with the record.
    g.grid.setFocus();
    QTest::keyClick(&g.grid, Qt::Key_Down);
    ASSERT_EQ(g.ds.RecNo(), 4);
    ComprobarMarca(g.grid, 3);
    // The click goes to the viewport, so visualRect is used without the translation that Celda
    // adds.
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, g.grid.visualRect(g.grid.model()->index(0, 1)).center());
    ASSERT_EQ(g.ds.RecNo(), 1);
    ComprobarMarca(g.grid, 0);
    g.grid.SetIndicador(false);
    EXPECT_FALSE(MarcaDelIndicador(g.grid).isValid());
}

// The editor is opened through MostrarTabulacionSimple as the program would do it, and the
// runner's function acts as the user on the form it receives. There it shows the form, presses a
// key and reads back both the description and the marker.
TEST(DBGridZorq, TheFirstLookupEditorsGridHasTheIndicatorColumn) {
    prueba::BaseDePrueba base;
    mirevo_msg::ScopedHandler sin_dialogos([](auto...) -> int {
        ADD_FAILURE() << "no dialog expected";
        return mirevo_msg::IDOK;
    });
    bool visto = false;
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        // The cast to a reference throws if another kind of form is run, so the test cannot go on
        // with the wrong one.
        auto& editor = dynamic_cast<TForm_tabulacionSimple&>(f);
        f.show();
        QApplication::processEvents();
        TGrillaDataSet& grid = *editor.DBGrid1;
        EXPECT_TRUE(grid.verticalHeader()->isVisible());
        EXPECT_EQ(grid.verticalHeader()->width(), 12);
        ComprobarMarca(grid, 0);  // Azul, the first by description
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Down);
        EXPECT_EQ(editor.EditDescripcion->text(), "Rojo");
        ComprobarMarca(grid, 1);
        // Without this flag the test would pass even if the form never ran, because the
        // expectations above would not be reached.
        visto = true;
    });
    EXPECT_TRUE(MostrarTabulacionSimple(base.Db(), 0, 0, {}, "Colores", "COLOR", "PK_COLOR", "COLOR_DESC",
                                        "Color", false, false, true));
    EXPECT_TRUE(visto);
}

// Both directions are tested: a click on row 3 takes the data set to record 4, and moving the data
// set to its first record takes the grid's current cell to row 0.
TEST(DBGridZorq, ClickingACellMovesTheDataSet) {
    Grilla g;
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, g.grid.visualRect(g.grid.model()->index(3, 1)).center());
    EXPECT_EQ(g.ds.RecNo(), 4);
    g.ds.First();
    EXPECT_EQ(g.grid.currentIndex().row(), 0);
}

// Run with and without the indicator column because the events number columns differently: a title
// click gives the data column counted from 0, while a double click gives the grid column, which
// the indicator shifts by one.
TEST(DBGridZorq, TitleClicksDoubleClicksAndResizesRaiseTheirEvents) {
    for (const bool indicador : {true, false}) {
        SCOPED_TRACE(indicador);
        Grilla g;
        g.grid.SetIndicador(indicador);
        QApplication::processEvents();
        QHeaderView& titulos = *g.grid.horizontalHeader();
        std::vector<int> clics;
        std::vector<int> dobles;
        int redimensiones = 0;
        g.grid.OnTitleColumnClick = [&](int columna) { clics.push_back(columna); };
        g.grid.OnDblClickColumnEvent = [&](TDBGrid_Zorq&, int id) { dobles.push_back(id); };
        g.grid.OnColSizing = [&](TDBGrid_Zorq&) { ++redimensiones; };
        // The centre of a title is far from the dividers, where a press would start a resize.
        const auto centro = [&](int columna) {
            return QPoint(titulos.sectionViewportPosition(columna) + titulos.sectionSize(columna) / 2,
                          titulos.height() / 2);
        };
        QTest::mouseClick(titulos.viewport(), Qt::LeftButton, {}, centro(2));
        QTest::mouseClick(titulos.viewport(), Qt::RightButton, {}, centro(1));
        QTest::mouseDClick(titulos.viewport(), Qt::LeftButton, {}, centro(2));
        EXPECT_EQ(clics.front(), 2);
        EXPECT_EQ(std::count(clics.begin(), clics.end(), 1), 0);  // right button
        // The third data column is grid column 3 when the indicator shows.
        EXPECT_EQ(dobles, std::vector<int>{indicador ? 3 : 2});
        // Beyond the last title: no column, no event.
        clics.clear();
        QTest::mouseClick(titulos.viewport(), Qt::LeftButton, {}, QPoint(titulos.viewport()->width() - 2, 5));
        EXPECT_TRUE(clics.empty());
        // Dragging a divider resizes and tells it once, with no title click.
        const int borde = titulos.sectionViewportPosition(0) + titulos.sectionSize(0) - 1;
        QTest::mousePress(titulos.viewport(), Qt::LeftButton, {}, QPoint(borde, 5));
        // The move is built by hand so that it carries the left button as held down, which makes
        // it a drag. It goes 20 pixels to the right, and the column grows from 60 to 80.
        QMouseEvent mover(QEvent::MouseMove, QPointF(borde + 20, 5), titulos.viewport()->mapToGlobal(QPointF(borde + 20, 5)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(titulos.viewport(), &mover);
        QTest::mouseRelease(titulos.viewport(), Qt::LeftButton, {}, QPoint(borde + 20, 5));
        EXPECT_EQ(g.grid.columnWidth(0), 80);
        EXPECT_EQ(redimensiones, 1);
        EXPECT_TRUE(clics.empty());
    }
}

TEST(DBGridZorq, DividerDoubleClickSizesTheColumnToItsWidestVisibleText) {
    struct Caso {
        bool auto_size;
        int columna;
        QString titulo;
    };
    Grilla g;
    const QFontMetrics fm(g.grid.font());
    // The expected width is the larger of the title plus 12 pixels and the widest visible text
    // plus 2. The loop below adds the texts to the comparison.
    int widest = fm.horizontalAdvance(QStringLiteral("Nombre")) + 12;
    // Only the rows on screen count: make the grid show three of them.
    g.grid.resize(200, g.grid.horizontalHeader()->height() + 3 * g.grid.rowHeight(0) + 2 * g.grid.frameWidth());
    QApplication::processEvents();
    for (const char* t : {"uno", "dos", "tres"}) {
        widest = std::max(widest, fm.horizontalAdvance(QString::fromLatin1(t)) + 2);
    }
    g.ds.Close();
    std::vector<std::vector<TValor>> filas;
    // The fourth text, forty letters W, is far wider than the others and falls below the visible
    // rows. If hidden rows were measured, the column would come out much wider than expected.
    const std::vector<std::string> textos = {"uno", "dos", "tres", QString(40, QLatin1Char('W')).toStdString()};
    for (const std::string& t : textos) {
        filas.push_back({I(1), TValor{t}, I(0)});
    }
    g.ds.Open(Campos(), filas);
    QApplication::processEvents();
    // The bottom pixel of the viewport must belong to row 2. Otherwise the long text would be on
    // screen and the widths expected below would not hold.
    ASSERT_EQ(g.grid.rowAt(g.grid.viewport()->height() - 1), 2);
    int redimensiones = 0;
    g.grid.OnColSizing = [&](TDBGrid_Zorq&) { ++redimensiones; };
    QHeaderView& titulos = *g.grid.horizontalHeader();
    // The last pixel of the second title, 60 + 60 - 1 = 119, where a double click hits the divider
    // and not the title.
    const QPoint divisor(titulos.sectionViewportPosition(1) + titulos.sectionSize(1) - 1, titulos.height() / 2);

    QTest::mouseDClick(titulos.viewport(), Qt::LeftButton, {}, divisor);
    EXPECT_EQ(g.grid.columnWidth(1), 60);  // without AutoSizeColumn nothing happens
    EXPECT_EQ(redimensiones, 0);

    g.grid.AutoSizeColumn = true;
    QTest::mouseDClick(titulos.viewport(), Qt::LeftButton, {}, divisor);
    EXPECT_EQ(g.grid.columnWidth(1), widest);
    EXPECT_EQ(redimensiones, 1);

    // A title wider than its texts.
    g.grid.SetColumnas({{"ID", "Id", 60}, {"NOMBRE", "Un titulo bastante largo", 60}, {"OK", "Ok", 60}});
    // The direct call gives the same result and the same event as the double click.
    g.grid.AutoAjustarColumna(1);
    EXPECT_EQ(g.grid.columnWidth(1), fm.horizontalAdvance(QStringLiteral("Un titulo bastante largo")) + 12);
    // No column to size.
    g.grid.AutoAjustarColumna(7);
    g.grid.AutoAjustarColumna(-1);
    // One event came from the double click and one from the call for column 1. Setting the columns
    // again and asking for columns 7 and -1 add none.
    EXPECT_EQ(redimensiones, 2);
}

// Handlers for a title click, a double click and the wheel throw, and each exception has to end as
// an error message box with its text. An exception that passed through Qt's event delivery could
// end the program.
TEST(DBGridZorq, AnExceptionOfAHandlerNeverReachesQt) {
    Grilla g;
    std::vector<std::pair<std::string, unsigned>> dialogos;
    // This handler takes over from the failing one in Grilla and notes text and flags. It is
    // declared after dialogos, so the list outlives it.
    mirevo_msg::ScopedHandler testigo([&](mirevo_msg::Origin, const std::string& texto, const std::string&,
                                          unsigned flags) {
        dialogos.emplace_back(texto, flags);
        return mirevo_msg::IDOK;
    });
    g.grid.OnDblClickColumnEvent = [](TDBGrid_Zorq&, int) { throw std::runtime_error("doble"); };
    g.grid.OnTitleColumnClick = [](int) { throw std::runtime_error("clic"); };
    g.grid.OnMouseWheel = [](TDBGrid_Zorq&, int, QPoint, bool&) { throw std::runtime_error("rueda"); };
    QHeaderView& titulos = *g.grid.horizontalHeader();
    // Ten pixels into the title, away from the divider on its left.
    const QPoint titulo(titulos.sectionViewportPosition(1) + 10, 5);
    QTest::mouseClick(titulos.viewport(), Qt::LeftButton, {}, titulo);
    QTest::mouseDClick(titulos.viewport(), Qt::LeftButton, {}, titulo);
    const QPoint p = g.Celda(0, 0).center();
    QWheelEvent rueda(p, g.grid.mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.grid.viewport(), &rueda);
    std::vector<std::string> textos;
    for (const auto& [texto, flags] : dialogos) {
        textos.push_back(texto);
        // Only the icon bits are compared, since the box may carry other flags as well.
        EXPECT_EQ(flags & mirevo_msg::MB_ICONERROR, mirevo_msg::MB_ICONERROR);
    }
    // The exact list also shows that the double click does not raise a second title click.
    EXPECT_EQ(textos, (std::vector<std::string>{"clic", "doble", "rueda"}));
    // While painting nothing is shown: the cell keeps its normal drawing.
    dialogos.clear();
    g.grid.OnDrawColumnCell = [](QPainter&, const QRect&, int, int) { throw std::runtime_error("pintura"); };
    g.grid.clearSelection();
    g.grid.setCurrentIndex({});
    EXPECT_TRUE(g.Colores(1, 1).count(Rgb(vcl::clBlack)));
    EXPECT_TRUE(dialogos.empty());
    // The indicator column's title (the corner) is no column's title.
    dialogos.clear();
    // The button in the table's corner, above the indicator column. The title handlers still
    // throw, so a title event raised by this click would show up in dialogos.
    auto* esquina = g.grid.findChild<QAbstractButton*>();
    ASSERT_NE(esquina, nullptr);
    QTest::mouseClick(esquina, Qt::LeftButton);
    EXPECT_TRUE(dialogos.empty());
}

// Nothing here gives the grid a colour or a picture directly. AplicarSkin on the form has to reach
// it through its parent panel and set both.
TEST(DBGridZorq, OnABaseFormItTakesTheSkinsColoursAndPictures) {
    mirevo_msg::ScopedHandler sin_dialogos([](auto...) -> int {
        ADD_FAILURE() << "no dialog expected";
        return mirevo_msg::IDOK;
    });
    TForm_Tarquen form;
    auto* grid = new TDBGrid_Zorq(form.PanelFondo);
    TMemDataSet ds;
    grid->SetColumnas({{"ID", "Id", 40}});
    grid->SetDataSet(&ds);  // not open: the columns are there all the same
    form.AplicarSkin();
    EXPECT_EQ(grid->BitmapCruz().size(), QSize(19, 17));
    EXPECT_EQ(grid->BitmapTilde().size(), QSize(19, 17));
    EXPECT_EQ(grid->BitmapCruz(), vcl::LoadPicture("BMPCRUZ"));
    EXPECT_EQ(grid->Color(), Skin.FEdicionColor);
}

// The columns are set while the query is still closed and must survive its opening. The name
// color_desc is written in lower case and still finds COLOR_DESC.
TEST(DBGridZorq, ShowsAQueryOfTheDatabase) {
    prueba::BaseDePrueba base;
    TIBQuery q(base.Db());
    q.SQL = {"select PK_COLOR, COLOR_DESC from COLOR order by PK_COLOR"};
    TDBGrid_Zorq grid;
    grid.SetColumnas({{"PK_COLOR", "Clave", 40}, {"color_desc", "Color", 80}});
    grid.SetDataSet(&q);
    EXPECT_EQ(grid.model()->columnCount(), 2);
    q.Open();
    // An ASSERT, because row 2 is read below and must exist.
    ASSERT_EQ(grid.model()->rowCount(), 4);
    EXPECT_EQ(grid.model()->index(2, 1).data().toString().toStdString(), "Azul");
    EXPECT_EQ(grid.columnWidth(1), 80);
    grid.SetRegistroDifCampo("PK_COLOR");
    // The order by key puts key 3 in row 2, and the text "3" is compared with it as an integer.
    grid.SetRegistroDifValor(std::string("3"));
    EXPECT_TRUE(grid.RegistroMarcado(2));
}

}  // namespace
