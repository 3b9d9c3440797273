// The two-thumb track bar: its setters' edge cases as one table, its layout,
// the thumbs and the band dragged with raw mouse events, the rail repeat
// stepped by calling the timer's tick, and what the base form's skin does to
// it and to the progress picture.
#include "UTrack2Ticks.h"

#include "FormsTestSupport.h"
#include "MessageHook.h"
#include "ProgresoDescargaHolter.h"
#include "Unit_Form_Tarquen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Eventos = std::vector<std::pair<char, double>>;  // 'm' lower end, 'M' upper end

struct Barra {
    explicit Barra(int w = 222, int h = 41) {
        bar->OnChangeMinPosition = [this](TTrack2Ticks* sender, double p) {
            EXPECT_EQ(sender, bar.get());
            eventos.emplace_back('m', p);
        };
        bar->OnChangeMaxPosition = [this](TTrack2Ticks*, double p) { eventos.emplace_back('M', p); };
        bar->resize(w, h);
        bar->show();
        QApplication::processEvents();
    }
    std::unique_ptr<TTrack2Ticks> bar = std::make_unique<TTrack2Ticks>();
    Eventos eventos;
};

void Raton(QWidget& w, QEvent::Type tipo, QPoint p, Qt::MouseButton boton = Qt::LeftButton) {
    const Qt::MouseButtons botones = tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(boton);
    QMouseEvent e(tipo, QPointF(p), QPointF(w.mapToGlobal(p)), tipo == QEvent::MouseMove ? Qt::NoButton : boton,
                  tipo == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton) : botones, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

TEST(Track2Ticks, SettersKeepTheEndsOnTheScaleAndOneStepApart) {
    struct Caso {
        const char* nombre;
        std::function<void(TTrack2Ticks&)> accion;
        double min, max, minPos, maxPos, freq;
        Eventos eventos;
    };
    const Caso casos[] = {
        {"lower end above the upper pushes it", [](TTrack2Ticks& b) { b.SetMinPosition(60); }, 0, 100, 60, 61, 1,
         {{'m', 60}, {'M', 61}}},
        {"upper end below one step pulls the lower", [](TTrack2Ticks& b) { b.SetMaxPosition(0.5); }, 0, 100, 0, 1, 1,
         {{'M', 1}, {'m', 0}}},
        {"upper end beyond Max", [](TTrack2Ticks& b) { b.SetMaxPosition(170); }, 0, 100, 20, 100, 1, {{'M', 100}}},
        {"same value again", [](TTrack2Ticks& b) { b.SetMinPosition(20); }, 0, 100, 20, 50, 1, {}},
        {"Min above Max", [](TTrack2Ticks& b) { b.SetMin(150); }, 0, 100, 20, 50, 1, {}},
        {"Max inside the range", [](TTrack2Ticks& b) { b.SetMax(40); }, 0, 40, 20, 40, 1, {{'M', 40}}},
        {"Max below the range", [](TTrack2Ticks& b) { b.SetMax(15); }, 0, 15, 14, 15, 1, {{'M', 15}, {'m', 14}}},
        {"Min inside the range", [](TTrack2Ticks& b) { b.SetMin(30); }, 30, 100, 30, 50, 1, {{'m', 30}}},
        {"Frequency zero or negative", [](TTrack2Ticks& b) { b.SetFrequency(0); b.SetFrequency(-2); }, 0, 100, 20,
         50, 1, {}},
        {"Frequency larger than the scale", [](TTrack2Ticks& b) { b.SetFrequency(150); }, 0, 100, 20, 50, 1, {}},
        {"scale shorter than one step",
         [](TTrack2Ticks& b) {
             b.SetFrequency(30);
             b.SetMax(20);
             b.SetMin(80);
         },
         0, 100, 20, 50, 30, {}},
        {"Frequency wider than the range opens it", [](TTrack2Ticks& b) { b.SetFrequency(40); }, 0, 100, 20, 60, 40,
         {{'M', 60}}},
        {"Frequency wider than the room above the range",
         [](TTrack2Ticks& b) {
             b.SetMaxPosition(90);
             b.SetMinPosition(70);
             b.SetFrequency(40);
         },
         0, 100, 60, 100, 40, {{'M', 90}, {'m', 70}, {'m', 60}, {'M', 100}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Barra b;
        c.accion(*b.bar);
        EXPECT_EQ(b.bar->Min(), c.min);
        EXPECT_EQ(b.bar->Max(), c.max);
        EXPECT_EQ(b.bar->MinPosition(), c.minPos);
        EXPECT_EQ(b.bar->MaxPosition(), c.maxPos);
        EXPECT_EQ(b.bar->Frequency(), c.freq);
        EXPECT_EQ(b.eventos, c.eventos);
    }
}

TEST(Track2Ticks, LayoutPlacesRailsBoxBandAndThumbs) {
    Barra b;  // 222 x 41: a box 200 pixels wide
    TTrack2Ticks& t = *b.bar;
    EXPECT_EQ(t.Thickness(), 9);
    EXPECT_EQ(t.MinRail().geometry(), QRect(11, 6, 200, 9));
    EXPECT_EQ(t.RangeBox().geometry(), QRect(11, 17, 200, 8));
    EXPECT_EQ(t.MaxRail().geometry(), QRect(11, 26, 200, 9));
    EXPECT_DOUBLE_EQ(t.PixelsPerUnit(), 2.0);
    EXPECT_EQ(t.RangeRect(), (TTrack2Ticks::TRect{40, 0, 100, 8}));
    EXPECT_EQ(t.MinThumb().geometry(), QRect(41, 1, 10, 24));
    EXPECT_EQ(t.MaxThumb().geometry(), QRect(111, 16, 10, 24));
    // The band drawn in the box.
    const QImage& bb = t.BackBuffer();
    ASSERT_EQ(bb.size(), QSize(200, 8));
    const QRgb banda = vcl::ToQColor(t.SpecialColor()).rgb();
    EXPECT_EQ(bb.pixel(40, 4), banda);
    EXPECT_EQ(bb.pixel(99, 4), banda);
    EXPECT_NE(bb.pixel(39, 4), banda);
    EXPECT_NE(bb.pixel(100, 4), banda);

    // Thumb size: below 8 ignored; too large for the width, halved room.
    Barra estrecha(150, 22);
    estrecha.bar->SetBtnParalelSize(6);
    EXPECT_EQ(estrecha.bar->BtnParalelSize(), 10);
    estrecha.bar->SetBtnParalelSize(200);
    EXPECT_EQ(estrecha.bar->BtnParalelSize(), 72);

    // Turning the bar swaps its sides; the lower end is at the bottom.
    Barra nueva(185, 41);
    nueva.bar->SetOrientation(trVertical);
    EXPECT_EQ(nueva.bar->size(), QSize(41, 185));
    Barra vertical(222, 41);
    vertical.bar->SetOrientation(trVertical);
    EXPECT_EQ(vertical.bar->MaxRail().geometry(), QRect(6, 11, 9, 200));
    EXPECT_EQ(vertical.bar->RangeBox().geometry(), QRect(17, 11, 8, 200));
    EXPECT_EQ(vertical.bar->MinRail().geometry(), QRect(26, 11, 9, 200));
    EXPECT_EQ(vertical.bar->RangeRect(), (TTrack2Ticks::TRect{0, 100, 8, 160}));
    EXPECT_EQ(vertical.bar->MinThumb().geometry(), QRect(16, 171, 24, 10));
    EXPECT_EQ(vertical.bar->MaxThumb().geometry(), QRect(1, 101, 24, 10));
}

TEST(Track2Ticks, DraggingAThumbMovesItsEndByWholeSteps) {
    Barra b;
    TTrack2Ticks& t = *b.bar;
    t.SetFrequency(5);
    vcl::FancyButton& thumb = t.MaxThumb();
    const int antes = thumb.x();
    Raton(thumb, QEvent::MouseButtonPress, {5, 10});
    Raton(thumb, QEvent::MouseMove, {12, 10});  // 7 pixels: 0.7 of a step
    EXPECT_EQ(t.MaxPosition(), 55);
    EXPECT_EQ(thumb.x(), antes + 10);
    // The pointer has not moved: it now lies 3 pixels left of the grab.
    Raton(thumb, QEvent::MouseMove, {2, 10});
    EXPECT_EQ(t.MaxPosition(), 55);
    Raton(thumb, QEvent::MouseMove, {-17, 10});  // two steps back
    EXPECT_EQ(t.MaxPosition(), 45);
    Raton(thumb, QEvent::MouseButtonRelease, {-17, 10});
    Raton(thumb, QEvent::MouseMove, {40, 10});
    EXPECT_EQ(t.MaxPosition(), 45);
    EXPECT_EQ(b.eventos, (Eventos{{'M', 55}, {'M', 45}}));

    // Only the left button drags; the lower thumb pushes the upper end.
    Raton(t.MinThumb(), QEvent::MouseButtonPress, {5, 10}, Qt::RightButton);
    Raton(t.MinThumb(), QEvent::MouseMove, {45, 10});
    EXPECT_EQ(t.MinPosition(), 20);
    Raton(t.MinThumb(), QEvent::MouseButtonPress, {5, 10});
    Raton(t.MinThumb(), QEvent::MouseMove, {65, 10});  // 6 steps of 5
    EXPECT_EQ(t.MinPosition(), 50);
    EXPECT_EQ(t.MaxPosition(), 55);

    // Vertical: up is larger.
    Barra vert(222, 41);
    vert.bar->SetOrientation(trVertical);
    vert.bar->SetFrequency(5);
    ASSERT_DOUBLE_EQ(vert.bar->PixelsPerUnit(), 2.0);
    Raton(vert.bar->MaxThumb(), QEvent::MouseButtonPress, {10, 5});
    Raton(vert.bar->MaxThumb(), QEvent::MouseMove, {10, -2});
    EXPECT_EQ(vert.bar->MaxPosition(), 55);
}

TEST(Track2Ticks, DraggingTheBandMovesBothEnds) {
    Barra b;
    TTrack2Ticks& t = *b.bar;
    QWidget& box = t.RangeBox();
    Raton(box, QEvent::MouseButtonPress, {70, 4});
    Raton(box, QEvent::MouseMove, {90, 4});
    EXPECT_EQ(t.MinPosition(), 30);
    EXPECT_EQ(t.MaxPosition(), 60);
    EXPECT_EQ(b.eventos, (Eventos{{'m', 30}, {'M', 60}}));
    // The band travelled with the pointer: a further pixel is half a step
    // (rounded to even: none), two are one.
    Raton(box, QEvent::MouseMove, {91, 4});
    EXPECT_EQ(t.MinPosition(), 30);
    Raton(box, QEvent::MouseMove, {92, 4});
    EXPECT_EQ(t.MinPosition(), 31);
    EXPECT_EQ(t.MaxPosition(), 61);
    Raton(box, QEvent::MouseButtonRelease, {92, 4});

    // A band against Max does not move toward it.
    t.SetMaxPosition(100);
    t.SetMinPosition(60);
    b.eventos.clear();
    Raton(box, QEvent::MouseButtonPress, {160, 4});
    Raton(box, QEvent::MouseMove, {190, 4});
    EXPECT_EQ(t.MinPosition(), 60);
    EXPECT_EQ(t.MaxPosition(), 100);
    // ... but does away from it.
    Raton(box, QEvent::MouseMove, {140, 4});
    EXPECT_EQ(t.MinPosition(), 50);
    EXPECT_EQ(t.MaxPosition(), 90);
    Raton(box, QEvent::MouseButtonRelease, {140, 4});

    // A press beside the band grabs nothing.
    Raton(box, QEvent::MouseButtonPress, {10, 4});
    Raton(box, QEvent::MouseMove, {60, 4});
    EXPECT_EQ(t.MinPosition(), 50);
}

TEST(Track2Ticks, HoldingARailStepsTheEndTowardThePointer) {
    Barra b;
    TTrack2Ticks& t = *b.bar;
    vcl::TTimer& timer = t.RepeatTimer();
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 100);

    // Left of the band on the lower rail: down, one step a tick, until the
    // band's left edge reaches the press point (x 20, the value 10).
    Raton(t.MinRail(), QEvent::MouseButtonPress, {20, 4});
    EXPECT_TRUE(timer.Enabled());
    int ticks = 0;
    while (timer.Enabled() && ticks < 100) {
        timer.OnTimer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(t.MinPosition(), 10);
    timer.OnTimer();  // the repeat has ended with the timer
    EXPECT_EQ(t.MinPosition(), 10);
    Raton(t.MinRail(), QEvent::MouseButtonRelease, {20, 4});

    // Right of the band on the upper rail: up.
    Raton(t.MaxRail(), QEvent::MouseButtonPress, {180, 4});
    ticks = 0;
    while (timer.Enabled() && ticks < 100) {
        timer.OnTimer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 40);
    EXPECT_EQ(t.MaxPosition(), 90);
    Raton(t.MaxRail(), QEvent::MouseButtonRelease, {180, 4});

    // Pointer moved past the rail's start: each move is one more step, the
    // end stops at Min and the timer runs on until the button is released.
    Raton(t.MinRail(), QEvent::MouseButtonPress, {10, 4});
    Raton(t.MinRail(), QEvent::MouseMove, {-10, 4});
    EXPECT_EQ(t.MinPosition(), 9);
    for (int i = 0; i < 15; ++i) {
        timer.OnTimer();
    }
    EXPECT_EQ(t.MinPosition(), 0);
    EXPECT_TRUE(timer.Enabled());
    // Another button stops the stepping but not the timer.
    Raton(t.MinRail(), QEvent::MouseButtonPress, {10, 4}, Qt::RightButton);
    EXPECT_TRUE(timer.Enabled());
    t.SetMaxPosition(60);
    Raton(t.MinRail(), QEvent::MouseMove, {-20, 4});
    timer.OnTimer();
    EXPECT_EQ(t.MaxPosition(), 60);
    Raton(t.MinRail(), QEvent::MouseButtonRelease, {-10, 4});
    EXPECT_FALSE(timer.Enabled());
}

// A caller's handler that throws, whatever it throws, is shown as the
// components show every error, and the ends still end up on the scale, one
// step apart, with the band and the thumbs where the positions say.
TEST(Track2Ticks, AThrowingHandlerIsShownAndTheEndsStayInOrder) {
    struct Lanzador {
        const char* nombre;
        std::function<void()> lanzar;
        std::string texto;
    };
    const std::vector<Lanzador> lanzadores = {
        {"std exception", [] { throw std::runtime_error("limite invalido"); }, "limite invalido"},
        {"int", [] { throw 7; }, ""},
    };
    for (const Lanzador& l : lanzadores) {
        SCOPED_TRACE(l.nombre);
        std::vector<std::string> mensajes;
        mirevo_msg::ScopedHandler hook([&](mirevo_msg::Origin, const std::string& texto, const std::string&,
                                           unsigned flags) {
            EXPECT_EQ(flags & mirevo_msg::MB_ICONERROR, mirevo_msg::MB_ICONERROR);
            mensajes.push_back(texto);
            return mirevo_msg::IDOK;
        });
        const auto comprobar = [&](TTrack2Ticks& t, double minPos, double maxPos, std::size_t avisos) {
            EXPECT_EQ(t.MinPosition(), minPos);
            EXPECT_EQ(t.MaxPosition(), maxPos);
            ASSERT_EQ(mensajes.size(), avisos);
            for (const std::string& m : mensajes) {
                if (!l.texto.empty()) {
                    EXPECT_EQ(m, l.texto);
                }
                EXPECT_FALSE(m.empty());
            }
            // Band and thumbs drawn for the positions: 2 pixels a unit.
            const QRgb banda = vcl::ToQColor(t.SpecialColor()).rgb();
            const int izq = static_cast<int>(minPos) * 2;
            const int der = static_cast<int>(maxPos) * 2;
            EXPECT_EQ(t.RangeRect(), (TTrack2Ticks::TRect{izq, 0, der, 8}));
            EXPECT_EQ(t.BackBuffer().pixel(izq, 4), banda);
            EXPECT_EQ(t.BackBuffer().pixel(der - 1, 4), banda);
            EXPECT_NE(t.BackBuffer().pixel(izq - 1, 4), banda);
            EXPECT_EQ(t.MinThumb().geometry().right() + 1, t.RangeBox().x() + izq);
            EXPECT_EQ(t.MaxThumb().x(), t.RangeBox().x() + der);
        };

        // The lower thumb dragged 54 units, past the upper end.
        {
            Barra b;
            TTrack2Ticks& t = *b.bar;
            t.OnChangeMinPosition = [&](TTrack2Ticks*, double) { l.lanzar(); };
            Raton(t.MinThumb(), QEvent::MouseButtonPress, {5, 10});
            Raton(t.MinThumb(), QEvent::MouseMove, {113, 10});
            Raton(t.MinThumb(), QEvent::MouseButtonRelease, {113, 10});
            comprobar(t, 74, 75, 1);
            EXPECT_EQ(b.eventos, (Eventos{{'M', 75}}));
        }
        // The upper thumb dragged below the lower end.
        mensajes.clear();
        {
            Barra b;
            TTrack2Ticks& t = *b.bar;
            t.OnChangeMaxPosition = [&](TTrack2Ticks*, double) { l.lanzar(); };
            Raton(t.MaxThumb(), QEvent::MouseButtonPress, {5, 10});
            Raton(t.MaxThumb(), QEvent::MouseMove, {-75, 10});
            comprobar(t, 9, 10, 1);
            EXPECT_EQ(b.eventos, (Eventos{{'m', 9}}));
        }
        // The band dragged: both handlers throw, both are shown.
        mensajes.clear();
        {
            Barra b;
            TTrack2Ticks& t = *b.bar;
            t.OnChangeMinPosition = [&](TTrack2Ticks*, double) { l.lanzar(); };
            t.OnChangeMaxPosition = [&](TTrack2Ticks*, double) { l.lanzar(); };
            Raton(t.RangeBox(), QEvent::MouseButtonPress, {70, 4});
            Raton(t.RangeBox(), QEvent::MouseMove, {90, 4});
            comprobar(t, 30, 60, 2);
        }
        // A held rail steps once: the failure stops the repeat instead of
        // being shown again on every tick.
        mensajes.clear();
        {
            Barra b;
            TTrack2Ticks& t = *b.bar;
            t.OnChangeMinPosition = [&](TTrack2Ticks*, double) { l.lanzar(); };
            Raton(t.MinRail(), QEvent::MouseButtonPress, {180, 4});
            ASSERT_TRUE(t.RepeatTimer().Enabled());
            for (int i = 0; i < 5; ++i) {
                t.RepeatTimer().OnTimer();
            }
            EXPECT_FALSE(t.RepeatTimer().Enabled());
            Raton(t.MinRail(), QEvent::MouseButtonRelease, {180, 4});
            comprobar(t, 21, 50, 1);
        }
        // A setter called by the program: the same.
        mensajes.clear();
        {
            Barra b;
            TTrack2Ticks& t = *b.bar;
            t.OnChangeMinPosition = [&](TTrack2Ticks*, double) { l.lanzar(); };
            t.SetMinPosition(80);
            comprobar(t, 80, 81, 1);
        }
    }
}

using SkinDeComponentes = forms_test::FormsTest;

TEST_F(SkinDeComponentes, BaseFormStylesTheTrackBarAndTheProgressPicture) {
    Skin.FEdicionColor = 0x102030;
    Skin.FBtn_FaceColor = 0x0A0B0C;
    Skin.FBtn_Frame_Width = 2;
    kit_test::WriteFile(SkinFile(), "");
    TForm_Tarquen f;
    auto* track = new TTrack2Ticks(f.PanelFondo);
    auto* progreso = new TProgresoDescargaHolter(f.PanelFondo);
    f.AplicarSkin();
    EXPECT_EQ(track->BarColor(), 0x102030U);
    EXPECT_EQ(track->MinRail().Color(), 0x102030U);
    EXPECT_EQ(track->MinThumb().Look(), LookDelSkin());
    EXPECT_EQ(track->MaxThumb().Look(), LookDelSkin());
    EXPECT_EQ(progreso->ColorFondo(), f.PanelFondo->Color());
    EXPECT_EQ(progreso->ColorTira(), f.PanelFondo->FontColor());
    EXPECT_EQ(progreso->BmpPantalla().pixel(5, 5), vcl::ToQColor(f.PanelFondo->Color()).rgb());
}

}  // namespace
