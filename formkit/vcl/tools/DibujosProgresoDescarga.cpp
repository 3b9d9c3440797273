// The download-progress picture's three drawings: the computer (PC_FONDO), the
// memory card (TARJETA_SYLVAR) and the ECG strip (TIRAECG). All three are
// opaque RGB drawn without antialiasing, because the component reads exact
// pixels: pure black is the background of the computer drawing (shown in the
// panel's colour), the transparent part of the card and the strip's ground.
#include "Dibujos.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where the component puts the screen and the card on the computer drawing.
constexpr QRect kPantalla(80, 11, 201, 101);
constexpr QRect kTarjeta(13, 92, 39, 52);

void Caja(QPainter& p, const QRect& r, const QColor& cara, const QColor& borde) {
    p.setPen(borde);
    p.setBrush(cara);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

QImage PcFondo() {
    QImage img(311, 185, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor carcasa(206, 202, 190);
    const QColor sombra(120, 116, 108);
    // Monitor: a bezel around the screen, a neck and a foot.
    Caja(p, kPantalla.adjusted(-9, -8, 9, 14), carcasa, sombra);
    Caja(p, kPantalla.adjusted(-2, -2, 2, 2), QColor(60, 62, 66), sombra);
    p.fillRect(kPantalla, QColor(16, 24, 40));
    Caja(p, QRect(168, 125, 26, 16), carcasa, sombra);
    Caja(p, QRect(132, 140, 98, 9), carcasa, sombra);
    // Power light on the bezel.
    p.fillRect(QRect(272, 117, 4, 3), QColor(40, 200, 60));
    // Tower on the right.
    Caja(p, QRect(250, 128, 52, 52), carcasa, sombra);
    for (int y = 136; y < 160; y += 6) {
        p.fillRect(QRect(258, y, 36, 2), sombra);
    }
    p.fillRect(QRect(292, 170, 4, 3), QColor(40, 200, 60));
    // Keyboard.
    Caja(p, QRect(104, 156, 140, 22), carcasa, sombra);
    for (int y = 160; y < 175; y += 5) {
        for (int x = 108; x < 238; x += 8) {
            p.fillRect(QRect(x, y, 6, 3), QColor(150, 146, 138));
        }
    }
    // The card reader under the card's place: its top edge lies in the last
    // rows of the card's area, so the card slides down into its slot.
    const QRect lector(kTarjeta.left() - 5, kTarjeta.bottom() - 2, kTarjeta.width() + 10, 20);
    Caja(p, lector, QColor(92, 92, 96), QColor(60, 60, 64));
    p.fillRect(QRect(lector.left() + 6, lector.top() + 1, lector.width() - 12, 2), QColor(24, 24, 26));
    p.fillRect(QRect(lector.right() - 8, lector.bottom() - 5, 4, 2), QColor(220, 140, 30));
    // Its cable to the tower.
    p.setPen(QPen(QColor(70, 70, 74), 2));
    p.drawLine(QPoint(lector.right() + 1, lector.center().y()), QPoint(96, lector.center().y()));
    p.drawLine(QPoint(96, lector.center().y()), QPoint(96, 181));
    p.drawLine(QPoint(96, 181), QPoint(250, 181));
    return img;
}

QImage TarjetaSylvar() {
    QImage img(kTarjeta.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    // An SD-type card with its corner cut; what is left black shows through.
    const QPolygon contorno({QPoint(3, 1), QPoint(28, 1), QPoint(35, 8), QPoint(35, 46), QPoint(3, 46)});
    p.setPen(QColor(20, 50, 120));
    p.setBrush(QColor(40, 92, 190));
    p.drawPolygon(contorno);
    // Label and contacts.
    p.fillRect(QRect(7, 18, 25, 22), QColor(236, 236, 228));
    p.fillRect(QRect(9, 21, 21, 3), QColor(196, 40, 36));
    for (int y = 27; y < 38; y += 4) {
        p.fillRect(QRect(9, y, 21, 1), QColor(120, 120, 128));
    }
    for (int x = 6; x < 28; x += 4) {
        p.fillRect(QRect(x, 3, 2, 8), QColor(214, 170, 60));
    }
    return img;
}

// One heartbeat's shape over `largo` pixels: baseline, P, QRS, T.
double Latido(double t) {
    auto bump = [](double x, double c, double w, double h) { return h * std::exp(-((x - c) * (x - c)) / (2 * w * w)); };
    return bump(t, 0.18, 0.03, 1.2) - bump(t, 0.36, 0.012, 1.0) + bump(t, 0.40, 0.014, 4.0) -
           bump(t, 0.44, 0.012, 1.6) + bump(t, 0.66, 0.05, 1.6);
}

QImage TiraEcg() {
    QImage img(200, 10, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(255, 255, 255));
    constexpr int kLargo = 50;  // four beats per strip
    std::vector<QPoint> puntos;
    for (int x = 0; x < img.width(); ++x) {
        const double v = Latido(static_cast<double>(x % kLargo) / kLargo);
        puntos.emplace_back(x, static_cast<int>(std::lround(7.0 - v * 1.5)));
    }
    for (auto& pt : puntos) {
        pt.setY(std::clamp(pt.y(), 0, 9));
    }
    p.drawPolyline(puntos.data(), static_cast<int>(puntos.size()));
    return img;
}

bool Escribir(const QDir& carpeta) {
    return dibujos::Guardar(PcFondo(), carpeta, "PC_FONDO") &&
           dibujos::Guardar(TarjetaSylvar(), carpeta, "TARJETA_SYLVAR") &&
           dibujos::Guardar(TiraEcg(), carpeta, "TIRAECG");
}

const dibujos::FamiliaDeDibujos familia("download progress", Escribir);

}  // namespace
