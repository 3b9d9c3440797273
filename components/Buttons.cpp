/*
 * Draws a glyph and caption on a button and gives the speed button its look. A strip assigned to
 * the glyph object is converted once. Images for single states are cut from it on demand, painted
 * onto the face colour and kept until the strip, count or face changes. Drawing goes from the
 * button's paint event to Dibujar, which measures the caption, places both parts and fetches the
 * state image. Changes travel the other way: the glyph object drops its images and calls OnChange,
 * which the button uses to ask for a repaint.
 */
#include "Buttons.h"

#include "MensajesComponentes.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Both are compared with the whole pixel, alpha included, so a half-transparent white is blended
// like other colours and not replaced.
constexpr QRgb kBlancoPuro = 0xFFFFFFFF;
constexpr QRgb kGrisPuro = 0xFF808080;

// Colours are compared as whole 32-bit values, so the alpha byte has to be forced to the same FF
// on both sides first.
QRgb Opaco(QRgb c) { return c | 0xFF000000U; }

// `c` laid over the opaque face `f` by its alpha.
QRgb SobreCara(QRgb c, QRgb f) {
    // The two early returns keep fully opaque and fully clear pixels exact. In between, each
    // channel is a weighted mean rounded by the 127: at alpha 128, 255 over 0 gives (32640 + 127)
    // / 255 = 128. The result is opaque again.
    const int a = qAlpha(c);
    if (a == 255) return c;
    if (a == 0) return Opaco(f);
    const auto mezcla = [a](int x, int y) { return (x * a + y * (255 - a) + 127) / 255; };
    return qRgb(mezcla(qRed(c), qRed(f)), mezcla(qGreen(c), qGreen(f)), mezcla(qBlue(c), qBlue(f)));
}

// An alpha channel alone is not enough: a picture whose pixels are all at 255 counts as opaque,
// and so gets its transparent colour from its corner pixel.
bool TieneAlfa(const QImage& image) {
    if (!image.hasAlphaChannel()) return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255) return true;
        }
    }
    return false;
}

}  // namespace

// The axis across the layout is centred first, then margin and spacing are settled for the other
// axis. For a 75 x 25 area, a 16 x 16 glyph, a 30 x 13 caption, glyph left, margin -1 and spacing
// 4: the margin is (75 - 50 + 1) / 2 = 13, so the glyph goes to (13, 5) and the caption to (33,
// 6).
TPosicionGlifo CalcularPosicionGlifo(const QRect& area, QSize glifo, QSize texto, TButtonLayout layout,
                                     int margin, int spacing) {
    const int cw = area.width();
    const int ch = area.height();
    const int gw = glifo.width();
    const int gh = glifo.height();
    const int tw = texto.width();
    const int th = texto.height();
    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
    int gx = 0;
    int gy = 0;
    int tx = 0;
    int ty = 0;
    if (horizontal) {
        gy = (ch - gh + 1) / 2;
        ty = (ch - th + 1) / 2;
    } else {
        gx = (cw - gw + 1) / 2;
        tx = (cw - tw + 1) / 2;
    }
    // This has to come before the -1 tests: a lone glyph or caption also loses a spacing of -1,
    // and is then simply centred when the margin is -1.
    if (tw == 0 || gw == 0) spacing = 0;
    if (margin == -1) {
        if (spacing == -1) {
            // The free room is cut in three: before, between and after. With the 75, 16 and 30
            // pixels above, 29 / 3 gives 9 for both margin and spacing.
            margin = horizontal ? (cw - (gw + tw)) / 3 : (ch - (gh + th)) / 3;
            spacing = margin;
        } else {
            margin = horizontal ? (cw - (gw + spacing + tw) + 1) / 2 : (ch - (gh + spacing + th) + 1) / 2;
        }
    } else if (spacing == -1) {
        // With the margin fixed, half of what is left goes between the two parts: margin 5 gives
        // (75 - 21 - 30) / 2 = 12.
        spacing = horizontal ? (cw - (margin + gw) - tw) / 2 : (ch - (margin + gh) - th) / 2;
    }
    switch (layout) {
        case blGlyphLeft:
            gx = margin;
            tx = gx + gw + spacing;
            break;
        case blGlyphRight:
            // For right and bottom the margin counts from the far edge, and the caption is placed
            // back from the glyph.
            gx = cw - margin - gw;
            tx = gx - spacing - tw;
            break;
        case blGlyphTop:
            gy = margin;
            ty = gy + gh + spacing;
            break;
        case blGlyphBottom:
            gy = ch - margin - gh;
            ty = gy - spacing - th;
            break;
    }
    TPosicionGlifo p;
    p.Glifo = QPoint(area.left() + gx, area.top() + gy);
    p.Texto = QRect(area.left() + tx, area.top() + ty, tw, th);
    p.Margin = margin;
    p.Spacing = spacing;
    return p;
}

