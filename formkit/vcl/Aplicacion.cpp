#include "vcl/Aplicacion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace vcl {

namespace {

QPointer<QWidget>& Main() {
    static QPointer<QWidget> main;
    return main;
}

bool& TerminatedFlag() {
    static bool terminated = false;
    return terminated;
}

// Sees the quit request that reaches the application however it was asked
// (quit(), the last window closing), so that a wait running inside a handler
// stops instead of keeping the program alive.
class QuitWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            TerminatedFlag() = true;
        }
        return false;
    }
};

void WatchQuit() {
    static QPointer<QObject> watcher;
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && watcher.isNull()) {
        // Owned by the application: it goes with it.
        watcher = new QuitWatcher(app);
        app->installEventFilter(watcher);
    }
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

void ProcessMessages() {
    if (QCoreApplication::instance() == nullptr || Terminated()) {
        return;
    }
    WatchQuit();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Terminate() {
    TerminatedFlag() = true;
    QCoreApplication::quit();
}

bool Terminated() {
    return TerminatedFlag() || QCoreApplication::closingDown();
}

void ClearTerminated() {
    TerminatedFlag() = false;
    WatchQuit();
}

}  // namespace vcl
