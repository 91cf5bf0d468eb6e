// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/optionoverrides.h"

#include <cmath>

namespace lumivast {

std::int32_t FontHeightForPoints(double points)
{
    // Points are converted to pixels at CommandLinePixelsPerInch over 72 points per inch, rounded
    // to the nearest, and stored negated.
    return -static_cast<std::int32_t>(std::lround(points * CommandLinePixelsPerInch / 72.0));
}

TExportOptions ApplyExportOverrides(TExportOptions options, const TExportOverrides& o)
{
    // Optional overrides replace the stored value only when given. The flags below are or-ed, so
    // an override can switch an option on but never off.
    if (o.Sharpen)
        options.Sharpen = *o.Sharpen;
    options.ToSrgb = options.ToSrgb || o.ToSrgb;
    if (o.Metadata)
        options.Metadata = *o.Metadata;
    if (o.MaxKilobytes)
        options.MaxKilobytes = *o.MaxKilobytes;
    if (o.QualityFloor)
        options.QualityFloor = *o.QualityFloor;
    options.NeverBigger = options.NeverBigger || o.NeverBigger;
    options.NoEnlarge = options.NoEnlarge || o.NoEnlarge;
    options.FitWhole = options.FitWhole || o.FitWhole;
    options.WriteRatingCaption = options.WriteRatingCaption || o.WriteRatingCaption;
    return options;
}

TSettingsRecord ApplyOptionOverrides(TSettingsRecord record, const TOptionOverrides& o)
{
    // Size also switches resizing on. NoResize is tested after it, so with both given resizing
    // ends off, with the new size kept.
    if (o.Size) {
        record.Size = *o.Size;
        record.Resize = true;
    }
    if (o.NoResize)
        record.Resize = false;
    if (o.Fit)
        record.Fit = static_cast<std::int32_t>(*o.Fit);
    // Width 0 switches the frame off and any width above 0 on. NoFrame, tested next, wins over
    // both.
    if (o.BorderWidth) {
        record.BorderWidth = *o.BorderWidth;
        record.Frame = *o.BorderWidth > 0;
    }
    if (o.NoFrame)
        record.Frame = false;
    if (o.Border)
        record.Border = static_cast<std::int32_t>(*o.Border);
    if (o.FrameColour)
        record.FrameColor = *o.FrameColour;
    if (o.TextStrip)
        record.TextStrip = *o.TextStrip;
    if (o.CaptionPosition)
        record.CaptionPosition = static_cast<std::int32_t>(*o.CaptionPosition);
    if (o.FontName || o.FontPoints || o.FontStyle) {
        // As the Font dialog changes the caption font: the description is
        // taken from the record, changed, and written anew.
        const std::optional<TFont> stored = FontFromLogFont(record.Font, record.FontColor);
        // An unreadable stored font starts from a default TFont. Otherwise only the parts given
        // change, e.g. FontPoints alone keeps the name and style.
        TFont font = stored ? *stored : TFont{};
        if (o.FontName)
            font.Name = *o.FontName;
        if (o.FontPoints)
            font.Height = FontHeightForPoints(*o.FontPoints);
        // Bold and italic are both taken from the style, so a style without bold clears a stored
        // bold.
        if (o.FontStyle) {
            font.Style.Bold = o.FontStyle->Bold;
            font.Style.Italic = o.FontStyle->Italic;
        }
        record.Font = MakeLogFontForDialogFont(font);
    }
    if (o.FontColour)
        record.FontColor = *o.FontColour;
    if (o.NameMode)
        record.NameMode = static_cast<std::int32_t>(*o.NameMode);
    // Quality switches compression on; NoCompress, tested after, switches it off again and keeps
    // the quality.
    if (o.Quality) {
        record.Quality = *o.Quality;
        record.Compress = true;
    }
    if (o.NoCompress)
        record.Compress = false;
    return record;
}

}  // namespace lumivast
