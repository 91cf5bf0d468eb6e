// SPDX-License-Identifier: GPL-3.0-or-later
// TPhotoOptions: everything one photo's job reads (Process, Add text, the
// rating stamp, SAVE), in the domain's words. It is a value: the window
// makes one from its controls when a command runs (TForm1::PhotoOptions),
// the settings record gives one (PhotoOptionsFromSettings, app/settings.h),
// and a batch takes one when it starts and keeps it to its end.
//
// Exactness: the options hold what the controls hold, no more and no less.
// Numbers are cropped into the controls' limits (optionlimits in
// app/settings.h) by whoever makes the options; a radio group that shows no
// item reads as std::nullopt and reaches the imaging routines as the index
// -1 the group gives (ItemIndex), which names none of their values.
#pragma once

#include "app/naming.h"
#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "imaging/caption.h"
#include "imaging/sharpen.h"
#include "platform/colors.h"
#include "platform/font.h"
#include "platform/metadataedit.h"
#include "platform/safefile.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace lumivast {

// The export options: what a web or print export asks of the output beyond
// the frame and the caption. Every one is off by default, and with all of
// them off every output keeps the bytes it had before they existed. They
// live beside the settings record (app/extrasettings.h), never in it.
struct TExportOptions {
    // An unsharp mask on the fitted picture, before the border and the
    // caption, its radius set for the output size.
    TSharpenLevel Sharpen = TSharpenLevel::None;
    // A photo with a colour profile other than sRGB is converted to sRGB and
    // written with a compact sRGB profile.
    bool ToSrgb = false;
    // What the output keeps of the metadata (platform/metadataedit.h).
    TMetadataRule Metadata = TMetadataRule::KeepAll;
    // "At most N KB": the highest quality whose file fits, never below
    // QualityFloor. 0: no target.
    int MaxKilobytes = 0;
    int QualityFloor = 40;
    // A re-encoded photo of the same size and format that would be larger
    // than its original is written with the original's bytes instead.
    bool NeverBigger = false;
    // A photo smaller than the size keeps its own size.
    bool NoEnlarge = false;
    // The whole output, border and strip included, within the size.
    bool FitWhole = false;
    // The rating and the caption written into the metadata (XMP, EXIF and
    // IPTC).
    bool WriteRatingCaption = false;

    friend bool operator==(const TExportOptions&, const TExportOptions&) = default;
};

// The WebP and AVIF quality of a fresh install: both formats' files are then
// well under a JPEG's at 90 with no loss the eye sees at full size.
constexpr int DefaultWebQuality = 80;

struct TPhotoOptions {
    // ---- Process
    // What the fit aims at (pixels, or percent for FitMode::Percent); 0
    // keeps the photo's size.
    int Size = 0;
    // Which side gets the size; none keeps the size, like Size 0.
    std::optional<FitMode> Fit = FitMode::Width;
    // Whether the photo is shrunk into a border (of BorderWidth) at all.
    bool Frame = false;
    // The border's width as set. The caption and the stars keep their
    // distance from the edge by it even when Frame is off.
    int BorderWidth = 0;
    // The line drawn on the border; none draws a plain border.
    std::optional<BorderType> Border = BorderType::None;
    TColor FrameColour = 0;
    // Whether Process adds the strip for a caption below the photo.
    bool TextStrip = false;

    // ---- Add text
    // As typed: the window draws its edit's text untrimmed, and SAVE trims
    // it (PhotoOutputName).
    QString Caption;
    TFont CaptionFont;
    // Where the caption sits; none puts it at column 0.
    std::optional<TextPosition> CaptionPosition = TextPosition::Left;

    // ---- the stamp and SAVE
    // 0 (none) to 5 stars: the stamp draws them, SAVE tags the name.
    int Rating = 0;
    // How SAVE names the file; none names nothing, which SAVE refuses.
    std::optional<SaveNameMode> NameMode = SaveNameMode::UseAddedText;
    QString NewName;  // as typed, like Caption
    // Whether a JPEG is encoded anew at Quality (1..100) instead of kept as
    // the picture holds it.
    bool Compress = false;
    int Quality = 90;
    // What SAVE writes. Under "Overwrite original file" a format other than
    // the original's writes the new file beside it (BuildOutputName) and
    // sends the original to the Trash.
    TOutputFormat Format = TOutputFormat::Jpeg;
    // WebP and AVIF: the quality they are encoded at (their own scales, 1 to
    // 100), and WebP without loss instead (the quality then unused).
    int WebQuality = DefaultWebQuality;
    bool Lossless = false;
    // The destination folder with its trailing separator: output paths are
    // this + name.
    QString Destination;
    // Put after the name SAVE builds, before its extension ("_thumb": a
    // recipe's output, app/recipe.h); never under "Overwrite original file".
    QString NameSuffix;
    // How "Overwrite original file" replaces an original: by default only
    // with its old bytes kept in the Trash; the window passes what its user
    // confirmed.
    TWriteMode ReplaceMode = TWriteMode::ReplaceToTrash;

    // ---- the export options (all off unless set)
    TExportOptions Export;

    // The border Process draws: BorderWidth when Frame is on, else none.
    int ProcessBorder() const { return Frame ? BorderWidth : 0; }
};

// A radio group's choice from its item index (-1 or below: none), and the
// item index of a choice (none: -1).
template <typename E>
std::optional<E> ItemChoice(int index)
{
    if (index < 0)
        return std::nullopt;
    return static_cast<E>(index);
}

template <typename E>
int ItemIndex(const std::optional<E>& choice)
{
    return choice ? static_cast<int>(*choice) : -1;
}

}  // namespace lumivast
