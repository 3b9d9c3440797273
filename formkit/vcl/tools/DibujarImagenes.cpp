// Draws the program's button and list pictures as PNG files into the folder
// given on the command line. The PNGs are committed; run this again after
// changing a drawing: formkit_draw_pictures formkit/vcl/pictures
//
// A picture with two glyphs is a strip: the normal one, then a greyed copy
// for the disabled button.
#include "Dibujos.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace dibujos {

namespace {

// The name is kept as a bare pointer, so it must stay valid until main has finished, as a string
// literal does.
struct Familia {
    const char* nombre;
    Escritor escribir;
};

// The list lives inside the function so that it is built on first use. Registrations run during
// static initialisation, whose order across source files is unspecified; a namespace-scope vector
// might not exist yet when another file's object adds itself.
std::vector<Familia>& Familias() {
    static std::vector<Familia> familias;
    return familias;
}

}  // namespace

FamiliaDeDibujos::FamiliaDeDibujos(const char* nombre, Escritor escribir) {
    Familias().push_back({nombre, escribir});
}

// The folder must exist, since saving creates no directories; a file of the same name is
// overwritten. The name is read as Latin-1 and given without its extension.
bool Guardar(const QImage& imagen, const QDir& carpeta, const char* nombre) {
    const QString path = carpeta.filePath(QString::fromLatin1(nombre) + QStringLiteral(".png"));
    if (!imagen.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Works on a converted image and leaves the caller's untouched. Soft edges survive because the new
// alpha is scaled from the old one, and a fully transparent pixel stays at alpha 0.
QImage Gris(const QImage& image) {
    // ARGB32 stores a pixel as one QRgb with unmultiplied colour, which the cast of the scan line
    // and the qGray reading below depend on.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            // Squeezes brightness into the upper half: black 0 becomes 128, white 255 becomes 128
            // + 85 = 213, so dark outlines turn pale yet still differ from lighter fills. An
            // opaque alpha of 255 becomes 170.
            const int g = 128 + qGray(line[x]) / 3;
            line[x] = qRgba(g, g, g, qAlpha(line[x]) * 2 / 3);
        }
    }
    return grey;
}

}  // namespace dibujos

namespace {

using Drawing = std::function<void(QPainter&, qreal)>;

// One row of the picture table. The name becomes the PNG's file name; draw receives a painter on a
// transparent square and that square's side in pixels.
struct Picture {
    const char* name;
    int size;    // pixels of one glyph (square)
    int glyphs;  // 1 or 2
    Drawing draw;
};

using dibujos::Lapiz;

// Corners are in pixels. The pen and brush stay set on the painter afterwards, so later steps must
// choose their own.
void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& fill) {
    p.setPen(Lapiz(fill.darker(130), 1));
    p.setBrush(fill);
    p.drawPolygon(QPolygonF({a, b, c}));
}

// Takes top and bottom edges and derives the height: at 16 pixels, 0.18 and 0.82 of the side are
// 2.88 and 13.12, giving a bar 10.24 high.
void Bar(QPainter& p, qreal x, qreal y0, qreal y1, qreal w, const QColor& fill) {
    p.setPen(Lapiz(fill.darker(130), 1));
    p.setBrush(fill);
    p.drawRect(QRectF(x, y0, w, y1 - y0));
}

// The path is open, yet drawPath would fill it with whatever brush an earlier step left, so the
// brush is cleared first.
void Check(QPainter& p, qreal s, const QColor& c) {
    p.setPen(Lapiz(c, s / 7));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(s * 0.18, s * 0.52);
    path.lineTo(s * 0.42, s * 0.76);
    path.lineTo(s * 0.84, s * 0.24);
    p.drawPath(path);
}

// The inset is the share of the side left free at each edge; it must stay below 0.5, where both
// strokes shrink to a point.
void Cross(QPainter& p, qreal s, const QColor& c, qreal inset = 0.22) {
    p.setPen(Lapiz(c, s / 7));
    p.drawLine(QPointF(s * inset, s * inset), QPointF(s * (1 - inset), s * (1 - inset)));
    p.drawLine(QPointF(s * (1 - inset), s * inset), QPointF(s * inset, s * (1 - inset)));
}

