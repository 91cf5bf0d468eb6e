// lumivast --batch: AUTO's job without a window, through the batch engine
// (app/batchengine.h), reporting on stderr.
//
// Two rules of its own, for a user who cannot be asked: an original is
// replaced only when the command line says --overwrite-originals (never
// because the settings say "Overwrite original file"), and "Use added text"
// with no caption names the photos by their source names.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Needs a QGuiApplication (captions are drawn with the toolkit's fonts);
// main() makes one on the offscreen platform, so no display is needed.
#pragma once

#include "app/batchengine.h"
#include "app/batchreport.h"
#include "app/commandline.h"
#include "app/photooptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace lumivast {

// Exit status of --batch: every photo saved (or found in the destination
// under --skip-existing); the run stopped at a photo, skipped one under
// --keep-going, or the source holds no photo to run over; a command line (or
// settings file) that cannot be followed, with nothing written.
enum TBatchExit : int { BatchAllSaved = 0, BatchStopped = 1, BatchSkipped = 1, BatchNoPhotos = 1, BatchUsage = 2 };

// Runs the job the command line describes with `jobs` photos in flight;
// progress and the outcome go to err: a bar redrawn in place when
// terminal, else one line per photo. A dry run lists on out, one line per
// photo, "NAME -> PATH": the photo as listed and the path it would be saved
// at, or under --skip-existing "NAME already saved as PATH" for a photo the
// run would leave out. The report, when asked for, is written however the
// run ends.
int RunBatchCommand(const TCommandLine::TBatch& batch, std::FILE* err, bool terminal, int jobs,
                    std::FILE* out = stdout);

// ---- the parts a run with a recipe (app/recipecommand.h) shares

// text on err, at once.
void Print(std::FILE* err, const QString& text);
// A terminal's progress line: a bar of done out of n and the name last
// saved, drawn over the line before.
void PrintProgressBar(std::FILE* err, int done, int n, const QString& name);
// An error's lines for a terminal: a carriage return alone breaks a line.
QString ErrorLines(QString error);
// status once the report asked for (none when reportPath is empty) is
// written; a report that cannot be written makes a run that saved all
// BatchStopped.
int Finish(const QString& reportPath, const QList<TReportRow>& rows, int status, std::FILE* err);

// The options the command line gives the photo job over the settings file
// or the preset, and the run's rules; none when they cannot be followed
// (said on err).
struct TBatchSetup {
    TPhotoOptions Options;
    TBatchRules Rules;
};
std::optional<TBatchSetup> BatchSetup(const TCommandLine::TBatch& batch, std::FILE* err);

// The photos of the run, relative to SOURCE, in list order; none (said on
// err, the exit status in *status) when there is none or --files names one
// SOURCE does not show.
std::optional<QStringList> BatchPhotoNames(const TCommandLine::TBatch& batch, std::FILE* err, int* status);

}  // namespace lumivast
