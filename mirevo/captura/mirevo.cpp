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

#include <memory>

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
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

    auto formCaptura = std::make_unique<TFormCaptura>();
    formCaptura->OnCerrada = [] { QCoreApplication::exit(0); };
    instancia.SetOnActivacion([form = formCaptura.get()] { form->Activar(); });
    const int resultado = QApplication::exec();
    instancia.SetOnActivacion(nullptr);
    // A quit that did not come through the window (the session ending)
    // still stops the timers and saves the configuration.
    formCaptura->close();
    formCaptura.reset();
    return resultado;
}
