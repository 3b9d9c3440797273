// Colours as the monitor stores them: 32-bit 0x00BBGGRR integers (the INI
// files keep them in decimal), converted to Qt colours only at the painter.
#pragma once

#include <QColor>

#include <cstdint>

class QWidget;

namespace vcl {

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clWhite = 0xFFFFFF;

// System colours carry the high bit and an index, as the forms store them;
// they are resolved through the application palette when painted.
inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;

// 0x00BBGGRR (or a system colour) to an opaque Qt colour.
QColor ToQColor(TColor color);
// An opaque Qt colour to 0x00BBGGRR; alpha is dropped.
TColor FromQColor(const QColor& color);

// Gives a control its background and text colour through its palette, for
// every colour group, the way a VCL control's Color and Font.Color act.
void SetControlColors(QWidget& widget, TColor background, TColor text);
void SetBackgroundColor(QWidget& widget, TColor background);
void SetTextColor(QWidget& widget, TColor text);
TColor BackgroundColor(const QWidget& widget);
TColor TextColor(const QWidget& widget);

}  // namespace vcl
