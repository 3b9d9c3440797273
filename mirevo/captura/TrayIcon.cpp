/*
 * Runs a tray icon through Qt, with a tooltip, a menu, balloon messages and an image list cycled
 * by a timer, and also paints the images. SetIconList shows the first image and decides whether
 * the timer runs; each timeout then calls NextIcon, which moves the index they share. The free
 * functions at the end draw a heart as twelve animated frames or as one grey still, both in the
 * form SetIconList takes.
 */
#include "captura/TrayIcon.h"

#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cmath>

namespace tray {

TQtTrayIcon::TQtTrayIcon()
    : icon_(std::make_unique<QSystemTrayIcon>()), cycle_(std::make_unique<QTimer>()) {
    cycle_->setInterval(kCycleIntervalMs);
    QObject::connect(cycle_.get(), &QTimer::timeout, [this] { NextIcon(); });
    // Both buttons open the menu; the right one does it through the context menu.
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
        // Trigger is the plain click; without a menu it does nothing.
        if (r == QSystemTrayIcon::Trigger && menu_ != nullptr) {
            menu_->popup(QCursor::pos());
        }
    });
}

TQtTrayIcon::~TQtTrayIcon() {
    cycle_->stop();
    icon_->hide();
}

// Restarts the cycle from the first image. An empty list hides the icon, and a single image needs
// no timer.
void TQtTrayIcon::SetIconList(const std::vector<QIcon>& icons) {
    icons_ = icons;
    current_ = 0;
    icon_->setIcon(icons_.empty() ? QIcon() : icons_.front());
    // Visible from the first icon on.
    icon_->setVisible(!icons_.empty());
    if (icons_.size() > 1) {
        cycle_->start();
    } else {
        cycle_->stop();
    }
}

void TQtTrayIcon::NextIcon() {
    if (icons_.empty()) {
        return;
    }
    // Wraps at the end, from 11 back to 0 with twelve images. The check above keeps the modulo
    // from dividing by zero.
    current_ = (current_ + 1) % icons_.size();
    icon_->setIcon(icons_[current_]);
}

void TQtTrayIcon::SetHint(const std::string& hint) {
    hint_ = hint;
    icon_->setToolTip(QString::fromStdString(hint));
}

// QSystemTrayIcon does not take ownership of the menu, so its owner must keep it alive while it is
// set here.
void TQtTrayIcon::SetPopupMenu(QMenu* menu) {
    menu_ = menu;
    icon_->setContextMenu(menu);
}

void TQtTrayIcon::ShowBalloonHint(const std::string& title, const std::string& text, TBalloonHintIcon icon,
                                  int seconds) {
    QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
    switch (icon) {
        case TBalloonHintIcon::bitInfo: kind = QSystemTrayIcon::Information; break;
        case TBalloonHintIcon::bitWarning: kind = QSystemTrayIcon::Warning; break;
        case TBalloonHintIcon::bitError: kind = QSystemTrayIcon::Critical; break;
        case TBalloonHintIcon::bitNone: break;
    }
    // Qt expects milliseconds, so 5 seconds become 5000.
    icon_->showMessage(QString::fromStdString(title), QString::fromStdString(text), kind, seconds * 1000);
}

void TQtTrayIcon::HideBalloonHint() {
    // Qt has no call to withdraw a message; an empty one replaces it at once.
    if (SupportsMessages()) {
        icon_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
    }
}

bool TQtTrayIcon::SupportsMessages() const {
    return QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

namespace {

QPainterPath Corazon() {
    QPainterPath p;
    p.moveTo(8, 14.5);
    p.cubicTo(1, 9.5, 0.5, 5.5, 2.5, 3.2);
    p.cubicTo(4.5, 1.2, 7, 2, 8, 4.2);
    p.cubicTo(9, 2, 11.5, 1.2, 13.5, 3.2);
    p.cubicTo(15.5, 5.5, 15, 9.5, 8, 14.5);
    return p;
}

// cuadro is the frame number; a negative one gives the still image, at the smaller size and
// without the trace.
QIcon Icono(const QColor& relleno, int cuadro) {
    QImage imagen(16, 16, QImage::Format_ARGB32);
    imagen.fill(Qt::transparent);
    QPainter painter(&imagen);
    painter.setRenderHint(QPainter::Antialiasing);
    // The heart swells a little on the beat (first frames of the cycle).
    const double escala = (cuadro >= 0 && cuadro < 2) ? 1.0 : 0.9;
    // Moves the centre to the origin and back, so scaling leaves (8, 8) in place.
    painter.translate(8, 8);
    painter.scale(escala, escala);
    painter.translate(-8, -8);
    painter.setPen(QPen(QColor(60, 0, 0), 0.8));
    painter.setBrush(relleno);
    painter.drawPath(Corazon());
    // The trace is placed in plain image pixels, unaffected by the heart's scale.
    painter.resetTransform();
    if (cuadro >= 0) {
        // A short ECG complex sweeping across the heart.
        painter.setPen(QPen(Qt::white, 1.2));
        // Moves two pixels per frame: the nine-pixel trace spans -6 to 3 in frame 0 and starts at
        // 16, past the right edge, in frame 11.
        const double x0 = -6 + cuadro * 2.0;
        const QPointF puntos[] = {{x0, 8}, {x0 + 3, 8}, {x0 + 4, 4}, {x0 + 5, 11}, {x0 + 6, 8}, {x0 + 9, 8}};
        painter.drawPolyline(puntos, 6);
    }
    // Painting must finish before the image is converted.
    painter.end();
    return QIcon(QPixmap::fromImage(imagen));
}

}  // namespace

std::vector<QIcon> IconosMonitoreo() {
    std::vector<QIcon> iconos;
    for (int i = 0; i < 12; ++i) {
        iconos.push_back(Icono(QColor(200, 20, 30), i));
    }
    return iconos;
}

std::vector<QIcon> IconosDeshabilitado() { return {Icono(QColor(140, 140, 140), -1)}; }

}  // namespace tray
