// The leak report's suppressions for the GUI toolkit, shared by every test
// main that creates a QApplication: the toolkit keeps some allocations of
// its own (fonts, plugins) until the process ends.
//
// A string literal, so that a test main can append its own lines at compile
// time: the leak checker may ask for the text where nothing may be allocated.
#pragma once

#define SUPRESIONES_QT          \
    "leak:libfontconfig.so\n"   \
    "leak:libQt6Core.so\n"      \
    "leak:libQt6Gui.so\n"       \
    "leak:libQt6Widgets.so\n"   \
    "leak:libdbus-1.so\n"

inline constexpr char kSupresionesQt[] = SUPRESIONES_QT;
