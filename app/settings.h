// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: one packed 104-byte record that carries the caption font
// and the option controls from one run to the next, and where it lives
// (beside a portable executable, else per user; see SettingsLocationFor).
//
// This unit is the pure half: the record as a value, its exact byte layout,
// the font made back from a stored LOGFONTA, and the file reading and
// writing. It knows no widget; TForm1 copies between the record and its
// controls (TForm1::ReadSettings, WriteSettings). Loading is then
//
//     const TSettingsRecord rec = DecodeSettings(ReadSettingsFile(path)); // EFOpenError
//     const std::optional<TFont> font = FontFromLogFont(rec.Font, rec.FontColor);
//     if (!font)
//         return;  // no font from this record: the whole record is ignored
//     caption font := *font; then set each option from Size to Quality
//     through its control, in the record's order, so each click event
//     fires;
//
// and saving is
//
//     rec.Font = captionFont.ToLogFont(); rec.FontColor = captionFont.Color; ...
//     WriteSettingsFile(path, EncodeSettings(rec)); // EFCreateError, EFWriteError
//
// Exactness: EncodeSettings is bit-exact (little-endian, no padding, odd
// offsets included, bytes 91..94 always zero, check boxes as 1/0).
// DecodeSettings never rejects and never clamps: a short file reads as if
// padded with zeros, bytes past the record are ignored, any non-zero check
// box byte is checked. Cropping and clamping belong to the controls;
// ClampForControls states what they must produce, for the window and for
// tests.
#pragma once

#include "app/photooptions.h"
#include "platform/colors.h"
#include "platform/font.h"
#include "platform/paths.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace lumivast {

constexpr int SettingsRecordSize = 104;
using TSettingsBytes = std::array<std::uint8_t, SettingsRecordSize>;

// Offsets of the fields inside the record. Several int32 fields start at odd
// offsets because the record is packed.
namespace settingsfield {
constexpr int Font = 0, FontColor = 60, Size = 64, Fit = 68, Resize = 72, BorderWidth = 73, Frame = 77, FrameColor = 78,
              Border = 82, TextStrip = 86, CaptionPosition = 87,
              Unused = 91,  // four bytes no field ever writes
    NameMode = 95, Compress = 99, Quality = 100;
}

// Limits of the spin edits and item counts of the radio groups the record
// feeds. The controls are built with these.
namespace optionlimits {
constexpr std::int32_t SizeMin = 99, SizeMax = 3000;
constexpr std::int32_t BorderWidthMin = 0, BorderWidthMax = 40;
constexpr std::int32_t QualityMin = 10, QualityMax = 100;
constexpr int FitItems = 3, BorderItems = 3, CaptionPositionItems = 3, NameModeItems = 4;
}  // namespace optionlimits

// One settings record, its fields named as TPhotoOptions names what they
// hold (the window's control of each is in TForm1::ReadSettings). Radio
// group fields are item indexes, -1 meaning none selected.
struct TSettingsRecord {
    LOGFONTA Font{};        // the caption font, exactly as stored
    TColor FontColor = 0;   // the caption font's colour
    std::int32_t Size = 0;  // the fit's size as set, whether or not Resize is on
    std::int32_t Fit = 0;   // FitMode
    bool Resize = false;
    std::int32_t BorderWidth = 0;
    bool Frame = false;
    TColor FrameColor = 0;    // the frame colour, taken as stored
    std::int32_t Border = 0;  // BorderType
    bool TextStrip = false;
    std::int32_t CaptionPosition = 0;  // TextPosition
    std::int32_t NameMode = 0;         // SaveNameMode
    bool Compress = false;
    std::int32_t Quality = 0;

    friend bool operator==(const TSettingsRecord&, const TSettingsRecord&) = default;
};

// The values the window starts with when there is no settings file; the
// font is the default caption font (TFont{}) written as its description.
TSettingsRecord DefaultSettings();

// The options of a record as the window's controls show them once it is
// applied (ClampForControls), with the caption font it holds; nothing when
// no font can be made from it (the window then ignores the whole record and
// keeps its defaults). The texts, rating, format and destination, which the
// record does not hold, stay as TPhotoOptions starts them. The one place a
// record becomes options.
std::optional<TPhotoOptions> PhotoOptionsFromSettings(const TSettingsRecord& record);

TSettingsBytes EncodeSettings(const TSettingsRecord& record);
TSettingsRecord DecodeSettings(std::span<const std::uint8_t> fileBytes);
TSettingsRecord DecodeSettings(const QByteArray& fileBytes);

// What the controls show once the record is applied: spin edit values cropped
// into their limits, radio group indexes below -1 raised to -1 and indexes
// past the last item lowered to the last one. Font and colours are untouched.
TSettingsRecord ClampForControls(const TSettingsRecord& record);

// The caption font made from a stored LOGFONTA, or nothing when no font can
// be made from it, in which case the caller ignores the whole record.
//
// The description follows the record: height = lfHeight; bold exactly when
// lfWeight >= 700; italic, underline and strike-out exactly when their byte
// is 1; character set = lfCharSet; face = lfFaceName up to its zero byte
// (at most 31 characters, Latin-1); pitch from the low four bits of
// lfPitchAndFamily (1 fixed, 2 variable, anything else default). The 60 bytes
// are kept in StoredLogFont, so the font draws with the stored weight and is
// written back unchanged.
//
// No font is made from a record
// - whose lfFaceName holds no zero byte in its 32 bytes: the face name is not
//   a string at all, so the record is malformed, not merely unusual;
// - whose |lfHeight| exceeds MaxLogFontHeight: no font engine renders a
//   glyph that large, and INT32_MIN has no magnitude at all.
// Everything else is accepted as it is, as the font mapper would: zero height
// and empty face ask for the defaults (the all-zero record of an empty file
// gives the toolkit's default font), any weight, charset, width, escapement,
// precision or quality is stored and written back.
constexpr std::int32_t MaxLogFontHeight = 16384;
std::optional<TFont> FontFromLogFont(const LOGFONTA& logFont, TColor color);