void Plus(QPainter& p, qreal cx, qreal cy, qreal r, const QColor& c, qreal w) {
    p.setPen(Lapiz(c, w));
    p.drawLine(QPointF(cx - r, cy), QPointF(cx + r, cy));
    p.drawLine(QPointF(cx, cy - r), QPointF(cx, cy + r));
}

// The paper fill covers whatever lies beneath, so callers draw the page first and put badges or
// labels on top.
void Page(QPainter& p, qreal s) {
    QPainterPath path;
    path.moveTo(s * 0.2, s * 0.08);
    path.lineTo(s * 0.62, s * 0.08);
    path.lineTo(s * 0.8, s * 0.26);
    path.lineTo(s * 0.8, s * 0.92);
    path.lineTo(s * 0.2, s * 0.92);
    path.closeSubpath();
    p.setPen(Lapiz(dibujos::kTinta, 1));
    p.setBrush(dibujos::kPapel);
    p.drawPath(path);
    p.drawLine(QPointF(s * 0.62, s * 0.08), QPointF(s * 0.62, s * 0.26));
    p.drawLine(QPointF(s * 0.62, s * 0.26), QPointF(s * 0.8, s * 0.26));
}

// Start and step are in pixels, but widths are fractions of the side, reused in turn when count
// exceeds their number. The list must not be empty, since the index is taken modulo its size.
void Lines(QPainter& p, qreal s, qreal x0, qreal y0, int count, qreal step, const std::vector<qreal>& widths) {
    p.setPen(Lapiz(dibujos::kTinta, s / 12));
    for (int i = 0; i < count; ++i) {
        const qreal w = widths[static_cast<std::size_t>(i) % widths.size()] * s;
        p.drawLine(QPointF(x0, y0 + i * step), QPointF(x0 + w, y0 + i * step));
    }
}

// Mode 1 centres the lines, 2 sets them flush right, and other values leave them flush left. The
// longest line, 0.76 of the side, fills the room between the 0.12 margins and so stays put in all
// three: at 16 pixels it runs from 1.92 to 14.08.
void AlignedLines(QPainter& p, qreal s, int mode) {
    const std::vector<qreal> widths{0.76, 0.5, 0.7, 0.42};
    p.setPen(Lapiz(dibujos::kTinta, s / 10));
    for (int i = 0; i < 4; ++i) {
        const qreal w = widths[static_cast<std::size_t>(i)] * s;
        const qreal y = s * (0.2 + 0.2 * i);
        qreal x = s * 0.12;
        if (mode == 1) x = (s - w) / 2;
        if (mode == 2) x = s * 0.88 - w;
        p.drawLine(QPointF(x, y), QPointF(x + w, y));
    }
}

void Letter(QPainter& p, qreal s, const QString& text, bool bold, bool italic, bool underline) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(static_cast<int>(s * 0.8));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    p.setFont(font);
    p.setPen(dibujos::kTinta);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, text);
}

void Funnel(QPainter& p, qreal s) {
    QPainterPath path;
    path.moveTo(s * 0.1, s * 0.15);
    path.lineTo(s * 0.9, s * 0.15);
    path.lineTo(s * 0.58, s * 0.52);
    path.lineTo(s * 0.58, s * 0.88);
    path.lineTo(s * 0.42, s * 0.78);
    path.lineTo(s * 0.42, s * 0.52);
    path.closeSubpath();
    p.setPen(Lapiz(dibujos::kTinta, 1));
    p.setBrush(dibujos::kAzul);
    p.drawPath(path);
}

void Gear(QPainter& p, qreal s, qreal cx, qreal cy, qreal r) {
    p.setPen(Lapiz(dibujos::kTinta, 1));
    p.setBrush(QColor(120, 130, 146));
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        // Each tooth is drawn upright above the origin and turned about the centre. The save and
        // restore pair keeps the transformations from piling up from one tooth to the next.
        p.save();
        p.translate(cx, cy);
        p.rotate(i * 45.0);
        p.drawRect(QRectF(-r * 0.22, -r * 1.0, r * 0.44, r * 0.5));
        p.restore();
    }
    // Drawn after the teeth, which reach from 0.5 to 1.0 of the radius, so the disc at 0.75 hides
    // their inner halves and leaves the outer ones standing out.
    p.drawEllipse(QPointF(cx, cy), r * 0.75, r * 0.75);
    p.setBrush(dibujos::kPapel);
    p.drawEllipse(QPointF(cx, cy), r * 0.3, r * 0.3);
    (void)s;
}

