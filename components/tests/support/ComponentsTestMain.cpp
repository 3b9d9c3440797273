// main() of the components' tests: an offscreen QApplication, and the
// embedded Firebird engine's lock files in a folder of this process (the
// engine reads FIREBIRD_LOCK once, at the first attachment).
#include "BaseDePrueba.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

// Libraries that keep allocations of their own until the process ends; only
// their own allocating functions are named, never a whole library, so that a
// leak of ours reached through them is still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6Core.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libQt6Widgets.so\n"
           "leak:libdbus-1.so\n"
           // The client library's character set converters (it carries no
           // symbols of its own; the conversions it opens are never closed).
           "leak:iconv_open\n"
           "leak:__gconv_lookup_cache\n";
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    prueba::PrepararFirebird();
    QApplication app(argc, argv);
    const int resultado = RUN_ALL_TESTS();
    prueba::TerminarFirebird();
    return resultado;
}
