// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/colors.h"

#include <array>
#include <utility>

namespace lumivast {

namespace {

// Pairs a colour value with the name the status bar shows; ColorToString scans these in table
// order and takes the first match.
struct NamedColor {
    TColor value;
    const char* name;
};

// System colour n as its marker value, e.g. sys(15) is 0xFF00000F, the same value as clBtnFace.
constexpr TColor sys(int n)
{
    return clSystemColor + n;
}

// Explicit BGR colours first, then the two markers, then system numbers 0 to 30; a system number
// without an entry here, such as 25, gets the hex form.
constexpr std::array<NamedColor, 52> kNamedColors{{
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {sys(0), "clScrollBar"},
    {sys(1), "clBackground"},
    {sys(2), "clActiveCaption"},
    {sys(3), "clInactiveCaption"},
    {sys(4), "clMenu"},
    {sys(5), "clWindow"},
    {sys(6), "clWindowFrame"},
    {sys(7), "clMenuText"},
    {sys(8), "clWindowText"},
    {sys(9), "clCaptionText"},
    {sys(10), "clActiveBorder"},
    {sys(11), "clInactiveBorder"},
    {sys(12), "clAppWorkSpace"},
    {sys(13), "clHighlight"},
    {sys(14), "clHighlightText"},
    {sys(15), "clBtnFace"},
    {sys(16), "clBtnShadow"},
    {sys(17), "clGrayText"},
    {sys(18), "clBtnText"},
    {sys(19), "clInactiveCaptionText"},
    {sys(20), "clBtnHighlight"},
    {sys(21), "cl3DDkShadow"},
    {sys(22), "cl3DLight"},
    {sys(23), "clInfoText"},
    {sys(24), "clInfoBk"},
    {sys(26), "clHotLight"},
    {sys(27), "clGradientActiveCaption"},
    {sys(28), "clGradientInactiveCaption"},
    {sys(29), "clMenuHighlight"},
    {sys(30), "clMenuBar"},
}};

// The classic desktop scheme, index = system colour number.
constexpr std::array<TColor, 31> kSystemColors{{
    0xC8D0D4, 0x000000, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0xFFFFFF, 0xC8D0D4,
    0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4, 0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040,
    0xC8D0D4, 0x000000, 0xE1FFFF, 0x000000, 0x800000, 0xF0CAA6, 0xC0C0C0, 0x6A240A, 0xC8D0D4,
}};

}  // namespace

// Linear search over the names, e.g. 0x0000FF gives "clRed".
QString ColorToString(TColor color)
{
    for (const NamedColor& named : kNamedColors)
        if (named.value == color)
            return QString::fromLatin1(named.name);
    // Cast to unsigned so a negative system value prints as eight hex digits, e.g. 0xFF000019
    // gives "$FF000019" and 0x123456 gives "$00123456".
    return QStringLiteral("$%1").arg(static_cast<quint32>(color), 8, 16, QLatin1Char('0')).toUpper();
}

TColor ColorToRGB(TColor color)
{
    const auto u = static_cast<std::uint32_t>(color);
    // A top byte of all ones marks a system colour, and only its low byte is used as the index:
    // clBtnFace (n = 15) gives 0xC8D0D4, and any n of 31 or more gives black.
    if ((u & 0xFF000000u) == 0xFF000000u) {
        const std::uint32_t n = u & 0xFFu;
        return n < kSystemColors.size() ? kSystemColors[n] : clBlack;
    }
    // Any other non-zero top byte, which covers clNone (0x1F...) and clDefault (0x20...), draws as
    // black.
    if ((u & 0xFF000000u) != 0)
        return clBlack;
    return color;
}

QColor ToQColor(TColor color)
{
    // Resolving first turns system colours and markers into real RGB before the channels are
    // unpacked from the low byte up.
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& color)
{
    // Packs into 0x00BBGGRR, so the result is always an explicit colour; alpha is dropped.
    return RGBColor(color.red(), color.green(), color.blue());
}

}  // namespace lumivast
