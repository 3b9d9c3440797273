/*
 * Draws a Holter recording in two stacked boxes: a strip covering a long stretch, and below it a
 * detailed chart of the part framed in the strip. Holder notifications, setters, menu clicks and
 * mouse events change the shared window, scale and channel state; points are then computed and
 * painted into off-screen images, and the paint handlers copy those to the screen. With the run
 * stopped, layers are rebuilt from cached points; while it is online, Barrido adds new samples as
 * a wrapping sweep. Scales and channel counts must be current before points are calculated, and
 * points before layers are composed.
 */
#include "chart/GraficaHolterOnLine.h"

#include "holder/UPuntos.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using vcl::TColor;
using grafica::clFuchsia;
using grafica::clLime;
using grafica::clRed;
using grafica::clYellow;

namespace {

// Longest point list handed to one Polyline call. Partir and the grid lines share this limit, and
// Partir predicts piece counts from it, so both must keep using the same value.
constexpr std::int32_t kPuntosPorPolilinea = 16383;
constexpr double kSegundosPorDia = 86400.0;

// Output beyond 255 characters is cut, still with its terminating zero. The arguments go through C
// varargs, so a std::string has to be passed as c_str().
std::string Formato(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Copy of the columns [x0, x1) of `origen` into `destino` (same size).
void CopiarColumnas(QImage& destino, const QImage& origen, int x0, int x1) {
    // Clamping lets the sweep pass bands that start left of column 0 or end past the right edge;
    // an empty or reversed range copies nothing.
    x0 = std::max(x0, 0);
    x1 = std::min({x1, destino.width(), origen.width()});
    if (x1 <= x0) {
        return;
    }
    const int alto = std::min(destino.height(), origen.height());
    // Assumes 4 bytes per pixel in both images, which holds for the Format_RGB32 images that
    // Redimensionar creates. Another depth would copy the wrong columns.
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
    for (int y = 0; y < alto; ++y) {
        std::memcpy(destino.scanLine(y) + static_cast<std::size_t>(x0) * 4,
                    origen.constScanLine(y) + static_cast<std::size_t>(x0) * 4, bytes);
    }
}

// Whole-image copy that keeps the target's size (a BitBlt of the target's
// size from the origin).
void CopiarImagen(QImage& destino, const QImage& origen) {
    // Equal size and format let one memcpy move all the rows. A null image has no bits to copy,
    // hence the inner test.
    if (destino.size() == origen.size() && destino.format() == origen.format()) {
        if (!destino.isNull()) {
            std::memcpy(destino.bits(), origen.constBits(), static_cast<std::size_t>(origen.sizeInBytes()));
        }
        return;
    }
    CopiarColumnas(destino, origen, 0, destino.width());
}

// Negative sizes become 0, which leaves a null image that the drawing methods test for. An
// unchanged size keeps the pixels; a changed one discards them, so the caller has to redraw.
void Redimensionar(QImage& bmp, int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (bmp.width() != w || bmp.height() != h) {
        bmp = QImage(w, h, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it is filled before anything can show it.
        bmp.fill(Qt::black);
    }
}

void Rellenar(QImage& bmp, TColor color) {
    if (bmp.isNull()) {
        return;
    }
    // Pen and brush get the same colour so that the rectangle's border does not show against its
    // inside.
    vcl::TCanvas canvas(bmp);
    canvas.SetPenColor(color);
    canvas.SetBrushColor(color);
    canvas.Rectangle(0, 0, bmp.width(), bmp.height());
}

// Outline of Rectangle(l, t, r, b) with a clear brush: columns l..r-1 and
// rows t..b-1.
void Contorno(vcl::TCanvas& canvas, const QRect& r, TColor color) {
    // Edges come from left plus width because QRect::right() is the last column inside, not the
    // one after it. A rectangle over columns 10 to 19 has width 10, so rr is 20 and the right edge
    // is painted at column 19.
    const int l = r.left();
    const int t = r.top();
    const int rr = l + r.width();
    const int b = t + r.height();
    if (rr <= l || b <= t) {
        return;
    }
    // The outline is four one-pixel fills, which need the brush; the previous brush colour is put
    // back so the caller's canvas state survives.
    const TColor antes = canvas.BrushColor();
    canvas.SetBrushColor(color);
    canvas.FillRect(l, t, rr, t + 1);
    canvas.FillRect(l, b - 1, rr, b);
    canvas.FillRect(l, t, l + 1, b);
    canvas.FillRect(rr - 1, t, rr, b);
    canvas.SetBrushColor(antes);
}

// Civil date from a count of days since 1970-01-01.
void FechaCivil(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 1 March of year 0, so a leap day falls at the end of its counting year and
    // months follow a regular pattern. For z = 0 this gives 719468: era 4, day 135080 of the era,
    // year 369 of the era, day 306 of that year, and so 1 January 1970.
    z += 719468;
    // Integer division truncates towards zero; the subtraction makes it round down for negative
    // days, keeping doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year: in the example above 1969 becomes 1970.
    y += m <= 2 ? 1 : 0;
}

}  // namespace

// Turns a day count with a fraction for the time of day into text. The format is scanned left to
// right, known letter groups are replaced and other characters are copied. Here mm is the month
// and nn the minutes.
std::string FormatDateTime(const std::string& formato, double fecha) {
    // NaN, infinity and values beyond three million days fall back to day 0, because llround has
    // no defined result for a number it cannot represent.
    if (!std::isfinite(fecha) || std::fabs(fecha) > 3e6) {
        fecha = 0.0;
    }
    // Rounding once to whole milliseconds, before splitting, lets a carry pass through all the
    // fields: a time a hair before midnight becomes 00:00:00 of the next day instead of showing 60
    // seconds.
    const auto ms_total = static_cast<std::int64_t>(std::llround(fecha * kSegundosPorDia * 1000.0));
    std::int64_t dias = ms_total / 86'400'000;
    std::int64_t ms = ms_total % 86'400'000;
    // Borrows a day so that the time part is never negative. For fecha = -0.25, ms is -21,600,000
    // and becomes 64,800,000 with dias at -1, which prints as 18:00 of the day before.
    if (ms < 0) {
        ms += 86'400'000;
        --dias;
    }
    std::int64_t anio = 0;
    unsigned mes = 0;
    unsigned dia = 0;
    // Day 25569 of this count is 1970-01-01, the day FechaCivil counts from; day 0 is therefore 30
    // December 1899.
    FechaCivil(dias - 25569, anio, mes, dia);
    const auto h = static_cast<int>(ms / 3'600'000);
    const auto n = static_cast<int>(ms / 60'000 % 60);
    const auto s = static_cast<int>(ms / 1000 % 60);
    const auto z = static_cast<int>(ms % 1000);
    std::string out;
    for (std::size_t i = 0; i < formato.size();) {
        // Tests for a group at position i. A lone letter matches no group and is copied as it
        // stands.
        auto es = [&](const char* t) { return formato.compare(i, std::strlen(t), t) == 0; };
        if (es("zzz")) {
            out += Formato("%03d", z);
            i += 3;
        } else if (es("dd")) {
            out += Formato("%02u", dia);
            i += 2;
        } else if (es("mm")) {
            out += Formato("%02u", mes);
            i += 2;
        } else if (es("yy")) {
            // The second modulo keeps the two digits positive for years before 0: -1 % 100 is -1,
            // which becomes 99.
            out += Formato("%02d", static_cast<int>(((anio % 100) + 100) % 100));
            i += 2;
        } else if (es("hh")) {
            out += Formato("%02d", h);
            i += 2;
        } else if (es("nn")) {
            out += Formato("%02d", n);
            i += 2;
        } else if (es("ss")) {
            out += Formato("%02d", s);
            i += 2;
        } else {
            out += formato[i];
            ++i;
        }
    }
    return out;
}

// A negative Height is the character height in pixels and is used as it is, so -11 gives 11. A
// positive one is reduced to four fifths, so 20 gives 16. The floor of 1 is there because Qt does
// not accept a pixel size of 0.
QFont TFuente::AQFont() const {
    QFont f(QString::fromStdString(Name));
    const int alto = std::abs(Height);
    // A positive height counts the cell, internal leading included.
    f.setPixelSize(std::max(1, Height < 0 ? alto : alto * 4 / 5));
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    f.setStrikeOut(StrikeOut);
    // Glyphs are drawn without smoothed edges, so text keeps to its exact colour on the off-screen
    // images.
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// A paint box: paints by its owner's handler and hands mouse and context
// menu events to it.
class TGraficaHolterOnLine::TCajaDePintura : public QWidget {
public:
    explicit TCajaDePintura(QWidget* parent) : QWidget(parent) {
        // Qt will not clear the box before painting, so AlPintar has to cover the whole area. That
        // holds while the images are kept at the size of their box.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Moves are reported with no button held too. The move handlers therefore check their own
        // flags to tell a drag from plain hovering.
        setMouseTracking(true);
    }
    // Hooks filled in by the chart. An empty one means the event is swallowed, and the destructor
    // empties them to cut the calls back into the chart.
    std::function<void(QPainter&)> AlPintar;
    std::function<void(Qt::MouseButton, int, int)> AlPresionar;
    std::function<void(int, int)> AlMover;
    std::function<void()> AlSoltar;
    std::function<void(QMenu&)> AlConstruirMenu;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (AlPintar) {
            AlPintar(p);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The base handler is not called, so the event stays accepted and does not travel on to
        // the panel.
        if (AlPresionar) {
            AlPresionar(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (AlMover) {
            AlMover(e->position().toPoint().x(), e->position().toPoint().y());
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (AlSoltar) {
            AlSoltar();
        }
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (!AlConstruirMenu) {
            return;
        }
        // The menu lives on the stack and exec blocks until it closes, so its actions and their
        // connections last exactly as long as a click can arrive. A handler that adds nothing
        // makes the right click do nothing.
        QMenu menu(this);
        AlConstruirMenu(menu);
        if (!menu.isEmpty()) {
            menu.exec(e->globalPos());
        }
    }
};

// ====================================================================== construction

TGraficaHolterOnLine::TGraficaHolterOnLine(QWidget* owner) : vcl::Panel(owner) {
    // Until this turns true, resizeEvent does not lay out the panels, because the paint boxes it
    // would move do not exist yet.
    Creada = false;
    // These callbacks capture this, so the link must be removed before the chart dies; the
    // destructor does that.
    EnlaceDataHolter.OnChangeProcesando = [this](void*, bool v) { DataHolterChangeProcesando(v); };
    EnlaceDataHolter.OnChangeDATA = [this](void*) { DataHolterChangeDATA(); };
    EnlaceDataHolter.OnChangeONLINE = [this](void*) { DataHolterChangeONLINE(); };
    EnlaceDataHolter.OnChangePonerBuffer = [this](void*, std::int32_t n) { DataHolterChangePonerBuffer(n); };
    EnlaceDataHolter.OnChangeReProceso = [this](void*) { DataHolterChangeReProceso(); };

    FuenteFija.Name = "MS Sans Serif";
    FuenteFija.Height = -11;
    FuenteGrafica.Name = "ARIAL";
    FuenteGrafica.Height = -11;

    // Created as a child of the panel, so Qt deletes it; there is no delete in the destructor.
    PaintBoxFija = new TCajaDePintura(this);
    PaintBoxFija->setGeometry(0, 0, width(), FijaAltoEnPix_);
    PaintBoxFija->AlPintar = [this](QPainter& p) {
        // Online, the sweep's image with cursor and labels is shown; stopped, the view with the
        // frame over the strip. Painting is a plain copy, so expose events cost no calculation.
        if (EnLinea()) {
            p.drawImage(0, 0, BmpFijaOnLine);
        } else {
            p.drawImage(0, 0, BmpFijaVista);
        }
    };
    PaintBoxFija->AlPresionar = [this](Qt::MouseButton b, int x, int y) { FijaMouseDown(b, x, y); };
    PaintBoxFija->AlMover = [this](int x, int y) { FijaMouseMove(x, y); };
    PaintBoxFija->AlSoltar = [this] { FijaMouseUp(); };
    PaintBoxFija->AlConstruirMenu = [this](QMenu& m) { ConstruirMenuFija(m); };

    PaintBoxGrafica = new TCajaDePintura(this);
    PaintBoxGrafica->setGeometry(0, FijaAltoEnPix_, width(), height() - FijaAltoEnPix_);
    PaintBoxGrafica->AlPintar = [this](QPainter& p) {
        // Without a holder no chart layer is composed, so the box is filled with the background
        // colour instead of showing a stale image.
        if (DataHolterONLINE() == nullptr) {
            p.fillRect(PaintBoxGrafica->rect(), vcl::ToQColor(GrillaColorFondo_));
        } else if (EnLinea()) {
            p.drawImage(0, 0, BmpGraficaOnLine);
        } else {
            p.drawImage(0, 0, BmpGrafica);
        }
    };
    PaintBoxGrafica->AlPresionar = [this](Qt::MouseButton b, int x, int y) { GraficaMouseDown(b, x, y); };
    PaintBoxGrafica->AlMover = [this](int x, int y) { GraficaMouseMove(x, y); };
    PaintBoxGrafica->AlSoltar = [this] { GraficaMouseUp(); };
    PaintBoxGrafica->AlConstruirMenu = [this](QMenu& m) { ConstruirMenuGrafica(m); };

    // Slots are set before the first layout because AcomodarPaneles counts them. Creada goes on
    // just before that call, since from here a resize can be handled.
    ReiniciarCanales();
    Creada = true;
    AcomodarPaneles();
}

TGraficaHolterOnLine::~TGraficaHolterOnLine() {
    // The override cursor belongs to the whole application. If the chart dies while processing,
    // the wait cursor it pushed has to be popped or it would stay on.
    if (CursorDeEspera) {
        QApplication::restoreOverrideCursor();
    }
    // QuitarLink is called only while the link is still attached; after the holder has gone,
    // DataHolter_ would point to a dead object.
    if (DataHolter_ != nullptr && EnlaceDataHolter.DataHolter != nullptr) {
        DataHolter_->QuitarLink(EnlaceDataHolter);
    }
    // The paint boxes call back into this object: silence them before Qt
    // destroys the children.
    for (TCajaDePintura* caja : {PaintBoxFija, PaintBoxGrafica}) {
        caja->AlPintar = nullptr;
        caja->AlPresionar = nullptr;
        caja->AlMover = nullptr;
        caja->AlSoltar = nullptr;
        caja->AlConstruirMenu = nullptr;
    }
}

// Use this instead of DataHolter_, which keeps its old value after the link is cleared. A null
// result is a normal state that callers have to handle.
TDataHolterONLINE* TGraficaHolterOnLine::DataHolterONLINE() const {
    // A destroyed holder detaches the link: the chart then has no holder.
    return EnlaceDataHolter.DataHolter != nullptr ? DataHolter_ : nullptr;
}

void TGraficaHolterOnLine::SetDataHolterONLINE(TDataHolterONLINE* holder) {
    // The old holder is unlinked first, so the chart never listens to two. Passing null just
    // detaches; nothing is redrawn from here directly.
    if (DataHolterONLINE() != nullptr) {
        DataHolter_->QuitarLink(EnlaceDataHolter);
    }
    DataHolter_ = holder;
    if (holder != nullptr) {
        holder->AgregarLink(EnlaceDataHolter);
    }
}

// Also false when there is no holder, so "not online" does not by itself mean that there is
// recorded data to draw.
bool TGraficaHolterOnLine::EnLinea() const {
    const TDataHolterONLINE* h = DataHolterONLINE();
    return h != nullptr && h->ONLINE();
}

void TGraficaHolterOnLine::ReiniciarCanales() {
    for (std::size_t i = 0; i < OpcionesCanales.size(); ++i) {
        OpcionesCanales[i] = {static_cast<std::uint8_t>(i), 1, 0};
    }
    ContarCanales();
}

void TGraficaHolterOnLine::resizeEvent(QResizeEvent* event) {
    vcl::Panel::resizeEvent(event);
    // The size test skips a second layout when the panels have already been arranged for this
    // size, since a layout rebuilds points and images.
    if (Creada && size() != TamanoAcomodado) {
        AcomodarPaneles();
    }
}

void TGraficaHolterOnLine::AcomodarPaneles() {
    // The order matters: box geometry first, then images of the same size, then band heights taken
    // from the boxes, then both drawings. Resizing an image wipes it, so the two refreshes at the
    // end cannot be left out.
    TamanoAcomodado = size();
    const int w = width();
    const int h = height();
    PaintBoxFija->setVisible(FijaVisible_);
    PaintBoxFija->setGeometry(0, 0, w, FijaAltoEnPix_);
    for (QImage* bmp : {&BmpFija, &BmpFijaVista, &BmpFijaFondo, &BmpFijaOnLine}) {
        Redimensionar(*bmp, w, FijaAltoEnPix_);
    }
    if (FijaVisible_) {
        // The chart takes what the strip leaves. If the panel is shorter than the strip, the
        // height is held at 0 instead of going negative.
        PaintBoxGrafica->setGeometry(0, FijaAltoEnPix_, w, std::max(h - FijaAltoEnPix_, 0));
    } else {
        PaintBoxGrafica->setGeometry(0, 0, w, h);
    }
    for (QImage* bmp : {&BmpGrafica, &BmpGrilla, &BmpGraficaFondo, &BmpGraficaOnLine}) {
        Redimensionar(*bmp, PaintBoxGrafica->width(), PaintBoxGrafica->height());
    }
    ContarCanales();
    RefrescarFija();
    RefrescarGrafica();
}

// Counts the enabled slots whose number is within the holder's channels and divides each box among
// them. With three drawn slots and a 400-pixel chart, each band is 133 pixels high. Without a
// holder the former count and heights are kept.
void TGraficaHolterOnLine::ContarCanales() {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr) {
        return;
    }
    const int cantidad = h->CantidadDeCanales();
    int n = 0;
    for (int i = 1; i <= 12; ++i) {
        if (OpcionesCanales[static_cast<std::size_t>(i - 1)].Habilitado != 0 && i <= cantidad) {
            ++n;
        }
    }
    CanalesGraficados = static_cast<std::uint8_t>(std::min(n, cantidad));
    // With no slot drawn there is no band to size: nothing is divided by 0.
    if (CanalesGraficados == 0) {
        AltoCanalGrafica = PaintBoxGrafica->height();
        AltoCanalFija = PaintBoxFija->height();
        return;
    }
    AltoCanalGrafica = Redondear(PaintBoxGrafica->height() / static_cast<double>(CanalesGraficados));
    AltoCanalFija = Redondear(PaintBoxFija->height() / static_cast<double>(CanalesGraficados));
}

void TGraficaHolterOnLine::EscalaFija() {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr) {
        return;
    }
    // Horizontal scale of the strip: 1200 pixels over 60 seconds give 20 pixels per second. The
    // frame, the mouse position and the points all depend on it.
    PixelesPorSegFija = PaintBoxFija->width() / FijaAnchoTotalEnSeg_;
    AnchoFija = FijaAnchoTotalEnSeg_;
    // Leaves out one row above and one below, the rows outside the frame. A single channel is
    // centred on half of this height.
    AltoUtilFija = FijaAltoEnPix_ - 2;
    // One channel alone gets the full height for its millivolt range; otherwise the height is
    // shared among the holder's channels, disabled ones included. With 120 pixels, 3 channels and
    // 2 mV per channel the result is 20 pixels per mV.
    if (GraficarCanal_ != 0) {
        PixelesPormVFija = FijaAltoEnPix_ / FijamVPorCanal_;
    } else {
        PixelesPormVFija = FijaAltoEnPix_ / (std::max<int>(h->CantidadDeCanales(), 1) * FijamVPorCanal_);
    }
}

void TGraficaHolterOnLine::EscalaGrafica() {
    // Everything derives from pixels per millimetre, so grid squares stay square and traces match
    // them. With 800 pixels, 8 seconds and mmPorSeg at 25, that is 4 pixels per mm and 100 per
    // second; at 10 mm per mV, 40 pixels per mV.
    PixelesPorMm = PaintBoxGrafica->width() / GraficaAnchoTotalEnSeg_ / mmPorSeg;
    PixelesPorSegGrafica = PixelesPorMm * mmPorSeg;
    PixelesPormVGrafica = PixelesPorMm * GraficammPormV_;
    // Points go before the grid because DibujarGrilla ends by composing the layer, which paints
    // whatever points are cached.
    CalcularPuntosGrafica();
    DibujarGrilla();
}

// ====================================================================== grid

void TGraficaHolterOnLine::DibujarLineasGrilla(vcl::TCanvas& canvas, double s, int W1, int H1) {
    // Written as a negation so that NaN is refused along with zero and negative spacing. Lines are
    // also skipped when three pen widths exceed the spacing, since they would merge into a solid
    // area: pen 1 at spacing 2.5 draws nothing.
    if (!(s > 0.0) || 3.0 * canvas.PenWidth() > s) {
        return;
    }
    TArrayOfTPoint linea;
    // One line more than fits, clamped to the last column, closes the grid at the edge. With W1 =
    // 99 and spacing 20 the columns are 0, 20, 40, 60, 80 and 99.
    const int nx = Truncar(W1 / s) + 1;
    for (int i = 0; i <= nx; ++i) {
        const int x = std::min(Redondear(i * s), W1);
        // Even lines run down and odd ones up, so the whole set is one continuous path whose
        // joining stretches lie along the top and bottom edges. The horizontal lines do the same
        // from side to side.
        if (i % 2 == 0) {
            linea.push_back({x, 0});
            linea.push_back({x, H1});
        } else {
            linea.push_back({x, H1});
            linea.push_back({x, 0});
        }
    }
    const int ny = Truncar(H1 / s) + 1;
    TArrayOfTPoint horizontal;
    for (int j = 0; j <= ny; ++j) {
        const int y = std::min(Redondear(j * s), H1);
        if (j % 2 == 0) {
            horizontal.push_back({0, y});
            horizontal.push_back({W1, y});
        } else {
            horizontal.push_back({W1, y});
            horizontal.push_back({0, y});
        }
    }
    std::vector<QPoint> q;
    for (const TArrayOfTPoint* l : {&linea, &horizontal}) {
        for (const TArrayOfTPoint& pieza : PartirPolilinea(*l, kPuntosPorPolilinea)) {
            q.clear();
            for (const TPoint& p : pieza) {
                q.emplace_back(p.X, p.Y);
            }
            canvas.Polyline(q);
        }
    }
}

void TGraficaHolterOnLine::DibujarGrilla() {
    // A hidden grid is not redrawn, but the layer is still composed, because callers count on this
    // method to refresh the chart.
    if (!GrillaMostrar_) {
        ComponerGrafica();
        return;
    }
    const int W1 = BmpGrilla.width() - 1;
    const int H1 = BmpGrilla.height() - 1;
    // A null image gives W1 or H1 of -1; drawing is then skipped.
    if (W1 >= 0 && H1 >= 0) {
        BmpGrilla.fill(vcl::ToQColor(GrillaColorFondo_));
        vcl::TCanvas canvas(BmpGrilla);
        canvas.SetPenColor(GrillaColor25mm_);
        canvas.SetPenWidth(GrillaAncho25mm_);
        canvas.SetBrushColor(GrillaColorFondo_);
        canvas.Rectangle(1, 1, W1 + 1, H1 + 1);
        const double ppm = PixelesPorMm;
        // At one pixel per millimetre or less, 1 mm marks would fill the background, so they are
        // left out.
        if (GrillaMostrar1mm_ && ppm > 1.0 && std::isfinite(ppm)) {
            const int nx = Truncar(W1 / ppm) + 1;
            const int ny = Truncar(H1 / ppm) + 1;
            if (Grilla1mmEnLineas_) {
                canvas.SetPenWidth(GrillaAncho1mm_);
                canvas.SetPenColor(GrillaColor1mm_);
                DibujarLineasGrilla(canvas, ppm, W1, H1);
            } else if (GrillaAncho1mmPuntos_ == 1 && ppm >= 3.0) {
                // One pixel per dot, straight into the scan lines.
                canvas.Painter().end();
                const QRgb color = vcl::ToQColor(GrillaColor1mm_).rgb();
                for (int j = 0; j <= ny; ++j) {
                    // Clamping to the last row and column is a memory bound here as well: ny and
                    // nx reach one step past the image, and the writes into fila are not checked.
                    const int y = std::min(Redondear(j * ppm), H1);
                    auto* fila = reinterpret_cast<QRgb*>(BmpGrilla.scanLine(y));
                    for (int i = 0; i <= nx; ++i) {
                        fila[std::min(Redondear(i * ppm), W1)] = color;
                    }
                }
                canvas.Painter().begin(&BmpGrilla);
            } else if (3.0 * GrillaAncho1mmPuntos_ < ppm) {
                // Larger dots need a spacing of more than three times their size to stay apart:
                // dots of 2 are drawn only above 6 pixels per millimetre.
                const int p = GrillaAncho1mmPuntos_;
                canvas.SetPenWidth(1);
                canvas.SetPenColor(GrillaColor1mm_);
                canvas.SetBrushColor(GrillaColor1mm_);
                for (int j = 0; j <= ny; ++j) {
                    const int y = std::min(Redondear(j * ppm), H1);
                    for (int i = 0; i <= nx; ++i) {
                        const int x = std::min(Redondear(i * ppm), W1);
                        canvas.Rectangle(x, y, x + p + 1, y + p + 1);
                    }
                }
            }
        }
        if (std::isfinite(ppm) && ppm > 0.0) {
            // Wider spacings are drawn last, so a 25 mm line covers the 5 mm line that falls on
            // the same place. Both appear even with the 1 mm marks switched off.
            canvas.SetPenWidth(GrillaAncho5mm_);
            canvas.SetPenColor(GrillaColor5mm_);
            DibujarLineasGrilla(canvas, 5.0 * ppm, W1, H1);
            canvas.SetPenWidth(GrillaAncho25mm_);
            canvas.SetPenColor(GrillaColor25mm_);
            DibujarLineasGrilla(canvas, 25.0 * ppm, W1, H1);
        }
        canvas.SetPenWidth(1);
    }
    ComponerGrafica();
}

// ====================================================================== point lists

std::vector<std::size_t> TGraficaHolterOnLine::Partir(TArrayOfTArrayOfTpoint& lista) {
    // The trace each piece belongs to, so that a split trace keeps its
    // colour: PartirPolilineas appends the extra pieces in trace order.
    constexpr std::size_t n = kPuntosPorPolilinea;
    // Neighbouring pieces share their joining point, so each new piece advances n - 1 points and
    // the trace shows no gap.
    constexpr std::size_t c = n - 1;
    std::vector<std::size_t> origen(lista.size());
    for (std::size_t i = 0; i < lista.size(); ++i) {
        origen[i] = i;
    }
    // Has to run before PartirPolilineas, which changes the lengths read here. If the first of
    // three traces is split in two, origen ends as 0, 1, 2, 0.
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const std::size_t largo = lista[i].size();
        if (largo > n) {
            // A remainder of 1 is just the shared last point and needs no piece of its own. 32765
            // points are 2 × 16382 + 1, so two pieces; 16384 points leave a remainder of 2, so
            // also two.
            const std::size_t piezas = largo / c + (largo % c > 1 ? 1 : 0);
            origen.insert(origen.end(), piezas - 1, i);
        }
    }
    PartirPolilineas(lista, kPuntosPorPolilinea);
    return origen;
}

// Gives the centre row of each band, one per channel of the holder. For a band height of 100 the
// values are 50, 150 and 250. The list is empty without a holder.
TArrayOfInteger TGraficaHolterOnLine::OffsetsY(std::int32_t altoCanal) const {
    TArrayOfInteger offsets;
    const TDataHolterONLINE* h = DataHolterONLINE();
    const int cantidad = h != nullptr ? h->CantidadDeCanales() : 0;
    for (int k = 0; k < cantidad; ++k) {
        offsets.push_back(Redondear((2 * k + 1) * static_cast<double>(altoCanal) / 2.0));
    }
    return offsets;
}

// Lists, in ascending order and counted from 1, the slots that contribute a trace. The colour
// lists are built from it by position, so its order has to match that of the point lists. The test
// looks at the channel a slot refers to, not at the slot's number.
std::vector<std::int32_t> TGraficaHolterOnLine::SlotsDibujados() const {
    std::vector<std::int32_t> dibujados;
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr) {
        return dibujados;
    }
    for (int i = 0; i < 12; ++i) {
        const TOpcionesCanal& o = OpcionesCanales[static_cast<std::size_t>(i)];
        if (o.Habilitado != 0 && o.Canal < h->DATA().size()) {
            dibujados.push_back(i + 1);
        }
    }
    return dibujados;
}

// The result is indexed by slot number, so entry 0 is filler. A slot without a colour of its own
// inherits the last one set: with slots 1 to 4 enabled, slot 4 is white like slot 3; with slot 3
// disabled, slot 4 is fuchsia like slot 2.
std::vector<TColor> TGraficaHolterOnLine::ColoresPorSlot(TColor inicial) const {
    std::vector<TColor> colores(13, inicial);
    const TDataHolterONLINE* h = DataHolterONLINE();
    const int cantidad = h != nullptr ? h->CantidadDeCanales() : 0;
    TColor vigente = inicial;
    for (int i = 1; i <= 12; ++i) {
        if (OpcionesCanales[static_cast<std::size_t>(i - 1)].Habilitado != 0 && i <= cantidad) {
            if (i == 1) {
                vigente = clYellow;
            } else if (i == 2) {
                vigente = clFuchsia;
            } else if (i == 3) {
                vigente = vcl::clWhite;
            }
        }
        colores[static_cast<std::size_t>(i)] = vigente;
    }
    return colores;
}

void TGraficaHolterOnLine::DibujarPolilineas(vcl::TCanvas& canvas, const TArrayOfTArrayOfTpoint& lista,
                                             const std::vector<std::size_t>& origen,
                                             const std::vector<TColor>& colores, TColor pluma, int alto) {
    // Ordinates far outside the view are pulled in, so a wild value costs a
    // short line instead of a rasterised line millions of pixels long.
    const int lo = -alto - 2;
    const int hi = 2 * alto + 2;
    std::vector<QPoint> q;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        // A piece is coloured as the trace it was cut from. When the colour list is empty, as for
        // the strip, all pieces use pluma.
        const std::size_t traza = i < origen.size() ? origen[i] : i;
        canvas.SetPenColor(traza < colores.size() ? colores[traza] : pluma);
        q.clear();
        q.reserve(lista[i].size());
        for (const TPoint& p : lista[i]) {
            q.emplace_back(p.X, std::clamp(p.Y, lo, hi));
        }
        canvas.Polyline(q);
    }
}

void TGraficaHolterOnLine::CalcularPuntosFija() {
    PuntosFija.clear();
    PuntosFija2.clear();
    OrigenFija.clear();
    OrigenFija2.clear();
    const TDataHolterONLINE* h = DataHolterONLINE();
    // While online the sweep fills these lists itself, so they are left empty here.
    if (h == nullptr || h->ONLINE() || CanalesGraficados == 0) {
        return;
    }
    if (GraficarCanal_ == 0) {
        h->PuntosDeCanales(MuestraInicioFija, MuestraFinFija, PixelesPorSegFija, PixelesPormVFija,
                           TArrayOfInteger(12, 0), OffsetsY(AltoCanalFija), OpcionesCanales, PuntosFija);
    } else if (GraficarCanal_ >= 1 && GraficarCanal_ <= 12 &&
               OpcionesCanales[static_cast<std::size_t>(GraficarCanal_ - 1)].Habilitado != 0) {
        // PuntosDeCanal writes into an existing trace, so one is added first and taken away again
        // if no point came out, which avoids an empty trace in the list.
        PuntosFija.emplace_back();
        h->PuntosDeCanal(MuestraInicioFija, MuestraFinFija, PixelesPorSegFija, PixelesPormVFija, 0,
                         Redondear(AltoUtilFija / 2.0), OpcionesCanales[static_cast<std::size_t>(GraficarCanal_ - 1)],
                         PuntosFija.back());
        if (PuntosFija.back().empty()) {
            PuntosFija.clear();
        }
    }
    // Done last, once the list is complete: the piece-to-trace map is valid just for the list as
    // it was split.
    OrigenFija = Partir(PuntosFija);
}

void TGraficaHolterOnLine::CalcularPuntosGrafica() {
    PuntosGrafica.clear();
    PuntosGrafica2.clear();
    PuntosBloques.clear();
    OrigenGrafica.clear();
    OrigenGrafica2.clear();
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr || h->ONLINE()) {
        return;
    }
    if (CanalesGraficados != 0) {
        h->PuntosDeCanales(MuestraInicioGraficaDibujada, MuestraFinGraficaDibujada, PixelesPorSegGrafica,
                           PixelesPormVGrafica, TArrayOfInteger(12, 0), OffsetsY(AltoCanalGrafica), OpcionesCanales,
                           PuntosGrafica);
    }
    // Must come before Partir: IndicesPaquetes refers to traces and points by their position in
    // the unsplit lists. Indices outside a trace are dropped.
    if (MostrarBloques && !IndicesPaquetes.empty()) {
        for (std::size_t t = 0; t < PuntosGrafica.size() && t < IndicesPaquetes.size(); ++t) {
            PuntosBloques.emplace_back();
            for (const std::int32_t j : IndicesPaquetes[t]) {
                if (j >= 0 && static_cast<std::size_t>(j) < PuntosGrafica[t].size()) {
                    PuntosBloques.back().push_back(PuntosGrafica[t][static_cast<std::size_t>(j)]);
                }
            }
        }
    }
    OrigenGrafica = Partir(PuntosGrafica);
    // The pixel distances of a measurement mean other times and voltages after a scale change, so
    // its text is worked out again. CalcularMedida also composes the layer.
    if (MedidaActiva || MedidaHecha) {
        CalcularMedida();
    }
}

// ====================================================================== chart layer

// The chart layer's background: the grid when shown, else the plain colour.
void TGraficaHolterOnLine::FondoGrafica() {
    if (GrillaMostrar_) {
        CopiarImagen(BmpGrafica, BmpGrilla);
    } else {
        Rellenar(BmpGrafica, GrillaColorFondo_);
    }
}

// Rebuilds the layer from the cached points without touching the samples, so changes of font or
// colour can call it cheaply.
void TGraficaHolterOnLine::ComponerGrafica() {
    // While sweeping the chart layer is the sweep's working image.
    if (EnLinea()) {
        return;
    }
    FondoGrafica();
    DibujarTrazosGrafica();
    MostrarGrafica();
}

void TGraficaHolterOnLine::DibujarEtiquetas(vcl::TCanvas& canvas, bool esGrafica) {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr) {
        return;
    }
    const TFuente& fuente = esGrafica ? FuenteGrafica : FuenteFija;
    canvas.SetFont(fuente.AQFont());
    canvas.SetFontColor(fuente.Color);
    const int cantidad = h->CantidadDeCanales();
    // Half the height of a text with an accent and a descender, used to centre each label on the
    // row of its trace.
    const int altoTexto = canvas.TextHeight("Áq") / 2;
    // With a single channel in the strip there are no bands, so its one label goes to the top. A
    // disabled or out-of-range channel gets none.
    if (!esGrafica && GraficarCanal_ != 0) {
        if (GraficarCanal_ >= 1 && GraficarCanal_ <= 12 &&
            OpcionesCanales[static_cast<std::size_t>(GraficarCanal_ - 1)].Habilitado != 0) {
            canvas.TextOut(2, 0, Formato("C%d", GraficarCanal_));
        }
        return;
    }
    const std::vector<TColor> colores = ColoresPorSlot(fuente.Color);
    const std::int32_t altoCanal = esGrafica ? AltoCanalGrafica : AltoCanalFija;
    // k counts bands and i counts slots; they part when a slot is skipped. With slots 1 and 3
    // enabled and bands of 100, C1 is centred on row 50 and C3 on row 150.
    int k = 0;
    for (int i = 1; i <= 12; ++i) {
        if (OpcionesCanales[static_cast<std::size_t>(i - 1)].Habilitado == 0 || i > cantidad) {
            continue;
        }
        if (esGrafica && ColorearTrazos) {
            canvas.SetFontColor(colores[static_cast<std::size_t>(i)]);
        }
        canvas.TextOut(2, Redondear((2 * k + 1) * altoCanal / 2.0) - altoTexto, Formato("C%d", i));
        ++k;
    }
}

