// A program that uses the components as the monitor would: it attaches the
// database FOLDER/base.fdb (a lookup table COLOR), then shows the first lookup editor in its
// modal loop ("editor") or just runs its event loop ("lista"), and writes
// "listo" on standard output once the loop is running. With "propio" it has
// its own SIGTERM handler, which ends it with exit code 3.
//
//   components_editor_abierto FOLDER editor|lista [propio]
#include "Unit_tabulacionSimple.h"
#include "db/IBDatabase.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void SalirConTres(int) { ::_exit(3); }

void Listo() {
    std::fputs("listo\n", stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[2], "editor") != 0 && std::strcmp(argv[2], "lista") != 0)) {
        std::fprintf(stderr, "usage: %s FOLDER editor|lista [propio]\n", argv[0]);
        return 2;
    }
    const std::string carpeta = argv[1];
    const bool editor = std::strcmp(argv[2], "editor") == 0;
    if (argc > 3 && std::strcmp(argv[3], "propio") == 0) {
        std::signal(SIGTERM, SalirConTres);
    }
    ::alarm(120);  // never outlives a test that lost it
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("FIREBIRD_LOCK", carpeta.c_str(), 1);
    QApplication app(argc, argv);

    TIBDatabase db;
    db.DatabaseName = carpeta + "/base.fdb";
    db.Open();
    // Runs once the loop below (the editor's own, or the program's) runs.
    QTimer::singleShot(0, Listo);
    if (editor) {
        MostrarTabulacionSimple(db, 0, 0, {}, "Colores", "COLOR", "PK_COLOR", "COLOR_DESC", "Color", false, false,
                                true);
        return 1;  // the editor was closed: not what the test does
    }
    app.exec();
    return 1;
}