// Painted back to front: the body overlaps the foot of the upper sheet, and the printed sheet then
// overlaps the body.
void Printer(QPainter& p, qreal s) {
    p.setPen(Lapiz(dibujos::kTinta, 1));
    p.setBrush(dibujos::kPapel);
    p.drawRect(QRectF(s * 0.28, s * 0.1, s * 0.44, s * 0.3));
    p.setBrush(QColor(150, 158, 170));
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.38, s * 0.8, s * 0.34), 2, 2);
    p.setBrush(dibujos::kPapel);
    p.drawRect(QRectF(s * 0.28, s * 0.6, s * 0.44, s * 0.3));
    Lines(p, s, s * 0.34, s * 0.7, 2, s * 0.1, {0.3, 0.22});
}

// The points must differ, because the direction is their difference divided by its length. The
// head extends past the end point, so callers stop the line short of the edge.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, qreal w) {
    p.setPen(Lapiz(c, w));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const qreal len = std::hypot(d.x(), d.y());
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    // The tip lands 0.6 of a head beyond the end point, the base one head behind it. For
    // BTNADELANTE at 24 pixels the stroke is 3.43 and the head 7.54, so a line ending at 18.72 has
    // its tip at about 23.25.
    const qreal head = w * 2.2;
    Triangle(p, to + u * head * 0.6, to - u * head + n * head, to - u * head - n * head, c);
}

// Left open at the top so that an arrow can pass in or out; clearing the brush keeps the inside
// transparent.
void Tray(QPainter& p, qreal s) {
    p.setPen(Lapiz(dibujos::kTinta, s / 14));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(s * 0.12, s * 0.6);
    path.lineTo(s * 0.12, s * 0.88);
    path.lineTo(s * 0.88, s * 0.88);
    path.lineTo(s * 0.88, s * 0.6);
    p.drawPath(path);
}

// y is the resting line in pixels; the peak rises 0.32 of the side above it and the deepest dip
// falls 0.2 below, so the caller must leave that much room.
void Heartbeat(QPainter& p, qreal s, qreal y, const QColor& c) {
    QPainterPath path;
    path.moveTo(s * 0.06, y);
    path.lineTo(s * 0.3, y);
    path.lineTo(s * 0.38, y - s * 0.1);
    path.lineTo(s * 0.46, y + s * 0.12);
    path.lineTo(s * 0.54, y - s * 0.32);
    path.lineTo(s * 0.62, y + s * 0.2);
    path.lineTo(s * 0.7, y);
    path.lineTo(s * 0.94, y);
    p.setPen(Lapiz(c, s / 14));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Screen(QPainter& p, QRectF r) {
    p.setPen(Lapiz(dibujos::kTinta, 1));
    p.setBrush(QColor(70, 110, 160));
    p.drawRoundedRect(r, 1.5, 1.5);
    p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.bottom() + 2));
}

