/*
 * Docks child widgets to the edges of their parent and draws bevelled panels. The alignment is a
 * dynamic property on the child, so any QWidget can be docked, not just a Panel. ArrangeAligned
 * cuts each docked child's strip off a shrinking free rectangle and then does the same inside that
 * child. The docking setters change the widget first and then arrange its parent, while a Panel
 * arranges its own children when its size or bevels change.
 */
#include "vcl/Panel.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVariant>

namespace vcl {

namespace {

constexpr const char* kAlignProperty = "vclAlign";

void DrawBevel(QPainter& painter, QRect& r, Bevel bevel) {
    if (bevel == Bevel::None) {
        return;
    }
    const QColor light(255, 255, 255);
    const QColor dark(128, 128, 128);
    // A raised bevel is lit from the top left, a lowered one has the two colours swapped.
    const QColor& top_left = bevel == Bevel::Raised ? light : dark;
    const QColor& bottom_right = bevel == Bevel::Raised ? dark : light;
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), top_left);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), top_left);
    // Drawn after the top and left edges, these two own the corners they share with them.
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottom_right);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottom_right);
    // Shrinks the caller's rectangle, so that whatever is drawn next falls inside this bevel.
    r.adjust(1, 1, -1, -1);
}

// A child not shown yet because its parent is not shown still takes its
// place; only one hidden on purpose gives it up.
bool ExplicitlyHidden(const QWidget& w) {
    // The hidden flag alone is also set on a child that was never shown; the explicit flag tells
    // the two apart.
    return w.testAttribute(Qt::WA_WState_ExplicitShowHide) && w.testAttribute(Qt::WA_WState_Hidden);
}

}  // namespace

void SetDockedVisible(QWidget& widget, bool visible) {
    // Visibility must change first, because the arrangement skips hidden children and closes their
    // gap.
    widget.setVisible(visible);
    if (QWidget* parent = widget.parentWidget()) {
        ArrangeAligned(*parent);
    }
}

void SetAlign(QWidget& widget, Align align) {
    // Align::None matches no pass, so such a child stays where it is.
    widget.setProperty(kAlignProperty, static_cast<int>(align));
    if (QWidget* parent = widget.parentWidget()) {
        ArrangeAligned(*parent);
    }
}

Align AlignOf(const QWidget& widget) {
    const QVariant v = widget.property(kAlignProperty);
    return v.isValid() ? static_cast<Align>(v.toInt()) : Align::None;
}

void ArrangeAligned(QWidget& parent) {
    QRect free = parent.contentsRect();
    // A Panel reserves room for its own bevels: with both of them, a 100 x 50 panel offers 96 x
    // 46.
    if (const auto* panel = dynamic_cast<const Panel*>(&parent)) {
        const int b = panel->BorderWidth();
        free = parent.rect().adjusted(b, b, -b, -b);
    }
    // Edges first, in creation order, then the one that fills the rest.
    for (const Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        for (QObject* child : parent.children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // Child dialogs are children too, but being windows they take no space here.
            if (w == nullptr || w->isWindow() || ExplicitlyHidden(*w) || AlignOf(*w) != pass) {
                continue;
            }
            switch (pass) {
                case Align::Top:
                    // Docked children keep their own height and get the full free width. In a 200
                    // x 100 parent, a top child of 30 moves the free top to 30, a bottom child of
                    // 20 is placed at y = 80, and 200 x 50 remains.
                    w->setGeometry(free.left(), free.top(), free.width(), w->height());
                    free.setTop(free.top() + w->height());
                    break;
                case Align::Bottom:
                    // QRect::bottom() is the last row inside, one less than top plus height, hence
                    // the + 1.
                    w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
                    free.setBottom(free.bottom() - w->height());
                    break;
                case Align::Left:
                    // Left and right children come after top and bottom ones, so they only span
                    // the height those left over.
                    w->setGeometry(free.left(), free.top(), w->width(), free.height());
                    free.setLeft(free.left() + w->width());
                    break;
                case Align::Right:
                    w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), free.height());
                    free.setRight(free.right() - w->width());
                    break;
                case Align::Client:
                    // The free rectangle is not reduced here, so several Client children would lie
                    // on top of each other.
                    w->setGeometry(free);
                    break;
                case Align::None:
                    break;
            }
            // A hidden widget gets its resize event only when shown; its own
            // docked children are placed now, so that its layout can be read.
            ArrangeAligned(*w);
        }
    }
}

void ResizeArranged(QWidget& widget, int width, int height) {
    widget.resize(width, height);
    ArrangeAligned(widget);
}

void SetDockedHeight(QWidget& widget, int height) {
    // A negative height counts as 0. For a docked widget the arrangement below keeps this height
    // or replaces it, depending on its edge.
    widget.resize(widget.width(), height < 0 ? 0 : height);
    if (QWidget* parent = widget.parentWidget()) {
        ArrangeAligned(*parent);
    }
}

void SetDockedWidth(QWidget& widget, int width) {
    widget.resize(width < 0 ? 0 : width, widget.height());
    if (QWidget* parent = widget.parentWidget()) {
        ArrangeAligned(*parent);
    }
}

Panel::Panel(QWidget* parent, Align align) : QFrame(parent) {
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    if (align != Align::None) {
        SetAlign(*this, align);
    }
}

void Panel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void Panel::SetBevelInner(Bevel bevel) {
    inner_ = bevel;
    // The bevel changes BorderWidth, so the children must move before the repaint.
    ArrangeAligned(*this);
    update();
}

void Panel::SetBevelOuter(Bevel bevel) {
    outer_ = bevel;
    ArrangeAligned(*this);
    update();
}

void Panel::SetColor(TColor color) {
    SetBackgroundColor(*this, color);
    update();
}

void Panel::SetFontColor(TColor color) {
    SetTextColor(*this, color);
    update();
}

int Panel::BorderWidth() const {
    // Each bevel is one pixel wide, so the result is 0 to 2; a new panel, with only its outer
    // bevel raised, has 1.
    return (inner_ != Bevel::None ? 1 : 0) + (outer_ != Bevel::None ? 1 : 0);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect r = rect();
    painter.fillRect(r, palette().color(QPalette::Window));
    // The outer bevel must come first, since each call narrows `r` for the next. The caption is
    // centred in what is left.
    DrawBevel(painter, r, outer_);
    DrawBevel(painter, r, inner_);
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(r, Qt::AlignCenter, caption_);
    }
}

void Panel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Docked children follow each new size, including one set by the parent's own arrangement.
    ArrangeAligned(*this);
}

}  // namespace vcl
