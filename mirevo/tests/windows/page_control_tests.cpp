// The page control that draws its own tabs: which page a tab shows, where
// the caption goes for each edge, the fill of the selected tab, and nothing
// drawn for hidden tabs.
#include "windows/UnitPageControlTarquen.h"
#include "vcl/Canvas.h"
#include "vcl/Colores.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr vcl::TColor kPaper = 0xFFFFFF;
constexpr vcl::TColor kBrush = 0x30A0F0;
constexpr vcl::TColor kInk = 0x000080;

struct Drawn {
    QImage image;
    QRect ink;  // bounding box of the caption's pixels
};

// A rectangle given the GDI way: right and bottom lie outside.
struct Gdi {
    int left, top, right, bottom;
};

Drawn Draw(QTabWidget::TabPosition position, Gdi gdi, bool selected, const std::string& caption = "Hg") {
    Drawn d{QImage(120, 120, QImage::Format_RGB32), {}};
    d.image.fill(vcl::ToQColor(kPaper));
    {
        vcl::TCanvas canvas(d.image);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(12);
        canvas.SetFont(font);
        canvas.SetFontColor(kInk);
        canvas.SetBrushColor(kBrush);
        TPageControlTarquen::DibujarPestana(canvas, position, gdi.left, gdi.top, gdi.right, gdi.bottom,
                                            caption, selected);
    }
    int left = 1000, top = 1000, right = -1, bottom = -1;
    for (int y = 0; y < d.image.height(); ++y) {
        for (int x = 0; x < d.image.width(); ++x) {
            const vcl::TColor c = vcl::FromQColor(QColor(d.image.pixel(x, y)));
            if (c != kPaper && c != kBrush) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    d.ink = QRect(QPoint(left, top), QPoint(right, bottom));
    return d;
}

vcl::TColor At(const QImage& image, int x, int y) { return vcl::FromQColor(QColor(image.pixel(x, y))); }

TEST(PageControl, TopAndBottomCaptionsSitWhereTheyShould) {
    const Gdi tab{10, 2, 80, 20};
    const Drawn selected = Draw(QTabWidget::North, tab, true);
    const Drawn unselected = Draw(QTabWidget::North, tab, false);
    const Drawn bottom = Draw(QTabWidget::South, tab, false);
    const Drawn bottom_selected = Draw(QTabWidget::South, tab, true);

    // Selected: the rectangle is filled in the brush colour, its right and
    // bottom edge left out.
    for (const QPoint p : {QPoint(10, 2), QPoint(79, 2), QPoint(10, 19), QPoint(79, 19)}) {
        EXPECT_EQ(At(selected.image, p.x(), p.y()), kBrush) << p.x() << "," << p.y();
    }
    EXPECT_EQ(At(selected.image, 80, 10), kPaper);
    EXPECT_EQ(At(selected.image, 40, 20), kPaper);
    EXPECT_EQ(At(unselected.image, 11, 3), kPaper);  // unselected: no fill

    // The caption's cell starts at (17, 6) selected, (15, 5) unselected and
    // (15, 4) at the bottom: the same glyphs shifted by those offsets.
    EXPECT_GE(selected.ink.left(), 17);
    EXPECT_GE(selected.ink.top(), 6);
    EXPECT_LE(selected.ink.left(), 17 + 3);
    EXPECT_EQ(selected.ink.topLeft() - unselected.ink.topLeft(), QPoint(2, 1));
    EXPECT_EQ(unselected.ink.topLeft() - bottom.ink.topLeft(), QPoint(0, 1));
    EXPECT_EQ(bottom_selected.ink.topLeft(), selected.ink.topLeft());
    EXPECT_EQ(selected.ink.size(), bottom.ink.size());
}

TEST(PageControl, SideTabsTurnTheirCaption) {
    const Drawn left = Draw(QTabWidget::West, Gdi{0, 10, 20, 90}, true, "Adquisición");
    const Drawn left_unselected = Draw(QTabWidget::West, Gdi{0, 10, 20, 90}, false, "Adquisición");
    const Drawn right = Draw(QTabWidget::East, Gdi{30, 10, 50, 90}, false, "Adquisición");

    // Written upward from (3, 85): the text's cell lies right of x = 3 and
    // above y = 85, and runs along the tab.
    EXPECT_GT(left.ink.height(), left.ink.width());
    EXPECT_GE(left.ink.left(), 3);
    EXPECT_LE(left.ink.bottom(), 85);
    EXPECT_GT(left.ink.bottom(), 70);
    EXPECT_EQ(At(left.image, 0, 10), kBrush);
    EXPECT_EQ(left_unselected.ink, left.ink);  // same position selected or not
    EXPECT_EQ(At(left_unselected.image, 0, 10), kPaper);

    // Written downward from (47, 15): left of x = 47, below y = 15.
    EXPECT_GT(right.ink.height(), right.ink.width());
    EXPECT_LE(right.ink.right(), 47);
    EXPECT_GE(right.ink.top(), 15);
    EXPECT_LT(right.ink.top(), 30);
    EXPECT_EQ(right.ink.size(), left.ink.size());
}

TEST(PageControl, EachTabShowsItsOwnPageWhateverTabsAreHidden) {
    struct Case {
        std::vector<bool> hidden;
        std::vector<std::string> shown;  // the pages of the visible tabs, left to right
    };
    const std::vector<Case> cases = {
        {{false, true, false}, {"B0", "B2"}},
        // Hidden and visible pages alternating: counting hidden pages only up
        // to the tab's visible index would show E for the third tab.
        {{true, true, false, true, false, false}, {"B2", "B4", "B5"}},
        {{false, false, false}, {"B0", "B1", "B2"}},
    };
    for (const Case& c : cases) {
        TPageControlTarquen control;
        for (std::size_t i = 0; i < c.hidden.size(); ++i) {
            control.addTab(new QLabel(&control), QStringLiteral("B%1").arg(i));
        }
        for (std::size_t i = 0; i < c.hidden.size(); ++i) {
            control.setTabVisible(static_cast<int>(i), !c.hidden[i]);
        }
        std::vector<std::string> shown;
        for (int i = 0; i < control.count(); ++i) {
            if (control.isTabVisible(i)) {
                QWidget* page = control.PaginaDePestana(i);
                ASSERT_NE(page, nullptr);
                shown.push_back(control.tabText(control.indexOf(page)).toStdString());
                EXPECT_EQ(page, control.widget(i));
            }
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(PageControl, WithItsOnlyTabHiddenNothingIsDrawn) {
    TPageControlTarquen control;
    vcl::SetBackgroundColor(control, kBrush);
    control.addTab(new QLabel(&control), QStringLiteral("Adquisición"));
    control.setTabVisible(0, false);
    control.resize(300, 200);
    const QImage tabs = control.ImagenDePestanas();
    for (int y = 0; y < tabs.height(); ++y) {
        for (int x = 0; x < tabs.width(); ++x) {
            ASSERT_EQ(At(tabs, x, y), kBrush) << x << "," << y;
        }
    }

    // A visible tab is drawn by the control itself.
    control.addTab(new QLabel(&control), QStringLiteral("Otra"));
    control.resize(300, 201);
    const QImage one = control.ImagenDePestanas();
    bool inked = false;
    for (int y = 0; y < one.height() && !inked; ++y) {
        for (int x = 0; x < one.width() && !inked; ++x) {
            inked = At(one, x, y) != kBrush;
        }
    }
    EXPECT_TRUE(inked);
}

}  // namespace
