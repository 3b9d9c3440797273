// What the forms ask of the application object: its main window (dialogs
// take its icon and centre on it), and the message pumping of the waits that
// run inside a handler, which must end when the program is quitting.
#pragma once

class QWidget;

namespace vcl {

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
