// The leak report's suppressions for the GUI toolkit (Qt, fontconfig, D-Bus),
// shared by every test main that creates a QApplication. Each line must name
// the function that makes an allocation the toolkit keeps until the process
// ends, never a library: a suppression matches any frame of the stack, so
// "leak:libQt6Core.so" would also hide our own leaks reached from a Qt timer
// or event handler. The offscreen runs report no such allocation today, so
// the text is empty.
//
// A string literal, so that a test main can append its own lines at compile
// time: the leak checker may ask for the text where nothing may be allocated.
#pragma once

#define SUPRESIONES_QT ""

inline constexpr char kSupresionesQt[] = SUPRESIONES_QT;
