// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recipe.h"

#include "app/batchflags.h"
#include "platform/exceptions.h"
#include "platform/fileio.h"
#include "platform/paths.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

namespace lumivast {

namespace {

// Compared exactly, case included, so a header "[Output web]" is refused as not being a group.
const QString GroupWord = QStringLiteral("output");

// Looks at each character's Unicode category; one control, format, line-separator or
// paragraph-separator character is enough for true.
bool HoldsControl(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return true;
    return false;
}

// Why a folder cannot hold an output, empty when it can; *cleaned the
// folder as the run uses it ("" or ending in '/').
QString FolderRefusal(const QString& value, QString* cleaned)
{
    // Trimmed before any check, so " web " is taken as "web"; the messages still quote the value
    // as written.
    const QString folder = value.trimmed();
    if (folder.isEmpty() || HoldsControl(folder))
        return QStringLiteral("'%1' is not a folder name").arg(value);
    // Absolute forms are caught by their start: a leading '/', '\' or '~', or any character
    // followed by ':' (a drive such as "C:").
    if (folder.startsWith(QLatin1Char('/')) || folder.startsWith(QLatin1Char('\\')) ||
        folder.startsWith(QLatin1Char('~')) || (folder.size() >= 2 && folder[1] == QLatin1Char(':')))
        return QStringLiteral("'%1' is an absolute path; a recipe's folder is one inside DIR, such as web").arg(value);
    // Both slash kinds split the folder and empty parts are dropped, so "web//big\" gives ["web",
    // "big"]; ".." is refused only as a whole part, so "a..b" passes.
    const QStringList parts = folder.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return QStringLiteral("'%1' leads out of DIR (..); a recipe's folder is one inside DIR, such as web")
            .arg(value);
    // Example: "./web/" splits to [".", "web"], joins to "./web", cleans to "web" and is stored as
    // "web/"; "." alone cleans to "." and is stored as "", DIR itself. *cleaned is written only
    // when the folder is accepted.
    const QString clean = QDir::cleanPath(parts.join(QLatin1Char('/')));
    *cleaned = clean == QLatin1String(".") || clean.isEmpty() ? QString() : clean + QLatin1Char('/');
    return QString();
}

// The suffix arrives trimmed; "_thumb" passes, while "_1.5", "a/b" and "" are refused.
QString SuffixRefusal(const QString& suffix)
{
    if (suffix.isEmpty() || HoldsControl(suffix) || suffix.contains(QLatin1Char('/')) ||
        suffix.contains(QLatin1Char('\\')) || suffix.contains(QLatin1Char('.')))
        return QStringLiteral("'%1' is not a suffix of a file name (no '/', '\\' or '.')").arg(suffix);
    return QString();
}

}  // namespace

// Works line by line: blank lines and lines starting with '#' or ';' are skipped, "[output NAME]"
// opens a new output, and any other line is a key=value of the latest output. After the text, each
// output's keys are checked together and outputs are compared for clashing file names. The first
// problem throws, so no partial recipe is ever returned.
TRecipe DecodeRecipe(const QByteArray& bytes, const QString& where)
{
    // refuse always throws, so the code after a call never runs with the refused state (output
    // below is only reached when Outputs is not empty).
    const auto refuse = [&](int line, const QString& why) {
        throw Exception(QStringLiteral("The recipe %1, line %2: %3").arg(where).arg(line).arg(why));
    };
    static const QRegularExpression outputName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    TRecipe recipe;
    // For each output: the line of its group and of each of its keys.
    QList<int> groupLines;
    QList<QList<int>> keyLines;
    // Splitting on '\n' alone leaves CRLF files a '\r' at each line's end, which trimmed()
    // removes; line numbers count from 1 and include skipped lines.
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // A header without its closing ']' gets an empty inside, which fails the check below.
            const QString inside = line.endsWith(QLatin1Char(']')) ? line.mid(1, line.size() - 2).trimmed() : QString();
            // Only the first space divides word from name: "[output  web]" gives name "web" after
            // trimming, while "[outputweb]" gives word "outputweb" and is refused.
            const qsizetype space = inside.indexOf(QLatin1Char(' '));
            const QString word = space < 0 ? inside : inside.left(space);
            const QString name = space < 0 ? QString() : inside.mid(space + 1).trimmed();
            // An empty name fails the pattern; a name is ASCII letters, digits, '-' and '_' only,
            // at most MaxOutputNameLength (40) characters.
            if (word != GroupWord || !outputName.match(name).hasMatch() || name.size() > MaxOutputNameLength)
                refuse(number, QStringLiteral("'%1' is not a group [output NAME] (a NAME of up to %2 letters, digits, "
                                              "'-' and '_')")
                                   .arg(line)
                                   .arg(MaxOutputNameLength));
            for (const TRecipeOutput& other : std::as_const(recipe.Outputs))
                if (other.Name == name)
                    refuse(number, QStringLiteral("output %1 is named twice").arg(name));
            // A new output has no keys, folder "" (DIR itself), no suffix and no caption.
            recipe.Outputs.append(TRecipeOutput{name, {}, {}, {}, false, {}});
            groupLines.append(number);
            // groupLines and keyLines stay index-aligned with recipe.Outputs, so the checks after
            // the loop can name a line.
            keyLines.append(QList<int>());
            continue;
        }
        if (recipe.Outputs.isEmpty())
            refuse(number, QStringLiteral("'%1' is outside an [output NAME] group").arg(line));
        TRecipeOutput& output = recipe.Outputs.back();
        const auto refuseKey = [&](const QString& key, const QString& why) {
            refuse(number, QStringLiteral("output %1: %2: %3").arg(output.Name, key, why));
        };
        // eq <= 0 refuses both a line without '=' and one starting with '=' (an empty key); an
        // empty value is allowed.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            refuse(number, QStringLiteral("output %1: '%2' is not key=value").arg(output.Name, line));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // The three keys of the recipe's own are not kept in Keys; given twice, the later value
        // wins without refusal.
        if (key == QLatin1String("folder")) {
            if (const QString why = FolderRefusal(value, &output.Folder); !why.isEmpty())
                refuseKey(key, why);
        } else if (key == QLatin1String("suffix")) {
            if (const QString why = SuffixRefusal(value); !why.isEmpty())
                refuseKey(key, why);
            output.Suffix = value;
        } else if (key == QLatin1String("caption")) {
            // HasCaption tells "caption=" (an empty caption that replaces the run's) apart from
            // having no caption key.
            output.HasCaption = true;
            output.Caption = value;
        } else {
            // Each key alone first, so that a refusal names its line.
            TCommandLine::TBatch alone;
            // Applied to a throwaway batch so only this key is checked and its own line is named;
            // the key is then kept as written, for the run to apply again.
            if (const QString why = ApplyOutputKeys({{key, value}}, alone); !why.isEmpty())
                refuse(number, QStringLiteral("output %1: %2").arg(output.Name, why));
            output.Keys.append({key, value});
            keyLines.back().append(number);
        }
    }
    if (recipe.Outputs.isEmpty())
        throw Exception(
            QStringLiteral("The recipe %1 holds no [output NAME] group: it has no output to make.").arg(where));
    for (qsizetype k = 0; k < recipe.Outputs.size(); ++k) {
        const TRecipeOutput& output = recipe.Outputs[k];
        // Keys that go together alone but not with each other ("size" and
        // "no-resize", one given twice).
        TCommandLine::TBatch together;
        // Keys that pass alone may clash together; the refusal names the output's last key line,
        // where the clash is complete, or its group line when it has no keys.
        if (const QString why = ApplyOutputKeys(output.Keys, together); !why.isEmpty())
            refuse(keyLines[k].isEmpty() ? groupLines[k] : keyLines[k].back(),
                   QStringLiteral("output %1: %2").arg(output.Name, why));
        // Each output is compared with every earlier one; folders are already cleaned, so "web"
        // and "./web/" count as one folder, and two outputs with neither folder nor suffix clash.
        for (qsizetype j = 0; j < k; ++j)
            if (recipe.Outputs[j].Folder == output.Folder && recipe.Outputs[j].Suffix == output.Suffix)
                refuse(groupLines[k], QStringLiteral("output %1 writes the same names as output %2: give one of them "
                                                     "another folder or suffix")
                                          .arg(output.Name, recipe.Outputs[j].Name));
    }
    return recipe;
}

TRecipe ReadRecipe(const QString& path)
{
    if (DirectoryExists(path))
        throw EFOpenError(path, QStringLiteral("It is a folder."));
    return DecodeRecipe(ReadWholeFile(path, MaxRecipeSize), QStringLiteral("\"%1\"").arg(path));
}

}  // namespace lumivast
