// The lookup panels' own button pictures, one 16 x 16 image each (the panels'
// speed buttons show a single image): "BMP_GLYPH", "BMP_GLYPH2" and
// "BMP_GLYPH3" open the table editor (a list, a list with a pencil, a list
// with a magnifier); "BMP_GLYPHINSERTAR", "BMP_GLYPHACEPTAR" and
// "BMP_GLYPHCANCELAR" add a description in place, accept it and give up.
#include "Dibujos.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

constexpr int kLado = 16;

using dibujos::kAmbar;
using dibujos::kAzul;
using dibujos::kPapel;
using dibujos::kRojo;
using dibujos::kTinta;
using dibujos::kVerde;
using dibujos::Lapiz;

// A sheet with three list lines, leaving the lower right corner to a sign.
void Lista(QPainter& p, qreal ancho_hoja) {
    p.setPen(Lapiz(kTinta, 1));
    p.setBrush(kPapel);
    p.drawRect(QRectF(1.5, 1.5, ancho_hoja, 12));
    p.setPen(Lapiz(kAzul, 1.4));
    for (int i = 0; i < 3; ++i) {
        const qreal y = 4.5 + i * 3;
        p.drawPoint(QPointF(3.8, y));
        p.drawLine(QPointF(6, y), QPointF(ancho_hoja - 0.5, y));
    }
}

void Lapicero(QPainter& p) {
    p.setPen(Lapiz(kTinta, 0.8));
    p.setBrush(kAmbar);
    QPainterPath cuerpo;
    cuerpo.moveTo(8.5, 14.8);
    cuerpo.lineTo(9.2, 12.2);
    cuerpo.lineTo(14.0, 7.4);
    cuerpo.lineTo(15.6, 9.0);
    cuerpo.lineTo(10.8, 13.8);
    cuerpo.closeSubpath();
    p.drawPath(cuerpo);
}

void Lupa(QPainter& p) {
    p.setPen(Lapiz(kTinta, 1.3));
    p.setBrush(QColor(220, 236, 250));
    p.drawEllipse(QPointF(10.5, 10.0), 3.2, 3.2);
    p.drawLine(QPointF(12.9, 12.4), QPointF(15.2, 14.8));
}

// A sign on a round face of its colour: the in-place editing buttons.
void Moneda(QPainter& p, const QColor& color) {
    p.setPen(Lapiz(color.darker(140), 1));
    p.setBrush(color.lighter(175));
    p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
}

bool Dibujo(const QDir& carpeta, const char* nombre, const std::function<void(QPainter&)>& dibujar) {
    QImage imagen(kLado, kLado, QImage::Format_ARGB32);
    imagen.fill(Qt::transparent);
    {
        QPainter p(&imagen);
        p.setRenderHint(QPainter::Antialiasing, true);
        dibujar(p);
    }
    return dibujos::Guardar(imagen, carpeta, nombre);
}

bool Escribir(const QDir& carpeta) {
    return Dibujo(carpeta, "BMP_GLYPH", [](QPainter& p) { Lista(p, 13); }) &&
           Dibujo(carpeta, "BMP_GLYPH2",
                  [](QPainter& p) {
                      Lista(p, 11);
                      Lapicero(p);
                  }) &&
           Dibujo(carpeta, "BMP_GLYPH3",
                  [](QPainter& p) {
                      Lista(p, 11);
                      Lupa(p);
                  }) &&
           Dibujo(carpeta, "BMP_GLYPHINSERTAR",
                  [](QPainter& p) {
                      Moneda(p, kVerde);
                      p.setPen(Lapiz(kVerde.darker(120), 2.2));
                      p.drawLine(QPointF(8, 4.2), QPointF(8, 11.8));
                      p.drawLine(QPointF(4.2, 8), QPointF(11.8, 8));
                  }) &&
           Dibujo(carpeta, "BMP_GLYPHACEPTAR",
                  [](QPainter& p) {
                      Moneda(p, kVerde);
                      p.setPen(Lapiz(kVerde.darker(120), 2.0));
                      p.setBrush(Qt::NoBrush);
                      QPainterPath tilde;
                      tilde.moveTo(4.6, 8.4);
                      tilde.lineTo(7.0, 10.8);
                      tilde.lineTo(11.6, 5.2);
                      p.drawPath(tilde);
                  }) &&
           Dibujo(carpeta, "BMP_GLYPHCANCELAR", [](QPainter& p) {
               Moneda(p, kRojo);
               p.setPen(Lapiz(kRojo.darker(120), 2.0));
               p.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
               p.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
           });
}

const dibujos::FamiliaDeDibujos familia("LookUp", &Escribir);

}  // namespace
