// What the forms ask of the application object: its main window (dialogs
// take its icon and centre on it), and the message pumping of the waits that
// run inside a handler, which must end when the program is quitting.
#pragma once

#include <memory>
#include <string>

class QApplication;
class QWidget;

namespace vcl {

// Why no display platform could start, as the end of a sentence: no display
// is named, the one named cannot be reached, or the chosen platform failed.
std::string MotivoSinPantalla();

// The application object, or the end of the program: where no display
// platform can start, Qt lists its plugins, advises reinstalling and aborts
// with a core dump, which would bury the one thing the user needs to know.
// Instead the line `frase(MotivoSinPantalla())` goes to standard error and
// the program ends with `salida`. Qt's messages of a start that succeeds are
// passed on once the object exists.
using FraseSinPantalla = std::string (*)(const std::string& motivo);
std::unique_ptr<QApplication> CrearAplicacion(int& argc, char** argv, FraseSinPantalla frase, int salida);

// The program's main window, or none; the main window registers itself.
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// Centres `window` on the main window when there is one, else on its screen.
void CentreOnMainWindow(QWidget& window);

// Dispatches the pending events once, as a wait inside a handler does so that
// timers, keys and device notifications keep running. Does nothing without an
// application object or once the program is terminating.
void ProcessMessages();

// Marks the program as terminating and asks the event loop to quit. A quit
// asked of the application by any other way marks it too.
void Terminate();
// True once the program is terminating: every wait that pumps events ends.
bool Terminated();
// Clears the mark (a test, or a program that runs its loop again).
void ClearTerminated();

}  // namespace vcl
