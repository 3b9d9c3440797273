// What the component tests share: pixel probes on grabbed widgets.
#pragma once

#include <QImage>
#include <QRect>

namespace controles_test {

// The bounding box of the pixels of exactly `color` (alpha ignored); an
// invalid rectangle when there is none.
inline QRect Encontrar(const QImage& imagen, QRgb color) {
    QRect caja;
    const QRgb buscado = color | 0xFF000000U;
    for (int y = 0; y < imagen.height(); ++y) {
        for (int x = 0; x < imagen.width(); ++x) {
            if ((imagen.pixel(x, y) | 0xFF000000U) == buscado) {
                caja = caja.united(QRect(x, y, 1, 1));
            }
        }
    }
    return caja;
}

}  // namespace controles_test