// Converts seconds from the first kept sample into a day count for FormatDateTime. With 25,600
// samples dropped at 256 Hz, second 20 lies 120 seconds after HoraInicio. Without a holder the
// seconds count from day 0.
double TGraficaHolterOnLine::TiempoAbsoluto(double segundos) const {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr) {
        return segundos / kSegundosPorDia;
    }
    // Offsets count from the first sample kept; the samples dropped before
    // it belong to the run too.
    const double descartados = static_cast<double>(h->MuestrasDescartadas()) / h->FrecuenciaDeMuestreo();
    return h->HoraInicio() + (descartados + segundos) / kSegundosPorDia;
}

// Paints over whatever BmpGrafica holds and clears nothing, so for a fresh picture FondoGrafica
// has to run first, as ComponerGrafica does.
void TGraficaHolterOnLine::DibujarTrazosGrafica() {
    if (BmpGrafica.isNull()) {
        return;
    }
    vcl::TCanvas canvas(BmpGrafica);
    canvas.SetFont(FuenteGrafica.AQFont());
    // Black on a white background and white on any other, so the default trace colour stays
    // visible.
    const TColor pluma = GrillaColorFondo_ == vcl::clWhite ? vcl::clBlack : vcl::clWhite;
    std::vector<TColor> porTraza;
    const std::vector<std::int32_t> dibujados = SlotsDibujados();
    const std::vector<TColor> colores = ColoresPorSlot(pluma);
    // Builds one colour per trace, in trace order; DibujarPolilineas reaches it through
    // OrigenGrafica once traces have been split.
    for (const std::int32_t slot : dibujados) {
        porTraza.push_back(ColorearTrazos ? colores[static_cast<std::size_t>(slot)] : pluma);
    }
    DibujarPolilineas(canvas, PuntosGrafica, OrigenGrafica, porTraza, pluma, BmpGrafica.height());
    DibujarEtiquetas(canvas, true);

    canvas.SetFontColor(clLime);
    // Start and end of the drawn window, in absolute time. They come from InicioGraficaDibujada,
    // the same window the points were calculated for, so text and trace agree.
    const std::string fecha = FormatDateTime("dd/mm/yy hh:nn:ss", TiempoAbsoluto(InicioGraficaDibujada)) +
                              FormatDateTime("- hh:nn:ss", TiempoAbsoluto(InicioGraficaDibujada + GraficaAnchoTotalEnSeg_));
    const int w = BmpGrafica.width();
    const int hh = BmpGrafica.height();
    canvas.TextOut(w - canvas.TextWidth(fecha), hh - canvas.TextHeight(fecha), fecha);
    const std::string escala =
        Formato("%.1f %s  %.1f %s", GraficammPormV_, textommmV.c_str(), mmPorSeg, textommseg.c_str());
    canvas.TextOut(0, hh - canvas.TextHeight(escala), escala);
    if (Procesando) {
        DibujarOverlay(canvas, BmpGrafica, textoProcesando);
    }
    const TDataHolterONLINE* h = DataHolterONLINE();
    // A measurement is drawn just over a stopped recording, where the trace under it stays still.
    if (permitirMedidas && h != nullptr && !h->ONLINE() && (MedidaActiva || MedidaHecha)) {
        DibujarMedida(canvas, BmpGrafica);
    }
    if (MostrarBloques) {
        QPainter& p = canvas.Painter();
        p.save();
        p.setPen(vcl::ToQColor(canvas.FontColor()));
        p.setBrush(vcl::ToQColor(canvas.FontColor()));
        for (const auto& traza : PuntosBloques) {
            for (const TPoint& pt : traza) {
                // A circle 4 pixels across, centred on the sample by starting 2 pixels up and to
                // the left.
                p.drawEllipse(QRect(pt.X - 2, pt.Y - 2, 4, 4));
            }
        }
        p.restore();
    }
}

