// The pictures of the coloured button's ten standard kinds ("BBCOK" ...):
// 16-colour style, no smoothing, on an olive key colour (the bottom-left
// pixel says which colour is transparent). Each is a strip of two 18-pixel
// images: the picture, then its disabled copy, a grey silhouette over a white
// one moved by one pixel, which the button repaints in its own shadow and
// highlight colours.
#include "Dibujos.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <functional>

namespace {

const QColor kClave(128, 128, 0);
const QColor kVerde(0, 128, 0);
const QColor kRojo(192, 0, 0);
const QColor kAzul(0, 0, 128);
const QColor kNegro(0, 0, 0);
const QColor kAmarillo(255, 255, 0);
const QColor kMarron(128, 64, 0);
const QColor kBlanco(255, 255, 255);

using Dibujo = std::function<void(QPainter&)>;

QPen Lapiz(const QColor& c, int w) {
    QPen pen(c, w);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void Tilde(QPainter& p, int dx, int dy) {
    p.setPen(Lapiz(kVerde, 3));
    p.drawPolyline(QPolygon({QPoint(3 + dx, 9 + dy), QPoint(7 + dx, 13 + dy), QPoint(14 + dx, 4 + dy)}));
}

void Cruz(QPainter& p) {
    p.setPen(Lapiz(kRojo, 3));
    p.drawLine(4, 4, 13, 13);
    p.drawLine(13, 4, 4, 13);
}

void Pregunta(QPainter& p) {
    p.setPen(Lapiz(kAzul, 2));
    p.drawArc(QRect(5, 2, 8, 7), 180 * 16, -270 * 16);
    p.drawLine(9, 9, 9, 11);
    p.fillRect(QRect(8, 13, 3, 3), kAzul);
}

void Prohibido(QPainter& p) {
    p.setPen(Lapiz(kRojo, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(3, 3, 11, 11));
    p.drawLine(5, 12, 12, 5);
}

void Puerta(QPainter& p) {
    p.setPen(Lapiz(kNegro, 1));
    p.setBrush(kMarron);
    p.drawRect(QRect(3, 2, 8, 14));
    p.setBrush(kAmarillo);
    p.drawRect(QRect(8, 8, 1, 1));
    p.setPen(Lapiz(kAzul, 2));
    p.drawLine(12, 9, 16, 9);
    p.drawLine(15, 7, 16, 9);
    p.drawLine(15, 11, 16, 9);
}

void Alto(QPainter& p) {
    p.setPen(Lapiz(kNegro, 1));
    p.setBrush(kRojo);
    p.drawPolygon(QPolygon({QPoint(6, 2), QPoint(11, 2), QPoint(15, 6), QPoint(15, 11), QPoint(11, 15),
                            QPoint(6, 15), QPoint(2, 11), QPoint(2, 6)}));
    p.fillRect(QRect(5, 8, 8, 2), kBlanco);
}

void Reintentar(QPainter& p) {
    p.setPen(Lapiz(kVerde, 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRect(3, 3, 11, 11), 60 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kVerde);
    p.drawPolygon(QPolygon({QPoint(10, 1), QPoint(15, 4), QPoint(10, 7)}));
}

void Ignorar(QPainter& p) {
    p.setPen(Lapiz(kNegro, 2));
    p.drawLine(9, 10, 9, 16);
    p.setPen(Lapiz(kAzul, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath salto;
    salto.moveTo(2, 14);
    salto.quadTo(9, -2, 15, 12);
    p.drawPath(salto);
    p.drawLine(15, 12, 12, 10);
    p.drawLine(15, 12, 16, 9);
}

void Todos(QPainter& p) {
    Tilde(p, -1, -2);
    Tilde(p, 2, 3);
}

// The disabled copy: grey where the picture has ink, white one pixel below
// and to the right of it, the key colour elsewhere.
QImage Deshabilitado(const QImage& imagen) {
    QImage out(imagen.size(), QImage::Format_RGB32);
    out.fill(kClave);
    const auto tinta = [&](int x, int y) { return imagen.pixel(x, y) != kClave.rgb(); };
    for (int y = 0; y + 1 < imagen.height(); ++y) {
        for (int x = 0; x + 1 < imagen.width(); ++x) {
            if (tinta(x, y)) out.setPixel(x + 1, y + 1, kBlanco.rgb());
        }
    }
    for (int y = 0; y < imagen.height(); ++y) {
        for (int x = 0; x < imagen.width(); ++x) {
            if (tinta(x, y)) out.setPixel(x, y, QColor(128, 128, 128).rgb());
        }
    }
    return out;
}

bool Escribir(const QDir& carpeta) {
    struct Fila {
        const char* nombre;
        int alto;
        Dibujo dibujar;
    };
    const Fila filas[] = {
        {"BBCOK", 18, [](QPainter& p) { Tilde(p, 0, 0); }},
        {"BBCCANCEL", 18, Cruz},
        {"BBCHELP", 18, Pregunta},
        {"BBCYES", 18, [](QPainter& p) {
             Tilde(p, 0, 0);
             p.setPen(Lapiz(kVerde, 1));
             p.drawLine(2, 16, 15, 16);
         }},
        {"BBCNO", 18, Prohibido},
        {"BBCCLOSE", 18, Puerta},
        {"BBCABORT", 18, Alto},
        {"BBCRETRY", 18, Reintentar},
        {"BBCIGNORE", 18, Ignorar},
        {"BBCALL", 19, Todos},
    };
    for (const Fila& fila : filas) {
        QImage imagen(18, fila.alto, QImage::Format_RGB32);
        imagen.fill(kClave);
        {
            QPainter p(&imagen);
            p.setRenderHint(QPainter::Antialiasing, false);
            fila.dibujar(p);
        }
        QImage tira(36, fila.alto, QImage::Format_RGB32);
        {
            QPainter p(&tira);
            p.drawImage(0, 0, imagen);
            p.drawImage(18, 0, Deshabilitado(imagen));
        }
        // The key colour must stay at the bottom-left corner.
        tira.setPixel(0, fila.alto - 1, kClave.rgb());
        if (!dibujos::Guardar(tira, carpeta, fila.nombre)) return false;
    }
    return true;
}

const dibujos::FamiliaDeDibujos familia("BotonesDeColor", &Escribir);

}  // namespace
