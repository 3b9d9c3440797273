/*
 * Draws on a QImage with GDI's rules: right and bottom edges and the last pixel of a thin line
 * stay out. Pen settings are pushed to the painter as they change, while brush and font colours
 * are read at each drawing call. LineTo starts at the stored pen position and moves it; Polyline
 * neither reads nor changes it. Thin lines are computed pixel by pixel, and wider ones are left to
 * Qt.
 */
#include "vcl/Canvas.h"

#include <QFontMetrics>
#include <QPen>
#include <QString>

#include <cstdlib>
#include <vector>

namespace vcl {

namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The pixels of a one-pixel line from `from` towards `to`, `to` left out,
// whichever way the line runs (Qt's own stroker leaves out the left or top
// end of a line drawn backwards).
void AppendLine(std::vector<QPoint>& pixels, QPoint from, QPoint to) {
    int x = from.x();
    int y = from.y();
    const int dx = std::abs(to.x() - x);
    const int dy = -std::abs(to.y() - y);
    const int sx = x < to.x() ? 1 : -1;
    const int sy = y < to.y() ? 1 : -1;
    // The error term decides which axis steps. From (0,0) to (3,1) it starts at 3 - 1 = 2, and the
    // pixels are (0,0), (1,0) and (2,1).
    int err = dx + dy;
    // Equal end points give no pixel at all.
    while (x != to.x() || y != to.y()) {
        pixels.emplace_back(x, y);
        // Taken once, before either step changes `err`, so that both tests see the same value and
        // a diagonal step moves x and y together.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace

// The painter draws straight into the caller's image, which must outlive the canvas.
TCanvas::TCanvas(QImage& image) : image_(image), painter_(&image) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    font_ = painter_.font();
    ApplyPen();
}

TCanvas::~TCanvas() = default;

void TCanvas::ApplyPen() {
    // One-pixel lines are rasterised here (AppendLine) and drawn as points;
    // wider pens are stroked by Qt with GDI's round ends.
    QPen pen(ToQColor(pen_color_));
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transformation.
    pen.setWidth(pen_width_ <= 1 ? 0 : pen_width_);
    pen.setCapStyle(pen_width_ <= 1 ? Qt::SquareCap : Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter_.setPen(pen);
}

void TCanvas::SetPenColor(TColor color) {
    pen_color_ = color;
    ApplyPen();
}

void TCanvas::SetPenWidth(int width) {
    pen_width_ = width < 1 ? 1 : width;
    ApplyPen();
}

void TCanvas::SetFont(const QFont& font) {
    font_ = font;
    painter_.setFont(font_);
}

void TCanvas::FillRect(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) {
        return;
    }
    // The exclusive edges become a size: (2, 3, 5, 5) is 3 wide and 2 high.
    painter_.fillRect(QRect(left, top, right - left, bottom - top), ToQColor(brush_color_));
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) {
        return;
    }
    // The inside goes first, because the border is drawn over its edge pixels.
    FillRect(left, top, right, bottom);
    // One pixel wide or high, the rectangle is all border and has no inside.
    if (right - left == 1 || bottom - top == 1) {
        painter_.fillRect(QRect(left, top, right - left, bottom - top), ToQColor(pen_color_));
        return;
    }
    if (pen_width_ <= 1) {
        // QPainter's one-pixel outline of (x, y, w, h) covers w + 1 columns.
        painter_.setBrush(Qt::NoBrush);
        // For (1, 1, 5, 4) Qt gets a size of 3 by 2 and draws columns 1 to 4 and rows 1 to 3.
        painter_.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    } else {
        // A wide border lies wholly inside the rectangle, as four strips that overlap at the
        // corners in the same colour.
        const int w = pen_width_;
        const QColor c = ToQColor(pen_color_);
        painter_.fillRect(QRect(left, top, right - left, w), c);
        painter_.fillRect(QRect(left, bottom - w, right - left, w), c);
        painter_.fillRect(QRect(left, top, w, bottom - top), c);
        painter_.fillRect(QRect(right - w, top, w, bottom - top), c);
    }
}

void TCanvas::LineTo(int x, int y) {
    const QPoint to(x, y);
    if (pen_width_ <= 1) {
        std::vector<QPoint> pixels;
        AppendLine(pixels, pos_, to);
        painter_.drawPoints(pixels.data(), static_cast<int>(pixels.size()));
    } else if (to != pos_) {
        painter_.drawLine(pos_, to);
    }
    // Moves even when nothing was drawn, so that the next line starts here.
    pos_ = to;
}

void TCanvas::Polyline(std::span<const QPoint> points) {
    if (points.size() < 2) {
        return;
    }
    // Segment by segment: each leaves out its own end, which the next one
    // starts on, so only the polyline's last pixel stays undrawn.
    if (pen_width_ <= 1) {
        std::vector<QPoint> pixels;
        for (std::size_t i = 1; i < points.size(); ++i) {
            AppendLine(pixels, points[i - 1], points[i]);
        }
        painter_.drawPoints(pixels.data(), static_cast<int>(pixels.size()));
        return;
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Equal neighbours are skipped, since a round-ended pen would leave a dot.
        if (points[i] != points[i - 1]) {
            painter_.drawLine(points[i - 1], points[i]);
        }
    }
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) {
        return;
    }
    painter_.fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

TColor TCanvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) {
        return 0xFFFFFFFFU;  // outside the bitmap, as GetPixel's CLR_INVALID
    }
    return FromQColor(QColor(image_.pixel(x, y)));
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    // Text needs its own pen colour; saving and restoring keeps the line pen in place.
    painter_.save();
    painter_.setFont(font_);
    painter_.setPen(ToQColor(font_color_));
    // Qt places text by its baseline, so the ascent is added to the top: y = 10 with an ascent of
    // 12 draws at 22.
    painter_.drawText(QPoint(x, y + QFontMetrics(font_).ascent()), Q(text));
    painter_.restore();
}

void TCanvas::TextOutRotated(int x, int y, int tenths, const std::string& text) {
    painter_.save();
    painter_.setFont(font_);
    painter_.setPen(ToQColor(font_color_));
    // Moving the origin first makes (x, y) the pivot. The ascent is then applied along the turned
    // axes, and 900 tenths make the text run upwards.
    painter_.translate(x, y);
    painter_.rotate(-tenths / 10.0);  // GDI turns counter-clockwise, Qt clockwise
    painter_.drawText(QPoint(0, QFontMetrics(font_).ascent()), Q(text));
    painter_.restore();
}

int TCanvas::TextWidth(const std::string& text) const {
    return QFontMetrics(font_).horizontalAdvance(Q(text));
}

// The height is that of a line in the current font, the same for any text, even an empty one.
int TCanvas::TextHeight(const std::string&) const {
    return QFontMetrics(font_).height();
}

void TCanvas::Draw(int x, int y, const QImage& source) {
    painter_.drawImage(QPoint(x, y), source);
}

void TCanvas::CopyRect(const QRect& to, const QImage& source, const QRect& from) {
    // The picture is scaled when the two rectangles differ in size.
    painter_.drawImage(to, source, from);
}

}  // namespace vcl
