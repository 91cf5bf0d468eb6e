// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include "platform/exceptions.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>

namespace lumivast {

namespace {

namespace sf = settingsfield;

// A radio group accepts -1 (nothing selected) and nothing below it.
std::int32_t ClampItemIndex(std::int32_t index, int items)
{
    // Example with 3 items: 5 becomes 2 and -4 becomes -1.
    return std::clamp(index, -1, items - 1);
}

}  // namespace

TSettingsRecord DefaultSettings()
{
    const TFont captionFont;
    TSettingsRecord r;
    r.Font = MakeLogFontForDialogFont(captionFont);
    r.FontColor = captionFont.Color;
    r.Size = 1000;
    r.Fit = 2;  // Max
    r.Resize = true;
    r.BorderWidth = 15;
    r.Frame = true;
    r.FrameColor = clWhite;
    r.Border = 0;  // None
    r.TextStrip = true;
    r.CaptionPosition = 0;  // Left
    r.NameMode = 0;         // UseAddedText
    r.Compress = false;
    r.Quality = 40;
    return r;
}

// A stored font that cannot be decoded refuses the whole record. Every other field is clamped
// first, so an out-of-range value becomes the nearest one a control can show.
std::optional<TPhotoOptions> PhotoOptionsFromSettings(const TSettingsRecord& stored)
{
    const std::optional<TFont> font = FontFromLogFont(stored.Font, stored.FontColor);
    if (!font)
        return std::nullopt;
    const TSettingsRecord record = ClampForControls(stored);
    TPhotoOptions options;
    options.CaptionFont = *font;
    // Size 0 stands for no resizing when Resize is off.
    options.Size = record.Resize ? record.Size : 0;
    options.Fit = ItemChoice<FitMode>(record.Fit);
    options.Frame = record.Frame;
    options.BorderWidth = record.BorderWidth;
    options.FrameColour = record.FrameColor;
    options.Border = ItemChoice<BorderType>(record.Border);
    options.TextStrip = record.TextStrip;
    options.CaptionPosition = ItemChoice<TextPosition>(record.CaptionPosition);
    options.NameMode = ItemChoice<SaveNameMode>(record.NameMode);
    options.Compress = record.Compress;
    options.Quality = record.Quality;
    return options;
}

TSettingsBytes EncodeSettings(const TSettingsRecord& r)
{
    TSettingsBytes b{};  // the unused bytes stay zero
    // Integers go through WriteInt32 at their field offsets, and each flag is one byte, 1 or 0.
    std::copy(r.Font.begin(), r.Font.end(), b.begin() + sf::Font);
    WriteInt32(b.data() + sf::FontColor, r.FontColor);
    WriteInt32(b.data() + sf::Size, r.Size);
    WriteInt32(b.data() + sf::Fit, r.Fit);
    b[sf::Resize] = r.Resize ? 1 : 0;
    WriteInt32(b.data() + sf::BorderWidth, r.BorderWidth);
    b[sf::Frame] = r.Frame ? 1 : 0;
    WriteInt32(b.data() + sf::FrameColor, r.FrameColor);
    WriteInt32(b.data() + sf::Border, r.Border);
    b[sf::TextStrip] = r.TextStrip ? 1 : 0;
    WriteInt32(b.data() + sf::CaptionPosition, r.CaptionPosition);
    WriteInt32(b.data() + sf::NameMode, r.NameMode);
    b[sf::Compress] = r.Compress ? 1 : 0;
    WriteInt32(b.data() + sf::Quality, r.Quality);
    return b;
}

TSettingsRecord DecodeSettings(std::span<const std::uint8_t> fileBytes)
{
    TSettingsBytes b{};
    // A file shorter than the record is zero-padded and a longer one is cut off. Example: in a
    // 10-byte file, every field past byte 10 reads as 0 and every flag there as false.
    std::copy_n(fileBytes.begin(), std::min<std::size_t>(fileBytes.size(), b.size()), b.begin());

    TSettingsRecord r;
    std::copy_n(b.begin() + sf::Font, r.Font.size(), r.Font.begin());
    r.FontColor = ReadInt32(b.data() + sf::FontColor);
    r.Size = ReadInt32(b.data() + sf::Size);
    r.Fit = ReadInt32(b.data() + sf::Fit);
    // Any nonzero byte reads as true, not just 1.
    r.Resize = b[sf::Resize] != 0;
    r.BorderWidth = ReadInt32(b.data() + sf::BorderWidth);
    r.Frame = b[sf::Frame] != 0;
    r.FrameColor = ReadInt32(b.data() + sf::FrameColor);
    r.Border = ReadInt32(b.data() + sf::Border);
    r.TextStrip = b[sf::TextStrip] != 0;
    r.CaptionPosition = ReadInt32(b.data() + sf::CaptionPosition);
    r.NameMode = ReadInt32(b.data() + sf::NameMode);
    r.Compress = b[sf::Compress] != 0;
    r.Quality = ReadInt32(b.data() + sf::Quality);
    return r;
}

TSettingsRecord DecodeSettings(const QByteArray& fileBytes)
{
    return DecodeSettings(std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.constData()),
                                    static_cast<std::size_t>(fileBytes.size())));
}

