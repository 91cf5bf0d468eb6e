// SPDX-License-Identifier: GPL-3.0-or-later
// The options kept beside the settings record: the ones the 104-byte record
// (app/settings.h) has no room for, in a small text file a user can read
// and edit, "<record name>-options.ini" in the record's folder
// (lumivast-options.ini beside lumivast.00f). The record keeps its exact
// layout; a record written before this file existed loads as it always did,
// and a file or a key that is missing means "off".
//
// The file, one INI group:
//
//     [options]
//     skip-damaged=true
//     skip-existing=false
//     format=webp
//     quality=80
//     lossless=false
//     recursive=true
//
// Switches are true or false (1/0, yes/no and on/off are read too); anything
// else reads as false. recursive (the window's "Include subfolders") is
// written only while it is on, so a file written with it off is the one
// written before it existed. format is jpeg, png, webp or avif (any case), quality
// a whole number from 10 to 100; anything else reads as the default (jpeg,
// DefaultWebQuality). Lines this program does not know (other keys, other
// groups, comments) are kept when the file is written again, so an option a
// newer program added survives a run of an older one.
//
// The export options (TExportOptions, app/photooptions.h) have keys named
// like their `lumivast --batch` options, written in the same words:
//
//     sharpen=standard          none, low, standard or high
//     srgb=true
//     metadata=no-location      keep, no-location or minimal
//     max-kb=300                0: no size target; else 1 to MaxKilobytesMax
//     quality-floor=40          QualityFloorMin to 100
//     never-bigger=false
//     no-enlarge=false
//     fit-whole=false
//     write-rating-caption=false
//
// A word or a number this program does not take reads as the option's
// default (off), as a missing key does.
//
// New options join TExtraSettings with a key of their own here; the window
// (TForm1::LoadSettingsFile, SaveSettingsFile) and `lumivast --batch` read
// and write the whole struct.
#pragma once

#include "app/naming.h"
#include "app/photooptions.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <utility>

namespace lumivast {

// The export options' limits and words, one table for the options file, the
// command line and the window.
namespace exportlimits {
constexpr int MaxKilobytesMin = 1, MaxKilobytesMax = 1000000;  // up to about 1 GB
constexpr int QualityFloorMin = 1, QualityFloorMax = 100;
}  // namespace exportlimits
inline constexpr std::array<std::pair<const char*, TSharpenLevel>, 4> SharpenWords{{
    {"none", TSharpenLevel::None},
    {"low", TSharpenLevel::Low},
    {"standard", TSharpenLevel::Standard},
    {"high", TSharpenLevel::High},
}};
inline constexpr std::array<std::pair<const char*, TMetadataRule>, 3> MetadataWords{{
    {"keep", TMetadataRule::KeepAll},
    {"no-location", TMetadataRule::NoLocation},
    {"minimal", TMetadataRule::Minimal},
}};

struct TExtraSettings {
    // AUTO and --batch: a photo that cannot be read or made is skipped and
    // the run goes on ("Skip damaged photos and go on").
    bool SkipDamaged = false;
    // AUTO and --batch: a photo whose output name is taken in the
    // destination already is not made again ("Skip photos already saved").
    bool SkipExisting = false;
    // The export options, the window's and --batch's unless its command
    // line says otherwise.
    TExportOptions Export;

    // The window's saving format (PNG also ticks "Save as PNG") and
    // `lumivast --batch`'s unless --format or --png says otherwise; the
    // quality of WebP and AVIF, and WebP without loss.
    TOutputFormat Format = TOutputFormat::Jpeg;
    int WebQuality = DefaultWebQuality;
    bool Lossless = false;
    // The window's "Include subfolders": the file list walks the source
    // tree and SAVE and AUTO keep it under the destination (app/batchtree.h).
    // The window's alone: `lumivast --batch` walks a tree only when its
    // command line says --recursive, and a preset, which holds how photos
    // are made and not which, neither keeps nor changes it.
    bool Recursive = false;

    friend bool operator==(const TExtraSettings&, const TExtraSettings&) = default;
};

// The WebP and AVIF qualities the window and the files take: the JPEG
// quality's limits.
constexpr int WebQualityMin = 10, WebQualityMax = 100;

// The name a format has in the file and on the command line ("jpeg", "png",
// "webp", "avif"), and the format of such a name (any case); none for
// another name.
QString OutputFormatKey(TOutputFormat format);
std::optional<TOutputFormat> OutputFormatFromKey(const QString& key);

// The file beside the record at recordPath.
QString ExtraSettingsPathFor(const QString& recordPath);

// The options a file's text holds; the defaults for any key it lacks.
TExtraSettings DecodeExtraSettings(const QByteArray& text);
// The text for settings, keeping every line of previous (the file's text
// before) that is not one of our keys.
QByteArray EncodeExtraSettings(const TExtraSettings& settings, const QByteArray& previous = QByteArray());

// The options of the file at path: the defaults when nothing is there (no
// file, no link). Anything else that cannot be read as a regular file (a
// folder, a FIFO, a dangling link) throws EFOpenError naming path and the
// reason: an options file that is there but unread would silently run with
// other options than the user set. Only the first MaxExtraSettingsSize bytes
// are read.
constexpr qsizetype MaxExtraSettingsSize = 64 * 1024;
TExtraSettings ReadExtraSettings(const QString& path);

// Writes settings to path as the record is written (WriteSettingsText,
// app/settings.h), keeping the lines of the file there that are not ours;
// throws EFCreateError or EFWriteError.
void WriteExtraSettings(const QString& path, const TExtraSettings& settings);

}  // namespace lumivast
