/*
 * Draws a download's progress twice: as a strip that fills a small screen line by line, and as a
 * card that slides down out of its area. Both pictures are composed in bitmaps kept by the panel,
 * and the two paint boxes only copy them. A colour setter first remakes the bitmaps that contain
 * that colour, then the pictures built from them. Progress changes within one resolution step are
 * stored without redrawing. The desktop thumbnail is shared by all panels and stays null until it
 * is taken.
 */
#include "ProgresoDescargaHolter.h"

#include "PaintBox.h"
#include "Zorq32.h"
#include "vcl/Canvas.h"
#include "vcl/Recursos.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

QImage& Miniatura() {
    static QImage miniatura;
    return miniatura;
}

constexpr int kAnchoMiniatura = 201;
constexpr int kAltoMiniatura = 101;

// Pictures are compared by their red, green and blue bytes only.
QRgb Rgb(QRgb pixel) { return pixel & 0x00FFFFFFU; }

QRgb RgbDe(vcl::TColor color) { return Rgb(vcl::ToQColor(color).rgb()); }

bool EsNegro(QRgb pixel) { return Rgb(pixel) == 0; }

// Converted to 32 bits per pixel, because the scan lines are later read as arrays of QRgb.
QImage CargarRgb(const char* nombre) {
    return vcl::LoadPicture(nombre).convertToFormat(QImage::Format_RGB32);
}

// The pixels 4-connected to (0, 0) that share its colour.
QImage RegionDesdeOrigen(const QImage& imagen) {
    QImage region(imagen.size(), QImage::Format_Mono);
    region.fill(0);
    if (imagen.isNull()) {
        return region;
    }
    const QRgb color = Rgb(imagen.pixel(0, 0));
    // An explicit stack keeps a large region from deepening the call stack; a pixel is marked when
    // pushed, so it enters only once.
    std::vector<QPoint> pendientes{QPoint(0, 0)};
    region.setPixel(0, 0, 1);
    while (!pendientes.empty()) {
        const QPoint p = pendientes.back();
        pendientes.pop_back();
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + d;
            if (q.x() < 0 || q.y() < 0 || q.x() >= imagen.width() || q.y() >= imagen.height() ||
                region.pixelIndex(q) == 1 || Rgb(imagen.pixel(q)) != color) {
                continue;
            }
            region.setPixel(q, 1);
            pendientes.push_back(q);
        }
    }
    return region;
}

}  // namespace

const QImage& MiniaturaEscritorio() { return Miniatura(); }

void TomarMiniaturaEscritorio() {
    QImage miniatura(kAnchoMiniatura, kAltoMiniatura, QImage::Format_RGB32);
    miniatura.fill(Qt::black);
    try {
        QScreen* pantalla = qGuiApp != nullptr ? QGuiApplication::primaryScreen() : nullptr;
        const QImage escritorio = pantalla != nullptr ? pantalla->grabWindow(0).toImage() : QImage();
        if (!escritorio.isNull()) {
            StretchBltConFiltro(miniatura, 0, 0, kAnchoMiniatura, kAltoMiniatura, escritorio, 0, 0,
                                escritorio.width(), escritorio.height(), sfLinear2);
        }
    } catch (...) {
        // No desktop to copy: the thumbnail stays black.
    }
    Miniatura() = miniatura;
}

void LiberarMiniaturaEscritorio() { Miniatura() = QImage(); }

TProgresoDescargaHolter::TProgresoDescargaHolter(QWidget* parent) : vcl::Panel(parent) {
    resize(kAnchoFondo, kAltoFondo);

    const QImage fondo = CargarRgb("PC_FONDO");
    FImageFondo = new QLabel(this);
    FImageFondo->setObjectName(QStringLiteral("FImageFondo"));
    {
        // Transparent the way a picture control is: the colour of the
        // bottom-left pixel lets the panel show through.
        QPixmap pixmap = QPixmap::fromImage(fondo);
        pixmap.setMask(QBitmap::fromImage(
            fondo.createMaskFromColor(fondo.pixel(0, fondo.height() - 1), Qt::MaskInColor)));
        FImageFondo->setPixmap(pixmap);
    }
    FImageFondo->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Created after the background label, so that Qt stacks both paint boxes above it.
    FPBPantalla = new componentes::TPaintBox(this);
    FPBPantalla->setObjectName(QStringLiteral("FPBPantalla"));
    FPBPantalla->OnPaint = [this](QPainter& p) { p.drawImage(QPoint(0, 0), FBmpPantalla); };
    FPBTarjeta = new componentes::TPaintBox(this);
    FPBTarjeta->setObjectName(QStringLiteral("FPBTarjeta"));
    FPBTarjeta->OnPaint = [this](QPainter& p) { p.drawImage(QPoint(0, 0), FBmpTarjetaDibujo); };

    FBmpTarjeta = CargarRgb("TARJETA_SYLVAR");
    FBmpFondoTarjeta = fondo.copy(kTarjeta);
    // Found once on the untouched picture, so that later recolourings replace the same pixels even
    // if a new colour matches that of their neighbours.
    FRegionFondoTarjeta = RegionDesdeOrigen(FBmpFondoTarjeta);
    FBmpTarjetaDibujo = FBmpFondoTarjeta.copy();
    FBmpTira = CargarRgb("TIRAECG");
    FBmpTiraColor = QImage(FBmpTira.size(), QImage::Format_RGB32);
    FBmpPantalla = QImage(kPantalla.size(), QImage::Format_RGB32);
    FBmpPantalla.fill(Qt::black);

    // The strip and the card background come before the pictures drawn from them. FCreado stays
    // false until all the bitmaps exist, so no earlier resize or redraw reaches the paint boxes.
    SetColor(FColorFondo);
    ReHacerTira();
    ReHacerTarjetaBack();
    ReHacerTarjeta();
    ReHacerPantalla();
    FCreado = true;
    Layout();
}

