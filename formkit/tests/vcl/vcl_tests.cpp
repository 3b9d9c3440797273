// The Qt layer under the monitor's windows: GDI drawing rules, colours, the
// VCL timer rule, docking, modal results and the picture resources.
#include "vcl/Canvas.h"
#include "vcl/Colores.h"
#include "vcl/FancyButton.h"
#include "vcl/ModalForm.h"
#include "vcl/Panel.h"
#include "vcl/Recursos.h"
#include "vcl/Timer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>

#include <string>
#include <vector>

namespace {

// Colours are BGR integers, red in the low byte. The three bytes of kInk differ, so swapped
// channels cannot pass unnoticed: red is 0x56, green 0x34, blue 0x12.
constexpr vcl::TColor kWhite = 0xFFFFFF;
constexpr vcl::TColor kInk = 0x123456;

// The pixels of `image` in `color` as "x,y" texts, row by row.
std::vector<std::string> Inked(const QImage& image, vcl::TColor color) {
    std::vector<std::string> out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The pixel is turned back into a BGR integer, so callers compare with the same
            // constant they drew with.
            if (vcl::FromQColor(QColor(image.pixel(x, y))) == color) {
                out.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
    return out;
}

// A fresh white image without alpha, so that a pixel differs from white only where a test has
// drawn.
QImage Blank(int w = 12, int h = 12) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(vcl::ToQColor(kWhite));
    return image;
}

TEST(Colores, BgrIntegersMapToRgbAndBack) {
    const QColor c = vcl::ToQColor(0x00D3B698);  // the skin's active title colour
    EXPECT_EQ(c.red(), 0x98);
    EXPECT_EQ(c.green(), 0xB6);
    EXPECT_EQ(c.blue(), 0xD3);
    // The extremes, a grey, a mixed colour and one with only the top bit of blue set must survive
    // the round trip unchanged.
    for (const vcl::TColor value : {0x000000U, 0xFFFFFFU, 0x010101U, 0xA8B5BBU, 0x800000U}) {
        EXPECT_EQ(vcl::FromQColor(vcl::ToQColor(value)), value);
    }
    // A system colour is resolved through the palette, never read as BGR.
    EXPECT_EQ(vcl::ToQColor(vcl::clInfoBk), QApplication::palette().color(QPalette::ToolTipBase));
}

TEST(Canvas, RectanglesLeaveOutTheirRightAndBottomEdge) {
    QImage image = Blank();
    {
        // The canvas has its own scope so that its painter has ended before the pixels are read
        // and before `image` is assigned again.
        vcl::TCanvas canvas(image);
        canvas.SetBrushColor(kInk);
        // Columns 2 to 4 and rows 3 to 4 are filled: 5 - 2 = 3 wide and 5 - 3 = 2 high, six
        // pixels.
        canvas.FillRect(2, 3, 5, 5);
    }
    EXPECT_EQ(Inked(image, kInk), (std::vector<std::string>{"2,3", "3,3", "4,3", "2,4", "3,4", "4,4"}));

    image = Blank();
    {
        vcl::TCanvas canvas(image);
        canvas.SetPenColor(kInk);
        canvas.SetBrushColor(0x00FF00);
        // The rectangle is 4 by 3 pixels. Its border takes ten of them in the pen colour, which
        // leaves two inside for the brush.
        canvas.Rectangle(1, 1, 5, 4);
    }
    EXPECT_EQ(Inked(image, kInk),
              (std::vector<std::string>{"1,1", "2,1", "3,1", "4,1", "1,2", "4,2", "1,3", "2,3", "3,3", "4,3"}));
    EXPECT_EQ(Inked(image, 0x00FF00), (std::vector<std::string>{"2,2", "3,2"}));
}

TEST(Canvas, LinesAndPolylinesLeaveOutTheLastPixel) {
    struct Case {
        std::vector<QPoint> points;
        std::vector<std::string> inked;
    };
    // The expected pixels stand in the scan order of Inked, not in drawing order: the line from
    // (4,1) back to (1,1) is listed from the left, and the pixel missing is (1,1), its end.
    const std::vector<Case> cases = {
        {{{1, 1}, {4, 1}}, {"1,1", "2,1", "3,1"}},
        {{{2, 0}, {2, 3}}, {"2,0", "2,1", "2,2"}},
        {{{0, 0}, {3, 3}}, {"0,0", "1,1", "2,2"}},
        {{{4, 1}, {1, 1}}, {"2,1", "3,1", "4,1"}},
        // The joints are drawn once, the polyline's end not at all.
        {{{0, 0}, {2, 0}, {2, 2}}, {"0,0", "1,0", "2,0", "2,1"}},
    };
    for (const Case& c : cases) {
        // The same points are drawn once by a chain of LineTo calls and once by Polyline, and both
        // must ink the same pixels.
        QImage by_lines = Blank();
        QImage by_polyline = Blank();
        {
            vcl::TCanvas canvas(by_lines);
            canvas.SetPenColor(kInk);
            canvas.MoveTo(c.points[0].x(), c.points[0].y());
            for (std::size_t i = 1; i < c.points.size(); ++i) {
                canvas.LineTo(c.points[i].x(), c.points[i].y());
            }
            // The pen moves to the end point although that pixel stays undrawn; the next segment
            // relies on it.
            EXPECT_EQ(canvas.PenPos(), c.points.back());
        }
        {
            vcl::TCanvas canvas(by_polyline);
            canvas.SetPenColor(kInk);
            canvas.Polyline(c.points);
        }
        EXPECT_EQ(Inked(by_lines, kInk), c.inked);
        EXPECT_EQ(Inked(by_polyline, kInk), c.inked);
    }
}

TEST(Canvas, TextSitsBelowAndRightOfItsTopLeftCorner) {
    QImage image = Blank(80, 40);
    vcl::TCanvas canvas(image);
    QFont font(QStringLiteral("Arial"));
    // A size in pixels keeps the text independent of the screen's resolution.
    font.setPixelSize(13);
    canvas.SetFont(font);
    canvas.SetFontColor(kInk);
    canvas.TextOut(20, 10, "Hg");
    // Starting values outside the 80 by 40 image, so that the first coloured pixel replaces them.
    int top = 1000, left = 1000, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Smoothed text has blended shades at its edges, so whatever is not white counts as
            // text, not only kInk.
            if (QColor(image.pixel(x, y)) != vcl::ToQColor(kWhite)) {
                top = std::min(top, y);
                left = std::min(left, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The y given to TextOut is the top of the line, not the baseline: with a baseline at 10 the
    // letters would reach above it.
    EXPECT_GE(top, 10);
    EXPECT_GE(left, 20);
    EXPECT_LT(bottom, 10 + canvas.TextHeight("Hg"));
    EXPECT_GT(canvas.TextWidth("HgHg"), canvas.TextWidth("Hg"));
}

TEST(Canvas, PixelsOutsideTheBitmapAreInvalid) {
    QImage image = Blank(4, 4);
    vcl::TCanvas canvas(image);
    canvas.SetPixel(1, 2, kInk);
    canvas.SetPixel(9, 9, kInk);  // ignored
    EXPECT_EQ(canvas.Pixel(1, 2), kInk);
    // A colour uses 24 bits, so this answer cannot be mistaken for one. Column 4 is the first one
    // outside a width of 4.
    EXPECT_EQ(canvas.Pixel(-1, 0), 0xFFFFFFFFU);
    EXPECT_EQ(canvas.Pixel(4, 0), 0xFFFFFFFFU);
}

// Runs the event loop for `msec` and answers how often the timer fired.
int FiredWithin(vcl::TTimer& timer, int msec) {
    int fired = 0;
    // The handler refers to the local counter, so once this function has returned, events must not
    // be processed for a running timer until a new handler is set.
    timer.OnTimer = [&fired] { ++fired; };
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < msec) {
        // The short limit returns control to the loop often, so that the elapsed time is checked
        // again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return fired;
}

TEST(Timer, AnIntervalOfZeroNeverFires) {
    vcl::TTimer timer;
    timer.SetInterval(0);
    timer.SetEnabled(true);
    // Enabled is not the same as running: the timer also needs an interval above zero.
    EXPECT_FALSE(timer.Running());
    EXPECT_EQ(FiredWithin(timer, 40), 0);

    timer.SetInterval(5);
    // The timer is still enabled from before, so setting a usable interval is enough to start it.
    EXPECT_TRUE(timer.Running());
    EXPECT_GT(FiredWithin(timer, 60), 0);

    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Running());
    EXPECT_EQ(FiredWithin(timer, 30), 0);
    // Switching the timer off keeps its interval for the next time it is enabled.
    EXPECT_EQ(timer.Interval(), 5);
}

TEST(Panel, DockedChildrenTakeTheirEdgesInCreationOrderAndTheClientTheRest) {
    vcl::Panel parent(nullptr);
    // Without bevels the children start at the very edge of the parent, which keeps the sums below
    // simple.
    parent.SetBevelOuter(vcl::Bevel::None);
    parent.resize(200, 100);
    vcl::Panel top(&parent, vcl::Align::Top);
    // Only the height of 26 survives docking at the top; the width of 10 is replaced by the
    // parent's 200.
    top.resize(10, 26);
    vcl::Panel bottom(&parent, vcl::Align::Bottom);
    bottom.resize(10, 41);
    vcl::Panel right(&parent, vcl::Align::Right);
    right.resize(56, 10);
    vcl::Panel client(&parent, vcl::Align::Client);
    vcl::ArrangeAligned(parent);

    EXPECT_EQ(top.geometry(), QRect(0, 0, 200, 26));
    // Bottom starts at 100 - 41 = 59. Right gets what lies between the two, 59 - 26 = 33 high, and
    // starts at 200 - 56 = 144.
    EXPECT_EQ(bottom.geometry(), QRect(0, 59, 200, 41));
    EXPECT_EQ(right.geometry(), QRect(144, 26, 56, 33));
    EXPECT_EQ(client.geometry(), QRect(0, 26, 144, 33));

    // Hiding the top panel gives its 26 pixels to the client, 33 + 26 = 59. No further
    // ArrangeAligned call is made here: the change itself must lay the children out again.
    vcl::SetDockedVisible(top, false);
    EXPECT_EQ(client.geometry(), QRect(0, 0, 144, 59));
    // A height of zero frees the remaining 41 pixels, so the client becomes 100 high.
    vcl::SetDockedHeight(bottom, 0);
    EXPECT_EQ(client.geometry(), QRect(0, 0, 144, 100));

    // Bevels keep one pixel each free around the docked children.
    parent.SetBevelInner(vcl::Bevel::Raised);
    parent.SetBevelOuter(vcl::Bevel::Lowered);
    // Two bevels take 2 pixels on each side: 144 - 4 = 140 wide and 100 - 4 = 96 high.
    EXPECT_EQ(client.geometry(), QRect(2, 2, 140, 96));
}

TEST(ModalForm, AButtonWithAModalResultEndsTheRunWithIt) {
    vcl::ModalForm form;
    // The form is the parent of its buttons and deletes them.
    auto* yes = new vcl::FancyButton(&form);
    yes->SetModalResult(vcl::mrYes);
    auto* plain = new vcl::FancyButton(&form);
    int clicks = 0;
    QObject::connect(plain, &QAbstractButton::clicked, [&clicks] { ++clicks; });

    // The runner takes the place of the event loop inside ShowModal, so the clicks happen while
    // the form is modal and the test needs no user.
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        EXPECT_TRUE(f.IsModal());
        plain->click();  // no modal result: the dialog stays
        EXPECT_EQ(f.ModalResult(), vcl::mrNone);
        yes->click();
    });
    EXPECT_EQ(form.ShowModal(), vcl::mrYes);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(form.IsModal());
}

