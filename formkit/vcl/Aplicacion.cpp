/*
 * Starts the Qt application with a readable failure line, and keeps the program's main window and
 * its terminating mark. During creation a message handler holds Qt's messages back; they are
 * replayed on success, while a fatal one ends the process. Afterwards, waits inside handlers
 * alternate between ProcessMessages and Terminated. The mark is set by Terminate or by an event
 * filter that sees quit requests, and stays until ClearTerminated.
 */
#include "vcl/Aplicacion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vcl {

namespace {

// The guarded pointer turns null when the window is destroyed, so MainWindow never answers a
// dangling one.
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
        // A filter on the application object sees the events of other objects too, hence the check
        // of `watched`. Answering false lets the quit go on.
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            TerminatedFlag() = true;
        }
        return false;
    }
};

// Repeated calls install one watcher. The guarded pointer clears itself with the application, so a
// later application object gets its own.
void WatchQuit() {
    static QPointer<QObject> watcher;
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && watcher.isNull()) {
        // Owned by the application: it goes with it.
        watcher = new QuitWatcher(app);
        app->installEventFilter(watcher);
    }
}

std::string Variable(const char* nombre) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr ? valor : "";
}

// Qt's messages while the application object is made, held back.
struct MensajeRetenido {
    QtMsgType tipo;
    std::string categoria;
    QString texto;
};

// Only while CrearAplicacion runs: a message handler takes no context.
struct Creacion {
    std::vector<MensajeRetenido> retenidos;
    FraseSinPantalla frase;
    int salida;
};
Creacion* creacion = nullptr;

void RetenerMensaje(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
    if (creacion == nullptr) {
        return;
    }
    // Qt aborts once a handler returns from a fatal message, so the process must end here. _Exit
    // runs no exit handlers or destructors, hence the explicit flush.
    if (tipo == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", creacion->frase(MotivoSinPantalla()).c_str());
        std::fflush(stderr);
        std::_Exit(creacion->salida);
    }
    // The category is copied because the context is only valid during the call.
    creacion->retenidos.push_back({tipo, contexto.category != nullptr ? contexto.category : "", texto});
}

}  // namespace

std::string MotivoSinPantalla() {
    const std::string plataforma = Variable("QT_QPA_PLATFORM");
    const std::string x11 = Variable("DISPLAY");
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    if (!plataforma.empty()) {
        return "the display platform QT_QPA_PLATFORM=" + plataforma + " did not start";
    }
    if (x11.empty() && wayland.empty()) {
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    std::string cual;
    if (!x11.empty()) cual = "DISPLAY=" + x11;
    // With both set, the text reads like "DISPLAY=:0 or WAYLAND_DISPLAY=wayland-0".
    if (!wayland.empty()) cual += (cual.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wayland;
    return "the desktop of " + cual + " cannot be reached";
}

std::unique_ptr<QApplication> CrearAplicacion(int& argc, char** argv, FraseSinPantalla frase, int salida) {
    Creacion estado{{}, frase, salida};
    // Points at a local, so it must be set before the handler is installed and cleared before this
    // function returns.
    creacion = &estado;
    const QtMessageHandler previo = qInstallMessageHandler(RetenerMensaje);
    auto aplicacion = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previo);
    creacion = nullptr;
    for (const MensajeRetenido& m : estado.retenidos) {
        const QMessageLogContext contexto(nullptr, 0, nullptr, m.categoria.c_str());
        previo(m.tipo, contexto, m.texto);
    }
    return aplicacion;
}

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
        // An area of 200 by 100 at the origin has its centre at (99, 49), so a window of 100 by 50
        // goes to (49, 24).
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

void ProcessMessages() {
    if (QCoreApplication::instance() == nullptr || Terminated()) {
        return;
    }
    // Installed before the events are dispatched, so that a quit among them is already noticed.
    WatchQuit();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Terminate() {
    // Marked directly, since the watcher may not be installed yet.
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