TProgresoDescargaHolter::~TProgresoDescargaHolter() = default;

long long TProgresoDescargaHolter::Escalon(double valor) const {
    // A small tolerance, so that 0.3 / 0.1 (2.9999...) counts as step 3.
    return static_cast<long long>(valor / FResolucion + 1e-9);
}

void TProgresoDescargaHolter::SetProgreso(double valor) {
    // NaN would pass through clamp and has no valid integer step; infinities are clamped to the
    // ends of the range.
    if (std::isnan(valor)) {
        return;
    }
    valor = std::clamp(valor, 0.0, 100.0);
    // With a resolution of 0.1, going from 12.31 to 12.38 stays on step 123 and only stores the
    // value; 12.4 is step 124 and redraws.
    const long long antes = Escalon(FProgreso);
    FProgreso = valor;
    if (Escalon(valor) != antes) {
        Refrescar();
    }
}

void TProgresoDescargaHolter::SetColorFondo(vcl::TColor color) {
    if (color == FColorFondo) {
        return;
    }
    FColorFondo = color;
    SetColor(color);
    // Both bitmaps have the old background colour painted into them and must be remade before the
    // redraw.
    ReHacerTira();
    ReHacerTarjetaBack();
    Refrescar();
}

void TProgresoDescargaHolter::SetColorTira(vcl::TColor color) {
    if (color == FColorTira) {
        return;
    }
    FColorTira = color;
    ReHacerTira();
    ReHacerPantalla();
}

void TProgresoDescargaHolter::SetVerEscritorio(bool valor) {
    if (valor == FVerEscritorio) {
        return;
    }
    FVerEscritorio = valor;
    // In other states the choice is only stored and appears at the next redraw of the screen.
    if (FProgreso == 0.0 || FHabilitado) {
        ReHacerPantalla();
    }
}

void TProgresoDescargaHolter::SetResolucion(double valor) {
    // FResolucion is a divisor, so zero, negative, infinite and NaN values leave the old one in
    // place; NaN fails the first comparison.
    if (valor > 0.0 && std::isfinite(valor)) {
        FResolucion = valor;
    }
}

void TProgresoDescargaHolter::Refrescar() {
    ReHacerPantalla();
    ReHacerTarjeta();
}

void TProgresoDescargaHolter::ReHacerTira() {
    const QRgb tira = 0xFF000000U | RgbDe(FColorTira);
    const QRgb fondo = 0xFF000000U | RgbDe(FColorFondo);
    for (int y = 0; y < FBmpTira.height(); ++y) {
        const auto* origen = reinterpret_cast<const QRgb*>(FBmpTira.constScanLine(y));
        auto* destino = reinterpret_cast<QRgb*>(FBmpTiraColor.scanLine(y));
        for (int x = 0; x < FBmpTira.width(); ++x) {
            destino[x] = EsNegro(origen[x]) ? fondo : tira;
        }
    }
}

void TProgresoDescargaHolter::ReHacerTarjetaBack() {
    // The corner pixel belongs to the region, so its colour tells whether the whole region already
    // has the background colour.
    if (FBmpFondoTarjeta.isNull() || Rgb(FBmpFondoTarjeta.pixel(0, 0)) == RgbDe(FColorFondo)) {
        return;
    }
    const QRgb fondo = 0xFF000000U | RgbDe(FColorFondo);
    for (int y = 0; y < FBmpFondoTarjeta.height(); ++y) {
        for (int x = 0; x < FBmpFondoTarjeta.width(); ++x) {
            if (FRegionFondoTarjeta.pixelIndex(x, y) == 1) {
                FBmpFondoTarjeta.setPixel(x, y, fondo);
            }
        }
    }
}

QString TProgresoDescargaHolter::TextoPorcentaje() const {
    // The decimal sign follows the default locale: 12.34 gives 12.3 % or 12,3 %.
    return QLocale().toString(FProgreso, 'f', 1) + QStringLiteral(" %");
}