TEST(ModalForm, ClosingTheWindowAnswersCancel) {
    vcl::ModalForm form;
    // Closing the window sets no button's result, so the run must end with the answer for cancel.
    vcl::ScopedModalRunner runner([](vcl::ModalForm& f) {
        f.show();
        f.close();
    });
    EXPECT_EQ(form.ShowModal(), vcl::mrCancel);

    // A result of 0 keeps the run going; an ended run without one is a close.
    vcl::ScopedModalRunner none([](vcl::ModalForm& f) { f.SetModalResult(vcl::mrNone); });
    EXPECT_EQ(form.ShowModal(), vcl::mrCancel);
}

TEST(ModalForm, TheDefaultRunnerRunsAnEventLoopUntilAButtonAnswers) {
    vcl::ModalForm form;
    auto* ok = new vcl::FancyButton(&form);
    ok->SetModalResult(vcl::mrOk);
    // The click is queued and can only run once ShowModal has started its own event loop. With the
    // button as context, it is dropped if the button goes first.
    QTimer::singleShot(0, ok, [ok] { ok->click(); });
    EXPECT_EQ(form.ShowModal(), vcl::mrOk);
}

TEST(FancyButton, GlyphStripsAndLooksAreKept) {
    vcl::FancyButton button;
    vcl::FancyLook look;
    look.FaceColor = 0x0000FF;
    look.Shape = vcl::ButtonShape::Capsule;
    look.FrameWidth = 3;
    button.SetLook(look);
    // The look is compared as a whole, so a field lost on the way would show.
    EXPECT_EQ(button.Look(), look);
    button.SetGlyph(vcl::LoadPicture("FLECHAUP"));
    button.SetNumGlyphs(2);
    EXPECT_EQ(button.NumGlyphs(), 2);
    button.SetNumGlyphs(0);  // at least one picture in a strip
    EXPECT_EQ(button.NumGlyphs(), 1);

    // The face reaches the screen; the hover colour only under the mouse.
    button.resize(60, 30);
    // With no frame the pixel at (4, 4) belongs to the face. The hover colour differs from it, so
    // using it without the mouse would fail the test.
    button.SetLook(vcl::FancyLook{.FaceColor = 0x0000FF, .HoverColor = 0x00FF00, .Style = vcl::FrameStyle::None});
    EXPECT_EQ(vcl::FromQColor(QColor(button.grab().toImage().pixel(4, 4))), 0x0000FFU);
}

TEST(Recursos, PicturesAreFoundByNameAndMissingOnesRaise) {
    const QImage up = vcl::LoadPicture("FLECHAUP");
    // The two square glyphs lie side by side, which makes the strip twice as wide as high.
    EXPECT_EQ(up.width(), 2 * up.height());  // normal and disabled glyph
    EXPECT_EQ(vcl::LoadPicture("BTNPDF").width(), vcl::LoadPicture("BTNPDF").height());
    EXPECT_TRUE(vcl::HasPicture("BMPCRUZ"));
    // Pictures of the sister programs are not carried.
    for (const char* name : {"BTNINFORME", "BTNREVISION", "btnpdf", ""}) {
        // Both functions must agree on what is missing. "btnpdf" shows that names are
        // case-sensitive, since "BTNPDF" exists.
        EXPECT_FALSE(vcl::HasPicture(name)) << name;
        EXPECT_THROW(vcl::LoadPicture(name), vcl::EResNotFound) << name;
    }
}

}  // namespace