// Numbers are kept within the option limits and choices within -1 to items - 1; the font, colours
// and flags are left untouched.
TSettingsRecord ClampForControls(const TSettingsRecord& record)
{
    namespace ol = optionlimits;
    TSettingsRecord r = record;
    r.Size = std::clamp(r.Size, ol::SizeMin, ol::SizeMax);
    r.BorderWidth = std::clamp(r.BorderWidth, ol::BorderWidthMin, ol::BorderWidthMax);
    r.Quality = std::clamp(r.Quality, ol::QualityMin, ol::QualityMax);
    r.Fit = ClampItemIndex(r.Fit, ol::FitItems);
    r.Border = ClampItemIndex(r.Border, ol::BorderItems);
    r.CaptionPosition = ClampItemIndex(r.CaptionPosition, ol::CaptionPositionItems);
    r.NameMode = ClampItemIndex(r.NameMode, ol::NameModeItems);
    return r;
}

std::optional<TFont> FontFromLogFont(const LOGFONTA& logFont, TColor color)
{
    const std::uint8_t* face = logFont.data() + logfont::FaceName;
    // The face name must end with a zero byte inside its FaceNameSize bytes; otherwise the font is
    // refused.
    const auto* faceEnd = std::find(face, face + logfont::FaceNameSize, std::uint8_t{0});
    if (faceEnd == face + logfont::FaceNameSize)
        return std::nullopt;
    const std::int32_t height = ReadInt32(logFont.data() + logfont::Height);
    // Compared as 64-bit so INT32_MIN, whose negation overflows, is refused too.
    if (std::abs(static_cast<std::int64_t>(height)) > MaxLogFontHeight)
        return std::nullopt;

    TFont font;
    font.Name = QString::fromLatin1(reinterpret_cast<const char*>(face), faceEnd - face);
    font.Height = height;
    // A weight of 700 or more counts as bold. Italic, underline and strike-out each need the byte
    // to be exactly 1.
    font.Style.Bold = ReadInt32(logFont.data() + logfont::Weight) >= 700;
    font.Style.Italic = logFont[logfont::Italic] == 1;
    font.Style.Underline = logFont[logfont::Underline] == 1;
    font.Style.StrikeOut = logFont[logfont::StrikeOut] == 1;
    font.Charset = logFont[logfont::CharSet];
    // Only the low four bits count: 1 is fixed, 2 is variable, and any other value is the default
    // pitch.
    switch (logFont[logfont::PitchAndFamily] & 0x0F) {
    case 1:
        font.Pitch = TFontPitch::fpFixed;
        break;
    case 2:
        font.Pitch = TFontPitch::fpVariable;
        break;
    default:
        font.Pitch = TFontPitch::fpDefault;
        break;
    }
    font.Color = color;
    // The original LOGFONT bytes are kept alongside the decoded fields.
    font.StoredLogFont = logFont;
    return font;
}