// The table is built once, on the first call. Coordinates are fractions of the side, so a size can
// change without touching the drawing, though one-pixel outlines and two-pixel corner radii do not
// scale. A repeated name would overwrite the earlier picture's file.
const std::vector<Picture>& Pictures() {
    static const std::vector<Picture> pictures = {
        {"FLECHAUP", 16, 2, [](QPainter& p, qreal s) { Triangle(p, {s * 0.5, s * 0.22}, {s * 0.85, s * 0.74}, {s * 0.15, s * 0.74}, dibujos::kAzul); }},
        {"FLECHADOWN", 16, 2, [](QPainter& p, qreal s) { Triangle(p, {s * 0.15, s * 0.26}, {s * 0.85, s * 0.26}, {s * 0.5, s * 0.78}, dibujos::kAzul); }},
        {"BTNPAGANTERIOR", 16, 2, [](QPainter& p, qreal s) { Triangle(p, {s * 0.72, s * 0.18}, {s * 0.72, s * 0.82}, {s * 0.24, s * 0.5}, dibujos::kAzul); }},
        {"BTNPAGSIGUIENTE", 16, 2, [](QPainter& p, qreal s) { Triangle(p, {s * 0.28, s * 0.18}, {s * 0.28, s * 0.82}, {s * 0.76, s * 0.5}, dibujos::kAzul); }},
        {"BTNPAGPRIMERA", 16, 2, [](QPainter& p, qreal s) {
             Bar(p, s * 0.16, s * 0.18, s * 0.82, s * 0.12, dibujos::kAzul);
             Triangle(p, {s * 0.8, s * 0.18}, {s * 0.8, s * 0.82}, {s * 0.34, s * 0.5}, dibujos::kAzul);
         }},
        {"BTNPAGULTIMA", 16, 2, [](QPainter& p, qreal s) {
             Triangle(p, {s * 0.2, s * 0.18}, {s * 0.2, s * 0.82}, {s * 0.66, s * 0.5}, dibujos::kAzul);
             Bar(p, s * 0.72, s * 0.18, s * 0.82, s * 0.12, dibujos::kAzul);
         }},
        {"PICTURELOOKUP", 16, 1, [](QPainter& p, qreal s) {
             p.setPen(Lapiz(dibujos::kTinta, s / 9));
             p.setBrush(QColor(220, 236, 250));
             p.drawEllipse(QPointF(s * 0.42, s * 0.42), s * 0.26, s * 0.26);
             p.drawLine(QPointF(s * 0.62, s * 0.62), QPointF(s * 0.88, s * 0.88));
         }},
        {"GEN_LISTA_ACEPTAR", 16, 1, [](QPainter& p, qreal s) { Check(p, s, dibujos::kVerde); }},
        {"GEN_LISTA_CANCELAR", 16, 1, [](QPainter& p, qreal s) { Cross(p, s, dibujos::kRojo); }},
        {"GEN_LISTA_INSERTAR", 16, 1, [](QPainter& p, qreal s) { Plus(p, s / 2, s / 2, s * 0.32, dibujos::kVerde, s / 6); }},
        {"IMAGENCONEXIONREMOTA", 32, 1, [](QPainter& p, qreal s) {
             Screen(p, QRectF(s * 0.04, s * 0.1, s * 0.4, s * 0.3));
             Screen(p, QRectF(s * 0.56, s * 0.52, s * 0.4, s * 0.3));
             p.setPen(Lapiz(dibujos::kAmbar, s / 16));
             // Without this the curve would be filled with the blue that Screen left in the brush.
             p.setBrush(Qt::NoBrush);
             QPainterPath link;
             link.moveTo(s * 0.24, s * 0.5);
             link.cubicTo(s * 0.24, s * 0.8, s * 0.4, s * 0.66, s * 0.54, s * 0.66);
             p.drawPath(link);
         }},
        {"BTNNUEVOESTUDIO", 24, 2, [](QPainter& p, qreal s) { Page(p, s); Plus(p, s * 0.66, s * 0.7, s * 0.18, dibujos::kVerde, s / 8); }},
        {"BTNEDITARESTUDIO", 24, 2, [](QPainter& p, qreal s) {
             Page(p, s);
             p.setPen(Lapiz(dibujos::kAmbar.darker(120), s / 8));
             p.drawLine(QPointF(s * 0.4, s * 0.78), QPointF(s * 0.88, s * 0.3));
             p.setPen(Lapiz(dibujos::kTinta, s / 14));
             p.drawLine(QPointF(s * 0.34, s * 0.84), QPointF(s * 0.4, s * 0.78));
         }},
        {"BTNFILTRARPRINCIPAL", 24, 2, [](QPainter& p, qreal s) { Funnel(p, s); }},
        {"BTNLISTADOPACIENTES", 24, 2, [](QPainter& p, qreal s) {
             for (int i = 0; i < 3; ++i) {
                 const qreal y = s * (0.2 + 0.3 * i);
                 p.setPen(Lapiz(dibujos::kTinta, 1));
                 p.setBrush(dibujos::kAzul);
                 p.drawEllipse(QPointF(s * 0.16, y), s * 0.08, s * 0.08);
                 p.setPen(Lapiz(dibujos::kTinta, s / 12));
                 p.drawLine(QPointF(s * 0.34, y), QPointF(s * 0.9, y));
             }
         }},
        {"BTNCONFIGURAR", 24, 2, [](QPainter& p, qreal s) { Gear(p, s, s / 2, s / 2, s * 0.4); }},
        {"BTNSALIRPRINCIPAL", 24, 2, [](QPainter& p, qreal s) {
             p.setPen(Lapiz(dibujos::kTinta, 1));
             p.setBrush(QColor(150, 100, 60));
             p.drawRect(QRectF(s * 0.12, s * 0.08, s * 0.42, s * 0.84));
             Arrow(p, {s * 0.42, s * 0.5}, {s * 0.86, s * 0.5}, dibujos::kRojo, s / 9);
         }},
        {"BTNELIMINARESTUDIO", 24, 2, [](QPainter& p, qreal s) {
             p.setPen(Lapiz(dibujos::kTinta, 1));
             p.setBrush(QColor(170, 176, 186));
             p.drawRect(QRectF(s * 0.14, s * 0.16, s * 0.72, s * 0.1));
             p.drawRect(QRectF(s * 0.4, s * 0.06, s * 0.2, s * 0.1));
             p.drawRect(QRectF(s * 0.22, s * 0.26, s * 0.56, s * 0.66));
             // The wider inset keeps the cross within the bin: at 24 pixels it spans 8.16 to
             // 15.84, inside a body from 5.28 to 18.72.
             Cross(p, s, dibujos::kRojo, 0.34);
         }},
        {"BTNIMPORTARESTUDIO", 24, 2, [](QPainter& p, qreal s) { Tray(p, s); Arrow(p, {s * 0.5, s * 0.06}, {s * 0.5, s * 0.62}, dibujos::kVerde, s / 9); }},
        {"BTNEXPORTARESTUDIO", 24, 2, [](QPainter& p, qreal s) { Tray(p, s); Arrow(p, {s * 0.5, s * 0.7}, {s * 0.5, s * 0.12}, dibujos::kAzul, s / 9); }},
        {"BTNPDF", 24, 1, [](QPainter& p, qreal s) {
             Page(p, s);
             // Page leaves an ink pen behind; dropping it gives the label no outline.
             p.setPen(Qt::NoPen);
             p.setBrush(dibujos::kRojo);
             p.drawRect(QRectF(s * 0.08, s * 0.46, s * 0.7, s * 0.3));
             QFont font(QStringLiteral("DejaVu Sans"));
             font.setPixelSize(static_cast<int>(s * 0.26));
             font.setBold(true);
             p.setFont(font);
             p.setPen(Qt::white);
             p.drawText(QRectF(s * 0.08, s * 0.46, s * 0.7, s * 0.3), Qt::AlignCenter, QStringLiteral("PDF"));
         }},
        {"BTNCONFIGIMPRESION", 24, 1, [](QPainter& p, qreal s) { Printer(p, s); Gear(p, s, s * 0.76, s * 0.76, s * 0.2); }},
        {"BTNIMPRIMIR", 24, 1, [](QPainter& p, qreal s) { Printer(p, s); }},
        {"BTNATRAS", 24, 2, [](QPainter& p, qreal s) { Arrow(p, {s * 0.88, s * 0.5}, {s * 0.22, s * 0.5}, dibujos::kAzul, s / 7); }},
        {"BTNADELANTE", 24, 2, [](QPainter& p, qreal s) { Arrow(p, {s * 0.12, s * 0.5}, {s * 0.78, s * 0.5}, dibujos::kAzul, s / 7); }},
        {"BOLDBUTTON", 16, 2, [](QPainter& p, qreal s) { Letter(p, s, QStringLiteral("B"), true, false, false); }},
        {"ITALICBUTTON", 16, 2, [](QPainter& p, qreal s) { Letter(p, s, QStringLiteral("I"), false, true, false); }},
        {"UNDERLINEBUTTON", 16, 2, [](QPainter& p, qreal s) { Letter(p, s, QStringLiteral("U"), false, false, true); }},
        {"LEFTALIGN", 16, 2, [](QPainter& p, qreal s) { AlignedLines(p, s, 0); }},
        {"CENTERALIGN", 16, 2, [](QPainter& p, qreal s) { AlignedLines(p, s, 1); }},
        {"RIGHTALIGN", 16, 2, [](QPainter& p, qreal s) { AlignedLines(p, s, 2); }},
        {"BULLETSBUTTON", 16, 2, [](QPainter& p, qreal s) {
             for (int i = 0; i < 3; ++i) {
                 const qreal y = s * (0.22 + 0.28 * i);
                 p.setPen(Qt::NoPen);
                 p.setBrush(dibujos::kTinta);
                 p.drawEllipse(QPointF(s * 0.18, y), s * 0.08, s * 0.08);
                 p.setPen(Lapiz(dibujos::kTinta, s / 10));
                 p.drawLine(QPointF(s * 0.36, y), QPointF(s * 0.88, y));
             }
         }},
        {"BTNFILTRAR", 16, 2, [](QPainter& p, qreal s) { Funnel(p, s); }},
        {"BTNBORRARFILTROTODO", 16, 2, [](QPainter& p, qreal s) {
             Funnel(p, s);
             // Cross centres itself on the glyph, so this smaller one in the bottom right corner
             // is drawn by hand.
             p.setPen(Lapiz(dibujos::kRojo, s / 8));
             p.drawLine(QPointF(s * 0.6, s * 0.6), QPointF(s * 0.92, s * 0.92));
             p.drawLine(QPointF(s * 0.92, s * 0.6), QPointF(s * 0.6, s * 0.92));
         }},
        {"BTNDESCARGARESTUDIO", 24, 2, [](QPainter& p, qreal s) {
             p.setPen(Lapiz(dibujos::kTinta, 1));
             p.setBrush(QColor(120, 130, 146));
             p.drawRoundedRect(QRectF(s * 0.12, s * 0.62, s * 0.76, s * 0.28), 2, 2);
             Arrow(p, {s * 0.5, s * 0.06}, {s * 0.5, s * 0.5}, dibujos::kVerde, s / 9);
         }},
        {"BTNPROCESARESTUDIO", 24, 2, [](QPainter& p, qreal s) {
             p.setPen(Lapiz(dibujos::kTinta, 1));
             p.setBrush(dibujos::kPapel);
             p.drawRoundedRect(QRectF(s * 0.06, s * 0.14, s * 0.88, s * 0.72), 2, 2);
             Heartbeat(p, s, s * 0.56, dibujos::kRojo);
         }},
        {"BTNESTUDIOENBACKUP", 24, 2, [](QPainter& p, qreal s) {
             p.setPen(Lapiz(dibujos::kTinta, 1));
             p.setBrush(dibujos::kAzul);
             p.drawRoundedRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8), 2, 2);
             p.setBrush(dibujos::kPapel);
             p.drawRect(QRectF(s * 0.26, s * 0.1, s * 0.48, s * 0.3));
             p.setBrush(QColor(200, 204, 210));
             p.drawRect(QRectF(s * 0.22, s * 0.56, s * 0.56, s * 0.34));
         }},
        {"BTNBINSPENDIENTES", 24, 2, [](QPainter& p, qreal s) {
             p.setPen(Lapiz(dibujos::kTinta, s / 14));
             p.setBrush(dibujos::kPapel);
             p.drawEllipse(QPointF(s / 2, s / 2), s * 0.4, s * 0.4);
             p.drawLine(QPointF(s / 2, s / 2), QPointF(s / 2, s * 0.22));
             p.drawLine(QPointF(s / 2, s / 2), QPointF(s * 0.7, s * 0.6));
         }},
    };
    return pictures;
}


}  // namespace

