// Drawing with the rules the monitor's drawing code was written for (GDI):
// rectangles leave out their right and bottom edge, a line or polyline does
// not draw its last pixel, no antialiasing, text positioned by the top-left
// corner of its cell. A thin adapter over QPainter on a QImage.
#pragma once

#include "vcl/Colores.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>

#include <span>
#include <string>

namespace vcl {

class TCanvas {
public:
    // Paints on `image` (kept by reference; it must outlive the canvas).
    explicit TCanvas(QImage& image);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Pen: colour and width (0 and 1 both give the one-pixel pen).
    void SetPenColor(TColor color);
    void SetPenWidth(int width);
    TColor PenColor() const { return pen_color_; }
    int PenWidth() const { return pen_width_; }
    // Brush: the fill of FillRect and of Rectangle's inside.
    void SetBrushColor(TColor color) { brush_color_ = color; }
    TColor BrushColor() const { return brush_color_; }
    void SetFont(const QFont& font);
    const QFont& Font() const { return font_; }
    void SetFontColor(TColor color) { font_color_ = color; }
    TColor FontColor() const { return font_color_; }

    // Fills left..right-1 x top..bottom-1 with the brush.
    void FillRect(int left, int top, int right, int bottom);
    // Outline with the pen on left..right-1 x top..bottom-1, inside filled
    // with the brush.
    void Rectangle(int left, int top, int right, int bottom);
    void MoveTo(int x, int y) { pos_ = QPoint(x, y); }
    // Line from the current position to (x, y), without the end pixel.
    void LineTo(int x, int y);
    QPoint PenPos() const { return pos_; }
    // Connected segments; the last point's pixel is not drawn.
    void Polyline(std::span<const QPoint> points);
    void SetPixel(int x, int y, TColor color);
    TColor Pixel(int x, int y) const;

    // Text whose cell's top-left corner is (x, y), in the font colour, on a
    // transparent background.
    void TextOut(int x, int y, const std::string& text);
    // Text turned by `tenths` of a degree counter-clockwise (900 runs
    // upward, 2700 downward) around the cell's top-left corner (x, y).
    void TextOutRotated(int x, int y, int tenths, const std::string& text);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;

    // Copies `source` (or its part `from`) to (x, y), like BitBlt with SRCCOPY.
    void Draw(int x, int y, const QImage& source);
    void CopyRect(const QRect& to, const QImage& source, const QRect& from);

    QPainter& Painter() { return painter_; }

private:
    void ApplyPen();

    QImage& image_;
    QPainter painter_;
    TColor pen_color_ = clBlack;
    int pen_width_ = 1;
    TColor brush_color_ = clWhite;
    TColor font_color_ = clBlack;
    QFont font_;
    QPoint pos_;
};

}  // namespace vcl
