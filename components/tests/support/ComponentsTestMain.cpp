// main() of the components' tests: an offscreen QApplication, and the
// embedded Firebird engine's lock files in a folder of this process (the
// engine reads FIREBIRD_LOCK once, at the first attachment).
#include "BaseDePrueba.h"
#include "SupresionesDeFugas.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

// The toolkit's own suppressions, and the client library's character set
// converters and the big numbers of its login to a server (SRP), named by
// the functions that allocate them (the library carries no symbols of its
// own; the conversions it opens are never closed, nor the numbers freed),
// never by a library name, which would hide a leak of ours reached through
// it.
extern "C" const char* __lsan_default_suppressions() {
    return SUPRESIONES_QT
        "leak:iconv_open\n"
        "leak:__gconv_lookup_cache\n"
        "leak:mp_init\n";
}

// The engine's plugins are loaded at run time and keep their thread-local
// data in blocks handed out by __tls_get_addr. With the call intercepted, the
// leak checker records those blocks and, depending on where the process was
// laid out, meets a stale record at exit and crashes before it reports. The
// blocks it then no longer scans hold no pointer of ours (every component
// test passes the check without them).
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    prueba::PrepararFirebird();
    QApplication app(argc, argv);
    prueba::InstalarVentanasPorDefecto();
    const int resultado = RUN_ALL_TESTS();
    prueba::TerminarFirebird();
    return resultado;
}
