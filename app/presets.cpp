// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/presets.h"

#include "app/batchflags.h"
#include "app/folderlist.h"
#include "platform/exceptions.h"
#include "platform/fileio.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace lumivast {

namespace {

const QString PresetGroup = QStringLiteral("preset");
const QString Extension = QStringLiteral(".ini");

// Characters a file name of ours never holds as they are: the separators,
// those other systems refuse (a preset is copied between machines), and
// the escape itself.
bool Escaped(QChar c, bool first)
{
    // Every listed character is ASCII, so two hex digits always hold its code, which PresetNameOf
    // relies on; '.' is escaped only when first: ".web" becomes "%2Eweb.ini".
    return (first && c == QLatin1Char('.')) || QStringLiteral("/\\:*?\"<>|%").contains(c);
}

}  // namespace

// For a record at /a/b/settings the folder is /a/b/presets/; a relative recordPath is made
// absolute first.
QString PresetFolderFor(const QString& recordPath)
{
    return IncludeTrailingPathDelimiter(QFileInfo(recordPath).absolutePath()) + QStringLiteral("presets/");
}

QString PresetNameRefusal(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("A preset needs a name.");
    // Lengths count UTF-16 units, so a character outside the Basic Multilingual Plane counts as
    // two.
    if (trimmed.size() > MaxPresetNameLength)
        return QStringLiteral("A preset's name is at most %1 characters long.").arg(MaxPresetNameLength);
    for (const QChar c : trimmed)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return QStringLiteral("A preset's name holds no control characters.");
    return QString();
}

// Trims as PresetNameRefusal does, then writes each escaped character as % and two upper-case hex
// digits: "a/b" gives "a%2Fb.ini".
QString PresetFileName(const QString& name)
{
    const QString trimmed = name.trimmed();
    QString file;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (Escaped(c, i == 0))
            file += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            file += c;
    }
    return file + Extension;
}

QString PresetNameOf(const QString& fileName)
{
    if (!fileName.endsWith(Extension) || fileName.size() == Extension.size())
        return QString();
    const QString stem = fileName.chopped(Extension.size());
    QString name;
    for (qsizetype i = 0; i < stem.size(); ++i) {
        if (stem[i] != QLatin1Char('%')) {
            name += stem[i];
            continue;
        }
        bool ok = false;
        // A '%' needs two hex digits after it; one at the end, or before non-hex text, makes the
        // whole file no preset.
        const uint code = stem.mid(i + 1, 2).toUInt(&ok, 16);
        if (!ok || stem.mid(i + 1, 2).size() != 2)
            return QString();
        // Each code becomes one UTF-16 unit; the check after the loop refuses lower-case digits,
        // since "a%2fb.ini" re-encodes as "a%2Fb.ini".
        name += QChar(static_cast<char16_t>(code));
        i += 2;
    }
    // Only the file name PresetFileName writes stands for a name: "a b.ini"
    // and "a%20b.ini" must not list as two presets of one name.
    if (!PresetNameRefusal(name).isEmpty() || PresetFileName(name) != fileName)
        return QString();
    return name;
}

QStringList ListPresets(const QString& folder)
{
    QStringList names;
    const QDir dir(folder);
    // Files that PresetFileName would not write are dropped by PresetNameOf; NoSort because the
    // decoded names are sorted afterwards with NameOrderLess.
    for (const QString& file : dir.entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden, QDir::NoSort))
        if (const QString name = PresetNameOf(file); !name.isEmpty())
            names << name;
    std::sort(names.begin(), names.end(), NameOrderLess);
    return names;
}

QByteArray EncodePreset(const TPreset& preset)
{
    // A comment line, the [preset] header, one key=value line per PresetKeys entry, a blank line,
    // then the extra settings as their own text.
    QByteArray text = "# lumivast preset: the options of Process, Add text and SAVE (see lumivast(1))\n[" +
                      PresetGroup.toUtf8() + "]\n";
    for (const auto& [key, value] : PresetKeys(preset.Record))
        text += key.toUtf8() + '=' + value.toUtf8() + '\n';
    return text + '\n' + EncodeExtraSettings(preset.Extra);
}

TPreset DecodePreset(const QByteArray& bytes, const QString& where)
{
    // refuse always throws, so any bad line ends the read; numbers count from 1 over every line,
    // blank and comment lines included.
    const auto refuse = [&](int line, const QString& why) {
        throw Exception(QStringLiteral("The preset %1, line %2: %3").arg(where).arg(line).arg(why));
    };
    TCommandLine::TBatch read;
    bool inGroup = false, found = false;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other [group], such as [options], ends the preset group; its lines are skipped
            // here and left to DecodeExtraSettings, which reads the whole text.
            inGroup = line == QLatin1Char('[') + PresetGroup + QLatin1Char(']');
            found = found || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is -1 when there is no '=' and 0 for an empty key; both are refused.
        if (eq <= 0)
            refuse(number, QStringLiteral("'%1' is not key=value").arg(line));
        const QString key = line.left(eq).trimmed();
        const TPresetKey taken = ReadPresetKey(key, line.mid(eq + 1), read);
        if (!taken.known)
            refuse(number, QStringLiteral("'%1' is not an option a preset holds").arg(key));
        if (!taken.refusal.isEmpty())
            refuse(number, QStringLiteral("%1: %2").arg(key, taken.refusal));
    }
    if (!found)
        throw Exception(QStringLiteral("The preset %1 holds no [%2] group: it is no preset.").arg(where, PresetGroup));
    TPreset preset;
    // The options read are laid over the window defaults, so keys missing from the file take
    // default values whatever the window held before.
    preset.Record = ApplyOptionOverrides(DefaultSettings(), read.Options);
    preset.Extra = DecodeExtraSettings(bytes);
    return preset;
}

TPreset ReadPreset(const QString& path)
{
    // A folder is refused by name first, so the error says what it is.
    if (DirectoryExists(path))
        throw EFOpenError(path, QStringLiteral("It is a folder."));
    return DecodePreset(ReadWholeFile(path, MaxPresetSize), QStringLiteral("\"%1\"").arg(path));
}

void WritePreset(const QString& path, const TPreset& preset)
{
    WriteSettingsText(path, EncodePreset(preset), MaxPresetSize);
}

}  // namespace lumivast
