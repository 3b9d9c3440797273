// The coloured data grid's pictures: the cross for a 0 and the tick for any
// other value of a yes/no field, 19 x 17 pixels, on a transparent ground so
// that they sit on the grid's colour.
#include "Dibujos.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

constexpr int kAncho = 19;
constexpr int kAlto = 17;

QImage Lienzo() {
    QImage imagen(kAncho, kAlto, QImage::Format_ARGB32);
    imagen.fill(Qt::transparent);
    return imagen;
}

QPen Trazo(const QColor& color) {
    QPen pen(color, 2.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QImage Cruz() {
    QImage imagen = Lienzo();
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Trazo(QColor(196, 40, 36)));
    p.drawLine(QPointF(5.0, 3.5), QPointF(14.0, 12.5));
    p.drawLine(QPointF(14.0, 3.5), QPointF(5.0, 12.5));
    return imagen;
}

QImage Tilde() {
    QImage imagen = Lienzo();
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Trazo(QColor(36, 140, 60)));
    QPainterPath trazo;
    trazo.moveTo(4.0, 8.5);
    trazo.lineTo(8.0, 12.5);
    trazo.lineTo(15.0, 3.5);
    p.drawPath(trazo);
    return imagen;
}

bool Escribir(const QDir& carpeta) {
    return dibujos::Guardar(Cruz(), carpeta, "BMPCRUZ") && dibujos::Guardar(Tilde(), carpeta, "BMPTILDE");
}

const dibujos::FamiliaDeDibujos kGrillaZorq("grilla de datos", &Escribir);

}  // namespace