void TGraficaHolterOnLine::DibujarOverlay(vcl::TCanvas& canvas, QImage& bmp, const std::string& texto) {
    // The text is measured with the doubled font already set, otherwise it would be neither
    // centred nor covered by its background. The normal font is put back at the end for whatever
    // is written next.
    QFont grande = FuenteGrafica.AQFont();
    grande.setPixelSize(std::max(2, grande.pixelSize() * 2));
    canvas.SetFont(grande);
    const int tw = canvas.TextWidth(texto);
    const int th = canvas.TextHeight(texto);
    const int x = (bmp.width() - tw) / 2;
    const int y = (bmp.height() - th) / 2;
    canvas.SetBrushColor(GrillaColorFondo_);
    canvas.FillRect(x, y, x + tw, y + th);
    canvas.TextOut(x, y, texto);
    canvas.SetFont(FuenteGrafica.AQFont());
}

void TGraficaHolterOnLine::DibujarMedida(vcl::TCanvas& canvas, QImage& bmp) {
    QPainter& p = canvas.Painter();
    // Save and restore confine the dotted pen to the four guide lines, which cross the whole image
    // at both corners of the measurement. The diagonal between the corners is then drawn with a
    // solid pen.
    p.save();
    QPen punteada(vcl::ToQColor(canvas.FontColor()));
    // Width 0 is Qt's cosmetic pen, one pixel wide whatever the scale.
    punteada.setWidth(0);
    punteada.setStyle(Qt::DotLine);
    p.setPen(punteada);
    const int w = bmp.width();
    const int h = bmp.height();
    p.drawLine(0, MedidaY1, w, MedidaY1);
    p.drawLine(0, MedidaY2, w, MedidaY2);
    p.drawLine(MedidaX1, 0, MedidaX1, h);
    p.drawLine(MedidaX2, 0, MedidaX2, h);
    p.restore();
    canvas.SetPenColor(canvas.FontColor());
    canvas.SetPenWidth(1);
    canvas.MoveTo(MedidaX1, MedidaY1);
    canvas.LineTo(MedidaX2, MedidaY2);
    canvas.TextOut(0, 0, TextoMedida_);
}

