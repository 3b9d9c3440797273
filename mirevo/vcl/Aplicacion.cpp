/*
 * Keeps one process-wide, non-owning pointer to the main window and centres other windows on it,
 * or on a screen while it is unset, hidden or the window itself.
 */
#include "vcl/Aplicacion.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace vcl {

namespace {

QPointer<QWidget>& Main() {
    // QPointer turns null when the widget is destroyed, so MainWindow() never returns a dangling
    // pointer.
    static QPointer<QWidget> main;
    return main;
}

}  // namespace

void SetMainWindow(QWidget* window) { Main() = window; }

QWidget* MainWindow() { return Main().data(); }

void CentreOnMainWindow(QWidget& window) {
    QRect area;
    if (QWidget* main = MainWindow(); main != nullptr && main != &window && main->isVisible()) {
        area = main->frameGeometry();
    } else if (QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isValid()) {
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

}  // namespace vcl
