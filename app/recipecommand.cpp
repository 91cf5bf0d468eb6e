// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recipecommand.h"

#include "app/batchcommand.h"
#include "app/batchflags.h"
#include "app/batchtree.h"
#include "app/batchprogress.h"
#include "app/batchreport.h"
#include "app/naming.h"
#include "app/photojob.h"
#include "app/recipeengine.h"
#include "imaging/FrameBMP.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <set>

namespace lumivast {

namespace {

// "web 42, thumb 42, print 41".
QString CountsText(const TRecipe& recipe, const std::vector<int>& counts)
{
    // counts is indexed like recipe.Outputs and must hold an entry for each output.
    QStringList parts;
    for (qsizetype k = 0; k < recipe.Outputs.size(); ++k)
        parts << QStringLiteral("%1 %2").arg(recipe.Outputs[k].Name).arg(counts[static_cast<std::size_t>(k)]);
    return parts.join(QStringLiteral(", "));
}

// The report's rows, one per photo and output, photo by photo.
struct TRows {
    // Photo-major: with three outputs, photo 3's second output is rows[3 * 3 + 1], rows[10].
    QList<TReportRow> rows;
    int outputs = 1;
    TReportRow& at(int index, int output) { return rows[index * outputs + output]; }
};

// Every row starts as not reached, quality -1, so photos the run never gets to still appear in the
// report.
TRows NotReached(const QStringList& paths, int outputs)
{
    TRows r;
    r.outputs = outputs;
    for (const QString& path : paths)
        for (int k = 0; k < outputs; ++k)
            r.rows.append(TReportRow{path, {}, 0, 0, -1, 0, ReportNotReached, {}});
    return r;
}

// Makes the folders of dir below root that are missing, deepest last;
// returns them deepest first, for taking them away again while empty.
QStringList MakeFolders(const QString& root, const QString& dir, bool* ok)
{
    // Walks up from dir while it is longer than root and missing: root "out/", dir "out/web/a/",
    // only "out/" present, gives ["out/web/a/", "out/web/"]; mkpath then makes the whole chain,
    // and *ok is false when it fails.
    QStringList made;
    for (QString d = dir; d.size() > root.size() && !QDir(d).exists();
         d = QFileInfo(QDir::cleanPath(d)).path() + QLatin1Char('/'))
        made << d;
    *ok = QDir().mkpath(dir);
    return made;
}

// Plans every photo's name for each output as the run would, writing nothing; stops at the first
// planning failure.
int DryRun(const TRecipe& recipe, const QStringList& names, const QStringList& paths,
           const std::vector<TPhotoOptions>& outputs, const TBatchRules& rules, const QString& report, std::FILE* out,
           std::FILE* err)
{
    const int n = static_cast<int>(paths.size());
    const int k = static_cast<int>(outputs.size());
    TRows rows = NotReached(paths, k);
    QSet<QString> taken;
    std::vector<int> named(static_cast<std::size_t>(k), 0);
    int alreadySaved = 0;
    for (const TFolderRun& folder : FolderRuns(names)) {
        // Each folder of the tree gets its own copy of the outputs, with the folder's relative
        // path added to each destination.
        std::vector<TPhotoOptions> here = outputs;
        std::vector<QStringList> saved(static_cast<std::size_t>(k));
        std::vector<bool> toBeMade(static_cast<std::size_t>(k));
        for (std::size_t o = 0; o < here.size(); ++o) {
            here[o].Destination += folder.Relative;
            // Only with SkipExisting are saved names looked up; saved[o] then holds one entry per
            // photo of this folder, empty where none is saved.
            if (rules.SkipExisting)
                saved[o] = SavedOutputs(paths.mid(folder.First, folder.Count), here[o]);
            // Tells the planner when the destination folder does not exist yet, since a dry run
            // makes none.
            toBeMade[o] = !DirectoryExists(here[o].Destination);
        }
        for (int j = 0; j < folder.Count; ++j) {
            const int i = folder.First + j;
            for (int o = 0; o < k; ++o) {
                const auto slot = static_cast<std::size_t>(o);
                TReportRow& row = rows.at(i, o);
                if (!saved[slot].isEmpty() && !saved[slot][j].isEmpty()) {
                    row.Output = saved[slot][j];
                    row.Outcome = ReportAlreadySaved;
                    ++alreadySaved;
                    Print(out, QStringLiteral("%1 already saved as %2\n").arg(names[i], row.Output));
                    continue;
                }
                try {
                    // taken holds every name planned so far, across outputs and folders; adding
                    // each result keeps later plans from taking the same path.
                    row.Output = PlannedPhotoPath(paths[i], here[slot], taken, toBeMade[slot]);
                    row.Outcome = ReportDryRun;
                    taken.insert(row.Output);
                    ++named[slot];
                    Print(out, QStringLiteral("%1 -> %2\n").arg(names[i], row.Output));
                } catch (const Exception& e) {
                    row.Outcome = ReportFailed;
                    row.Message = e.Message();
                    // The counts are the plans made per output before the stop.
                    Print(err, QStringLiteral("Stopped at %1 (%2): %3\n%4\n")
                                   .arg(names[i], recipe.Outputs[o].Name, CountsText(recipe, named),
                                        ErrorLines(e.Message())));
                    // Rows after the failed one stay not reached in the report.
                    return Finish(report, rows.rows, BatchStopped, err);
                }
            }
        }
    }
    // Reads like "Dry run: 42 photos, web 42, thumb 41, 1 already saved, nothing written".
    Print(err, QStringLiteral("Dry run: %1 photos, %2%3, nothing written\n")
                   .arg(n)
                   .arg(CountsText(recipe, named),
                        alreadySaved > 0 ? QStringLiteral(", %1 already saved").arg(alreadySaved) : QString()));
    return Finish(report, rows.rows, BatchAllSaved, err);
}

}  // namespace

// Builds each output's options, lists the photos, then runs every output folder by folder through
// RunRecipe, filling one report row per photo and output through callbacks; it ends with a summary
// and Finish's status.
int RunRecipeCommand(const TCommandLine::TBatch& batch, std::FILE* err, bool terminal, int jobs, std::FILE* out)
{
    const TRecipe& recipe = *batch.Recipe;
    const int k = static_cast<int>(recipe.Outputs.size());
    // Each output's options as a run of its own would take them.
    std::vector<TPhotoOptions> outputs;
    TBatchRules rules;
    for (const TRecipeOutput& output : recipe.Outputs) {
        // Each output starts from a copy of the whole command line with the recipe removed, and
        // its keys are laid over it, so an output's key overrides the run's option.
        TCommandLine::TBatch own = batch;
        own.Recipe.reset();
        if (const QString why = ApplyOutputKeys(output.Keys, own); !why.isEmpty()) {
            Print(err, QStringLiteral("lumivast: --recipe: output %1: %2\n").arg(output.Name, why));
            return BatchUsage;
        }
        if (output.HasCaption)
            own.Caption = output.Caption;
        // Folder is "" or ends in '/', so it appends as a sub-folder of the run's destination.
        own.Destination = batch.Destination + output.Folder;
        const std::optional<TBatchSetup> setup = BatchSetup(own, err);
        if (!setup)
            return BatchUsage;
        outputs.push_back(setup->Options);
        outputs.back().NameSuffix = output.Suffix;
        // Overwritten by each output in turn: the last output's rules are the ones the whole run
        // uses.
        rules = setup->Rules;
    }
    int status = BatchUsage;
    // On failure BatchPhotoNames sets status, which is returned as it is.
    const std::optional<QStringList> listed = BatchPhotoNames(batch, err, &status);
    if (!listed)
        return status;
    const QStringList& names = *listed;
    QStringList paths;
    for (const QString& name : names)
        paths << batch.Source + name;
    const int n = static_cast<int>(paths.size());
    if (batch.DryRun)
        return DryRun(recipe, names, paths, outputs, rules, batch.Report, out, err);

    TRows rows = NotReached(paths, k);
    QElapsedTimer clock;
    clock.start();
    bool barShown = false;
    // When a progress bar was drawn, "\r\x1b[K" returns to the line's start and erases it first,
    // so the text does not land on the bar.
    const auto line = [&](const QString& text) {
        Print(err, (barShown ? QStringLiteral("\r\x1b[K") : QString()) + text + QLatin1Char('\n'));
        barShown = false;
    };
    const auto counted = [&](int index) { return QStringLiteral("%1/%2: %3").arg(index + 1).arg(n).arg(names[index]); };
    TRecipeCallbacks callbacks;
    // Quality is 0 for PNG or a kept original, the searched quality when one was searched, else
    // the picture's JPEG quality; WebP or AVIF without a search report the web quality, or 0 for
    // lossless WebP.
    callbacks.Saving = [&](int o, int index, TBatchPhoto& photo) {
        const TPhotoOptions& options = outputs[static_cast<std::size_t>(o)];
        TReportRow& row = rows.at(index, o);
        row.Width = photo.Picture->Width();
        row.Height = photo.Picture->Height();
        // As the run of one output reports it (app/batchcommand.cpp).
        const bool webFormat =
            SavedFormat(options) == TOutputFormat::WebP || SavedFormat(options) == TOutputFormat::Avif;
        row.Quality = SavesPng(options) || photo.Export.KeptOriginal ? 0
                      : photo.Export.Searched                        ? photo.Export.Quality
                                                                     : photo.Picture->JpegQuality;
        if (webFormat && !photo.Export.KeptOriginal && !photo.Export.Searched)
            row.Quality = options.Format == TOutputFormat::WebP && options.Lossless ? 0 : options.WebQuality;
    };
    callbacks.Saved = [&](int o, int index, const QString& savedPath) {
        TReportRow& row = rows.at(index, o);
        row.Output = savedPath;
        row.Bytes = QFileInfo(savedPath).size();
        row.Outcome = ReportSaved;
        // On a terminal the bar replaces per-file lines; it counts photos, so each photo is drawn
        // once per output saved.
        if (terminal) {
            PrintProgressBar(err, index + 1, n, names[index]);
            barShown = true;
        } else {
            Print(err, QStringLiteral("%1 -> %2\n").arg(counted(index), savedPath));
        }
    };
    // A skip is recorded per output; the photo is counted once in skippedPhotos later.
    callbacks.Skipped = [&](int o, int index, const std::exception_ptr& error) {
        TReportRow& row = rows.at(index, o);
        row.Outcome = ReportSkipped;
        row.Message = ErrorText(error);
        line(counted(index) + QStringLiteral(" (%1) skipped: ").arg(recipe.Outputs[o].Name) +
             ErrorLines(ErrorText(error)));
    };
    callbacks.AlreadySaved = [&](int o, int index, const QString& existingPath) {
        TReportRow& row = rows.at(index, o);
        row.Output = existingPath;
        row.Outcome = ReportAlreadySaved;
        line(counted(index) + QStringLiteral(" already saved as ") + existingPath);
    };

    // One pass per folder of the tree; each output's seed and caption carry
    // over from folder to folder as its own run's would.
    std::vector<std::uint32_t> seeds(static_cast<std::size_t>(k), RandomSeed);
    std::vector<int> saved(static_cast<std::size_t>(k), 0);
    std::vector<int> already(static_cast<std::size_t>(k), 0);
    std::set<int> skippedPhotos;
    int failedIndex = -1, failedOutput = -1;
    std::exception_ptr error;
    // here lives across folders so each output's trimmed caption carries over; only Destination is
    // set afresh per folder.
    std::vector<TPhotoOptions> here = outputs;
    for (const TFolderRun& folder : FolderRuns(names)) {
        std::vector<QStringList> made(static_cast<std::size_t>(k));
        for (std::size_t o = 0; o < here.size(); ++o) {
            here[o].Destination = outputs[o].Destination + folder.Relative;
            bool ok = true;
            // A folder that cannot be made stops the run before any photo of that folder, blamed
            // on its first photo and on that output.
            made[o] = MakeFolders(batch.Destination, here[o].Destination, &ok);
            if (!ok) {
                failedIndex = folder.First;
                failedOutput = static_cast<int>(o);
                error = std::make_exception_ptr(
                    Exception(QStringLiteral("Cannot create the folder %1").arg(here[o].Destination)));
                // This break leaves only the outputs loop; the check below leaves the folder loop.
                break;
            }
        }
        if (error)
            break;
        TRecipeCallbacks part;
        // RunRecipe numbers photos within the folder; folder.First is added to get the index that
        // rows and names use.
        part.Saving = [&](int o, int index, TBatchPhoto& photo) { callbacks.Saving(o, folder.First + index, photo); };
        part.Saved = [&](int o, int index, const QString& path) { callbacks.Saved(o, folder.First + index, path); };
        part.Skipped = [&](int o, int index, const std::exception_ptr& e) {
            callbacks.Skipped(o, folder.First + index, e);
        };
        part.AlreadySaved = [&](int o, int index, const QString& path) {
            callbacks.AlreadySaved(o, folder.First + index, path);
        };
        const TRecipeResult r = RunRecipe(paths.mid(folder.First, folder.Count), here, part, jobs, rules, seeds);
        for (std::size_t o = 0; o < here.size(); ++o) {
            saved[o] += r.Saved[o];
            already[o] += r.AlreadySaved[o];
            // When an output saved nothing in this folder, the folders made for it are removed
            // deepest first, so a parent is tried after its child is gone.
            if (r.Saved[o] == 0)
                for (const QString& dir : made[o])
                    QDir().rmdir(dir);  // only while empty
            // The caption goes untrimmed only on the first photo made.
            if (r.AlreadySaved[o] < folder.Count)
                here[o].Caption = TrimControls(here[o].Caption);
        }
        for (const TRecipeSkip& skip : r.Skipped)
            skippedPhotos.insert(folder.First + skip.Index);
        // The first error stops the run; later folders are not run and their rows stay not
        // reached.
        if (r.Error) {
            failedIndex = folder.First + r.FailedIndex;
            failedOutput = r.FailedOutput;
            error = r.Error;
            break;
        }
    }
    // Ends the bar's line so the summary starts on a line of its own.
    if (barShown)
        Print(err, QStringLiteral("\n"));
    QString text = QStringLiteral("%1 photos, %2").arg(n).arg(CountsText(recipe, saved));
    int alreadyTotal = 0;
    for (const int a : already)
        alreadyTotal += a;
    if (alreadyTotal > 0)
        text += QStringLiteral(", %1 already saved").arg(alreadyTotal);
    QStringList skippedNames;
    // std::set keeps the indices sorted and single, so a photo skipped for several outputs is
    // named once, in list order.
    for (const int index : skippedPhotos)
        skippedNames << names[index];
    if (!skippedNames.isEmpty())
        text += QStringLiteral(", %1 skipped: %2").arg(skippedNames.size()).arg(SkippedNamesText(skippedNames));
    if (error) {
        const QString message = ErrorText(error);
        Print(err, QStringLiteral("Stopped at %1 (%2): %3\n%4\n")
                       .arg(names[failedIndex], recipe.Outputs[failedOutput].Name, text, ErrorLines(message)));
        TReportRow& row = rows.at(failedIndex, failedOutput);
        // Clears any size and quality that Saving filled before the failure.
        row.Width = row.Height = row.Quality = 0;
        row.Outcome = ReportFailed;
        row.Message = message;
        return Finish(batch.Report, rows.rows, BatchStopped, err);
    }
    // The duration is shown only when every photo was newly saved.
    if (alreadyTotal == 0 && skippedNames.isEmpty())
        text += QStringLiteral(" in %1").arg(BatchDurationText(clock.elapsed()));
    Print(err, QStringLiteral("Done: %1\n").arg(text));
    // Skipped photos turn the status into BatchSkipped; otherwise BatchAllSaved.
    return Finish(batch.Report, rows.rows, skippedNames.isEmpty() ? BatchAllSaved : BatchSkipped, err);
}

}  // namespace lumivast
