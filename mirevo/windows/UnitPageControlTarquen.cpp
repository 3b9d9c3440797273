/*
 * Draws a tab widget's tabs in two layers: the style paints the shape of each visible tab, then an
 * image holding the captions and the selected tab's fill is laid over them. Dibujar builds that
 * image for paintEvent and also for ImagenDePestanas, which has the control's background colour in
 * place of the style's shapes. DibujarPestana places one caption according to the tab's edge and
 * keeps no state of its own.
 */
#include "windows/UnitPageControlTarquen.h"

#include "vcl/Canvas.h"
#include "vcl/Colores.h"

#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>

namespace {

constexpr int kMarco = 2;

// The tab bar of the page control; every visible tab is drawn by
// TPageControlTarquen::DibujarPestana.
class BarraDePestanas final : public QTabBar {
public:
    explicit BarraDePestanas(TPageControlTarquen& control) : QTabBar(&control), control_(control) {}

    // The tabs' contents: on the control's colour, or on a transparent
    // image laid over the tab shapes that the style draws.
    QImage Dibujar(bool con_fondo) const {
        // The bar's size can be empty, for example with no tabs to show; one pixel at least keeps
        // the image paintable.
        QImage imagen(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        imagen.fill(Qt::transparent);
        vcl::TCanvas canvas(imagen);
        const vcl::TColor fondo = vcl::BackgroundColor(control_);
        if (con_fondo) {
            canvas.SetBrushColor(fondo);
            canvas.FillRect(0, 0, imagen.width(), imagen.height());
        }
        canvas.SetFont(control_.font());
        canvas.SetFontColor(vcl::TextColor(control_));
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i)) {
                continue;
            }
            // The item's rectangle lies inside the tab's frame, as the
            // platform hands it to an owner-drawn tab.
            const QRect r = tabRect(i).adjusted(kMarco, kMarco, -kMarco, -kMarco);
            const QWidget* pagina = control_.PaginaDePestana(i);
            const QString caption = pagina != nullptr ? control_.tabText(control_.indexOf(pagina)) : tabText(i);
            canvas.SetBrushColor(fondo);
            // QRect::right() is left + width - 1, so the exclusive edges are worked out from the
            // size: a tab at x = 0, 60 wide, shrinks to left 2 and width 56, and right is passed
            // as 58.
            TPageControlTarquen::DibujarPestana(canvas, control_.tabPosition(), r.left(), r.top(),
                                                r.left() + r.width(), r.top() + r.height(),
                                                caption.toStdString(), i == currentIndex());
        }
        return imagen;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            if (isTabVisible(i)) {
                QStyleOptionTab opcion;
                initStyleOption(&opcion, i);
                painter.drawControl(QStyle::CE_TabBarTabShape, opcion);
            }
        }
        painter.drawImage(0, 0, Dibujar(false));
    }

private:
    TPageControlTarquen& control_;
};

}  // namespace

TPageControlTarquen::TPageControlTarquen(QWidget* parent) : QTabWidget(parent) {
    // QTabWidget wants its bar set before the first page is added. ImagenDePestanas casts tabBar()
    // to this class without a check, so no other bar may replace it.
    setTabBar(new BarraDePestanas(*this));
}

QWidget* TPageControlTarquen::PaginaDePestana(int index) const { return widget(index); }

QImage TPageControlTarquen::ImagenDePestanas() const {
    return static_cast<const BarraDePestanas*>(tabBar())->Dibujar(true);
}

void TPageControlTarquen::DibujarPestana(vcl::TCanvas& canvas, TabPosition posicion, int left, int top,
                                         int right, int bottom, const std::string& caption,
                                         bool seleccionada) {
    auto rellenar = [&] {
        // Rectangle outlines with the pen; giving it the brush's colour makes the fill plain to
        // its edge.
        canvas.SetPenColor(canvas.BrushColor());
        canvas.Rectangle(left, top, right, bottom);
    };
    switch (posicion) {
        case North:
        case South:
            if (seleccionada) {
                rellenar();
                canvas.TextOut(left + 7, top + 4, caption);
            } else {
                canvas.TextOut(left + 5, posicion == North ? top + 3 : top + 2, caption);
            }
            break;
        case West:
            if (seleccionada) {
                rellenar();
            }
            // Angles are in tenths of a degree. The text runs upward, so it starts near the
            // bottom: a tab of 0..20 by 10..90 starts it at (3, 85).
            canvas.TextOutRotated(left + 3, bottom - 5, 900, caption);
            break;
        case East:
            if (seleccionada) {
                rellenar();
            }
            canvas.TextOutRotated(right - 3, top + 5, 2700, caption);
            break;
    }
}