// Exit status 2 means wrong usage, 1 a missing folder or a picture that could not be written, 0
// that everything was written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Created before any drawing, as Qt's fonts need it. The offscreen platform chosen above lets
    // the tool run without a display, unless the environment already names another.
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "no folder %s\n", argv[1]);
        return 1;
    }
    for (const Picture& picture : Pictures()) {
        QImage glyph(picture.size, picture.size, QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory, so it has to be cleared before it is partly
        // drawn on.
        glyph.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the glyph is read for the strip.
            QPainter painter(&glyph);
            painter.setRenderHint(QPainter::Antialiasing, true);
            picture.draw(painter, picture.size);
        }
        QImage strip(picture.size * picture.glyphs, picture.size, QImage::Format_ARGB32);
        strip.fill(Qt::transparent);
        {
            QPainter painter(&strip);
            painter.drawImage(0, 0, glyph);
            if (picture.glyphs == 2) {
                painter.drawImage(picture.size, 0, dibujos::Gris(glyph));
            }
        }
        // The first failure ends the run; files already written remain.
        if (!dibujos::Guardar(strip, folder, picture.name)) {
            return 1;
        }
    }
    // Families come in the order their objects registered, which the language leaves open between
    // files, so none may count on another having run.
    for (const auto& familia : dibujos::Familias()) {
        if (!familia.escribir(folder)) {
            std::fprintf(stderr, "pictures of %s not written\n", familia.nombre);
            return 1;
        }
    }
    return 0;
}