QSize MedirCaption(const QString& caption, const QFont& font, int ancho) {
    if (caption.isEmpty()) return {0, 0};
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(ancho, 0), 0), Qt::TextWordWrap, caption).size();
}

int GlifosDeTira(const QImage& tira, int actual) {
    // A 32 x 16 strip gives 2 and an 80 x 16 one gives 1, as 5 is too many. A 40 x 16 one is no
    // whole multiple and keeps the current count.
    if (tira.isNull() || tira.height() <= 0 || tira.width() % tira.height() != 0) return actual;
    const int n = tira.width() / tira.height();
    return n >= 1 && n <= 4 ? n : 1;
}

void TButtonGlyph::SetGlyph(const QImage& bitmap) {
    glyph_ = bitmap.isNull() ? QImage() : bitmap.convertToFormat(QImage::Format_ARGB32);
    alfa_ = TieneAlfa(glyph_);
    transparent_ = vcl::clOlive;
    // The corner pixel is read from the converted copy, after alfa_ is known. For a strip with
    // alpha the colour stays clOlive and Construir does not look at it.
    if (!glyph_.isNull() && !alfa_) {
        transparent_ = vcl::FromQColor(QColor(glyph_.pixel(0, glyph_.height() - 1)));
    }
    Cambio();
}

void TButtonGlyph::SetNumGlyphs(int n) {
    if (n < 1) return;
    // Clamped before the comparison, so asking for 7 when the count is already 4 neither drops the
    // images nor repaints.
    n = std::min(n, 4);
    if (n != num_glyphs_) {
        num_glyphs_ = n;
        Cambio();
    }
}

QSize TButtonGlyph::GlyphSize() const {
    if (glyph_.isNull()) return {0, 0};
    // The count never falls below 1, so the division holds. A remainder is left unused: 50 pixels
    // in 4 images gives 12 each, and the last 2 columns are not shown.
    return {glyph_.width() / num_glyphs_, glyph_.height()};
}

// A null image is the mark for "not built yet" that Imagen tests.
void TButtonGlyph::Invalidar() {
    for (QImage& imagen : imagenes_) imagen = QImage();
}

void TButtonGlyph::Cambio() {
    Invalidar();
    if (OnChange) OnChange();
}

const QImage& TButtonGlyph::Imagen(TButtonState state, vcl::TColor face) {
    const QRgb f = Opaco(vcl::ToQColor(face).rgb());
    // The four images share one face colour, so a new face drops them all. The starting value 0
    // has no alpha and matches no opaque colour. The returned reference points into the kept
    // images, so it shows a later rebuild too.
    if (f != face_imagenes_) {
        Invalidar();
        face_imagenes_ = f;
    }
    QImage& imagen = imagenes_[static_cast<std::size_t>(state)];
    if (imagen.isNull()) imagen = Construir(state, f);
    return imagen;
}

