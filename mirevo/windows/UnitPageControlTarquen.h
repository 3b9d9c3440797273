// The page control of the main window: a tab widget that draws its own tabs,
// the selected one on a filled rectangle, tabs on the left and right edge
// with their text turned by 90 and 270 degrees.
#pragma once

#include <QTabWidget>

#include <string>

namespace vcl {
class TCanvas;
}

class TPageControlTarquen : public QTabWidget {
public:
    explicit TPageControlTarquen(QWidget* parent = nullptr);

    // The page of tab `index` of the bar. A hidden tab keeps its index, so
    // the page is the widget of the same index.
    QWidget* PaginaDePestana(int index) const;

    // Draws one tab whose rectangle is left..right-1 x top..bottom-1 with the
    // canvas's font and brush.
    static void DibujarPestana(vcl::TCanvas& canvas, TabPosition posicion, int left, int top, int right,
                               int bottom, const std::string& caption, bool seleccionada);

    // Paints the whole tab bar as it appears (tests and screenshots).
    QImage ImagenDePestanas() const;
};
