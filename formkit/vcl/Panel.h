// Containers laid out the VCL way: a child docks to the top, bottom, left or
// right edge of its parent in creation order, and one child may fill what is
// left. Forms built from the monitor's designs keep their sizes in pixels, so
// their panels are placed by these rules rather than by Qt layouts.
#pragma once

#include "vcl/Colores.h"

#include <QFrame>
#include <QString>

namespace vcl {

enum class Align { None, Top, Bottom, Left, Right, Client };

void SetAlign(QWidget& widget, Align align);
Align AlignOf(const QWidget& widget);
// Places the docked children of `parent` inside its contents rectangle, and
// theirs in turn.
void ArrangeAligned(QWidget& parent);
// Resizes a window or container and places its docked children at once
// (a hidden widget's own resize event waits until it is shown).
void ResizeArranged(QWidget& widget, int width, int height);
// Resizes a docked widget and lays its parent out again.
void SetDockedHeight(QWidget& widget, int height);
void SetDockedWidth(QWidget& widget, int width);
void SetDockedVisible(QWidget& widget, bool visible);

enum class Bevel { None, Lowered, Raised };

// A panel: a coloured rectangle with optional inner and outer bevels and a
// centred caption, laying out its docked children.
class Panel : public QFrame {
public:
    explicit Panel(QWidget* parent, Align align = Align::None);

    void SetCaption(const QString& caption);
    const QString& Caption() const { return caption_; }
    void SetBevelInner(Bevel bevel);
    void SetBevelOuter(Bevel bevel);
    Bevel BevelInner() const { return inner_; }
    Bevel BevelOuter() const { return outer_; }
    void SetColor(TColor color);
    TColor Color() const { return BackgroundColor(*this); }
    void SetFontColor(TColor color);
    TColor FontColor() const { return TextColor(*this); }
    // Width of the bevels, the room the docked children leave free.
    int BorderWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString caption_;
    Bevel inner_ = Bevel::None;
    Bevel outer_ = Bevel::Raised;
};

}  // namespace vcl
