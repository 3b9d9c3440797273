// The leak report's suppressions for the GUI toolkit, shared by every test
// main that creates a QApplication: the toolkit keeps some allocations of
// its own (fonts, plugins) until the process ends.
#pragma once

inline constexpr char kSupresionesQt[] =
    "leak:libfontconfig.so\n"
    "leak:libQt6Core.so\n"
    "leak:libQt6Gui.so\n"
    "leak:libQt6Widgets.so\n"
    "leak:libdbus-1.so\n";
