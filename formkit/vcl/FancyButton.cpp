/*
 * Paints a push button from a FancyLook and passes its modal result to the dialog around it. The
 * setters store their value and ask for a repaint; paintEvent then reads everything at once and
 * works from the frame inward to the face, the picture, the caption and the focus mark. Hovering
 * is tracked by the enter and leave events, while the pressed state comes from QAbstractButton. A
 * click goes through the clicked signal to SetWindowModalResult.
 */
#include "vcl/FancyButton.h"

#include "vcl/ModalForm.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace vcl {

namespace {

QPainterPath ShapePath(const QRectF& r, ButtonShape shape, int corner_radius) {
    QPainterPath path;
    switch (shape) {
        case ButtonShape::Oval:
            path.addEllipse(r);
            break;
        case ButtonShape::Capsule: {
            // Half the shorter side turns the short ends into semicircles: an 80 x 24 button gets
            // a radius of 12.
            const qreal radius = std::min(r.width(), r.height()) / 2.0;
            path.addRoundedRect(r, radius, radius);
            break;
        }
        case ButtonShape::Rectangle:
        default:
            path.addRoundedRect(r, corner_radius, corner_radius);
            break;
    }
    return path;
}

// Blends linearly from `a` at t = 0 to `b` at t = 1; the result is opaque.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

FancyButton::FancyButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The result is read at the moment of the click, so it may be set or changed after
    // construction. Zero leaves the dialog alone.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (modal_result_ != 0) {
            SetWindowModalResult(*this, modal_result_);
        }
    });
}

void FancyButton::SetLook(const FancyLook& look) {
    look_ = look;
    update();
}

void FancyButton::SetGlyph(const QImage& strip) {
    glyph_ = strip;
    update();
}

void FancyButton::SetNumGlyphs(int count) {
    // GlyphPart divides by this count, so it must stay at 1 or more.
    num_glyphs_ = std::clamp(count, 1, 4);
    update();
}

void FancyButton::SetLayout(GlyphLayout layout) {
    layout_ = layout;
    update();
}

void FancyButton::SetLoweredText(bool lowered) {
    lowered_text_ = lowered;
    update();
}

void FancyButton::SetFontColor(TColor color) {
    SetTextColor(*this, color);
    update();
}

TColor FancyButton::FontColor() const {
    return FromQColor(palette().color(QPalette::ButtonText));
}

QSize FancyButton::sizeHint() const {
    const QSize caption = fontMetrics().size(Qt::TextSingleLine, text());
    // A caption measuring 60 x 15 gives 76 x 25, since 15 + 8 is below the minimum height of 25.
    return {caption.width() + 16, std::max(25, caption.height() + 8)};
}

QImage FancyButton::GlyphPart() const {
    if (glyph_.isNull()) {
        return {};
    }
    // A strip 64 pixels wide with 4 pictures has parts of 16, and index 1 starts at x = 16. A
    // strip too short for a state keeps showing picture 0.
    const int w = glyph_.width() / num_glyphs_;
    int index = 0;
    // Disabled is tested first, so it wins over pressed.
    if (!isEnabled() && num_glyphs_ >= 2) {
        index = 1;
    } else if (isDown() && num_glyphs_ >= 3) {
        index = 2;
    }
    return glyph_.copy(index * w, 0, w, glyph_.height());
}

void FancyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, look_.Shape != ButtonShape::Rectangle);
    const QRectF outer = QRectF(rect());
    const QColor frame = ToQColor(look_.FrameColor);
    QColor face = ToQColor(hover_ && isEnabled() ? look_.HoverColor : look_.FaceColor);
    if (isDown()) {
        face = face.darker(115);
    }

    painter.setPen(Qt::NoPen);
    int frame_width = look_.Style == FrameStyle::None ? 0 : std::max(0, look_.FrameWidth);
    // Capping the frame at a third of the shorter side leaves room for the face: at a height of 12
    // a frame of 6 becomes 4, and 4 pixels of face remain.
    frame_width = std::min(frame_width, std::min(width(), height()) / 3);
    // The gradient frame: rings running from the frame colour into the face.
    for (int i = 0; i < frame_width; ++i) {
        // Each ring is a whole filled shape laid over the one before, leaving one pixel of that
        // visible, so the order must run from outside to inside. With a width of 6, ring 0 has the
        // pure frame colour and ring 3 is halfway to the face.
        const QRectF ring = outer.adjusted(i, i, -i, -i);
        painter.setBrush(Mix(frame, face, static_cast<qreal>(i) / frame_width));
        painter.drawPath(ShapePath(ring, look_.Shape, std::max(0, look_.CornerRadius - i)));
    }
    const QRectF inner = outer.adjusted(frame_width, frame_width, -frame_width, -frame_width);
    painter.setBrush(face);
    painter.drawPath(ShapePath(inner, look_.Shape, std::max(0, look_.CornerRadius - frame_width)));
    // Without a gradient frame the shape gets a thin outline in the frame colour. The half-pixel
    // inset centres the pen on the edge pixels, so the stroke stays within the widget.
    if (look_.Style == FrameStyle::None) {
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ShapePath(outer.adjusted(0.5, 0.5, -0.5, -0.5), look_.Shape, look_.CornerRadius));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Picture and caption, centred as a group (the picture left of the text).
    const QImage picture = GlyphPart();
    const QString caption = text();
    const QFontMetrics metrics(font());
    const int text_width = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);
    const int spacing = (!picture.isNull() && !caption.isEmpty()) ? 4 : 0;
    const int picture_width = picture.isNull() ? 0 : picture.width();
    // While pressed, the picture and caption move one pixel right and down.
    const int shift = isDown() ? 1 : 0;
    QRect area = rect().adjusted(frame_width, 0, -frame_width, 0).translated(shift, shift);
    // In an area 100 wide, a picture of 16 and a text of 40 with the gap of 4 leave 40 over, so
    // the picture starts at 20 and the text at 40.
    int x = area.left() + (area.width() - picture_width - spacing - text_width) / 2;
    // The left layout applies only when both are present; a picture or caption alone stays
    // centred.
    if (layout_ == GlyphLayout::Left && !picture.isNull() && !caption.isEmpty()) {
        x = area.left() + 4;
    }
    if (!picture.isNull()) {
        painter.drawImage(QPoint(x, area.top() + (area.height() - picture.height()) / 2), picture);
        x += picture_width + spacing;
    }
    if (!caption.isEmpty()) {
        // Beside a left-hand picture the text may use the rest of the area. The rectangle is never
        // narrower than the text, because drawText would clip the caption to it.
        const int w = layout_ == GlyphLayout::Left && !picture.isNull() ? area.right() - x : text_width;
        const QRect text_rect(x, area.top(), std::max(w, text_width), area.height());
        painter.setFont(font());
        // The white copy goes first, one pixel right and down, so that the caption covers all but
        // its edge. A disabled caption is plain grey without it.
        if (lowered_text_ && isEnabled()) {
            painter.setPen(QColor(255, 255, 255));
            painter.drawText(text_rect.translated(1, 1), Qt::AlignVCenter | Qt::AlignLeft, caption);
        }
        painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : QColor(128, 128, 128));
        painter.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft, caption);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus mark sits two pixels inside the face, clear of the frame.
        option.rect = inner.toRect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void FancyButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FancyButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace vcl
