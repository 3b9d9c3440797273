// The date stepper on a set clock, through clicks on its real buttons.
#include "ControlFechaAnteriorSiguiente.h"
#include "Fechas.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// The day before a leap day, so a single step forward must reach 29 February. Its day number is
// 45350.
const QDate kHoy(2024, 2, 28);

// A stepper already shown and laid out, with a fixed date as today, so no result depends on the
// day the tests run.
class ControlFechaTest : public testing::Test {
protected:
    // The clock has to be set before the control is created, because the control takes its
    // starting date and limits from today.
    ControlFechaTest() : reloj_([] { return kHoy; }), control(std::make_unique<TControlFechaAnteriorSiguiente>()) {
        control->show();
        // Not an ASSERT, which returns from the function and so cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(control.get()));
    }
    TControlFechaAnteriorSiguiente& c() { return *control; }
    // Whether a step is possible is read from the button itself, as a user would see it.
    bool Anterior() { return c().BotonDown().isEnabled(); }
    bool Siguiente() { return c().BotonUp().isEnabled(); }
    QString Texto() { return c().EditFecha().text(); }

    // Declared before `control` and therefore built first and destroyed last: the clock stays set
    // for the control's whole life.
    ScopedRelojFecha reloj_;
    std::unique_ptr<TControlFechaAnteriorSiguiente> control;
};

