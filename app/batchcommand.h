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

#include "app/commandline.h"

#include <cstdio>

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

}  // namespace lumivast
