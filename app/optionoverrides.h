// SPDX-License-Identifier: GPL-3.0-or-later
// Option overrides: what the command line says about the photo job, each
// field only when given, laid over a settings record before the record
// becomes options (PhotoOptionsFromSettings).
//
// Laying them over the record, not over TPhotoOptions, is what makes a
// command line and a settings file that say the same give the same bytes:
// both reach the job through the one conversion the window's controls
// follow. Each field means what its control in the window means:
//
//   Size          ImgSize, and ResChk checked (a size asks for a resize)
//   NoResize      ResChk unchecked
//   Fit           SizeTo's item (FitMode)
//   BorderWidth   BorderSize; FramChk checked exactly when it is above 0
//   NoFrame       FramChk unchecked (BorderSize kept: the caption and the
//                 stars keep their distance from the edge by it)
//   Border        Borders' item (BorderType)
//   FrameColour   the swatch Shape1
//   TextStrip     "Add text area"
//   CaptionPosition  "Text position" (TextPosition)
//   Font*         what the Font dialog sets: face, size, bold and italic;
//                 a font changed here is written as the dialog writes one
//                 (MakeLogFontForDialogFont), underline and strike-out kept
//   FontColour    the caption colour
//   NameMode      "Saving options" (SaveNameMode; never Overwrite, which
//                 only --overwrite-originals asks for)
//   Quality       CompressSize, and "Compress JPEG" checked
//   NoCompress    "Compress JPEG" unchecked
//
// Values are taken as given: the command line refuses anything outside the
// controls' limits before it gets here.
#pragma once

#include "app/photooptions.h"
#include "app/settings.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace lumivast {

// The pixels per inch a --font-size in points is turned into a height at:
// the window's own at 96, where the default caption font's -13 is 10 pt.
constexpr int CommandLinePixelsPerInch = 96;
// Font sizes a command line may ask for, in points (fractions taken, so a
// height such as the default caption font's 13 pixels, 9.75 pt, is said
// exactly).
constexpr int FontPointsMin = 1, FontPointsMax = 500;

struct TOptionOverrides {
    std::optional<std::int32_t> Size;
    bool NoResize = false;
    std::optional<FitMode> Fit;
    std::optional<std::int32_t> BorderWidth;
    bool NoFrame = false;
    std::optional<BorderType> Border;
    std::optional<TColor> FrameColour;
    std::optional<bool> TextStrip;
    std::optional<TextPosition> CaptionPosition;
    std::optional<QString> FontName;
    std::optional<double> FontPoints;
    std::optional<TFontStyles> FontStyle;  // bold and italic only
    std::optional<TColor> FontColour;
    std::optional<SaveNameMode> NameMode;
    std::optional<std::int32_t> Quality;
    bool NoCompress = false;
};

// The export options the command line gives (--sharpen, --srgb, --metadata,
// --max-kb, --quality-floor, --never-bigger, --no-enlarge, --fit-whole,
// --write-rating-caption), each only when given, laid over the ones kept
// beside the settings file (app/extrasettings.h), as the window's export
// dialog would set them. A switch turns its option on; none turns one off.
struct TExportOverrides {
    std::optional<TSharpenLevel> Sharpen;
    bool ToSrgb = false;
    std::optional<TMetadataRule> Metadata;
    std::optional<std::int32_t> MaxKilobytes;
    std::optional<std::int32_t> QualityFloor;
    bool NeverBigger = false;
    bool NoEnlarge = false;
    bool FitWhole = false;
    bool WriteRatingCaption = false;
};
TExportOptions ApplyExportOverrides(TExportOptions options, const TExportOverrides& overrides);

// record with the overrides laid over it. A font override needs a record a
// font can be made from (FontFromLogFont); the caller replaces any other by
// DefaultSettings() first, as the window does.
TSettingsRecord ApplyOptionOverrides(TSettingsRecord record, const TOptionOverrides& overrides);

// The character height in pixels (negative, as a TFont holds it) of a font
// of that many points at CommandLinePixelsPerInch.
std::int32_t FontHeightForPoints(double points);

}  // namespace lumivast
