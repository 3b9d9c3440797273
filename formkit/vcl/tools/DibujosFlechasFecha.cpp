// The date stepper's arrows: strips of two images (the arrow, then a greyed
// copy for the disabled button) at the stepper's own sizes: "FLECHADERECHA"
// and "FLECHAIZQUIERDA" 13 x 12 (two 6-pixel images and a spare column),
// "FLECHAARRIBA" and "FLECHAABAJO" 33 x 11 (two 16-pixel images and a spare
// column).
#include "Dibujos.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

namespace {

using dibujos::Gris;
using dibujos::kAzul;

// A filled triangle inside an image of w x h pixels, corners given as
// fractions of the image.
QImage Triangulo(int w, int h, QPointF a, QPointF b, QPointF c) {
    QImage imagen(w, h, QImage::Format_ARGB32);
    imagen.fill(Qt::transparent);
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kAzul.darker(130), 0.8));
    p.setBrush(kAzul);
    const auto punto = [w, h](QPointF f) { return QPointF(f.x() * w, f.y() * h); };
    p.drawPolygon(QPolygonF({punto(a), punto(b), punto(c)}));
    return imagen;
}

bool Tira(const QDir& carpeta, const char* nombre, int ancho, int alto, const QImage& imagen) {
    QImage tira(ancho, alto, QImage::Format_ARGB32);
    tira.fill(Qt::transparent);
    {
        QPainter p(&tira);
        p.drawImage(0, 0, imagen);
        p.drawImage(imagen.width(), 0, Gris(imagen));
    }
    return dibujos::Guardar(tira, carpeta, nombre);
}

bool Escribir(const QDir& carpeta) {
    return Tira(carpeta, "FLECHADERECHA", 13, 12, Triangulo(6, 12, {0.1, 0.12}, {0.1, 0.88}, {0.95, 0.5})) &&
           Tira(carpeta, "FLECHAIZQUIERDA", 13, 12, Triangulo(6, 12, {0.9, 0.12}, {0.9, 0.88}, {0.05, 0.5})) &&
           Tira(carpeta, "FLECHAARRIBA", 33, 11, Triangulo(16, 11, {0.5, 0.12}, {0.85, 0.88}, {0.15, 0.88})) &&
           Tira(carpeta, "FLECHAABAJO", 33, 11, Triangulo(16, 11, {0.15, 0.12}, {0.85, 0.12}, {0.5, 0.88}));
}

const dibujos::FamiliaDeDibujos familia("FlechasFecha", &Escribir);

}  // namespace