// The LOGFONTA written for a font chosen in the Font dialog: made from its
// description alone, never from a LOGFONTA it may still carry: lfWeight 700
// when bold else 400, width, escapement, orientation, precisions and quality
// 0, pitch 0/1/2, face in Latin-1 padded with zeros.
LOGFONTA MakeLogFontForDialogFont(const TFont& font);

// The first SettingsRecordSize bytes of the file (fewer when it is shorter).
// Throws EFOpenError ("Cannot open file "%s". %s", path and the system's
// reason) when the entry cannot be opened or read as a regular file.
QByteArray ReadSettingsFile(const QString& path);
// Whether a settings file is to be read at path: anything there but a
// folder (a FIFO, a device, a link leading nowhere or in a loop), so that
// what cannot be read is told, never passed over. No entry at all, or a
// folder, means the defaults (platform/paths.h: NothingAt).
inline bool SettingsFileAt(const QString& path)
{
    return !NothingAt(path) && !DirectoryExists(path);
}

// Replaces the file at path with bytes, all or nothing (WriteFileAtomically,
// Replace): the bytes go to a new file beside it, reach the disk, and only
// then take the name, so a crash or a full disk never leaves a short settings
// file, and on any failure the old file stays as it was. A missing folder is
// created first (see MakeSettingsFolder, which names a folder it cannot
// make). A file that cannot be created or put in place (a read-only folder,
// a folder or a read-only file at path) throws EFCreateError ("Cannot create
// file "%s". %s"); a failing write or flush (full disk) throws EFWriteError
// ("Cannot write file "%s". %s"). Both name path and the system's reason.
//
// A symbolic link at path is written through only when it ends at a regular
// file of 0 or SettingsRecordSize bytes, an empty or earlier settings file.
// Anything else (a link to a document, a device, a folder, nothing at all)
// throws EFCreateError and nothing is written: a planted link must never make
// the program, perhaps run as root, replace some other file with the record.
void WriteSettingsFile(const QString& path, std::span<const std::uint8_t> bytes);

// ---- where the files live
//
// Beside the executable (SettingsPathFor: lumivast.00f for bin/lumivast) when
// a file of that name is already there, which is how a portable copy keeps
// its options in its own folder, or when the executable runs in its build
// tree (its folder holds CMakeFiles/), so a developer's runs and the tests
// never touch the home folder. Otherwise per user:
// $XDG_CONFIG_HOME/lumivast/lumivast.00f, or ~/.config/lumivast/ when
// XDG_CONFIG_HOME is unset, empty or relative (the XDG base directory rule).
// An installed program thus never writes into its own, usually read-only,
// folder. Nothing is created here; the per-user folder appears on the first
// save.
//
// Beside the record lives a small text file of the folders last chosen in
// the folder dialogs (FolderMemoryPathFor); the 104-byte record itself keeps
// its exact layout.
struct TSettingsLocation {
    QString RecordPath;
    QString FolderMemoryPath;
};
TSettingsLocation SettingsLocationFor(const QString& executablePath, const QString& xdgConfigHome, const QString& home);
// The same from the running program and its environment.
TSettingsLocation SettingsLocationForThisProgram();

// Creates the folder of a settings path when it is missing, with any missing
// parents, readable by the user only. EFolderCreateError naming the folder
// that cannot be made (a file or a dead link in its place, say) and why.
void MakeSettingsFolder(const QString& path);

// ---- the folders last chosen
//
// "<record name>-folders.ini" beside the record: an INI group [folders] with
// the keys source and destination, each a folder as the dialog gave it. The
// value is UTF-8 with '%' and control characters written as %XX, so any path
// survives a line-based file. Unknown lines are ignored.
enum class TFolderKind { Source, Destination };
QString FolderMemoryPathFor(const QString& recordPath);
// The folder last chosen for that kind, or empty when none is known (no
// file, unreadable file, no such key). Never throws.
QString LastFolder(const QString& memoryPath, TFolderKind kind);
// Keeps folder as the last one of that kind, the other kind unchanged.
// Written like the record (folder made when missing, all or nothing, a link
// only to a regular file of at most MaxFolderMemorySize bytes); throws
// EFCreateError or EFWriteError.
constexpr qsizetype MaxFolderMemorySize = 64 * 1024;
void RememberFolder(const QString& memoryPath, TFolderKind kind, const QString& folder);

// ---- the small text files beside the record
//
// Writes text to path as the record is written (folder made when missing,
// all or nothing), a symbolic link written through only when it ends at a
// regular file of at most maxLinkedSize bytes; throws EFCreateError or
// EFWriteError. The folders last chosen and the options of
// app/extrasettings.h are kept this way.
void WriteSettingsText(const QString& path, const QByteArray& text, qsizetype maxLinkedSize);

}  // namespace lumivast
