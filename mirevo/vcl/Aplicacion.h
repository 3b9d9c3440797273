// What the forms ask of the application object: its main window (dialogs
// take its icon and centre on it).
#pragma once

class QWidget;

namespace vcl {

// The program's main window, or none; the main window registers itself.
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// Centres `window` on the main window when there is one, else on its screen.
void CentreOnMainWindow(QWidget& window);

}  // namespace vcl
