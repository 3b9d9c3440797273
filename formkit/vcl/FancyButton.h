// The styled button of the monitor's windows: a face, a hover colour and a
// frame drawn as a rectangle with rounded corners, a capsule or an oval, an
// optional picture strip (normal, disabled, clicked, down), and a modal
// result that it gives its dialog when clicked.
#pragma once

#include "vcl/Colores.h"

#include <QAbstractButton>
#include <QImage>

#include <cstdint>

namespace vcl {

enum class FrameStyle : std::uint8_t { None = 0, Gradient = 1 };
enum class ButtonShape : std::uint8_t { Capsule = 0, Oval = 1, Rectangle = 2 };
enum class GlyphLayout { Left, Centre };

// The look object: what the skin sets on every fancy button.
struct FancyLook {
    TColor FaceColor = clBtnFace;
    TColor HoverColor = clBlue;
    TColor FrameColor = clBlack;
    int FrameWidth = 6;
    FrameStyle Style = FrameStyle::Gradient;
    ButtonShape Shape = ButtonShape::Rectangle;
    int CornerRadius = 2;

    bool operator==(const FancyLook&) const = default;
};

class FancyButton : public QAbstractButton {
public:
    explicit FancyButton(QWidget* parent = nullptr);

    const FancyLook& Look() const { return look_; }
    void SetLook(const FancyLook& look);
    FancyLook& MutableLook() { return look_; }  // change in place, then update()

    // The picture strip: NumGlyphs pictures side by side.
    void SetGlyph(const QImage& strip);
    const QImage& Glyph() const { return glyph_; }
    void SetNumGlyphs(int count);
    int NumGlyphs() const { return num_glyphs_; }
    void SetLayout(GlyphLayout layout);
    GlyphLayout Layout() const { return layout_; }
    // Text drawn sunk into the face (a light copy under it).
    void SetLoweredText(bool lowered);

    void SetFontColor(TColor color);
    TColor FontColor() const;

    void SetModalResult(int result) { modal_result_ = result; }
    int ModalResult() const { return modal_result_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override {}

private:
    QImage GlyphPart() const;

    FancyLook look_;
    QImage glyph_;
    int num_glyphs_ = 1;
    GlyphLayout layout_ = GlyphLayout::Left;
    bool lowered_text_ = false;
    bool hover_ = false;
    int modal_result_ = 0;
};

}  // namespace vcl
