/*
 * Converts between packed 0x00BBGGRR integers and Qt colours, and keeps such colours in widget
 * palettes. ToQColor tests the high bit, looks system colours up in the application palette and
 * unpacks the rest byte by byte. The palette setters resolve a colour when they are called, so
 * reading one back gives plain RGB and not the system index.
 */
#include "vcl/Colores.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace vcl {

namespace {

QColor SystemColor(TColor color) {
    const QPalette palette = QApplication::palette();
    // The low byte is the index: clBtnFace, 0x8000000F, gives 15 and so the Button role. An index
    // without a case falls back to Window.
    switch (color & 0xFFU) {
        case 5: return palette.color(QPalette::Base);
        case 6: return palette.color(QPalette::Shadow);
        case 8: return palette.color(QPalette::Text);
        case 13: return palette.color(QPalette::Highlight);
        case 15: return palette.color(QPalette::Button);
        case 16: return palette.color(QPalette::Dark);
        case 18: return palette.color(QPalette::ButtonText);
        case 20: return palette.color(QPalette::Light);
        case 21: return palette.color(QPalette::Shadow);
        case 22: return palette.color(QPalette::Midlight);
        case 23: return palette.color(QPalette::ToolTipText);
        case 24: return palette.color(QPalette::ToolTipBase);
        default: return palette.color(QPalette::Window);
    }
}

}  // namespace

QColor ToQColor(TColor color) {
    if ((color & clSystemColor) != 0) {
        return SystemColor(color);
    }
    return QColor(static_cast<int>(color & 0xFFU), static_cast<int>((color >> 8) & 0xFFU),
                  static_cast<int>((color >> 16) & 0xFFU));
}

TColor FromQColor(const QColor& color) {
    // Red lands in the low byte: red 255, green 128, blue 0 becomes 0x0080FF.
    const QRgb rgb = color.rgb();
    return static_cast<TColor>(qRed(rgb)) | (static_cast<TColor>(qGreen(rgb)) << 8) |
           (static_cast<TColor>(qBlue(rgb)) << 16);
}

void SetBackgroundColor(QWidget& widget, TColor background) {
    QPalette palette = widget.palette();
    const QColor c = ToQColor(background);
    // Controls take their background from different roles, so all three change together.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        palette.setColor(QPalette::All, role, c);
    }
    widget.setPalette(palette);
    // Without this a child widget may leave its background unpainted and show its parent's.
    widget.setAutoFillBackground(true);
}

void SetTextColor(QWidget& widget, TColor text) {
    QPalette palette = widget.palette();
    const QColor c = ToQColor(text);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::All, role, c);
    }
    widget.setPalette(palette);
}

void SetControlColors(QWidget& widget, TColor background, TColor text) {
    SetBackgroundColor(widget, background);
    SetTextColor(widget, text);
}

TColor BackgroundColor(const QWidget& widget) {
    return FromQColor(widget.palette().color(QPalette::Window));
}

TColor TextColor(const QWidget& widget) {
    return FromQColor(widget.palette().color(QPalette::WindowText));
}

}  // namespace vcl