LOGFONTA MakeLogFontForDialogFont(const TFont& font)
{
    TFont description = font;
    // Only the copy loses StoredLogFont before ToLogFont; the caller's font keeps it.
    description.StoredLogFont.reset();
    return description.ToLogFont();
}

QByteArray ReadSettingsFile(const QString& path)
{
    // No share lock: writers never touch the file in place, they rename a
    // complete new one over it, so a reader sees the old record or the new
    // one, never a mixture. A short file is no error: the record reads as
    // zero-padded.
    try {
        return ReadWholeFile(path, SettingsRecordSize);
    } catch (const EFOpenError&) {
        // A link that leads nowhere is said to be one: "No such file" of a
        // path the user can list would only puzzle.
        if (const QString reason = DeadLinkReason(path); !reason.isEmpty())
            throw EFOpenError(path, reason);
        throw;
    }
}

namespace {

// The path to write for a settings entry: path itself, or for a symbolic
// link the regular file it ends at, when that file's size passes
// sizeAllowed. Resolving here, and writing to the resolved name, also keeps
// a link swapped in after the check from redirecting the write.
QString WritableSettingsTarget(const QString& path, const std::function<bool(qint64)>& sizeAllowed)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A path that is missing or is not a link is written as it stands.
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    // A link that leads nowhere fails here with the system's reason.
    if (::stat(name.constData(), &st) != 0)
        throw EFCreateError(path, SystemErrorText(errno));
    if (!S_ISREG(st.st_mode) || !sizeAllowed(st.st_size))
        throw EFCreateError(path, QStringLiteral("It is a symbolic link to something other than a "
                                                 "settings file."));
    // canonicalFilePath follows every link in the chain, so the write goes to the final file's
    // name.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        throw EFCreateError(path, SystemErrorText(errno));
    return target;
}

void WriteSettingsEntry(const QString& path, const std::function<bool(qint64)>& sizeAllowed, const TFileWriter& writer)
{
    MakeSettingsFolder(path);
    // The folder is made before the link is resolved, and the file is then replaced as a whole.
    WriteFileAtomically(WritableSettingsTarget(path, sizeAllowed), writer, TWriteMode::Replace);
}

const QString FoldersGroup = QStringLiteral("[folders]");

QString FolderKey(TFolderKind kind)
{
    return kind == TFolderKind::Source ? QStringLiteral("source") : QStringLiteral("destination");
}

QByteArray EncodeFolderValue(const QString& folder)
{
    QByteArray out;
    // Example: a newline becomes %0A and % becomes %25. A stored value therefore never spans
    // lines, and fromPercentEncoding in LastFolder turns it back.
    for (const char c : folder.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '%' || b < 0x20 || b == 0x7F)
            out += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}

// key -> raw value of the [folders] group.
QList<std::pair<QByteArray, QByteArray>> ReadFolderEntries(const QString& memoryPath)
{
    QList<std::pair<QByteArray, QByteArray>> entries;
    QByteArray text;
    try {
        // A missing or unreadable memory file reads as no entries.
        text = ReadWholeFile(memoryPath, MaxFolderMemorySize);
    } catch (const Exception&) {
        return entries;
    }
    bool inGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            // Each group header switches membership, so only lines under [folders] count.
            inGroup = line == FoldersGroup.toLatin1();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // A key needs at least one character before the '='. The value is taken from after the
        // first '=' and is not trimmed further.
        if (inGroup && eq > 0)
            entries.append({line.left(eq).trimmed(), line.mid(eq + 1)});
    }
    return entries;
}

}  // namespace

void WriteSettingsFile(const QString& path, std::span<const std::uint8_t> bytes)
{
    // The target of a link must be empty or exactly one record long.
    WriteSettingsEntry(
        path, [](qint64 size) { return size == 0 || size == SettingsRecordSize; },
        [bytes](TWriteSink& out) { out.Write(bytes.data(), bytes.size()); });
}

