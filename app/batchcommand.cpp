// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchcommand.h"

#include "app/batchengine.h"
#include "app/batchprogress.h"
#include "app/extrasettings.h"
#include "app/folderlist.h"
#include "app/naming.h"
#include "app/photojob.h"
#include "app/settings.h"
#include "platform/exceptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <algorithm>

namespace lumivast {

namespace {

void Print(std::FILE* err, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), err);
    std::fflush(err);
}

// The options as the window would start with them from this settings file:
// its record when a font can be made from it, else the window's defaults;
// and the options kept beside it (all off when there is no such file).
struct TStoredOptions {
    TPhotoOptions photo;
    TExtraSettings extra;
};
std::optional<TStoredOptions> OptionsFrom(const QString& path, std::FILE* err, bool named)
{
    TSettingsRecord record = DefaultSettings();
    try {
        record = DecodeSettings(ReadSettingsFile(path));
    } catch (const Exception& e) {
        // The window starts with its defaults when there is no settings
        // file; a file the user named must be there, and one found that
        // cannot be read (a FIFO, a link to a device or in a loop) is said,
        // as the window says it, not passed over.
        if (named || SettingsFileAt(path)) {
            Print(err, QStringLiteral("lumivast: %1\n").arg(e.Message()));
            return std::nullopt;
        }
    }
    std::optional<TPhotoOptions> options = PhotoOptionsFromSettings(record);
    if (!options)
        options = PhotoOptionsFromSettings(DefaultSettings());
    TStoredOptions stored{*options, {}};
    // Missing, it is no error; there and unreadable, it would silently run
    // with options other than the user set.
    try {
        stored.extra = ReadExtraSettings(ExtraSettingsPathFor(path));
    } catch (const Exception& e) {
        Print(err, QStringLiteral("lumivast: %1\n").arg(e.Message()));
        return std::nullopt;
    }
    return stored;
}

// "No photos in SRC", with what else the folder holds: a folder of HEIC or
// PNG files, or of folders, looks full to its owner, who needs to see why
// none of it counts. The first few names in name order, hidden entries left
// out as the list leaves them out.
QString NoPhotosText(const QString& given, const QString& folder)
{
    constexpr int Shown = 5;
    const QDir dir(folder);
    // In the list's own name order (NameOrderLess), whatever the locale.
    QStringList files = dir.entryList(QDir::Files, QDir::NoSort);
    QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(files.begin(), files.end(), NameOrderLess);
    std::sort(folders.begin(), folders.end(), NameOrderLess);
    QString text = QStringLiteral("No photos in %1").arg(given);
    if (files.isEmpty() && folders.isEmpty())
        return text;
    QStringList kinds;
    if (!files.isEmpty())
        kinds << (files.size() == 1 ? QStringLiteral("1 other file")
                                    : QStringLiteral("%1 other files").arg(files.size()));
    if (!folders.isEmpty())
        kinds << (folders.size() == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(folders.size()));
    QStringList names = files;
    for (const QString& name : folders)
        names << name + QLatin1Char('/');
    QString list = names.mid(0, Shown).join(QStringLiteral(", "));
    if (names.size() > Shown)
        list += QStringLiteral(" and %1 more").arg(names.size() - Shown);
    return text + QStringLiteral(" (skipped %1: %2)").arg(kinds.join(QStringLiteral(" and ")), list);
}

}  // namespace

