// The monitor's program block: the units start in the order the program
// relies on (dictionary, single-instance guard), then the application takes
// its title and the main window is created and runs until it closes.
#include "ProgresoDescargaHolter.h"
#include "captura/UIApp.h"
#include "captura/Unit_Captura.h"
#include "UnitForm_ConfirmarPregunta.h"
#include "Unit_Form_Tarquen.h"
#include "Unit_Diccionario.h"
#include "vcl/Aplicacion.h"

#include <QApplication>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int kSalidaSinEscritorio = 1;
constexpr int kSalidaArgumento = 2;
constexpr int kSalidaSinRespuesta = 3;
// How long a second start waits, in all, for the running monitor's answer.
constexpr int kEsperaActivacionMs = 2000;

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

// The sentence for a start where no display platform can start.
std::string FraseSinEscritorio(const std::string& motivo) {
    return "mirevo: the monitor needs a graphical desktop (X11 or Wayland), or Xvfb through "
           "\"xvfb-run -a\" in front of the command, and " + motivo + ".";
}

// Qt's own options, of every platform it may start: what the application
// object takes out of the command line, with a display or without.
bool OpcionDeQt(std::string_view opcion, bool& conValor) {
    static constexpr std::string_view kConValor[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
        "qwindowicon", "geometry", "title", "icon", "display", "name", "visual", "style", "stylesheet",
        "session", "qmljsdebugger"};
    static constexpr std::string_view kSinValor[] = {"reverse", "testability", "widgetcount", "sync",
                                                     "nograb", "dograb", "qdevel", "qdebug"};
    static constexpr std::string_view kIgualA[] = {"style=", "stylesheet=", "qmljsdebugger="};
    if (opcion.size() < 2 || opcion[0] != '-') return false;
    opcion.remove_prefix(opcion[1] == '-' ? 2 : 1);
    conValor = std::find(std::begin(kConValor), std::end(kConValor), opcion) != std::end(kConValor);
    return conValor || std::find(std::begin(kSinValor), std::end(kSinValor), opcion) != std::end(kSinValor) ||
           std::any_of(std::begin(kIgualA), std::end(kIgualA),
                       [opcion](std::string_view p) { return opcion.substr(0, p.size()) == p; });
}

// The first argument that no platform of Qt would take, or null: checked
// before the display is opened, so that a mistyped word is told as such
// with a desktop or without one. What the platform that starts leaves over
// is checked again once it has taken its own.
const char* ArgumentoDesconocido(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        bool conValor = false;
        if (!OpcionDeQt(argv[i], conValor)) return argv[i];
        if (conValor) ++i;
    }
    return nullptr;
}

int Rechazar(const char* argumento) {
    std::fprintf(stderr, "mirevo: unknown argument \"%s\"\n\n%s", argumento, kUso);
    return kSalidaArgumento;
}

// The monitor's run; `senal` is the signal that ended it, 0 for none.
int Monitor(int argc, char** argv, int& senal) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUso, stdout);
            return 0;
        }
    }
    if (const char* desconocido = ArgumentoDesconocido(argc, argv)) {
        return Rechazar(desconocido);
    }
    const std::unique_ptr<QApplication> aplicacion =
        vcl::CrearAplicacion(argc, argv, FraseSinEscritorio, kSalidaSinEscritorio);
    // Qt has taken its own options out: anything left is unknown.
    if (argc > 1) {
        return Rechazar(argv[1]);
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

    // The end of the session, of the terminal or Ctrl+C close the window as
    // the user would: the settings are saved. One that comes while the window
    // is still being made ends the program at once. They are taken before the
    // guard, so that none can end the monitor by its default action with the
    // guard's files left behind.
    uiapp::TSenalesDeFin senales;

    uiapp::TInstanciaUnica instancia;
    uiapp::Registro registro = instancia.RegistrarInstanciaUnica();
    if (registro == uiapp::Registro::Segunda) {
        // One wait, bounded. A monitor that is ending holds its guard until
        // it has let go of it and no longer answers: a start that meets it
        // takes the guard itself within that wait.
        const bool acusada = uiapp::ActivarInstancia(kEsperaActivacionMs, [&] {
            registro = instancia.RegistrarInstanciaUnica();
            return registro == uiapp::Registro::Segunda;
        });
        if (registro == uiapp::Registro::Segunda) {
            // A signal that came meanwhile ends this start by it.
            senales.AtenderPendientes();
            if (acusada) {
                return 0;
            }
            Diccionario.Idioma = TFormCaptura::kIdioma;
            std::fprintf(stderr, "mirevo: %s\n", Diccionario.TxtMonitoreoYaAbiertoNoResponde().c_str());
            return kSalidaSinRespuesta;
        }
    }

    // The application's title: what the desktop groups the program's windows
    // under (a display name would be appended to every window caption).
    QApplication::setApplicationName(QString::fromUtf8("Monitorização Sylvar"));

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
    instancia.CerrarCanal();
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
