// The glyph object that bitmap buttons share, and the speed button built on
// it (the lookup panels' small buttons).
//
// A glyph is a strip of NumGlyphs images side by side, each (width div
// NumGlyphs) pixels wide: 0 up, 1 disabled, 2 pressed, 3 held down. A state
// without its own image shows image 0. Each state image is built once on the
// button's face colour and kept until the strip, the count or the face
// changes. Pictures with an alpha channel are laid over the face by their
// alpha; opaque pictures take the colour of their bottom-left pixel as the
// transparent one.
#pragma once

#include "TiposEventos.h"
#include "vcl/Colores.h"

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <functional>

class QPainter;

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// Where the glyph and the caption go inside the drawing area.
struct TPosicionGlifo {
    QPoint Glifo;   // top-left corner of the glyph image
    QRect Texto;    // the caption's bounds
    int Margin = 0;   // the margin and spacing actually used
    int Spacing = 0;
};

// Places a glyph of `glifo` pixels and a caption of `texto` pixels inside
// `area`. Margin -1 centres glyph and caption together; Spacing -1 spreads
// them evenly. An empty glyph or caption takes no room and no spacing.
TPosicionGlifo CalcularPosicionGlifo(const QRect& area, QSize glifo, QSize texto, TButtonLayout layout,
                                     int margin, int spacing);

// The size a caption takes when it may wrap inside `ancho` pixels (0 x 0
// for an empty caption).
QSize MedirCaption(const QString& caption, const QFont& font, int ancho);

// The glyph count a newly assigned strip implies: width div height when the
// width is a whole multiple of the height (above 4 gives 1); otherwise the
// current count stays.
int GlifosDeTira(const QImage& tira, int actual);

// A button's property setter: a new value is kept and the button repainted;
// the same value does nothing.
template <class T>
void CambiarYRepintar(QWidget& boton, T& campo, const T& valor) {
    if (valor != campo) {
        campo = valor;
        boton.update();
    }
}

class TButtonGlyph {
public:
    TButtonGlyph() = default;
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    const QImage& Glyph() const { return glyph_; }
    // Copies the strip; the transparent colour is taken from it again and
    // the state images are dropped. The count does not change.
    void SetGlyph(const QImage& bitmap);
    int NumGlyphs() const { return num_glyphs_; }
    // 1 to 4; above 4 gives 4, below 1 is ignored.
    void SetNumGlyphs(int n);
    // clOlive until a strip is assigned; unused for a strip with alpha.
    vcl::TColor TransparentColor() const { return transparent_; }
    bool UsaAlfa() const { return alfa_; }
    // One image of the strip; 0 x 0 when there is none.
    QSize GlyphSize() const;

    // The image of `state` on the face colour `face` (RGB32), built on first
    // use; a null image when the strip is empty.
    const QImage& Imagen(TButtonState state, vcl::TColor face);
    // Drops the state images (a new face colour, for instance).
    void Invalidar();

    // Lays out and draws glyph and caption in `area` for `state`; the
    // disabled caption is engraved (white moved by 1, 1 under grey).
    void Dibujar(QPainter& painter, const QRect& area, const QString& caption, const QFont& font,
                 const QColor& color_texto, TButtonLayout layout, int margin, int spacing, TButtonState state,
                 vcl::TColor face);

    // The strip, the count or the state images changed: the owner repaints.
    std::function<void()> OnChange;

private:
    QImage Construir(TButtonState state, QRgb face) const;
    void Cambio();

    QImage glyph_;
    int num_glyphs_ = 1;
    vcl::TColor transparent_ = vcl::clOlive;
    bool alfa_ = false;
    std::array<QImage, 4> imagenes_;
    QRgb face_imagenes_ = 0;
};

// A flat-faced tool button with a glyph strip and an optional caption: a
// raised edge, sunk while pressed, the glyph and caption moved by one pixel.
class TSpeedButton : public QAbstractButton {
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    const QImage& Glyph() const { return glyph_.Glyph(); }
    // Copies the strip; the count follows the strip's shape (GlifosDeTira).
    void SetGlyph(const QImage& glyph);
    int NumGlyphs() const { return glyph_.NumGlyphs(); }
    void SetNumGlyphs(int n) { glyph_.SetNumGlyphs(n); }
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout layout);
    int Margin() const { return margin_; }
    void SetMargin(int margin);
    int Spacing() const { return spacing_; }
    void SetSpacing(int spacing);
    vcl::TColor Color() const { return color_; }
    void SetColor(vcl::TColor color);
    // Flat: no edge unless pressed.
    bool Flat() const { return flat_; }
    void SetFlat(bool flat);

    TNotifyEvent OnClick;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TButtonGlyph glyph_;
    TButtonLayout layout_ = blGlyphLeft;
    int margin_ = -1;
    int spacing_ = 4;
    vcl::TColor color_ = vcl::clBtnFace;
    bool flat_ = false;
};

// The platform's raised edge (two pixels: outer and inner bevel) around `r`.
void DibujarBordeElevado(QPainter& painter, const QRect& r);
// The sunk edge of a pressed speed button.
void DibujarBordeHundido(QPainter& painter, const QRect& r);
