// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchcommand.h"

#include "app/batchengine.h"
#include "app/batchprogress.h"
#include "app/batchreport.h"
#include "app/batchtree.h"
#include "app/extrasettings.h"
#include "app/folderlist.h"
#include "app/naming.h"
#include "app/photojob.h"
#include "app/recipecommand.h"
#include "app/settings.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace lumivast {

void Print(std::FILE* err, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), err);
    std::fflush(err);
}

void PrintProgressBar(std::FILE* err, int done, int n, const QString& name)
{
    constexpr int Width = 30;
    const int filled = n > 0 ? done * Width / n : Width;
    Print(err, QStringLiteral("\r[%1%2] %3/%4 %5\x1b[K")
                   .arg(QString(filled, QLatin1Char('#')), QString(Width - filled, QLatin1Char(' ')))
                   .arg(done)
                   .arg(n)
                   .arg(name));
}

namespace {

// The options as the window would start with them from this settings file
// (its record when a font can be made from it, else the window's defaults),
// with the command line's laid over them; and the options kept beside it
// (all off when there is no such file).
struct TStoredOptions {
    TPhotoOptions photo;
    TExtraSettings extra;
};
std::optional<TStoredOptions> OptionsFrom(const QString& path, std::FILE* err, bool named,
                                          const TOptionOverrides& overrides)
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
    if (!FontFromLogFont(record.Font, record.FontColor))
        record = DefaultSettings();
    const std::optional<TPhotoOptions> options = PhotoOptionsFromSettings(ApplyOptionOverrides(record, overrides));
    if (!options)
        return std::nullopt;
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

std::optional<TStoredOptions> OptionsFrom(const TPreset& preset, const TOptionOverrides& overrides)
{
    const std::optional<TPhotoOptions> options =
        PhotoOptionsFromSettings(ApplyOptionOverrides(preset.Record, overrides));
    if (!options)
        return std::nullopt;
    return TStoredOptions{*options, preset.Extra};
}

// "No photos in SRC", with what else the folder holds: a folder of HEIC or
// PNG files, or of folders, looks full to its owner, who needs to see why
// none of it counts. The first few names in name order, hidden entries left
// out as the list leaves them out. Under --recursive the subfolders were
// looked in: only the links to folders, which are not, count as skipped.
QString NoPhotosText(const QString& given, const QString& folder, bool recursive)
{
    constexpr int Shown = 5;
    const QDir dir(folder);
    // In the list's own name order (NameOrderLess), whatever the locale.
    QStringList files = dir.entryList(QDir::Files, QDir::NoSort);
    QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    if (recursive)
        folders.removeIf([&](const QString& name) { return !QFileInfo(dir.filePath(name)).isSymLink(); });
    std::sort(files.begin(), files.end(), NameOrderLess);
    std::sort(folders.begin(), folders.end(), NameOrderLess);
    QString text = (recursive ? QStringLiteral("No photos in %1 or its subfolders") : QStringLiteral("No photos in %1"))
                       .arg(given);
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

// The window's messages may break a line with a carriage return alone,
// which a terminal would overwrite the line with.
QString ErrorLines(QString error)
{
    return error.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// The run's exit status once the report asked for is written: a report that
// cannot be written is a run that did not do all it was told.
int Finish(const QString& reportPath, const QList<TReportRow>& rows, int status, std::FILE* err)
{
    if (reportPath.isEmpty())
        return status;
    try {
        WriteReport(reportPath, rows);
    } catch (const Exception& e) {
        Print(err, QStringLiteral("lumivast: no report written: %1\n").arg(e.Message()));
        return status == BatchAllSaved ? BatchStopped : status;
    }
    return status;
}

namespace {

// --dry-run: the path each photo would be saved at, on out, chosen as the
// run would choose it with the photos before it written; nothing is read or
// written but the report. Under SkipExisting a photo the destination holds
// already is listed as such, found as the run finds it (SavedOutputs, for
// each folder's photos as one run of the engine sees them). A name SAVE
// refuses stops it where the run would stop; a photo that cannot be made is
// not found without reading it, so KeepGoing changes nothing here.
int DryRun(const QStringList& names, const QStringList& paths, const TPhotoOptions& options, const TBatchRules& rules,
           const QString& report, std::FILE* out, std::FILE* err)
{
    const int n = static_cast<int>(paths.size());
    QList<TReportRow> rows(n);
    for (int i = 0; i < n; ++i) {
        rows[i].Source = paths[i];
        rows[i].Outcome = ReportNotReached;
    }
    QSet<QString> taken;
    TBatchSkips skips;
    TPhotoOptions folderOptions = options;
    for (const TFolderRun& folder : FolderRuns(names)) {
        folderOptions.Destination = options.Destination + folder.Relative;
        const QStringList saved =
            rules.SkipExisting ? SavedOutputs(paths.mid(folder.First, folder.Count), folderOptions) : QStringList();
        // A subfolder the run would make holds nothing yet.
        const bool toBeMade = !DirectoryExists(folderOptions.Destination);
        for (int k = 0; k < folder.Count; ++k) {
            const int i = folder.First + k;
            TReportRow& row = rows[i];
            if (!saved.isEmpty() && !saved[k].isEmpty()) {
                row.Output = saved[k];
                row.Outcome = ReportAlreadySaved;
                ++skips.AlreadySaved;
                Print(out, QStringLiteral("%1 already saved as %2\n").arg(names[i], row.Output));
                continue;
            }
            try {
                row.Output = PlannedPhotoPath(paths[i], folderOptions, taken, toBeMade);
                row.Outcome = ReportDryRun;
                taken.insert(row.Output);
                Print(out, QStringLiteral("%1 -> %2\n").arg(names[i], row.Output));
            } catch (const Exception& e) {
                row.Outcome = ReportFailed;
                row.Message = e.Message();
                Print(err, BatchEndText(TBatchEnd::Failed, 0, n, names[i], 0, skips) + QLatin1Char('\n') +
                               ErrorLines(e.Message()) + QLatin1Char('\n'));
                return Finish(report, rows, BatchStopped, err);
            }
        }
    }
    const int named = n - skips.AlreadySaved;
    Print(err, skips.AlreadySaved > 0 ? QStringLiteral("Dry run: %1 photos named, %2 already saved, nothing written\n")
                                            .arg(named)
                                            .arg(skips.AlreadySaved)
                                      : QStringLiteral("Dry run: %1 photos named, nothing written\n").arg(named));
    return Finish(report, rows, BatchAllSaved, err);
}

}  // namespace

std::optional<TBatchSetup> BatchSetup(const TCommandLine::TBatch& batch, std::FILE* err)
{
    const bool named = !batch.Settings.isEmpty();
    const QString settingsPath = named ? batch.Settings : SettingsLocationForThisProgram().RecordPath;
    // A preset holds every option: the settings file is not read at all.
    const std::optional<TStoredOptions> stored =
        batch.Preset ? OptionsFrom(*batch.Preset, batch.Options) : OptionsFrom(settingsPath, err, named, batch.Options);
    if (!stored)
        return std::nullopt;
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
        return std::nullopt;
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
    // The format: the command line's, else the one kept beside the
    // settings; the WebP and AVIF quality likewise (--quality is the one
    // quality of the command line, whatever the format).
    // Originals are replaced in another format only when this command line
    // says so, never because the window last saved WebP.
    options.Format = batch.Format               ? *batch.Format
                     : batch.Png                ? TOutputFormat::Png
                     : batch.OverwriteOriginals ? TOutputFormat::Jpeg
                                                : stored->extra.Format;
    options.WebQuality = batch.Options.Quality ? *batch.Options.Quality : stored->extra.WebQuality;
    options.Lossless = batch.Lossless || stored->extra.Lossless;
    options.Destination = batch.Destination;
    options.Export = ApplyExportOverrides(stored->extra.Export, batch.Export);
    TBatchRules rules;
    rules.KeepGoing = batch.KeepGoing || stored->extra.SkipDamaged;
    rules.SkipExisting = batch.SkipExisting || stored->extra.SkipExisting;
    return TBatchSetup{options, rules};
}

std::optional<QStringList> BatchPhotoNames(const TCommandLine::TBatch& batch, std::FILE* err, int* status)
{
    // A destination inside the source is not walked: its files are outputs.
    QStringList names = batch.Recursive ? ListedJpegTree(batch.Source, QFileInfo(batch.Destination).canonicalFilePath())
                                        : ListedJpegNames(batch.Source);
    if (names.isEmpty()) {
        Print(err, NoPhotosText(batch.SourceGiven, batch.Source, batch.Recursive) + QLatin1Char('\n'));
        *status = BatchNoPhotos;
        return std::nullopt;
    }
    if (!batch.Files.isEmpty()) {
        const QSet<QString> listed(names.begin(), names.end());
        for (const QString& name : batch.Files)
            if (!listed.contains(name)) {
                Print(err, QStringLiteral("lumivast: '%1' is not a photo of %2\n").arg(name, batch.Source));
                *status = BatchUsage;
                return std::nullopt;
            }
        const QSet<QString> wanted(batch.Files.begin(), batch.Files.end());
        names.removeIf([&](const QString& name) { return !wanted.contains(name); });
    }
    return names;
}

int RunBatchCommand(const TCommandLine::TBatch& batch, std::FILE* err, bool terminal, int jobs, std::FILE* out)
{
    if (batch.Recipe)
        return RunRecipeCommand(batch, err, terminal, jobs, out);
    const std::optional<TBatchSetup> setup = BatchSetup(batch, err);
    if (!setup)
        return BatchUsage;
    const TPhotoOptions& options = setup->Options;
    const TBatchRules& rules = setup->Rules;
    int status = BatchUsage;
    const std::optional<QStringList> listed = BatchPhotoNames(batch, err, &status);
    if (!listed)
        return status;
    const QStringList& names = *listed;
    QStringList paths;
    for (const QString& name : names)
        paths << batch.Source + name;
    const int n = static_cast<int>(paths.size());
    if (batch.DryRun)
        return DryRun(names, paths, options, rules, batch.Report, out, err);

    QList<TReportRow> rows(n);
    for (int i = 0; i < n; ++i) {
        rows[i].Source = paths[i];
        rows[i].Outcome = ReportNotReached;
    }
    const bool png = SavesPng(options);
    const bool webFormat = SavedFormat(options) == TOutputFormat::WebP || SavedFormat(options) == TOutputFormat::Avif;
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
    callbacks.Saving = [&](int index, TBatchPhoto& photo) {
        TReportRow& row = rows[index];
        row.Width = photo.Picture->Width();
        row.Height = photo.Picture->Height();
        // The data was encoded at the picture's quality: Process's, or the
        // one Compress asked for (WebP and AVIF: their quality, none when
        // lossless); under a size target the one it chose, and
        // the original's bytes kept tell none.
        row.Quality = png || photo.Export.KeptOriginal ? 0
                      : photo.Export.Searched          ? photo.Export.Quality
                                                       : photo.Picture->JpegQuality;
        if (webFormat && !photo.Export.KeptOriginal && !photo.Export.Searched)
            row.Quality = options.Format == TOutputFormat::WebP && options.Lossless ? 0 : options.WebQuality;
    };
    callbacks.Saved = [&](int index, const QString& savedPath) {
        TReportRow& row = rows[index];
        row.Output = savedPath;
        row.Bytes = QFileInfo(savedPath).size();
        row.Outcome = ReportSaved;
        if (terminal) {
            PrintProgressBar(err, index + 1, n, names[index]);
            barShown = true;
        } else {
            Print(err, QStringLiteral("%1 -> %2%3\n")
                           .arg(counted(index), savedPath,
                                batch.OverwriteOriginals ? QStringLiteral(" (the original in the Trash)") : QString()));
        }
    };
    const auto errorText = [](const std::exception_ptr& error) { return ErrorLines(ErrorText(error)); };
    callbacks.Skipped = [&](int index, const std::exception_ptr& error) {
        TReportRow& row = rows[index];
        row.Outcome = ReportSkipped;
        row.Message = ErrorText(error);
        line(counted(index) + QStringLiteral(" skipped: ") + errorText(error));
    };
    callbacks.AlreadySaved = [&](int index, const QString& existingPath) {
        TReportRow& row = rows[index];
        row.Output = existingPath;
        row.Outcome = ReportAlreadySaved;
        line(counted(index) + QStringLiteral(" already saved as ") + existingPath);
    };
    // One run of the engine per folder of the tree (one in all without
    // --recursive), each folder a destination of its own.
    const TBatchResult result = RunBatchTree(names, paths, options, callbacks, jobs, rules);
    if (barShown)
        Print(err, QStringLiteral("\n"));
    TBatchSkips skips;
    skips.AlreadySaved = static_cast<int>(result.AlreadySaved.size());
    for (const TBatchSkip& skip : result.Skipped)
        skips.Skipped << names[skip.Index];
    TBatchNotes notes;
    notes.TargetKilobytes = options.Export.MaxKilobytes;
    for (const int index : result.OverTarget)
        notes.LargerThanTarget << names[index];
    notes.KeptOriginals = result.KeptOriginals;
    if (result.Error) {
        const QString error = ErrorText(result.Error);
        Print(err, BatchEndText(TBatchEnd::Failed, result.Saved, n, names[result.FailedIndex], clock.elapsed(), skips,
                                notes) +
                       QLatin1Char('\n') + ErrorLines(error) + QLatin1Char('\n'));
        TReportRow& row = rows[result.FailedIndex];
        row.Width = row.Height = row.Quality = 0;
        row.Outcome = ReportFailed;
        row.Message = error;
        return Finish(batch.Report, rows, BatchStopped, err);
    }
    Print(err,
          BatchEndText(TBatchEnd::Done, result.Saved, n, QString(), clock.elapsed(), skips, notes) + QLatin1Char('\n'));
    // A photo skipped is a photo the user still lacks: a script must see it.
    return Finish(batch.Report, rows, result.Skipped.empty() ? BatchAllSaved : BatchSkipped, err);
}

}  // namespace lumivast