QImage TButtonGlyph::Construir(TButtonState state, QRgb f) const {
    const QSize size = GlyphSize();
    if (size.isEmpty()) return {};
    const int iw = size.width();
    const int ih = size.height();
    // With 2 images, state 2 (pressed) falls back to image 0, while state 1 (disabled) uses its
    // own.
    const int indice = static_cast<int>(state) < num_glyphs_ ? static_cast<int>(state) : 0;
    const QImage fuente = glyph_.copy(indice * iw, 0, iw, ih);
    const QRgb clave = Opaco(vcl::ToQColor(transparent_).rgb());
    const auto transparente = [&](QRgb c) { return alfa_ ? qAlpha(c) == 0 : Opaco(c) == clave; };
    QImage out(iw, ih, QImage::Format_RGB32);

    // Only a strip of one image needs a made-up disabled look; with more, image 1 is used and just
    // its pure white and grey are mapped below.
    if (state == bsDisabled && num_glyphs_ == 1) {
        // An engraved silhouette of the dark pixels of the up image.
        out.fill(f);
        const QRgb luz = Opaco(vcl::ToQColor(vcl::clBtnHighlight).rgb());
        const QRgb sombra = Opaco(vcl::ToQColor(vcl::clBtnShadow).rgb());
        const auto oscuro = [&](int x, int y) {
            const QRgb c = fuente.pixel(x, y);
            return !transparente(c) && qAlpha(c) >= 128 && qGray(c) < 128;
        };
        // The highlight copy, moved by 1, 1, goes in first so that the shadow pass overwrites it
        // where they overlap. The loops stop one short because the moved pixel must stay inside
        // the image.
        for (int y = 0; y + 1 < ih; ++y) {
            for (int x = 0; x + 1 < iw; ++x) {
                if (oscuro(x, y)) out.setPixel(x + 1, y + 1, luz);
            }
        }
        for (int y = 0; y < ih; ++y) {
            for (int x = 0; x < iw; ++x) {
                if (oscuro(x, y)) out.setPixel(x, y, sombra);
            }
        }
        return out;
    }

    const bool enmascarar = state == bsDisabled;
    const QRgb luz = Opaco(vcl::ToQColor(vcl::clBtnHighlight).rgb());
    const QRgb sombra = Opaco(vcl::ToQColor(vcl::clBtnShadow).rgb());
    for (int y = 0; y < ih; ++y) {
        for (int x = 0; x < iw; ++x) {
            const QRgb c = fuente.pixel(x, y);
            QRgb r;
            if (transparente(c)) {
                // Clear pixels become the face colour itself, since the result is an RGB32 image
                // without transparency. This is why the images depend on the face.
                r = f;
            } else if (enmascarar && c == kBlancoPuro) {
                r = luz;
            } else if (enmascarar && c == kGrisPuro) {
                r = sombra;
            } else {
                r = alfa_ ? SobreCara(c, f) : Opaco(c);
            }
            out.setPixel(x, y, r);
        }
    }
    return out;
}

void TButtonGlyph::Dibujar(QPainter& painter, const QRect& area, const QString& caption, const QFont& font,
                           const QColor& color_texto, TButtonLayout layout, int margin, int spacing,
                           TButtonState state, vcl::TColor face) {
    const QSize texto = MedirCaption(caption, font, area.width());
    const TPosicionGlifo p = CalcularPosicionGlifo(area, GlyphSize(), texto, layout, margin, spacing);
    const QImage& imagen = Imagen(state, face);
    if (!imagen.isNull()) painter.drawImage(p.Glifo, imagen);
    if (caption.isEmpty()) return;
    // Captions are drawn without smoothing, as the platform's buttons are.
    QFont sin_suavizado = font;
    sin_suavizado.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(sin_suavizado);
    if (state == bsDisabled) {
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        // The white copy has to be drawn first, so that the grey text lies on top of it.
        painter.setPen(vcl::ToQColor(vcl::clWhite));
        painter.drawText(p.Texto.translated(1, 1), flags, caption);
        painter.setPen(vcl::ToQColor(vcl::clGray));
        painter.drawText(p.Texto, flags, caption);
    } else {
        painter.setPen(color_texto);
        painter.drawText(p.Texto, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
}

void DibujarBordeElevado(QPainter& painter, const QRect& r) {
    // The light lines stop one pixel short, leaving the top-right and bottom-left corners to the
    // dark lines drawn after them. QRect's right and bottom are the last pixels inside, so the
    // edge stays within the rectangle.
    const auto borde = [&painter](const QRect& q, vcl::TColor arriba, vcl::TColor abajo) {
        painter.setPen(vcl::ToQColor(arriba));
        painter.drawLine(q.left(), q.bottom() - 1, q.left(), q.top());
        painter.drawLine(q.left(), q.top(), q.right() - 1, q.top());
        painter.setPen(vcl::ToQColor(abajo));
        painter.drawLine(q.right(), q.top(), q.right(), q.bottom());
        painter.drawLine(q.left(), q.bottom(), q.right(), q.bottom());
    };
    borde(r, vcl::cl3DLight, vcl::cl3DDkShadow);
    borde(r.adjusted(1, 1, -1, -1), vcl::clBtnHighlight, vcl::clBtnShadow);
}

void DibujarBordeHundido(QPainter& painter, const QRect& r) {
    painter.setPen(vcl::ToQColor(vcl::clBtnShadow));
    painter.drawLine(r.left(), r.bottom(), r.left(), r.top());
    painter.drawLine(r.left(), r.top(), r.right(), r.top());
    painter.setPen(vcl::ToQColor(vcl::clBtnHighlight));
    // Starts one pixel in, as does the next line, so here the shadow keeps both shared corners.
    painter.drawLine(r.right(), r.top() + 1, r.right(), r.bottom());
    painter.drawLine(r.left() + 1, r.bottom(), r.right(), r.bottom());
}

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
    // A click on the button leaves the keyboard focus in the control that has it.
    setFocusPolicy(Qt::NoFocus);
    glyph_.OnChange = [this] { update(); };
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick) componentes::Resguardar([this] { OnClick(this); });
    });
}

