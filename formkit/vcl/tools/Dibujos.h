// The picture generator is one program in several files, one per family of
// pictures (the monitor's buttons here, each component family in a file of
// its own), so that a family can be drawn again without touching the others.
// A family registers the routine that writes its PNG files with a
// namespace-scope FamiliaDeDibujos object in its own file.
#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPen>

namespace dibujos {

// Writes every picture of one family into the folder; false after printing
// the reason on standard error.
using Escritor = bool (*)(const QDir& carpeta);

struct FamiliaDeDibujos {
    FamiliaDeDibujos(const char* nombre, Escritor escribir);
};

// The kit's drawing palette and its round-ended pen, shared by every family
// so that the pictures look like one set.
inline const QColor kTinta(40, 52, 72);
inline const QColor kAzul(38, 104, 186);
inline const QColor kVerde(36, 140, 60);
inline const QColor kRojo(196, 40, 36);
inline const QColor kPapel(252, 252, 248);
inline const QColor kAmbar(214, 150, 30);

inline QPen Lapiz(const QColor& c, qreal ancho) {
    QPen pen(c, ancho);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The disabled copy of a glyph: light grey, two thirds as opaque.
QImage Gris(const QImage& imagen);

// Saves one picture as NAME.png in the folder; false (with the reason on
// standard error) when it cannot be written.
bool Guardar(const QImage& imagen, const QDir& carpeta, const char* nombre);

}  // namespace dibujos
