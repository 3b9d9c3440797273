// Shows the in-house components on a skinned base form, one section per
// component family; `components_demo --screenshot out.png` writes the window
// to a PNG, and the lookup-table editors beside it (out_editor1.png, ...),
// and ends (no display needed). A new family is one more Seccion... function added to
// kSecciones.
#include "ButtonWithColor.h"
#include "ControlFechaAnteriorSiguiente.h"
#include "DemoLookUp.h"
#include "Edit_Tipo.h"
#include "PlataformaDeCaptura.h"
#include "SupresionesDeFugas.h"
#include "ProgresoDescargaHolter.h"
#include "UTrack2Ticks.h"
#include "Unit_Form_Tarquen.h"
#include "vcl/Aplicacion.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr int kMargen = 12;

// A section's title; answers the top of its content.
int Titulo(QWidget& fondo, int y, const char* texto) {
    auto* titulo = new QLabel(QString::fromUtf8(texto), &fondo);
    QFont fuente = titulo->font();
    fuente.setBold(true);
    titulo->setFont(fuente);
    titulo->move(kMargen, y);
    titulo->adjustSize();
    return y + titulo->height() + 4;
}

// Each section places its components from `y` down and answers where the
// next section starts.
int SeccionBotonesDeColor(QWidget& fondo, int y) {
    y = Titulo(fondo, y, "TBitBtnWithColor");
    const TBitBtnWithColorKind kinds[] = {bkOK, bkCancel, bkHelp, bkYes, bkNo,
                                          bkClose, bkAbort, bkRetry, bkIgnore, bkAll};
    int x = kMargen;
    int fila = 0;
    for (const TBitBtnWithColorKind kind : kinds) {
        auto* boton = new TBitBtnWithColor(&fondo);
        boton->SetKind(kind);
        boton->setGeometry(x, y + fila * 32, 100, 28);
        x += 108;
        if (x > 5 * 108) {
            x = kMargen;
            ++fila;
        }
    }
    y += 2 * 32;
    const TButtonLayout layouts[] = {blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom};
    const vcl::TColor colores[] = {0x00C0E0FF, 0x00FFE0C0, 0x00C0FFC0, 0x00E0C0FF};
    const char* nombres[] = {"Izquierda", "Derecha", "Arriba", "Abajo"};
    for (int i = 0; i < 4; ++i) {
        auto* boton = new TBitBtnWithColor(&fondo);
        boton->SetKind(bkOK);
        boton->setText(QString::fromUtf8(nombres[i]));
        boton->SetLayout(layouts[i]);
        boton->SetColor(colores[i]);
        boton->setGeometry(kMargen + i * 108, y, 100, 48);
    }
    auto* apagado = new TBitBtnWithColor(&fondo);
    apagado->SetKind(bkRetry);
    apagado->setEnabled(false);
    apagado->setGeometry(kMargen + 4 * 108, y, 100, 48);
    return y + 56;
}

int SeccionEditTipo(QWidget& fondo, int y) {
    y = Titulo(fondo, y, "TEdit_Tipo");
    const std::pair<T_tipo, const char*> tipos[] = {
        {ttEntero, "-12a3"}, {ttDecimal, "3.1.4"}, {ttSoloLetras, "José 2"}, {ttlibre, "José 2,5"}};
    int x = kMargen;
    for (const auto& [tipo, texto] : tipos) {
        auto* edit = new TEdit_Tipo(&fondo);
        edit->SetTipo(tipo);
        edit->setText(QString::fromUtf8(texto));
        edit->setGeometry(x, y, 120, 22);
        x += 130;
    }
    return y + 30;
}

int SeccionControlFecha(QWidget& fondo, int y) {
    y = Titulo(fondo, y, "TControlFechaAnteriorSiguiente");
    auto* paginas = new TControlFechaAnteriorSiguiente(&fondo);
    paginas->move(kMargen, y);
    auto* flechas = new TControlFechaAnteriorSiguiente(&fondo);
    flechas->SetEstilo(ecUpDown);
    flechas->SetFormatoFecha("yyyy-mm-dd");
    flechas->move(kMargen + 160, y);
    return y + 40;
}