TEST(Fechas, DayNumbersAndFormats) {
    // Day 0 is 30 December 1899, which makes 1 January 1900 day 2. Earlier dates have negative
    // numbers.
    EXPECT_EQ(DiaDeFecha(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(DiaDeFecha(QDate(1900, 1, 1)), 2);
    EXPECT_EQ(DiaDeFecha(QDate(2000, 1, 1)), 36526);
    EXPECT_EQ(FechaDeDia(45350), QDate(2024, 2, 28));
    EXPECT_EQ(FechaDeDia(-1), QDate(1899, 12, 29));
    const QDate d(2024, 3, 5);
    // "mm" is the month, except after an hour, where it means minutes: "dd/mm" gives 05/03 but
    // "hh:mm" gives 00:00. Time parts are zero, as the value is a plain date. Text in single or
    // double quotes is copied as it stands, and the letters work in either case.
    const std::pair<const char*, const char*> formatos[] = {
        {"dd/mm/yyyy", "05/03/2024"}, {"yyyy-mm-dd", "2024-03-05"}, {"d/m/yy", "5/3/24"},
        {"hh:nn dd", "00:00 05"},     {"hh:mm", "00:00"},          {"'día' d \"de\" m", "día 5 de 3"},
        {"Y.M.D", "24.3.5"},
    };
    for (const auto& [formato, texto] : formatos) {
        EXPECT_EQ(FormatearFecha(formato, d).toStdString(), texto) << formato;
    }
}

TEST_F(ControlFechaTest, StartsOnTodayWithBothButtonsEnabled) {
    const int hoy = DiaDeFecha(kHoy);
    EXPECT_EQ(c().Fecha(), hoy);
    // A new stepper allows one day each way, here 45349 to 45351.
    EXPECT_EQ(c().FechaMinima(), hoy - 1);
    EXPECT_EQ(c().FechaMaxima(), hoy + 1);
    EXPECT_EQ(Texto(), QStringLiteral("28/02/2024"));
    EXPECT_TRUE(Anterior());
    EXPECT_TRUE(Siguiente());
    EXPECT_EQ(c().Estilo(), ecLeftRigth);
    // The buttons start out square, as wide as the edit is high.
    EXPECT_EQ(c().AnchoBoton(), c().EditFecha().height());
}

TEST_F(ControlFechaTest, ClicksStepWithinTheLimits) {
    int arriba = 0;
    int abajo = 0;
    c().AfterClickBotonUp = [&](void*) { ++arriba; };
    c().AfterClickBotonDown = [&](void*) { ++abajo; };
    struct Paso {
        bool siguiente;  // which button is clicked
        const char* texto;
        bool anterior_habilitado, siguiente_habilitado;
    };
    // The steps run in sequence, each starting from the date the one before left. The range is 27
    // to 29 February, so each end is reached once and then clicked again.
    const Paso pasos[] = {
        {true, "29/02/2024", true, false},
        {true, "29/02/2024", true, false},  // disabled: nothing happens
        {false, "28/02/2024", true, true},
        {false, "27/02/2024", false, true},
        {false, "27/02/2024", false, true},
    };
    for (const Paso& p : pasos) {
        QTest::mouseClick(p.siguiente ? &c().BotonUp() : &c().BotonDown(), Qt::LeftButton);
        EXPECT_EQ(Texto().toStdString(), p.texto);
        EXPECT_EQ(Anterior(), p.anterior_habilitado) << p.texto;
        EXPECT_EQ(Siguiente(), p.siguiente_habilitado) << p.texto;
    }
    // Of the five clicks two fall on a disabled button and must not call the handler, which leaves
    // one up and two down.
    EXPECT_EQ(arriba, 1);
    EXPECT_EQ(abajo, 2);
}

TEST_F(ControlFechaTest, SettersClampAndEnable) {
    const int minima = c().FechaMinima();
    const int maxima = c().FechaMaxima();
    // A date below the minimum is raised to it, which leaves only the forward step possible.
    c().SetFecha(minima - 5);
    EXPECT_EQ(c().Fecha(), minima);
    EXPECT_FALSE(Anterior());
    EXPECT_TRUE(Siguiente());
    c().SetFecha(maxima + 5);  // no upper clamp
    EXPECT_EQ(c().Fecha(), maxima + 5);
    EXPECT_FALSE(Siguiente());
    EXPECT_TRUE(Anterior());

    // A maximum below the minimum is raised to it, and the other way round;
    // the date stays.
    c().SetFechaMaxima(minima - 3);
    EXPECT_EQ(c().FechaMaxima(), minima);
    // The maximum now equals the old minimum, so a minimum ten days later is cut back to that same
    // day.
    c().SetFechaMinima(minima + 10);
    EXPECT_EQ(c().FechaMinima(), minima);
    EXPECT_EQ(c().Fecha(), maxima + 5);
    // The date, still at maxima + 5, lies below the new maximum, so the forward button has to come
    // back without a call to SetFecha.
    c().SetFechaMaxima(maxima + 20);
    EXPECT_TRUE(Siguiente());

    // The ends of the day scale: no step past the last day.
    c().SetFechaMaxima(std::numeric_limits<int>::max());
    // One day more would overflow an int here, so the check for a next day cannot rest on
    // computing Fecha + 1.
    c().SetFecha(std::numeric_limits<int>::max());
    EXPECT_FALSE(Siguiente());
    EXPECT_TRUE(Anterior());
}

TEST_F(ControlFechaTest, FormatChangesTheTextButNotTheSize) {
    const QSize antes = c().size();
    c().SetFormatoFecha("yyyy-mm-dd");
    EXPECT_EQ(Texto(), QStringLiteral("2024-02-28"));
    EXPECT_EQ(c().size(), antes);
    c().SetFormatoFecha("dddd d 'de' mmmm 'de' yyyy");
    EXPECT_EQ(c().size(), antes) << "until the next layout";
    // The requested size is not kept: the resize starts a layout, which sizes the control to its
    // parts, now with the longer text.
    c().resize(10, 10);
    EXPECT_GT(c().width(), antes.width());
}

TEST_F(ControlFechaTest, SizesAndPlacesForBothStyles) {
    struct Caso {
        TEstiloControlFecha estilo;
        int alto_edit;
        int ancho_boton;
        int bevel;
    };
    const Caso casos[] = {
        {ecLeftRigth, 20, 20, 1}, {ecUpDown, 21, 20, 1}, {ecLeftRigth, 22, 30, 2},
        {ecUpDown, 300, 20, 1},   {ecLeftRigth, 20, 300, 1},  // beyond a byte
    };
    for (const Caso& k : casos) {
        // Starts from the opposite style, so that the SetEstilo below is a real change and lays
        // the parts out anew.
        c().SetEstilo(k.estilo == ecUpDown ? ecLeftRigth : ecUpDown);
        c().EditFecha().resize(c().EditFecha().width(), k.alto_edit);
        c().SetBevelWidth(k.bevel);
        c().SetEstilo(k.estilo);
        // Has no effect under ecUpDown, where the button width stays equal to the edit's height.
        c().SetAnchoBoton(k.ancho_boton);
        // The gap around and between the parts is the bevel plus one pixel.
        const int m = k.bevel + 1;
        // The edit is as wide as its text with one more digit.
        const int tw = QFontMetrics(c().EditFecha().font()).horizontalAdvance(Texto() + QLatin1Char('0'));
        const QRect edit = c().EditFecha().geometry();
        const QRect up = c().BotonUp().geometry();
        const QRect down = c().BotonDown().geometry();
        EXPECT_EQ(c().height(), 2 * m + k.alto_edit);
        EXPECT_EQ(edit.size(), QSize(tw, k.alto_edit));
        if (k.estilo == ecUpDown) {
            // Integer halves: with a height of 21 each button gets 10 and one pixel is left over.
            // With a bevel of 1 (m = 2) the upper button starts at y = 2 and the lower at 12.
            const int mitad = k.alto_edit / 2;
            EXPECT_EQ(c().AnchoBoton(), k.alto_edit);
            // Three gaps: before the edit, between edit and buttons, and after them.
            EXPECT_EQ(c().width(), 3 * m + tw + k.alto_edit);
            EXPECT_EQ(edit.topLeft(), QPoint(m, m));
            EXPECT_EQ(up, QRect(2 * m + tw, m, k.alto_edit, mitad));
            EXPECT_EQ(down, QRect(2 * m + tw, m + mitad, k.alto_edit, mitad));
        } else {
            EXPECT_EQ(c().AnchoBoton(), k.ancho_boton);
            // Four gaps, with the down button on the left, the edit in the middle and the up
            // button on the right.
            EXPECT_EQ(c().width(), 4 * m + tw + 2 * k.ancho_boton);
            EXPECT_EQ(down, QRect(m, m, k.ancho_boton, k.alto_edit));
            EXPECT_EQ(edit.topLeft(), QPoint(2 * m + k.ancho_boton, m));
            EXPECT_EQ(up, QRect(3 * m + k.ancho_boton + tw, m, k.ancho_boton, k.alto_edit));
        }
    }
}

TEST_F(ControlFechaTest, ASizeSetFromOutsideStillPlacesTheParts) {
    // The size a form stores for a laid-out stepper, given to a new one.
    const QSize final = c().size();
    const QRect up = c().BotonUp().geometry();
    TControlFechaAnteriorSiguiente otro;
    // The new control has its final size before it is first shown, so its layout cannot depend on
    // seeing the size change.
    otro.resize(final);
    otro.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otro));
    EXPECT_EQ(otro.size(), final);
    EXPECT_EQ(otro.BotonUp().geometry(), up);
}

TEST_F(ControlFechaTest, StylesLoadTheirArrows) {
    EXPECT_EQ(c().BotonUpGlyph().size(), QSize(13, 12));
    c().SetEstilo(ecUpDown);
    // 33 x 11 would count as three images by the strip's shape, but these arrows hold two, so the
    // style has to set the count itself.
    EXPECT_EQ(c().BotonUpGlyph().size(), QSize(33, 11));
    EXPECT_EQ(c().BotonDownGlyph().size(), QSize(33, 11));
    EXPECT_EQ(c().BotonUp().NumGlyphs(), 2);
    c().SetBotonUpNumGlyphs(1);
    EXPECT_EQ(c().BotonUp().NumGlyphs(), 1);
}

}  // namespace
