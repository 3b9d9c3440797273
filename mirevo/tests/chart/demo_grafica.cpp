// Shows the chart with a synthetic ECG, stopped or sweeping, for looking at
// it. Not a test: run by hand.
//   mirevo_chart_demo parada|barrido [file.png]
// With a file name the window is grabbed into it (no display needed) and the
// program ends, with 1 when the file could not be written. Without one the
// window needs a display; where none starts, the demo says so and ends with 1.
#include "ECGSintetico.h"
#include "chart/GraficaHolterOnLine.h"
#include "PlataformaDeCaptura.h"
#include "holder/UDataHolter.h"
#include "vcl/Aplicacion.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const std::string modo = argc > 1 ? argv[1] : "parada";
    if (argc > 3 || (modo != "parada" && modo != "barrido")) {
        std::fprintf(stderr, "usage: %s parada|barrido [file.png]\n", argv[0]);
        return 2;
    }
    if (argc > 2) kit_test::PlataformaDeCapturaSinPantalla();
    const auto aplicacion = vcl::CrearAplicacion(
        argc, argv,
        [](const std::string& motivo) {
            return "mirevo_chart_demo shows its window on a display (X11 or Wayland), and " + motivo +
                   "; a file name after the mode writes a picture without one.";
        },
        1);
    QApplication& app = *aplicacion;
    const int fs = 500;
    THolterFiltros cadena;
    cadena.SetCarpetaFiltros(KIT_FILTROS);
    cadena.SetPendiente(0.005859375);
    cadena.SetFiltrar50(true);
    cadena.SetFiltrarMusculo(true);
    cadena.SetFiltrarBase(true);
    TDataHolterONLINE holder;
    holder.SetFiltros(&cadena);
    holder.SetFrecuenciaDeMuestreo(fs);
    holder.SetMaximoSegundos(120);
    holder.SetDatosPorFlush(10);
    TGraficaHolterOnLine grafica;
    grafica.resize(1280, 720);
    grafica.SetFijaAltoEnPix(100);
    grafica.ColorearTrazos = true;
    grafica.SetDataHolterONLINE(&holder);
    grafica.setWindowTitle("mirevo chart");
    grafica.show();
    const double cuentas = 1.0 / 0.005859375;
    holder.SetONLINE(true);
    const int segundos = modo == "parada" ? 70 : 11;
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(segundos) * fs; s += 10) {
        holder.AgregarDatos(prueba::BloqueECG(s, 10, fs, cuentas), 0);
    }
    if (modo == "parada") {
        holder.SetONLINE(false);
    }
    if (argc > 2) {
        QTimer::singleShot(200, [&] {
            const bool ok = grafica.grab().save(QString::fromLocal8Bit(argv[2]), "PNG");
            if (!ok) std::fprintf(stderr, "cannot write %s\n", argv[2]);
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
