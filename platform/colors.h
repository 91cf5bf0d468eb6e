// SPDX-License-Identifier: GPL-3.0-or-later
// Colour values as the window and the settings file carry them.
//
// A TColor is a signed 32-bit value: 0x00BBGGRR is an explicit colour (red in
// the low byte); 0xFF000000 + n names system colour n, resolved only when
// something is drawn; clNone and clDefault are markers. The names table is
// what the status bar shows for a colour.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

namespace lumivast {

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindowText = clSystemColor + 8;
constexpr TColor clBtnFace = clSystemColor + 15;

constexpr TColor RGBColor(int r, int g, int b)
{
    return (b << 16) | (g << 8) | r;
}
constexpr int GetRValue(TColor c)
{
    return c & 0xFF;
}
constexpr int GetGValue(TColor c)
{
    return (c >> 8) & 0xFF;
}
constexpr int GetBValue(TColor c)
{
    return (c >> 16) & 0xFF;
}

// "clWhite" for the 52 named values, else "$" and eight upper-case hex digits.
QString ColorToString(TColor color);

// The explicit 0x00BBGGRR colour that drawing uses: system colours through a
// fixed table of the classic desktop scheme (so pictures come out the same on
// every desktop), explicit colours as they are, markers as black.
TColor ColorToRGB(TColor color);

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

}  // namespace lumivast