// ====================================================================== strip

void TGraficaHolterOnLine::DibujarFija() {
    if (!FijaVisible_) {
        return;
    }
    // The base layer BmpFija holds background and traces; ComponerFija copies it to the view and
    // adds the frame. Keeping them apart lets the frame move without redrawing the traces.
    Rellenar(BmpFija, FijaColorFondo_);
    DibujarTrazosFija();
    ComponerFija();
}

void TGraficaHolterOnLine::DibujarTrazosFija() {
    if (BmpFija.isNull()) {
        return;
    }
    vcl::TCanvas canvas(BmpFija);
    canvas.SetFont(FuenteFija.AQFont());
    canvas.SetFontColor(FuenteFija.Color);
    // In block mode the strip shows a table of packets in place of traces, labels and times.
    if (MostrarBloques) {
        DibujarPaquetes(canvas);
        return;
    }
    const TColor pluma = FijaColorFondo_ == vcl::clWhite ? vcl::clBlack : vcl::clWhite;
    DibujarPolilineas(canvas, PuntosFija, OrigenFija, {}, pluma, BmpFija.height());
    if (DataHolterONLINE() == nullptr) {
        return;
    }
    DibujarEtiquetas(canvas, false);
    canvas.SetFontColor(FuenteFija.Color);
    const std::string fecha = FormatDateTime("dd/mm/yy hh:nn:ss", TiempoAbsoluto(InicioFija)) + " - " +
                              FormatDateTime("hh:nn:ss", TiempoAbsoluto(InicioFija + AnchoFija));
    canvas.TextOut(BmpFija.width() - canvas.TextWidth(fecha), BmpFija.height() - canvas.TextHeight(fecha), fecha);
}

