// The monitor's program block: the units start in the order the program
// relies on (dictionary, single-instance guard), then the application takes
// its title and the main window is created and runs until it closes.
#include "ProgresoDescargaHolter.h"
#include "captura/UIApp.h"
#include "captura/Unit_Captura.h"
#include "UnitForm_ConfirmarPregunta.h"
#include "Unit_Form_Tarquen.h"
#include "Unit_Diccionario.h"

#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSalidaSinEscritorio = 1;
constexpr int kSalidaArgumento = 2;

constexpr char kUso[] = R"(Usage: mirevo [-h | --help]

The live ECG monitor for the QV450 Holter recorder. It waits hidden in the
desktop's notification area until a recorder answers behind its CP210x USB
bridge, then opens its window and draws the recorder's three channels live,
filtered. It records nothing. Closing its window, "Sair" in its tray menu,
Ctrl+C, SIGTERM and SIGHUP end it, and its settings are saved.

Settings: "Monitoreo Sylvar.INI" in $PUBLIC/Corvane/SYLVAR/, else in
${XDG_DATA_HOME:-$HOME/.local/share}/Corvane/SYLVAR/; read at start and
written when the monitor ends.

To see it work without a recorder, start it fed by the kit's recorder
simulator: scripts/run --simulated (in the kit's source folder).

It needs a graphical desktop (X11 or Wayland), or Xvfb: xvfb-run -a mirevo

Options:
  -h, --help   show this text and end
Qt's own options (-platform NAME, -style NAME, ...) are accepted.
)";

std::string Variable(const char* nombre) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr ? valor : "";
}

// Why no display platform started, in one sentence for the user.
std::string FraseSinEscritorio() {
    std::string motivo;
    const std::string plataforma = Variable("QT_QPA_PLATFORM");
    const std::string x11 = Variable("DISPLAY");
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    if (!plataforma.empty()) {
        motivo = "the display platform QT_QPA_PLATFORM=" + plataforma + " did not start";
    } else if (x11.empty() && wayland.empty()) {
        motivo = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    } else {
        std::string cual;
        if (!x11.empty()) cual = "DISPLAY=" + x11;
        if (!wayland.empty()) cual += (cual.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wayland;
        motivo = "the desktop of " + cual + " cannot be reached";
    }
    return "mirevo: the monitor needs a graphical desktop (X11 or Wayland), or Xvfb through "
           "\"xvfb-run -a\" in front of the command, and " + motivo + ".";
}

// Qt's messages while the application object is made are held back: when no
// display platform can start, Qt lists its plugins, advises reinstalling and
// aborts with a core dump, which would bury the one thing the user needs to
// know. A start that succeeds passes them on afterwards.
struct MensajeRetenido {
    QtMsgType tipo;
    std::string categoria;
    QString texto;
};
std::vector<MensajeRetenido>* retenidos = nullptr;

void RetenerMensaje(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
    if (tipo == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", FraseSinEscritorio().c_str());
        std::fflush(stderr);
        std::_Exit(kSalidaSinEscritorio);
    }
    if (retenidos != nullptr) {
        retenidos->push_back({tipo, contexto.category != nullptr ? contexto.category : "", texto});
    }
}

// The application object, or the end of the program with one sentence when
// no display platform can start.
std::unique_ptr<QApplication> CrearAplicacion(int& argc, char** argv) {
    std::vector<MensajeRetenido> mensajes;
    retenidos = &mensajes;
    const QtMessageHandler previo = qInstallMessageHandler(RetenerMensaje);
    auto aplicacion = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previo);
    retenidos = nullptr;
    for (const MensajeRetenido& m : mensajes) {
        const QMessageLogContext contexto(nullptr, 0, nullptr, m.categoria.c_str());
        previo(m.tipo, contexto, m.texto);
    }
    return aplicacion;
}

// The monitor's run; `senal` is the signal that ended it, 0 for none.
int Monitor(int argc, char** argv, int& senal) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUso, stdout);
            return 0;
        }
    }
    const std::unique_ptr<QApplication> aplicacion = CrearAplicacion(argc, argv);
    // Qt has taken its own options out: anything left is unknown.
    if (argc > 1) {
        std::fprintf(stderr, "mirevo: unknown argument \"%s\"\n\n%s", argv[1], kUso);
        return kSalidaArgumento;
    }
    // The window lives hidden in the tray for most of its life: only its own
    // close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Messages for the user go to the program's own dialogs from here on:
    // the dictionary's load already may have one to show (a library that
    // lacks lookups), and it must reach the user, not standard error.
    InstalarDialogosDeMensaje();
    CargarLibreriaDiccionario();
    struct Liberar {
        ~Liberar() { LiberarLibreriaDiccionario(); }
    } liberarDiccionario;

    // The desktop as it was at start, for the download-progress picture;
    // kept in memory until the program ends.
    const TMiniaturaDelEscritorio miniaturaEscritorio;

    // The program's file name, under which the dialogs register their windows.
    NombreClaseVentana();

    uiapp::TInstanciaUnica instancia;
    if (instancia.RegistrarInstanciaUnica() == uiapp::Registro::Segunda) {
        uiapp::ActivarInstancia();
        return 0;
    }

    // The application's title: what the desktop groups the program's windows
    // under (a display name would be appended to every window caption).
    QApplication::setApplicationName(QString::fromUtf8("Monitorização Sylvar"));

    // The end of the session, of the terminal or Ctrl+C close the window as
    // the user would: the settings are saved. One that comes while the window
    // is still being made ends the program at once.
    uiapp::TSenalesDeFin senales;
    auto formCaptura = std::make_unique<TFormCaptura>();
    formCaptura->OnCerrada = [] { QCoreApplication::exit(0); };
    senales.SetOnFin([form = formCaptura.get()] {
        // Nobody may be at the screen (a logout, a shutdown, a closed
        // terminal): what the close has to report, a save that failed above
        // all, goes to standard error instead of a dialog that would hold the
        // program and the recorder until it is killed.
        InstalarMensajesSinDialogos();
        form->close();
    });
    instancia.SetOnActivacion([form = formCaptura.get()] { form->Activar(); });
    const int resultado = QApplication::exec();
    instancia.SetOnActivacion(nullptr);
    // A quit that did not come through the window (the session ending)
    // still stops the timers and saves the configuration.
    formCaptura->close();
    senal = senales.Senal();
    senales.SetOnFin(nullptr);
    formCaptura.reset();
    return resultado;
}

}  // namespace

int main(int argc, char** argv) {
    int senal = 0;
    const int resultado = Monitor(argc, argv, senal);
    // Everything is released and saved: now the signal ends the program, so
    // that whoever sent it sees it did.
    if (senal != 0) {
        uiapp::TerminarPorSenal(senal);
    }
    return resultado;
}