int SeccionProgresoDescarga(QWidget& fondo, int y) {
    y = Titulo(fondo, y, "TProgresoDescargaHolter");
    auto* inicio = new TProgresoDescargaHolter(&fondo);
    inicio->move(kMargen, y);
    auto* escritorio = new TProgresoDescargaHolter(&fondo);
    escritorio->SetVerEscritorio(true);
    escritorio->SetProgreso(35.5);
    escritorio->move(kMargen + 320, y);
    // The last one keeps moving while the demo runs (the skin recolours it).
    auto* corriendo = new TProgresoDescargaHolter(&fondo);
    corriendo->SetProgreso(72.4);
    corriendo->move(kMargen + 640, y);
    auto* reloj = new QTimer(corriendo);
    QObject::connect(reloj, &QTimer::timeout, corriendo, [corriendo] {
        const double p = corriendo->Progreso() + 0.7;
        corriendo->SetProgreso(p > 100.0 ? 0.0 : p);
    });
    reloj->start(50);
    return y + TProgresoDescargaHolter::kAltoFondo + 8;
}

int SeccionTrack2Ticks(QWidget& fondo, int y) {
    y = Titulo(fondo, y, "TTrack2Ticks");
    auto* horizontal = new TTrack2Ticks(&fondo);
    horizontal->setGeometry(kMargen, y, 300, 41);
    auto* pasos = new TTrack2Ticks(&fondo);
    pasos->SetFrequency(10);
    pasos->SetMinPosition(30);
    pasos->SetMaxPosition(80);
    pasos->SetSpecialColor(0x3060C0);
    pasos->setGeometry(kMargen, y + 50, 300, 41);
    auto* texto = new QLabel(&fondo);
    texto->setGeometry(kMargen, y + 96, 300, 20);
    auto mostrar = [pasos, texto](TTrack2Ticks*, double) {
        texto->setText(QStringLiteral("%1 .. %2").arg(pasos->MinPosition()).arg(pasos->MaxPosition()));
    };
    pasos->OnChangeMinPosition = mostrar;
    pasos->OnChangeMaxPosition = mostrar;
    mostrar(pasos, 0);
    auto* vertical = new TTrack2Ticks(&fondo);
    vertical->setGeometry(kMargen + 320, y, 185, 41);
    vertical->SetOrientation(trVertical);
    return y + 190;
}

using Seccion = int (*)(QWidget& fondo, int y);
constexpr Seccion kSecciones[] = {SeccionBotonesDeColor, SeccionEditTipo, SeccionControlFecha, SeccionProgresoDescarga,
                                   SeccionTrack2Ticks};

}  // namespace

// Under the sanitizers the demo's picture is taken as the tests' are: the
// toolkit's and the database client's own leaks at exit (named by the
// functions that allocate them) are suppressed, and the engine's thread-local
// blocks are not tracked (see the components' test main).
extern "C" const char* __lsan_default_suppressions() {
    return SUPRESIONES_QT
        "leak:iconv_open\n"
        "leak:__gconv_lookup_cache\n";
}
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
    const char* captura = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            captura = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--screenshot out.png]\n", argv[0]);
            return 2;
        }
    }
    if (captura != nullptr) kit_test::PlataformaDeCapturaSinPantalla();
    const auto aplicacion = vcl::CrearAplicacion(
        argc, argv,
        [](const std::string& motivo) {
            return "components_demo shows its window on a display (X11 or Wayland), and " + motivo +
                   "; --screenshot out.png writes a picture without one.";
        },
        1);
    QApplication& app = *aplicacion;
    // The base form keeps its skin file in the data folder: the demo uses a
    // folder of its own so that it never touches the user's.
    QTemporaryDir datos;
    ::setenv("PUBLIC", (datos.path() + QLatin1Char('/')).toLocal8Bit().constData(), 1);
    // The desktop as the program sees it at start.
    const TMiniaturaDelEscritorio miniatura;

    // The lookup panels and editors work on a database of the demo's own.
    TIBDatabase db;
    if (!demo::PrepararBaseLookUp(datos.path(), db)) {
        return 1;
    }

    TForm_Tarquen form;
    form.Panel_Titulo->SetCaption(QStringLiteral("Componentes"));
    int y = kMargen;
    for (const Seccion seccion : kSecciones) {
        y = seccion(*form.PanelFondo, y);
    }
    y = demo::SeccionLookUp(*form.PanelFondo, y, db);
    form.resize(980, y + form.Panel_Titulo->height() + kMargen);
    form.AplicarSkin();
    form.show();
    if (captura == nullptr) {
        return app.exec();
    }
    QTimer::singleShot(300, &app, [&] {
        QString editores = QString::fromLocal8Bit(captura);
        editores.chop(editores.endsWith(QStringLiteral(".png")) ? 4 : 0);
        const bool ok = form.grab().save(QString::fromLocal8Bit(captura), "PNG") &&
                        demo::CapturasEditores(editores, db);
        if (!ok) std::fprintf(stderr, "cannot write %s\n", captura);
        app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
