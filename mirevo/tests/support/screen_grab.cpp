// Writes a picture of the whole screen of the display the program runs on,
// for looking at the monitor under Xvfb (scripts/setup installs no other
// screenshot tool):
//   mirevo_screen_grab out.png
#include "vcl/Aplicacion.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    const auto aplicacion = vcl::CrearAplicacion(
        argc, argv,
        [](const std::string& motivo) {
            return "mirevo_screen_grab takes a picture of a display's screen (X11 or Wayland), and " + motivo + ".";
        },
        1);
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool ok = screen != nullptr && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG");
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
