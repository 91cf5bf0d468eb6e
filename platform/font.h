// SPDX-License-Identifier: GPL-3.0-or-later
// TFont and LOGFONTA: the caption font as the window keeps it and as the
// settings file stores it.
//
// A TFont is a description (face, height, style, character set, pitch,
// colour). Height follows the classic rule: negative = character height in
// pixels, positive = cell height in pixels. A font read from a settings file
// also keeps the exact 60-byte LOGFONTA it came from (StoredLogFont), so it
// draws with that record's weight and is written back byte for byte.
#pragma once

#include "platform/colors.h"

#include <QFont>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace lumivast {

using LOGFONTA = std::array<std::uint8_t, 60>;

// Offsets inside a LOGFONTA.
namespace logfont {
constexpr int Height = 0, Width = 4, Escapement = 8, Orientation = 12, Weight = 16, Italic = 20, Underline = 21,
              StrikeOut = 22, CharSet = 23, OutPrecision = 24, ClipPrecision = 25, Quality = 26, PitchAndFamily = 27,
              FaceName = 28, FaceNameSize = 32;
}

enum class TFontPitch { fpDefault, fpFixed, fpVariable };

struct TFontStyles {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    friend bool operator==(const TFontStyles&, const TFontStyles&) = default;
};

struct TFont {
    QString Name = QStringLiteral("Lucida Sans");
    std::int32_t Height = -13;
    TFontStyles Style;
    std::uint8_t Charset = 0;  // ANSI
    TFontPitch Pitch = TFontPitch::fpDefault;
    TColor Color = clWindowText;
    // Set only for a font read from a settings file.
    std::optional<LOGFONTA> StoredLogFont;

    // Point size at the given vertical pixels per inch, halves away from zero.
    int PointSize(double pixelsPerInch) const;
    // The face, size, weight and style Qt draws with.
    QFont ToQFont() const;
    // The LOGFONTA this font is written as: the stored one when there is one,
    // else one made from the description.
    LOGFONTA ToLogFont() const;
};

// Faces the window asks for that Linux desktops rarely have ("Lucida Sans",
// "MS Sans Serif") are mapped onto close metric matches, so captions fit
// their controls. Safe to call more than once.
void InstallFontSubstitutes();

std::int32_t ReadInt32(const std::uint8_t* p);
void WriteInt32(std::uint8_t* p, std::int32_t value);

}  // namespace lumivast