void TProgresoDescargaHolter::ReHacerPantalla() {
    const double P = FProgreso;
    {
        vcl::TCanvas canvas(FBmpPantalla);
        if (FVerEscritorio) {
            // Black goes first, since a null or smaller thumbnail would not cover the previous
            // drawing.
            canvas.SetBrushColor(vcl::clBlack);
            canvas.FillRect(0, 0, FBmpPantalla.width(), FBmpPantalla.height());
            canvas.Draw(0, 0, MiniaturaEscritorio());
        } else {
            canvas.SetBrushColor(FColorFondo);
            canvas.SetPenColor(FColorFondo);
            canvas.Rectangle(0, 0, FBmpPantalla.width(), FBmpPantalla.height());
        }
        if (P > 0.0) {
            const int alto = FBmpTiraColor.height();
            const int anchoLinea = std::min(FBmpPantalla.width(), FBmpTiraColor.width());
            // Each full ten percent is one whole line. At 37, n is 3 and the fourth line gets
            // seven tenths of the strip, 140 pixels if the strip is 200 wide; at 100, n is 10 and
            // W is 0, so no eleventh line is drawn.
            const int n = static_cast<int>(P) / 10;
            for (int k = 1; k <= n; ++k) {
                canvas.CopyRect(QRect(0, alto * (k - 1), anchoLinea, alto), FBmpTiraColor,
                                QRect(0, 0, anchoLinea, alto));
            }
            // The line being filled: its part of the strip, halves to even.
            const int W = static_cast<int>(std::nearbyint((P - 10.0 * n) * FBmpTiraColor.width() / 10.0));
            if (W > 0) {
                canvas.CopyRect(QRect(0, alto * n, W, alto), FBmpTiraColor, QRect(0, 0, W, alto));
            }

            QFont fuente = font();
            fuente.setPointSize(16);
            canvas.SetFont(fuente);
            canvas.SetFontColor(FColorTira);
            const std::string texto = TextoPorcentaje().toStdString();
            const int tw = canvas.TextWidth(texto);
            const int th = canvas.TextHeight(texto);
            const int x = (FBmpPantalla.width() - tw) / 2;
            const int y = (FBmpPantalla.height() - th) / 2;
            // Opaque text: its cell in the background colour.
            canvas.SetBrushColor(FColorFondo);
            canvas.FillRect(x, y, x + tw, y + th);
            canvas.TextOut(x, y, texto);
        }
    }
    if (FCreado && FPBPantalla != nullptr) {
        FPBPantalla->update();
    }
}

void TProgresoDescargaHolter::ReHacerTarjeta() {
    // Starts again from the clean background, otherwise the card's earlier position would remain
    // visible.
    FBmpTarjetaDibujo = FBmpFondoTarjeta.copy();
    const int alto = FBmpTarjetaDibujo.height();
    // R is how many rows the card has moved down. With an area and a card 80 rows high, 25 percent
    // gives 20: row 20 shows the card's row 0, and the card's last 20 rows fall outside. At 100
    // percent only the background is left.
    const int R = FProgreso > 0.0 ? static_cast<int>(std::nearbyint(alto * FProgreso / 100.0)) : 0;
    const int ancho = std::min(FBmpTarjeta.width(), FBmpTarjetaDibujo.width());
    for (int r = R; r < alto && r - R < FBmpTarjeta.height(); ++r) {
        const auto* origen = reinterpret_cast<const QRgb*>(FBmpTarjeta.constScanLine(r - R));
        auto* destino = reinterpret_cast<QRgb*>(FBmpTarjetaDibujo.scanLine(r));
        for (int x = 0; x < ancho; ++x) {
            // Black pixels of the card picture count as transparent and leave the background.
            if (!EsNegro(origen[x])) {
                destino[x] = origen[x];
            }
        }
    }
    if (FCreado && FPBTarjeta != nullptr) {
        FPBTarjeta->update();
    }
}

void TProgresoDescargaHolter::Layout() {
    FUltimoAncho = width();
    FUltimoAlto = height();
    // A panel smaller than the background gives negative offsets, so the picture is cut on both
    // sides: 20 pixels narrower gives a left of -10.
    const int left = (width() - kAnchoFondo) / 2;
    const int top = (height() - kAltoFondo) / 2;
    FImageFondo->setGeometry(left, top, kAnchoFondo, kAltoFondo);
    FPBPantalla->setGeometry(kPantalla.translated(left, top));
    FPBTarjeta->setGeometry(kTarjeta.translated(left, top));
}

void TProgresoDescargaHolter::resizeEvent(QResizeEvent* event) {
    vcl::Panel::resizeEvent(event);
    // Nothing is done for events during construction, for empty sizes or for a size that is
    // already laid out.
    if (!FCreado || width() <= 0 || height() <= 0 || (width() == FUltimoAncho && height() == FUltimoAlto)) {
        return;
    }
    Layout();
    Refrescar();
}