int RunBatchCommand(const TCommandLine::TBatch& batch, std::FILE* err, bool terminal, int jobs)
{
    const bool named = !batch.Settings.isEmpty();
    const QString settingsPath = named ? batch.Settings : SettingsLocationForThisProgram().RecordPath;
    const std::optional<TStoredOptions> stored = OptionsFrom(settingsPath, err, named);
    if (!stored)
        return BatchUsage;
    TPhotoOptions options = stored->photo;
    if (batch.OverwriteOriginals) {
        options.NameMode = SaveNameMode::Overwrite;
    } else if (options.NameMode == SaveNameMode::Overwrite) {
        // Only the command line itself may ask for the originals: the
        // window's last choice, kept in the settings, must not turn a run
        // told to write into --dest into one that replaces the sources.
        Print(err, QStringLiteral("lumivast: the settings in %1 say \"Overwrite original file\", which --batch does "
                                  "only with --overwrite-originals; nothing was written.\n"
                                  "To replace the photos of %2 (each original kept in the Trash), give "
                                  "--overwrite-originals instead of --dest. To save into --dest, choose another "
                                  "saving option in the window, or give --settings another file.\n")
                       .arg(settingsPath, batch.SourceGiven));
        return BatchUsage;
    }
    // Named by the caption (a fresh install's naming) with no caption to
    // name by, every photo would be refused as ".jpg"; here nobody can type
    // one, so the photos keep their source names. The window's SAVE keeps
    // its refusal, where the user can still type a caption.
    if (options.NameMode == SaveNameMode::UseAddedText && TrimControls(batch.Caption).isEmpty())
        options.NameMode = SaveNameMode::UseSourceName;
    options.Caption = batch.Caption;
    options.NewName = batch.Name;
    options.Rating = batch.Rating;
    options.Format = batch.Png ? TOutputFormat::Png : TOutputFormat::Jpeg;
    options.Destination = batch.Destination;

    QStringList names = ListedJpegNames(batch.Source);
    if (names.isEmpty()) {
        Print(err, NoPhotosText(batch.SourceGiven, batch.Source) + QLatin1Char('\n'));
        return BatchNoPhotos;
    }
    if (!batch.Files.isEmpty()) {
        const QSet<QString> listed(names.begin(), names.end());
        for (const QString& name : batch.Files)
            if (!listed.contains(name)) {
                Print(err, QStringLiteral("lumivast: '%1' is not a JPEG photo of %2\n").arg(name, batch.Source));
                return BatchUsage;
            }
        const QSet<QString> wanted(batch.Files.begin(), batch.Files.end());
        names.removeIf([&](const QString& name) { return !wanted.contains(name); });
    }
    QStringList paths;
    for (const QString& name : names)
        paths << batch.Source + name;
    const int n = static_cast<int>(paths.size());

    QElapsedTimer clock;
    clock.start();
    // A terminal shows a bar redrawn in place, and lines only for what the
    // user must read later (a photo skipped, or found saved already).
    bool barShown = false;
    const auto line = [&](const QString& text) {
        Print(err, (barShown ? QStringLiteral("\r\x1b[K") : QString()) + text + QLatin1Char('\n'));
        barShown = false;
    };
    const auto counted = [&](int index) { return QStringLiteral("%1/%2: %3").arg(index + 1).arg(n).arg(names[index]); };
    TBatchCallbacks callbacks;
    callbacks.Saved = [&](int index, const QString& savedPath) {
        if (terminal) {
            constexpr int Width = 30;
            const int filled = n > 0 ? (index + 1) * Width / n : Width;
            Print(err, QStringLiteral("\r[%1%2] %3/%4 %5\x1b[K")
                           .arg(QString(filled, QLatin1Char('#')), QString(Width - filled, QLatin1Char(' ')))
                           .arg(index + 1)
                           .arg(n)
                           .arg(names[index]));
            barShown = true;
        } else {
            Print(err, QStringLiteral("%1 -> %2%3\n")
                           .arg(counted(index), savedPath,
                                batch.OverwriteOriginals ? QStringLiteral(" (the original in the Trash)") : QString()));
        }
    };
    // The window's messages may break a line with a carriage return alone,
    // which a terminal would overwrite the line with.
    const auto errorText = [](const std::exception_ptr& error) {
        return ErrorText(error).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    };
    callbacks.Skipped = [&](int index, const std::exception_ptr& error) {
        line(counted(index) + QStringLiteral(" skipped: ") + errorText(error));
    };
    callbacks.AlreadySaved = [&](int index, const QString& existingPath) {
        line(counted(index) + QStringLiteral(" already saved as ") + existingPath);
    };
    TBatchRules rules;
    rules.KeepGoing = batch.KeepGoing || stored->extra.SkipDamaged;
    rules.SkipExisting = batch.SkipExisting || stored->extra.SkipExisting;
    const TBatchResult result = RunBatch(paths, options, callbacks, jobs, rules);
    if (barShown)
        Print(err, QStringLiteral("\n"));
    TBatchSkips skips;
    skips.AlreadySaved = static_cast<int>(result.AlreadySaved.size());
    for (const TBatchSkip& skip : result.Skipped)
        skips.Skipped << names[skip.Index];
    if (result.Error) {
        Print(err, BatchEndText(TBatchEnd::Failed, result.Saved, n, names[result.FailedIndex], clock.elapsed(), skips) +
                       QLatin1Char('\n') + errorText(result.Error) + QLatin1Char('\n'));
        return BatchStopped;
    }
    Print(err, BatchEndText(TBatchEnd::Done, result.Saved, n, QString(), clock.elapsed(), skips) + QLatin1Char('\n'));
    // A photo skipped is a photo the user still lacks: a script must see it.
    return result.Skipped.empty() ? BatchAllSaved : BatchSkipped;
}

}  // namespace lumivast