void TGraficaHolterOnLine::DibujarPaquetes(vcl::TCanvas& canvas) {
    const std::size_t n = Paquetes.size();
    if (n == 0) {
        return;
    }
    const int W = BmpFija.width();
    const int H = BmpFija.height();
    const int h = canvas.TextHeight("T=%.7d");
    static const char* const kBanderas[5] = {"EVT", "LBO", "SVS", "SEC", "OSC"};
    for (std::size_t m = 0; m < n; ++m) {
        const TPaqueteHolterBIN& p = Paquetes[m];
        // Both edges use the same formula, so the right edge of a column is the left edge of the
        // next and rounding leaves no gap. Three packets over 1000 pixels give edges 0, 333, 667
        // and 1000.
        const int izq = Redondear(static_cast<double>(m) * W / static_cast<double>(n));
        const int der = Redondear(static_cast<double>(m + 1) * W / static_cast<double>(n));
        canvas.SetPenColor(FijaColorCuadro_);
        canvas.SetBrushColor(FijaColorFondo_);
        canvas.Rectangle(izq, 0, der, H);
        const TColor texto = FuenteFija.Color;
        int y = 1;
        // Writes one row and moves y down, so the order of the calls below is the order on screen.
        auto linea = [&](const std::string& t, bool rojo) {
            canvas.SetFontColor(rojo ? clRed : texto);
            canvas.TextOut(izq + 1, y, t);
            y += h;
        };
        linea(Formato("T=%.7d", p.ValorT), false);
        linea(FormatDateTime("hh:nn:ss:zzz", p.Hora), false);
        linea(Formato("CRC=%d", p.CRC), false);
        linea(Formato("S0x=%02X", p.Estado), false);
        linea(Formato("R#=%d", p.NumeroDeRegistro), p.RegistroEnRojo != 0);
        // 0xFFFF is shown as N/A instead of as a number.
        linea(p.NumeroDeSerie == 0xFFFF ? std::string("SN=N/A") : Formato("SN=%d", p.NumeroDeSerie),
              p.SerieEnRojo != 0);
        canvas.SetFontColor(clRed);
        for (int b = 0; b < 5; ++b) {
            if (p.Banderas[static_cast<std::size_t>(b)] != 0) {
                // All flags are placed by the width of "OSC", which gives them a common left edge.
                // They start on the second row, and a flag that is off leaves its row empty.
                canvas.TextOut(der - 1 - canvas.TextWidth("OSC"), 1 + (b + 1) * h, kBanderas[b]);
            }
        }
    }
}

void TGraficaHolterOnLine::ComponerFija() {
    if (!FijaVisible_ || DataHolterONLINE() == nullptr) {
        return;
    }
    // Starting from a fresh copy of the base layer is what erases the frame at its former place.
    // The frame is left out in block mode and while online.
    CopiarImagen(BmpFijaVista, BmpFija);
    if (!MostrarBloques && !EnLinea() && !BmpFijaVista.isNull()) {
        vcl::TCanvas canvas(BmpFijaVista);
        Contorno(canvas, MarcoGrafica, FijaColorCuadro_);
    }
    MostrarFija();
}

void TGraficaHolterOnLine::MarcoDeGrafica(bool conGrafica) {
    // Turns the chart's time window into strip columns. With the strip starting at 0, the chart
    // from 12 to 20 seconds and 20 pixels per second, izq is 240 and der 400; QRect corners are
    // inclusive, so the frame covers columns 240 to 399.
    const int izq = Redondear((InicioGrafica - InicioFija) * PixelesPorSegFija);
    const int der = Redondear((FinGrafica - InicioFija) * PixelesPorSegFija);
    MarcoGrafica = QRect(QPoint(izq, 1), QPoint(der - 1, FijaAltoEnPix_ - 2));
    ComponerFija();
    if (conGrafica) {
        // The Dibujada fields hold the window the chart shows; points and time text read them.
        // They are copied together, before the redraw, so the three always describe the same
        // stretch.
        InicioGraficaDibujada = InicioGrafica;
        MuestraInicioGraficaDibujada = MuestraInicioGrafica;
        MuestraFinGraficaDibujada = MuestraFinGrafica;
        RedibujarGrafica();
    }
}

void TGraficaHolterOnLine::MostrarGrafica() {
    if (DataHolterONLINE() != nullptr) {
        // Only asks Qt for a repaint; the image reaches the screen when the event loop handles it.
        PaintBoxGrafica->update();
    }
}

void TGraficaHolterOnLine::MostrarFija() { PaintBoxFija->update(); }

// Unlike ReconstruirFija, this also drops the packet lists, so in block mode the strip stays blank
// until they are filled again.
void TGraficaHolterOnLine::RedibujarFija() {
    PuntosFija.clear();
    PuntosFija2.clear();
    Paquetes.clear();
    IndicesPaquetes.clear();
    CalcularPuntosFija();
    DibujarFija();
}

void TGraficaHolterOnLine::RedibujarGrafica() {
    PuntosGrafica.clear();
    PuntosGrafica2.clear();
    PuntosBloques.clear();
    CalcularPuntosGrafica();
    ComponerGrafica();
}

void TGraficaHolterOnLine::ReconstruirFija() {
    // Scale first, because AnchoFija feeds the window limits and PixelesPorSegFija places the
    // frame; then the windows, which decide the samples to fetch; the points and drawing come
    // after both.
    EscalaFija();
    AjustarVentanas();
    CalcularPuntosFija();
    MarcoDeGrafica(true);
    DibujarFija();
}

void TGraficaHolterOnLine::RefrescarFija() {
    if (!FijaVisible_ || DataHolterONLINE() == nullptr) {
        return;
    }
    // The online and stopped modes draw into different images, so a refresh restarts the sweep in
    // one and rebuilds the static layers in the other.
    if (EnLinea()) {
        IniciarBarridoFija();
    } else {
        ReconstruirFija();
    }
}

void TGraficaHolterOnLine::RefrescarGrafica() {
    if (DataHolterONLINE() == nullptr) {
        return;
    }
    // Needed in both modes: online it still updates scales and grid image, which the restarted
    // sweep takes as its background, while ComponerGrafica does nothing.
    EscalaGrafica();
    if (EnLinea()) {
        IniciarBarridoGrafica();
    }
}

// ====================================================================== holder notifications

void TGraficaHolterOnLine::DataHolterChangeProcesando(bool valor) {
    Procesando = valor;
    // The flag pairs each override with one restore, so repeated notifications with the same value
    // do not pile up wait cursors.
    if (valor && !CursorDeEspera) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CursorDeEspera = true;
    } else if (!valor && CursorDeEspera) {
        QApplication::restoreOverrideCursor();
        CursorDeEspera = false;
    }
    DibujarTrazosGrafica();
    MostrarGrafica();
}

void TGraficaHolterOnLine::DataHolterChangeDATA() {
    // Cached points and packets belong to the former data and are dropped first, before any step
    // below can redraw them.
    PuntosGrafica.clear();
    PuntosGrafica2.clear();
    PuntosBloques.clear();
    PuntosFija.clear();
    PuntosFija2.clear();
    Paquetes.clear();
    IndicesPaquetes.clear();
    ContarCanales();
    const TDataHolterONLINE* h = DataHolterONLINE();
    // The windows return to their starting state for the new sampling rate. Without a holder 256.0
    // is used, so the window still gets a sample count.
    ReiniciarVentanas(GraficaAnchoTotalEnSeg_, h != nullptr ? h->FrecuenciaDeMuestreo() : 256.0);
    AjustarVentanas();
    RedibujarFija();
    RefrescarFija();
    RefrescarGrafica();
}

void TGraficaHolterOnLine::DataHolterChangeONLINE() {
    TDataHolterONLINE* h = DataHolterONLINE();
    if (h != nullptr && h->ONLINE()) {
        // A run starts counting from the samples already held, and both panels share the same
        // start. The refreshes below then either begin the sweep or, when the run has ended,
        // rebuild the static view.
        ContadorGrafica = h->CantidadDeMuestras();
        ContadorFija = ContadorGrafica;
        PendientesGrafica = 0;
        PendientesFija = 0;
    }
    RefrescarFija();
    RefrescarGrafica();
}

void TGraficaHolterOnLine::DataHolterChangePonerBuffer(std::int32_t n) {
    // The counters are running sample numbers that fix where the sweep stands; the pending counts
    // say how much is still undrawn. They are separate per panel because a hidden strip does not
    // draw, and its pending samples keep adding up.
    ContadorGrafica += n;
    ContadorFija += n;
    PendientesGrafica += n;
    PendientesFija += n;
    if (EnLinea()) {
        MostrarBarridoFija();
        MostrarBarridoGrafica();
    } else if (DataHolterONLINE() != nullptr) {
        // The step flags were last set against other data (the empty holder
        // of a run's start leaves both forward flags off): they follow this
        // data, the adjustment closing the ones at its limits.
        PaginasDesdeElInicio();
        ReconstruirFija();
        EscalaGrafica();
    }
}

void TGraficaHolterOnLine::DataHolterChangeReProceso() {
    if (DataHolterONLINE() == nullptr) {
        return;
    }
    PaginasDesdeElInicio();  // the flags follow the reprocessed data, as above
    ReconstruirFija();
    EscalaGrafica();
}

// ====================================================================== windows and paging

TMedidasPaginado TGraficaHolterOnLine::Medidas() const {
    // Requires a holder: the pointer is used without a test, so callers check first.
    const TDataHolterONLINE& h = *DataHolterONLINE();
    TMedidasPaginado m;
    m.duracion = h.DuracionEnSeg();
    // Held at 0 before the cast, since a negative count would turn into a huge unsigned one.
    m.muestras = static_cast<std::uint64_t>(std::max<std::int64_t>(h.CantidadDeMuestras(), 0));
    m.frecuencia = h.FrecuenciaDeMuestreo();
    m.anchoFija = AnchoFija;
    m.anchoGrafica = GraficaAnchoTotalEnSeg_;
    m.scrollCorto = FijaScrollCortoEnSeg_;
    return m;
}

void TGraficaHolterOnLine::Redibujar(TRedibujo redibujo) {
    if (redibujo == TRedibujo::Nada) {
        return;
    }
    // Any move of the chart window shifts the frame and redraws the chart; the strip's points are
    // recalculated just when its own page changed. The frame is set first, so the redrawn strip
    // already carries it.
    MarcoDeGrafica(true);
    if (redibujo == TRedibujo::Fija) {
        RedibujarFija();
    }
}

void TGraficaHolterOnLine::AjustarVentanas() {
    if (DataHolterONLINE() == nullptr) {
        return;
    }
    // The qualified name reaches the inherited version, which this method hides. It adjusts the
    // windows; the line after it puts the result on screen.
    TPaginadoGrafica::AjustarVentanas(Medidas());
    MarcoDeGrafica(true);
}

// Common path of the paging steps: the step changes the windows and reports what has to be
// redrawn. Paging is ignored while online, where the sweep decides what is shown.
void TGraficaHolterOnLine::Paginar(TRedibujo (TPaginadoGrafica::*paso)(const TMedidasPaginado&)) {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr || h->ONLINE()) {
        return;
    }
    Redibujar((this->*paso)(Medidas()));
}

void TGraficaHolterOnLine::AvanzarScrollCorto() {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr || h->ONLINE()) {
        return;
    }
    // Not routed through Paginar because this step takes a distance besides the measures;
    // AvanzarGrafica is the same step with a whole chart width.
    Redibujar(AvanzarGraficaEn(Medidas(), FijaScrollCortoEnSeg_));
}

void TGraficaHolterOnLine::AvanzarGrafica() {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr || h->ONLINE()) {
        return;
    }
    Redibujar(AvanzarGraficaEn(Medidas(), GraficaAnchoTotalEnSeg_));
}

void TGraficaHolterOnLine::RetrocederScrollCorto() { Paginar(&TPaginadoGrafica::RetrocederScrollCorto); }

void TGraficaHolterOnLine::RetrocederGrafica() { Paginar(&TPaginadoGrafica::RetrocederGrafica); }

void TGraficaHolterOnLine::AvanzarFija() { Paginar(&TPaginadoGrafica::AvanzarFija); }