void MakeSettingsFolder(const QString& path)
{
    const QString folder = QFileInfo(path).path();
    if (DirectoryExists(folder))
        return;
    // Made one level at a time so every folder made here is private; the
    // options and the folders a user works in are nobody else's business.
    const QString parent = QFileInfo(folder).path();
    // The recursion stops at the root, whose parent path is itself.
    if (parent != folder)
        MakeSettingsFolder(folder);
    // Mode 0700 is requested, and the process umask can only narrow it.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
        return;
    const int err = errno;
    // The folder is named, not the file that was to go into it: that is
    // what the user must look at (a file or a dead link in its place, say).
    if (err == EEXIST && DirectoryExists(folder))
        return;
    const QString reason = NotAFolderReason(folder);
    throw EFolderCreateError(folder, reason.isEmpty() ? SystemErrorText(err) : reason);
}

TSettingsLocation SettingsLocationFor(const QString& executablePath, const QString& xdgConfigHome, const QString& home)
{
    TSettingsLocation location;
    const QString beside = SettingsPathFor(executablePath);
    const QString exeFolder = QFileInfo(executablePath).path();
    // The record sits beside the executable when a record already exists there or the folder holds
    // CMakeFiles. Otherwise it goes under XDG_CONFIG_HOME if that is absolute, or else under
    // home/.config.
    if (FileExists(beside) || DirectoryExists(exeFolder + QStringLiteral("/CMakeFiles"))) {
        location.RecordPath = beside;
    } else {
        const QString configHome =
            QDir::isAbsolutePath(xdgConfigHome) ? xdgConfigHome : home + QStringLiteral("/.config");
        location.RecordPath = QDir::cleanPath(configHome + QStringLiteral("/lumivast/lumivast.00f"));
    }
    location.FolderMemoryPath = FolderMemoryPathFor(location.RecordPath);
    return location;
}

TSettingsLocation SettingsLocationForThisProgram()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString home = env.value(QStringLiteral("HOME"));
    if (home.isEmpty())
        home = QDir::homePath();
    return SettingsLocationFor(QCoreApplication::applicationFilePath(), env.value(QStringLiteral("XDG_CONFIG_HOME")),
                               home);
}

QString FolderMemoryPathFor(const QString& recordPath)
{
    return ChangeFileExt(recordPath, QStringLiteral("-folders.ini"));
}

QString LastFolder(const QString& memoryPath, TFolderKind kind)
{
    const QByteArray key = FolderKey(kind).toLatin1();
    QString folder;
    // If a key appears more than once, the last entry wins.
    for (const auto& [k, v] : ReadFolderEntries(memoryPath))
        if (k == key)
            folder = QString::fromUtf8(QByteArray::fromPercentEncoding(v));
    return folder;
}

void RememberFolder(const QString& memoryPath, TFolderKind kind, const QString& folder)
{
    // Both folders are read back so the kind not being set keeps its value. The file is rewritten
    // with only the [folders] group, and empty folders are left out.
    QString source = LastFolder(memoryPath, TFolderKind::Source);
    QString destination = LastFolder(memoryPath, TFolderKind::Destination);
    (kind == TFolderKind::Source ? source : destination) = folder;
    QByteArray text = FoldersGroup.toLatin1() + '\n';
    for (const auto& [k, v] :
         {std::pair{TFolderKind::Source, source}, std::pair{TFolderKind::Destination, destination}})
        if (!v.isEmpty())
            text += FolderKey(k).toLatin1() + '=' + EncodeFolderValue(v) + '\n';
    WriteSettingsText(memoryPath, text, MaxFolderMemorySize);
}

void WriteSettingsText(const QString& path, const QByteArray& text, qsizetype maxLinkedSize)
{
    // A link's target is accepted only up to maxLinkedSize bytes.
    WriteSettingsEntry(
        path, [maxLinkedSize](qint64 size) { return size <= maxLinkedSize; },
        [&text](TWriteSink& out) { out.Write(text.constData(), static_cast<std::size_t>(text.size())); });
}

}  // namespace lumivast
