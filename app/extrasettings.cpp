// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/extrasettings.h"

#include "app/settings.h"
#include "platform/fileio.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QList>
#include <array>
#include <utility>

namespace lumivast {

namespace {

// The one group whose keys are read and rewritten; keys before any group or in other groups are
// left alone.
const QByteArray OptionsGroup = QByteArrayLiteral("options");

// Each option: its key, and where it lives in the struct.
struct TKey {
    const char* name;
    // A pointer to member lets one loop both read and write every switch of TExtraSettings.
    bool TExtraSettings::*field;
};
// recursive is last on purpose: EncodeExtraSettings skips it in its loop and writes it at the end,
// and only while it is on.
constexpr std::array<TKey, 4> Keys{{
    {"skip-damaged", &TExtraSettings::SkipDamaged},
    {"skip-existing", &TExtraSettings::SkipExisting},
    {"lossless", &TExtraSettings::Lossless},
    {"recursive", &TExtraSettings::Recursive},
}};
// The keys of other values than switches.
constexpr const char* FormatKey = "format";
constexpr const char* QualityKey = "quality";

// The same names serve the file and the command line; OutputFormatKey gives an empty name for a
// format missing here.
constexpr std::array<std::pair<const char*, TOutputFormat>, 4> FormatNames{{
    {"jpeg", TOutputFormat::Jpeg},
    {"png", TOutputFormat::Png},
    {"webp", TOutputFormat::WebP},
    {"avif", TOutputFormat::Avif},
}};

// The export options' switches, in the order they are written after the
// words and numbers.
struct TExportKey {
    const char* name;
    bool TExportOptions::*field;
};
// srgb is written second, between sharpen and metadata, so EncodeExportKeys writes it by hand and
// skips it in the loop over this table.
constexpr std::array<TExportKey, 5> ExportSwitches{{
    {"srgb", &TExportOptions::ToSrgb},
    {"never-bigger", &TExportOptions::NeverBigger},
    {"no-enlarge", &TExportOptions::NoEnlarge},
    {"fit-whole", &TExportOptions::FitWhole},
    {"write-rating-caption", &TExportOptions::WriteRatingCaption},
}};
// Listed only for IsOurKey, so that rewriting the file drops the old copies of these lines instead
// of keeping them beside the new ones.
constexpr std::array<const char*, 4> ExportValueKeys{"sharpen", "metadata", "max-kb", "quality-floor"};

// Trimmed and lower-cased first, so " Yes" reads as true; any other text, "2" for one, reads as
// false.
bool ParseFlag(const QByteArray& raw)
{
    const QByteArray value = raw.trimmed().toLower();
    return value == "true" || value == "1" || value == "yes" || value == "on";
}

const char* FlagText(bool on)
{
    return on ? "true" : "false";
}

// A word not in the table leaves into as it was, which is the default when the struct was fresh;
// of two valid lines with one key, the last one wins.
template <typename E, std::size_t N>
void ParseWord(const QByteArray& raw, const std::array<std::pair<const char*, E>, N>& words, E& into)
{
    const QByteArray value = raw.trimmed().toLower();
    for (const auto& [word, choice] : words)
        if (value == word)
            into = choice;
}

// A value missing from the table is written as the table's first word.
template <typename E, std::size_t N>
QByteArray WordOf(E choice, const std::array<std::pair<const char*, E>, N>& words)
{
    for (const auto& [word, value] : words)
        if (value == choice)
            return word;
    return words.front().first;
}

// Text that is not a whole number, or one outside min to max, leaves into unchanged: "max-kb=-5"
// keeps what was there.
void ParseNumber(const QByteArray& raw, int min, int max, int& into)
{
    bool ok = false;
    const int n = raw.trimmed().toInt(&ok);
    if (ok && n >= min && n <= max)
        into = n;
}

// One line of the group into the export options.
void DecodeExportKey(const QByteArray& key, const QByteArray& value, TExportOptions& options)
{
    namespace el = exportlimits;
    for (const TExportKey& k : ExportSwitches)
        if (key == k.name)
            options.*k.field = ParseFlag(value);
    // An empty key, from a comment or a line without '=', passes through the switch loop above and
    // every test here without a match.
    if (key == "sharpen")
        ParseWord(value, SharpenWords, options.Sharpen);
    else if (key == "metadata")
        ParseWord(value, MetadataWords, options.Metadata);
    else if (key == "max-kb")
        // 0 says "no target" in so many words.
        ParseNumber(value, 0, el::MaxKilobytesMax, options.MaxKilobytes);
    else if (key == "quality-floor")
        ParseNumber(value, el::QualityFloorMin, el::QualityFloorMax, options.QualityFloor);
}

// Writes sharpen, srgb, metadata, max-kb and quality-floor, then the remaining four switches in
// table order; DecodeExportKey reads them in any order.
QByteArray EncodeExportKeys(const TExportOptions& o)
{
    QByteArray text;
    text += "sharpen=" + WordOf(o.Sharpen, SharpenWords) + '\n';
    text += QByteArray("srgb=") + FlagText(o.ToSrgb) + '\n';
    text += "metadata=" + WordOf(o.Metadata, MetadataWords) + '\n';
    text += "max-kb=" + QByteArray::number(o.MaxKilobytes) + '\n';
    text += "quality-floor=" + QByteArray::number(o.QualityFloor) + '\n';
    for (const TExportKey& k : ExportSwitches)
        if (k.field != &TExportOptions::ToSrgb)
            text += QByteArray(k.name) + '=' + FlagText(o.*k.field) + '\n';
    return text;
}

// "[name]" -> name; empty for a line that opens no group.
QByteArray GroupOf(const QByteArray& line)
{
    // "[ options ]" gives "options" because the inside is trimmed; "[]" gives an empty name, which
    // matches no group.
    return line.startsWith('[') && line.endsWith(']') ? line.mid(1, line.size() - 2).trimmed() : QByteArray();
}

// The key of a "key=value" line, empty for any other line.
QByteArray KeyOf(const QByteArray& line)
{
    // eq > 0 rejects a line that starts with '='; a '#' or ';' comment yields no key even when it
    // holds '='.
    const qsizetype eq = line.indexOf('=');
    return eq > 0 && !line.startsWith('#') && !line.startsWith(';') ? line.left(eq).trimmed() : QByteArray();
}

// Decides which lines of an old [options] group are replaced on writing; a line whose key is empty
// is never ours, so comments are kept.
bool IsOurKey(const QByteArray& key)
{
    if (key == FormatKey || key == QualityKey)
        return true;
    for (const TKey& k : Keys)
        if (key == k.name)
            return true;
    for (const TExportKey& k : ExportSwitches)
        if (key == k.name)
            return true;
    for (const char* name : ExportValueKeys)
        if (key == name)
            return true;
    return false;
}

// A quality as written, or the default for anything else.
int ParseQuality(const QByteArray& raw)
{
    bool ok = false;
    const int quality = raw.trimmed().toInt(&ok);
    return ok && quality >= WebQualityMin && quality <= WebQualityMax ? quality : DefaultWebQuality;
}

}  // namespace

QString OutputFormatKey(TOutputFormat format)
{
    for (const auto& [name, f] : FormatNames)
        if (f == format)
            return QString::fromLatin1(name);
    return QString();
}

// The name is trimmed and compared without case, so " WebP" gives TOutputFormat::WebP.
std::optional<TOutputFormat> OutputFormatFromKey(const QString& key)
{
    for (const auto& [name, f] : FormatNames)
        if (key.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return f;
    return std::nullopt;
}

QString ExtraSettingsPathFor(const QString& recordPath)
{
    // ChangeFileExt replaces the record's extension with "-options.ini", which puts the file in
    // the record's folder.
    return ChangeFileExt(recordPath, QStringLiteral("-options.ini"));
}

TExtraSettings DecodeExtraSettings(const QByteArray& text)
{
    TExtraSettings settings;
    // Starts outside any group, so keys before the first header are ignored.
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        // Any line starting with '[' ends the current group; one without a closing ']' opens none,
        // so what follows is skipped.
        if (line.startsWith('[')) {
            inGroup = GroupOf(line) == OptionsGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const QByteArray key = KeyOf(line);
        // With no '=' indexOf gives -1 and value is the whole line, but the key is then empty and
        // matches nothing.
        const QByteArray value = line.mid(line.indexOf('=') + 1);
        for (const TKey& k : Keys)
            if (key == k.name)
                settings.*k.field = ParseFlag(value);
        DecodeExportKey(key, value, settings.Export);
        if (key == FormatKey)
            settings.Format = OutputFormatFromKey(QString::fromLatin1(value)).value_or(TOutputFormat::Jpeg);
        if (key == QualityKey)
            settings.WebQuality = ParseQuality(value);
    }
    return settings;
}

QByteArray EncodeExtraSettings(const TExtraSettings& settings, const QByteArray& previous)
{
    // Whatever came before the first group stays before it (a key there
    // belongs to no group); then our group, our keys first and then the
    // rest of it; then the other groups as they were.
    QByteArray preamble, rest;
    // Our group is built whole first, from settings alone; the old file's lines are then sorted
    // around it.
    QByteArray ours = '[' + OptionsGroup + "]\n";
    for (const TKey& k : Keys)
        if (k.field != &TExtraSettings::Recursive)
            ours += QByteArray(k.name) + '=' + FlagText(settings.*k.field) + '\n';
    ours += QByteArray(FormatKey) + '=' + OutputFormatKey(settings.Format).toLatin1() + '\n';
    ours += QByteArray(QualityKey) + '=' + QByteArray::number(settings.WebQuality) + '\n';
    ours += EncodeExportKeys(settings.Export);
    // Written only while on, so with it off the file reads as one that never had the key.
    if (settings.Recursive)
        ours += "recursive=true\n";
    bool inGroup = false, grouped = false;
    QList<QByteArray> lines = previous.split('\n');
    // A text ending in '\n' splits into a last empty piece; without dropping it each rewrite would
    // add a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        // A header line sets grouped; the old [options] header itself is dropped, since ours
        // carries its own.
        if (line.startsWith('[')) {
            grouped = true;
            inGroup = GroupOf(line) == OptionsGroup;
            if (inGroup)
                continue;
        } else if (inGroup) {
            // Blank lines in our old group are dropped; comments and keys we do not know follow
            // our own keys.
            if (!line.isEmpty() && !IsOurKey(KeyOf(line)))
                ours += raw + '\n';
            continue;
        }
        (grouped ? rest : preamble) += raw + '\n';
    }
    // Keeps one blank line between the preamble and our group: "a=1\n" becomes "a=1\n\n".
    if (!preamble.trimmed().isEmpty() && !preamble.endsWith("\n\n"))
        preamble += '\n';
    // A preamble or rest of only whitespace is left out; a kept rest follows a blank line.
    return (preamble.trimmed().isEmpty() ? QByteArray() : preamble) + ours +
           (rest.trimmed().isEmpty() ? QByteArray() : '\n' + rest);
}

TExtraSettings ReadExtraSettings(const QString& path)
{
    const QFileInfo entry(path);
    // A dangling link does not exist yet is a link, so it is not "nothing there" and goes on to be
    // read.
    if (!entry.exists() && !entry.isSymLink())
        return {};
    return DecodeExtraSettings(ReadWholeFile(path, MaxExtraSettingsSize));
}

void WriteExtraSettings(const QString& path, const TExtraSettings& settings)
{
    // What else the file holds is kept; a file that cannot be read now is
    // replaced by ours alone (writing reports what is wrong with the path).
    QByteArray previous;
    // A read that throws is caught and leaves previous empty; the write below then reports the
    // path's trouble itself.
    try {
        // A folder or a missing path leaves previous empty, so only our group is written.
        if (QFileInfo(path).isFile())
            previous = ReadWholeFile(path, MaxExtraSettingsSize);
    } catch (const std::exception&) {
    }
    // The same size limit as reading, so a file this program writes can always be read back whole.
    WriteSettingsText(path, EncodeExtraSettings(settings, previous), MaxExtraSettingsSize);
}

}  // namespace lumivast