void TGraficaHolterOnLine::RetrocederFija() { Paginar(&TPaginadoGrafica::RetrocederFija); }

void TGraficaHolterOnLine::UbicarGraficaEnFija(int x) {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr || !(PixelesPorSegFija > 0.0)) {
        return;
    }
    // A drag can leave the box, so the position is held between the first column and the last but
    // one.
    x = std::clamp(x, 0, std::max(PaintBoxFija->width() - 2, 0));
    // The sample under x.
    const double s = x / PixelesPorSegFija * h->FrecuenciaDeMuestreo() + MuestraInicioFija;
    Redibujar(UbicarGraficaEnMuestra(Medidas(), s));
}

// ====================================================================== setters

namespace {

// Filter for widths and scales. These values end up as divisors or factors of sizes, so zero,
// negatives, NaN and infinity are refused and the old value stays.
bool Positivo(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

void TGraficaHolterOnLine::SetFijaVisible(bool v) {
    if (v == FijaVisible_) {
        return;
    }
    FijaVisible_ = v;
    // A full layout is needed because the chart grows or shrinks by the strip's height.
    AcomodarPaneles();
}

void TGraficaHolterOnLine::SetFijaColorFondo(TColor c) {
    if (c == FijaColorFondo_) {
        return;
    }
    FijaColorFondo_ = c;
    // The traces are repainted as well, since their pen colour depends on the background.
    DibujarFija();
}

void TGraficaHolterOnLine::SetFijaColorCuadro(TColor c) {
    if (c == FijaColorCuadro_) {
        return;
    }
    FijaColorCuadro_ = c;
    // The frame is added in the compose step, so the base layer can be reused as it is.
    ComponerFija();
}

void TGraficaHolterOnLine::SetFijaFuente(const TFuente& f) {
    FuenteFija = f;
    DibujarFija();
}

void TGraficaHolterOnLine::SetFijaAnchoTotalEnSeg(double v) {
    if (v == FijaAnchoTotalEnSeg_ || !Positivo(v)) {
        return;
    }
    // Runs while the former width is still in the field, and gets the new one as its argument.
    AcercarFijaAGrafica(v);
    FijaAnchoTotalEnSeg_ = v;
    EscalaFija();
    AjustarVentanas();
    // If the chart window still starts to the right of the strip's start, it is moved to that
    // start and its backward step is closed. The second adjustment brings the rest of the window
    // into line.
    if (DataHolterONLINE() != nullptr && InicioGrafica > InicioFija) {
        InicioGrafica = InicioFija;
        PuedeRetrocederGrafica = false;
        AjustarVentanas();
    }
    RedibujarFija();
    // The listener is told after the windows and the strip have been updated, so it reads settled
    // values.
    if (CambioFijaAnchoTotalSeg) {
        CambioFijaAnchoTotalSeg(this);
    }
    // The static redraw above leaves the online image alone; a new width needs the sweep started
    // again at the new scale.
    if (EnLinea()) {
        IniciarBarridoFija();
    }
}

void TGraficaHolterOnLine::SetFijaScrollCortoEnSeg(double v) {
    if (v == FijaScrollCortoEnSeg_ || !Positivo(v)) {
        return;
    }
    // Nothing to redraw: the distance is read at the next short step.
    FijaScrollCortoEnSeg_ = v;
}

void TGraficaHolterOnLine::SetFijaAltoEnPix(std::int32_t v) {
    if (v == FijaAltoEnPix_ || v < 0) {
        return;
    }
    FijaAltoEnPix_ = v;
    // A hidden strip just stores the height; the layout applies it when the strip is shown.
    if (FijaVisible_) {
        AcomodarPaneles();
    }
}

void TGraficaHolterOnLine::SetFijamVPorCanal(double v) {
    // Accepts 0.5 to 6.0 and, being a negation, refuses NaN. The menu's steps of 0.5 rely on this
    // at the ends: from 0.5 down to 0.0 is ignored.
    if (v == FijamVPorCanal_ || !(v >= 0.5 && v <= 6.0)) {
        return;
    }
    FijamVPorCanal_ = v;
    RefrescarFija();
    if (CambioFijamVPorCanal) {
        CambioFijamVPorCanal(this);
    }
}

void TGraficaHolterOnLine::SetGrillaColorFondo(TColor c) {
    if (c == GrillaColorFondo_) {
        return;
    }
    GrillaColorFondo_ = c;
    // Works with the grid hidden too, because DibujarGrilla then composes the chart with the new
    // background colour.
    DibujarGrilla();
}

// Writes one setter per grid property. An equal value or one outside Rango, an expression on v, is
// ignored. With the grid hidden the value is stored without drawing and takes effect when the grid
// is shown.
#define KIT_SETTER_GRILLA(Nombre, Tipo, Rango)   \
    void TGraficaHolterOnLine::Set##Nombre(Tipo v) { \
        if (v == Nombre##_ || !(Rango)) {            \
            return;                                  \
        }                                            \
        Nombre##_ = v;                               \
        if (GrillaMostrar_) {                        \
            DibujarGrilla();                         \
        }                                            \
    }

// A range of true accepts any value. Widths accept 0 upwards.
KIT_SETTER_GRILLA(GrillaColor1mm, TColor, true)
KIT_SETTER_GRILLA(GrillaColor5mm, TColor, true)
KIT_SETTER_GRILLA(GrillaColor25mm, TColor, true)
KIT_SETTER_GRILLA(Grilla1mmEnLineas, bool, true)
KIT_SETTER_GRILLA(GrillaAncho1mm, std::int32_t, v >= 0)
KIT_SETTER_GRILLA(GrillaAncho5mm, std::int32_t, v >= 0)
KIT_SETTER_GRILLA(GrillaAncho25mm, std::int32_t, v >= 0)
KIT_SETTER_GRILLA(GrillaAncho1mmPuntos, std::int32_t, v >= 0)
#undef KIT_SETTER_GRILLA

void TGraficaHolterOnLine::SetGrillaMostrar(bool v) {
    if (v == GrillaMostrar_) {
        return;
    }
    GrillaMostrar_ = v;
    // Showing needs a fresh grid, since properties may have changed while it was hidden; hiding
    // just needs the layer composed on a plain background.
    if (v) {
        DibujarGrilla();
    } else {
        ComponerGrafica();
    }
}

void TGraficaHolterOnLine::SetGrillaMostrar1mm(bool v) {
    if (v == GrillaMostrar1mm_) {
        return;
    }
    GrillaMostrar1mm_ = v;
    if (GrillaMostrar_) {
        DibujarGrilla();
    } else {
        ComponerGrafica();
    }
}

void TGraficaHolterOnLine::SetGraficaFuente(const TFuente& f) {
    FuenteGrafica = f;
    ComponerGrafica();
}

void TGraficaHolterOnLine::SetGraficaAnchoTotalEnSeg(double v) {
    if (v == GraficaAnchoTotalEnSeg_ || !Positivo(v)) {
        return;
    }
    GraficaAnchoTotalEnSeg_ = v;
    if (const TDataHolterONLINE* h = DataHolterONLINE(); h != nullptr) {
        // The window length in samples follows the width: 8 seconds at 256 Hz are 2048. It is set
        // before CentrarGrafica, which repositions the window.
        MuestrasPorGrafica = static_cast<std::uint32_t>(std::max(Redondear(h->FrecuenciaDeMuestreo() * v), 0));
        Redibujar(CentrarGrafica(Medidas()));
        EscalaGrafica();
        RefrescarGrafica();
    }
    if (CambioGraficaAnchoTotalEnSeg) {
        CambioGraficaAnchoTotalEnSeg(this);
    }
}

void TGraficaHolterOnLine::SetGraficammPormV(double v) {
    if (v == GraficammPormV_ || !Positivo(v)) {
        return;
    }
    GraficammPormV_ = v;
    // Pixels per millivolt depend on this value, so the scales and the points have to be
    // recalculated; composing alone would show the old height.
    RefrescarGrafica();
    if (CambioGraficammPormV) {
        CambioGraficammPormV(this);
    }
}

// ====================================================================== channels

TOpcionesCanal TGraficaHolterOnLine::GetOpcionesCanal(std::int32_t slot) const {
    // Slots count from 1 to 12 while the array starts at 0. A number outside gives back an empty
    // set of options instead of failing.
    if (slot < 1 || slot > 12) {
        return {};
    }
    return OpcionesCanales[static_cast<std::size_t>(slot - 1)];
}

void TGraficaHolterOnLine::TrasCambioDeCanales() {
    // The count comes first because band heights, and with them every vertical position, depend on
    // it.
    ContarCanales();
    if (EnLinea()) {
        RefrescarFija();
        RefrescarGrafica();
    } else {
        // The visible time windows do not change here, so it is enough to recalculate and draw the
        // points.
        CalcularPuntosFija();
        DibujarFija();
        CalcularPuntosGrafica();
        ComponerGrafica();
    }
}

void TGraficaHolterOnLine::SetOpcionesCanal(std::int32_t slot, TOpcionesCanal opciones) {
    if (slot < 1 || slot > 12) {
        return;
    }
    // Stored as given; a slot number outside 1 to 12 has been turned away above with neither
    // redraw nor notification.
    OpcionesCanales[static_cast<std::size_t>(slot - 1)] = opciones;
    TrasCambioDeCanales();
    if (CambioOpcionesCanal) {
        CambioOpcionesCanal(this);
    }
}

void TGraficaHolterOnLine::SetGraficarCanal(std::int32_t k) {
    if (k == GraficarCanal_) {
        return;
    }
    // 0 stands for all channels. Without a holder the value is kept unlimited and nobody is
    // notified; with one it is held to the channels there are, so asking for 5 of 3 gives 3.
    GraficarCanal_ = k;
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr) {
        return;
    }
    GraficarCanal_ = std::clamp<std::int32_t>(GraficarCanal_, 0, h->CantidadDeCanales());
    AcercarFijaAGrafica(FijaAnchoTotalEnSeg_);
    EscalaFija();
    AjustarVentanas();
    RedibujarFija();
    RedibujarGrafica();
    if (CambioEnCantidadDeCanales) {
        CambioEnCantidadDeCanales(this);
    }
    // The steps above prepare scales and windows but draw static layers; online, both sweeps are
    // restarted on top of that.
    if (EnLinea()) {
        RefrescarFija();
        RefrescarGrafica();
    }
}

// ====================================================================== menus