// The count is worked out after the strip is stored. The first call may ask for a repaint with the
// old count, but update() only queues it, so the paint sees both new values.
void TSpeedButton::SetGlyph(const QImage& glyph) {
    glyph_.SetGlyph(glyph);
    glyph_.SetNumGlyphs(GlifosDeTira(glyph, glyph_.NumGlyphs()));
}

void TSpeedButton::SetLayout(TButtonLayout layout) { CambiarYRepintar(*this, layout_, layout); }

void TSpeedButton::SetMargin(int margin) {
    if (margin >= -1) {
        CambiarYRepintar(*this, margin_, margin);
    }
}

void TSpeedButton::SetSpacing(int spacing) { CambiarYRepintar(*this, spacing_, spacing); }

void TSpeedButton::SetColor(vcl::TColor color) { CambiarYRepintar(*this, color_, color); }

void TSpeedButton::SetFlat(bool flat) { CambiarYRepintar(*this, flat_, flat); }

// The caption is measured with 1000 pixels to wrap in, so ordinary ones stay on one line. A 16 x
// 16 glyph alone gives 24 x 22.
QSize TSpeedButton::sizeHint() const {
    const QSize g = glyph_.GlyphSize();
    const QSize t = MedirCaption(text(), font(), 1000);
    return {std::max(23, g.width() + t.width() + 8), std::max(22, std::max(g.height(), t.height()) + 6)};
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, vcl::ToQColor(color_));
    const bool pulsado = isDown() || isChecked();
    if (pulsado) {
        DibujarBordeHundido(painter, r);
    } else if (!flat_) {
        DibujarBordeElevado(painter, r);
    }
    TButtonState state = bsUp;
    // The order decides: disabled wins over checked, and checked over pressed. A disabled checked
    // button thus has a sunk edge but the disabled glyph.
    if (!isEnabled()) {
        state = bsDisabled;
    } else if (isChecked()) {
        state = bsExclusive;
    } else if (isDown()) {
        state = bsDown;
    }
    QRect area = r.adjusted(1, 1, -1, -1);
    if (pulsado) area.translate(1, 1);
    // The same colour that filled the background goes in as the face, so the glyph's clear pixels
    // blend into it.
    glyph_.Dibujar(painter, area, text(), font(), palette().color(QPalette::ButtonText), layout_, margin_,
                   spacing_, state, color_);
}

// For two quick clicks Qt sends press, release, double click, release; the third must act as a
// press for the last release to complete a click.
void TSpeedButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Two quick clicks are two clicks.
    mousePressEvent(event);
}