void TGraficaHolterOnLine::ConstruirMenuFija(QMenu& menu) {
    menu.clear();
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr || MostrarBloques) {
        return;
    }
    // The tag is the contract with MenuFijaClick: 1 to 3 for widths, 5 and 6 for scale, 100 + k to
    // enable, 200 + k to invert, 300 + k to choose what is drawn, with 300 for all.
    auto item = [this](QMenu& m, const std::string& texto, std::int32_t tag, bool marcado, bool accion = true) {
        QAction* a = m.addAction(QString::fromStdString(texto));
        a->setData(tag);
        // Only the option in force becomes checkable, so the others show no tick box.
        if (marcado) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (accion) {
            // The menu is the context of the connection, so it ends with the menu. The tag is
            // captured by value because the parameter is gone by the time of the click.
            QObject::connect(a, &QAction::triggered, &m, [this, tag] { MenuFijaClick(tag); });
        }
        return a;
    };
    item(menu, "1 " + TextoMinutos, 1, FijaAnchoTotalEnSeg_ == 60.0);
    item(menu, "2 " + TextoMinutos, 2, FijaAnchoTotalEnSeg_ == 120.0);
    item(menu, "4 " + TextoMinutos, 3, FijaAnchoTotalEnSeg_ == 240.0);
    menu.addSeparator();
    item(menu, textoAumentar, 5, false);
    item(menu, textoDisminuir, 6, false);
    menu.addSeparator();
    const int cantidad = h->CantidadDeCanales();
    auto submenu = [&](const std::string& texto, const char* nombre, std::int32_t tag) {
        QMenu* sub = menu.addMenu(QString::fromStdString(texto));
        sub->setObjectName(QString::fromLatin1(nombre));
        sub->menuAction()->setData(tag);
        return sub;
    };
    QMenu* habilitar = submenu(textoHabilitarCanales, "SubMenuHabilitar_Canales", 8);
    for (int k = 1; k <= cantidad; ++k) {
        item(*habilitar, Formato("C%d", k), 100 + k, OpcionesCanales[static_cast<std::size_t>(k - 1)].Habilitado != 0);
    }
    menu.addSeparator();
    QMenu* invertir = submenu(textoInvertirCanal, "SubMenuInvertir_Canales", 10);
    for (int k = 1; k <= cantidad; ++k) {
        item(*invertir, Formato("C%d", k), 200 + k, OpcionesCanales[static_cast<std::size_t>(k - 1)].Invertido != 0);
    }
    menu.addSeparator();
    QMenu* graficar = submenu(textoGraficarCanales, "SubMenuGraficar_Canales", 12);
    // Unlike the two submenus above, where several entries may be ticked, here the ticks exclude
    // each other.
    item(*graficar, textoTodos, 300, GraficarCanal_ == 0);
    for (int k = 1; k <= cantidad; ++k) {
        item(*graficar, Formato("C%d", k), 300 + k, GraficarCanal_ == k);
    }
}

void TGraficaHolterOnLine::ConstruirMenuGrafica(QMenu& menu) {
    menu.clear();
    if (DataHolterONLINE() == nullptr) {
        return;
    }
    auto item = [this, &menu](const std::string& texto, std::int32_t tag, bool marcado) {
        QAction* a = menu.addAction(QString::fromStdString(texto));
        a->setData(tag);
        if (marcado) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        QObject::connect(a, &QAction::triggered, &menu, [this, tag] { MenuGraficaClick(tag); });
    };
    // Ticks compare the exact values that the menu itself sets. A width set from code to something
    // else, say 10 seconds, leaves the group without a tick.
    item("8 " + textoseg, 1, GraficaAnchoTotalEnSeg_ == 8.0);
    item("16 " + textoseg, 2, GraficaAnchoTotalEnSeg_ == 16.0);
    item("24 " + textoseg, 3, GraficaAnchoTotalEnSeg_ == 24.0);
    menu.addSeparator();
    item(Formato("%d ", 5) + textommmV, 5, GraficammPormV_ == 5.0);
    item(Formato("%d ", 10) + textommmV, 6, GraficammPormV_ == 10.0);
    item(Formato("%d ", 20) + textommmV, 7, GraficammPormV_ == 20.0);
}

void TGraficaHolterOnLine::MenuFijaClick(std::int32_t tag) {
    const TDataHolterONLINE* h = DataHolterONLINE();
    switch (tag) {
        case 1: SetFijaAnchoTotalEnSeg(60.0); return;
        case 2: SetFijaAnchoTotalEnSeg(120.0); return;
        case 3: SetFijaAnchoTotalEnSeg(240.0); return;
        // Fewer millivolts per channel mean more pixels for each, so lowering the value enlarges
        // the trace. The setter ignores steps outside its range.
        case 5: SetFijamVPorCanal(FijamVPorCanal_ - 0.5); return;
        case 6: SetFijamVPorCanal(FijamVPorCanal_ + 0.5); return;
        default: break;
    }
    if (tag >= 101 && tag <= 112) {
        TOpcionesCanal& o = OpcionesCanales[static_cast<std::size_t>(tag - 101)];
        o.Habilitado = o.Habilitado != 0 ? 0 : 1;
        const int cantidad = h != nullptr ? h->CantidadDeCanales() : 12;
        // Counts the enabled slots among the existing channels. If the click switched off the last
        // one, slot 1 is enabled again, so the panels do not end up without a trace; switching off
        // slot 1 when it is alone therefore has no effect.
        int habilitados = 0;
        for (int i = 1; i <= cantidad && i <= 12; ++i) {
            habilitados += OpcionesCanales[static_cast<std::size_t>(i - 1)].Habilitado != 0 ? 1 : 0;
        }
        if (habilitados == 0) {
            OpcionesCanales[0].Habilitado = 1;
        }
    } else if (tag >= 201 && tag <= 212) {
        TOpcionesCanal& o = OpcionesCanales[static_cast<std::size_t>(tag - 201)];
        o.Invertido = o.Invertido != 0 ? 0 : 1;
    } else if (tag >= 300 && tag <= 312) {
        // Returns at once because this setter redraws and notifies by itself; the common ending
        // below is for the options written directly into the array.
        SetGraficarCanal(tag - 300);
        return;
    } else {
        return;
    }
    TrasCambioDeCanales();
    if (CambioOpcionesCanal) {
        CambioOpcionesCanal(this);
    }
}

void TGraficaHolterOnLine::MenuGraficaClick(std::int32_t tag) {
    switch (tag) {
        case 1: SetGraficaAnchoTotalEnSeg(8.0); break;
        case 2: SetGraficaAnchoTotalEnSeg(16.0); break;
        case 3: SetGraficaAnchoTotalEnSeg(24.0); break;
        case 5: SetGraficammPormV(5.0); break;
        case 6: SetGraficammPormV(10.0); break;
        case 7: SetGraficammPormV(20.0); break;
        default: return;
    }
    // Online, the new scale restarts both sweeps, so strip and chart begin again together.
    if (EnLinea()) {
        RefrescarFija();
        RefrescarGrafica();
    }
}

// ====================================================================== mouse and measuring

void TGraficaHolterOnLine::FijaMouseDown(Qt::MouseButton boton, int x, int) {
    if (MostrarBloques || boton != Qt::LeftButton) {
        return;
    }
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr || h->ONLINE()) {
        return;
    }
    // A click places the chart window at once; the flag then lets further moves carry it along.
    // Online the window cannot be moved, so no drag begins.
    UbicarGraficaEnFija(x);
    ArrastrandoEnFija = true;
}

void TGraficaHolterOnLine::FijaMouseMove(int x, int) {
    // Moves arrive with no button held too, so the drag flag decides whether they count.
    if (MostrarBloques || !ArrastrandoEnFija) {
        return;
    }
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr || h->ONLINE()) {
        return;
    }
    UbicarGraficaEnFija(x);
}

void TGraficaHolterOnLine::FijaMouseUp() {
    if (MostrarBloques) {
        return;
    }
    ArrastrandoEnFija = false;
}

void TGraficaHolterOnLine::GraficaMouseDown(Qt::MouseButton boton, int x, int y) {
    if (!permitirMedidas) {
        return;
    }
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (boton != Qt::LeftButton || h == nullptr || h->ONLINE()) {
        // Another button, or a click while online or without a holder, drops the current
        // measurement.
        MedidaActiva = MedidaHecha = false;
        return;
    }
    MedidaHecha = false;
    MedidaActiva = true;
    // BotonMedida tells that the button is down, MedidaActiva that a measurement exists and
    // MedidaHecha that it was released. All are set before CalcularMedida, which composes the
    // chart and draws according to them.
    BotonMedida = true;
    // Both corners start at the same point, so the first text shows 0 ms and dashes for the rates.
    MedidaX1 = MedidaX2 = x;
    MedidaY1 = MedidaY2 = y;
    CalcularMedida();
}

void TGraficaHolterOnLine::GraficaMouseMove(int x, int y) {
    if (!permitirMedidas) {
        return;
    }
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (BotonMedida && MedidaActiva && h != nullptr && !h->ONLINE()) {
        MedidaX2 = x;
        MedidaY2 = y;
        CalcularMedida();
    } else {
        // A move after the release clears both flags. Nothing is composed here, so the drawn
        // measurement stays visible until the layer is next rebuilt.
        MedidaHecha = MedidaActiva = false;
    }
}

void TGraficaHolterOnLine::GraficaMouseUp() {
    if (!permitirMedidas) {
        return;
    }
    BotonMedida = false;
    MedidaHecha = true;
    CalcularMedida();
}

void TGraficaHolterOnLine::CalcularMedida() {
    // Time is absolute, so measuring leftwards gives the same result; voltage keeps the sign of
    // the vertical distance. At 100 pixels per second, 80 pixels are 800 ms, shown as 75 LPM and
    // 1.25 Hz.
    const double t = PixelesPorSegGrafica > 0.0
                         ? std::fabs((MedidaX2 - MedidaX1) * 1000.0 / PixelesPorSegGrafica)
                         : 0.0;
    const double v = PixelesPormVGrafica > 0.0 ? (MedidaY2 - MedidaY1) / PixelesPormVGrafica : 0.0;
    std::string lpm = "-";
    std::string hz = "-";
    // No horizontal distance means no period, so the rates stay as dashes and nothing is divided
    // by zero.
    if (t > 0.0) {
        lpm = std::to_string(Redondear(60000.0 / t));
        hz = Formato("%.2f", 1000.0 / t);
    }
    TextoMedida_ = Formato("%s [mSec], %s LPM, %s Hz, %s mV", std::to_string(Redondear(t)).c_str(), lpm.c_str(),
                           hz.c_str(), Formato("%.3f", v).c_str());
    // Composes the chart as well, so callers need no redraw of their own.
    ComponerGrafica();
}

// ====================================================================== sweep

void TGraficaHolterOnLine::IniciarBarridoGrafica() {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (h == nullptr) {
        return;
    }
    // Lays the clean background into the working image and keeps a copy in BmpGraficaFondo. The
    // sweep erases by copying columns back from that copy, so it must hold no trace.
    FondoGrafica();
    Redimensionar(BmpGraficaFondo, BmpGrafica.width(), BmpGrafica.height());
    Redimensionar(BmpGraficaOnLine, BmpGrafica.width(), BmpGrafica.height());
    CopiarImagen(BmpGraficaFondo, BmpGrafica);
    // Counting all the held samples as pending makes the first pass draw a full sweep instead of
    // just the newest ones.
    PendientesGrafica = h->CantidadDeMuestras();
    MostrarBarridoGrafica();
}

void TGraficaHolterOnLine::IniciarBarridoFija() {
    const TDataHolterONLINE* h = DataHolterONLINE();
    if (!FijaVisible_ || h == nullptr) {
        return;
    }
    // Same preparation as for the chart, with the plain background colour in place of the grid.
    Rellenar(BmpFija, FijaColorFondo_);
    Redimensionar(BmpFijaFondo, BmpFija.width(), BmpFija.height());
    Redimensionar(BmpFijaOnLine, BmpFija.width(), BmpFija.height());
    CopiarImagen(BmpFijaFondo, BmpFija);
    PendientesFija = h->CantidadDeMuestras();
    MostrarBarridoFija();
}

void TGraficaHolterOnLine::MostrarBarridoGrafica() {
    BarridoGrafica();
    PaintBoxGrafica->update();
}

void TGraficaHolterOnLine::MostrarBarridoFija() {
    // Leaves PendientesFija untouched while the strip is hidden; showing it starts the sweep
    // afresh.
    if (!FijaVisible_) {
        return;
    }
    BarridoFija();
    PaintBoxFija->update();
}

void TGraficaHolterOnLine::BarridoGrafica() { Barrido(true); }

void TGraficaHolterOnLine::BarridoFija() { Barrido(false); }

void TGraficaHolterOnLine::Barrido(bool esGrafica) {
    const TDataHolterONLINE* holder = DataHolterONLINE();
    // One routine serves both panels: these references choose the images, counters, scales and
    // lists, and writing through them changes the members. trabajo accumulates the sweep from one
    // call to the next, while mostrada is what the box paints.
    QImage& trabajo = esGrafica ? BmpGrafica : BmpFija;
    const QImage& fondo = esGrafica ? BmpGraficaFondo : BmpFijaFondo;
    QImage& mostrada = esGrafica ? BmpGraficaOnLine : BmpFijaOnLine;
    const std::int64_t contador = esGrafica ? ContadorGrafica : ContadorFija;
    std::int64_t& pendientes = esGrafica ? PendientesGrafica : PendientesFija;
    const double pps = esGrafica ? PixelesPorSegGrafica : PixelesPorSegFija;
    const double ppmv = esGrafica ? PixelesPormVGrafica : PixelesPormVFija;
    const std::int32_t altoCanal = esGrafica ? AltoCanalGrafica : AltoCanalFija;
    TArrayOfTArrayOfTpoint& listaR = esGrafica ? PuntosGrafica : PuntosFija;
    TArrayOfTArrayOfTpoint& listaS = esGrafica ? PuntosGrafica2 : PuntosFija2;
    std::vector<std::size_t>& origenR = esGrafica ? OrigenGrafica : OrigenFija;
    std::vector<std::size_t>& origenS = esGrafica ? OrigenGrafica2 : OrigenFija2;
    const TColor colorFondo = esGrafica ? GrillaColorFondo_ : FijaColorFondo_;

    listaR.clear();
    listaS.clear();
    origenR.clear();
    origenS.clear();
    if (esGrafica) {
        PuntosBloques.clear();
    }
    if (holder == nullptr || fondo.isNull()) {
        return;
    }
    const std::int64_t N = holder->CantidadDeMuestras();
    const std::int64_t Wm = fondo.width() - 2;
    // Pixels per sample, usually a fraction: 64 pixels per second at 256 Hz give 0.25.
    const double d = pps / holder->FrecuenciaDeMuestreo();
    // No sample, no sweep width or no pixel per sample: the bare background.
    if (N == 0 || Wm <= 0 || !(d > 0.0) || !std::isfinite(d)) {
        CopiarImagen(mostrada, fondo);
        return;
    }
    const std::int64_t C = contador;
    // C is the running number of the newest sample and N how many are held, so this is the oldest
    // that can still be fetched. acotar keeps any start from falling before it or below 0.
    const std::int64_t masViejo = C - N + 1;
    auto acotar = [&](std::int64_t e) { return std::max({e, std::int64_t{0}, masViejo}); };
    // First sample to draw. It reaches back beyond the pending ones by about one pixel's worth of
    // samples, so the new line joins the old. With C = 1000, 32 pending and d = 0.25, it is 1000 -
    // 32 - 4 - 1 = 963.
    std::int64_t e = acotar(C - pendientes - Redondear64(1.0 / d) - 1);
    // A sample's position comes from its running number, so it does not shift between calls.
    // Divided by the sweep width it gives the lap, and the remainder the column: with Wm = 600 and
    // d = 0.25, sample 2500 is at pixel 625, lap 1, column 25.
    auto posicion = [&](std::int64_t i) { return Redondear64(static_cast<double>(i) * d); };
    auto vuelta = [&](std::int64_t i) { return posicion(i) / Wm; };
    auto x = [&](std::int64_t i) { return posicion(i) % Wm; };

    bool completo = false;
    bool envuelve = false;
    if (e <= C) {
        // More than one lap behind, the older part would be overwritten anyway, so the start moves
        // up to one sweep width of samples and the background is renewed whole. With Wm = 600 and
        // d = 0.25 that is the last 2400 samples.
        if (vuelta(e) < vuelta(C) - 1) {
            completo = true;
            e = acotar(Redondear64(static_cast<double>(C + 1) - static_cast<double>(Wm) / d));
            envuelve = vuelta(e) < vuelta(C);
        } else if (vuelta(e) < vuelta(C)) {
            envuelve = true;
        }
    }

    // R holds the columns of the run up to the right edge and S those after the return to the
    // left. Without a wrap, R holds everything and S stays empty.
    std::vector<std::int64_t> R;
    std::vector<std::int64_t> S;
    std::int64_t finR = C;  // last sample of run R
    std::int64_t f = e;
    if (!envuelve) {
        for (std::int64_t i = e; i <= C; ++i) {
            R.push_back(x(i));
        }
    } else {
        const std::int64_t xc = x(C);
        f = e;
        // Walks back from the newest sample to the last one whose column lies to the right of it,
        // which is the end of the previous lap.
        for (std::int64_t i = C - 1; i >= e; --i) {
            if (x(i) > xc) {
                f = i;
                break;
            }
        }
        // Each run borrows the neighbouring sample across the edge, so the line leaves on the
        // right and enters on the left without a gap. With Wm = 600, d = 1, e = 1190 and C = 1210,
        // f is 1199: S runs from -1 to 10 and R from 590 to 600.
        S.push_back(x(f) - Wm);
        for (std::int64_t i = f + 1; i <= C; ++i) {
            S.push_back(x(i));
        }
        for (std::int64_t i = e; i <= f; ++i) {
            R.push_back(x(i));
        }
        R.push_back(x(f + 1) + Wm);
        finR = f + 1;
        // In a full redraw the new lap can reach columns where the old one begins. Those old
        // samples are dropped, and e advances by the same number so that R still matches the
        // samples from e to finR.
        if (!R.empty() && S.back() > R.front()) {
            std::size_t corte = 0;
            bool hay = false;
            for (std::size_t i = 0; i < R.size(); ++i) {
                if (R[i] < S.back()) {
                    corte = i;
                    hay = true;
                }
            }
            if (hay) {
                R.erase(R.begin(), R.begin() + static_cast<std::ptrdiff_t>(corte + 1));
                e += static_cast<std::int64_t>(corte + 1);
            }
        }
    }
    // Moves everything one column to the right: laps use columns 1 to Wm, and column 0 is left for
    // the point that enters from outside.
    for (auto& v : R) {
        ++v;
    }
    for (auto& v : S) {
        ++v;
    }
    if (R.empty()) {
        CopiarImagen(trabajo, fondo);
        return;
    }
    // Erase the band the new samples cover; its first column keeps the end
    // of the line already drawn.
    if (completo) {
        CopiarImagen(trabajo, fondo);
    } else {
        CopiarColumnas(trabajo, fondo, static_cast<int>(std::min<std::int64_t>(R.front() + 1, INT32_MAX)),
                       static_cast<int>(std::min<std::int64_t>(R.back() + 1, INT32_MAX)));
    }
    // Converts a running number into a position in the holder: C gives N - 1, the last sample, and
    // the oldest held gives 0.
    auto indice = [&](std::int64_t k) { return static_cast<std::int32_t>(k - C + N - 1); };
    // The samples count as drawn from here. The early returns above leave the count as it was.
    pendientes = 0;
    const TArrayOfInteger offsets = OffsetsY(altoCanal);
    auto construir = [&](std::int64_t desde, std::int64_t hasta, const std::vector<std::int64_t>& xs,
                         TArrayOfTArrayOfTpoint& lista, std::vector<std::size_t>& origen) {
        // With no channel to draw, the sweep cursor still advances over the erased band.
        if (CanalesGraficados == 0) {
            return;
        }
        if (esGrafica || GraficarCanal_ == 0) {
            holder->PuntosDeCanalesONLINE(indice(desde), indice(hasta), ppmv, offsets, OpcionesCanales, lista);
        } else if (GraficarCanal_ >= 1 && GraficarCanal_ <= 12 &&
                   OpcionesCanales[static_cast<std::size_t>(GraficarCanal_ - 1)].Habilitado != 0) {
            lista.emplace_back();
            holder->PuntosDeCanalONLINE(indice(desde), indice(hasta), ppmv, Redondear(AltoUtilFija / 2.0),
                                        OpcionesCanales[static_cast<std::size_t>(GraficarCanal_ - 1)], lista.back());
        }
        // The holder supplies the heights, and the columns come from xs, point by point. This has
        // to happen before Partir, since cut pieces no longer line up with xs.
        for (auto& traza : lista) {
            for (std::size_t j = 0; j < traza.size() && j < xs.size(); ++j) {
                traza[j].X = static_cast<std::int32_t>(std::clamp<std::int64_t>(xs[j], INT32_MIN, INT32_MAX));
            }
        }
        origen = Partir(lista);
    };
    construir(e, finR, R, listaR, origenR);
    if (!S.empty()) {
        construir(f, C, S, listaS, origenS);
        // The start of the new lap keeps no column, because its line enters from the left edge.
        // Both bands are erased before either run is drawn, so one erasure cannot remove part of
        // the other's line.
        CopiarColumnas(trabajo, fondo, static_cast<int>(std::max<std::int64_t>(S.front(), INT32_MIN)),
                       static_cast<int>(std::min<std::int64_t>(S.back() + 1, INT32_MAX)));
    }
    {
        // The inner block ends this canvas before trabajo is copied from, so no painter is active
        // on the image by then.
        vcl::TCanvas canvas(trabajo);
        const TColor pluma = colorFondo == vcl::clWhite ? vcl::clBlack : vcl::clWhite;
        std::vector<TColor> porTraza;
        if (esGrafica && ColorearTrazos) {
            const std::vector<TColor> colores = ColoresPorSlot(pluma);
            for (const std::int32_t slot : SlotsDibujados()) {
                porTraza.push_back(colores[static_cast<std::size_t>(slot)]);
            }
        }
        DibujarPolilineas(canvas, listaR, origenR, porTraza, pluma, trabajo.height());
        DibujarPolilineas(canvas, listaS, origenS, porTraza, pluma, trabajo.height());
    }
    if (envuelve) {
        // The entering line was drawn from column 0 or further left; restoring that column removes
        // its stub.
        CopiarColumnas(trabajo, fondo, 0, 1);
    }
    // Cursor and labels go on the shown copy, not on trabajo, so the next call has neither of them
    // to erase.
    CopiarImagen(mostrada, trabajo);
    vcl::TCanvas canvas(mostrada);
    // The cursor stands on the column of the newest sample: the end of S after a wrap, else the
    // end of R. Outside the image it is not drawn.
    const std::int64_t v = S.empty() ? R.back() : S.back();
    const TColor pluma = colorFondo == vcl::clWhite ? vcl::clBlack : vcl::clWhite;
    canvas.SetBrushColor(pluma);
    if (v >= 0 && v < mostrada.width()) {
        canvas.FillRect(static_cast<int>(v), 0, static_cast<int>(v) + 1, mostrada.height());
    }
    DibujarEtiquetas(canvas, esGrafica);
}
