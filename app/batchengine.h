// SPDX-License-Identifier: GPL-3.0-or-later
// The batch engine: AUTO's job (load, Process, Add text, SAVE for each photo
// of a list) without a window, on several photos at once.
//
// What a user can see and every byte written stay as the one-photo-at-a-time
// run makes them:
// - The options are a snapshot (TPhotoOptions), taken when the run starts.
// - Workers take the costliest photo first among those within reach of the
//   next save (app/batchorder.h: a few times `jobs` places ahead, any of
//   the last ones), so that a run does not end with one large photo on one
//   core while the others idle; where the ragged edges chain the photos'
//   seeds, in list order, at most 2 x `jobs` ahead. Memory stays at `jobs`
//   photos' working sets and the finished photos within reach (the fitted
//   picture and its encoded bytes) waiting to be saved. Only the order of
//   the work changes: everything below happens in list order. Each worker
//   runs the photo job (app/photojob.h) on one photo
//   (load, Process, Add text and the bytes SAVE writes), holding a share of
//   the process's thread budget (platform/parallel.h) while it does: with
//   as many workers as cores the resampler starts no helper threads, and
//   workers beyond the cores wait for a share instead of crowding them.
// - The calling thread saves in list order (SavePhotoBytes: SAVE's
//   refusals, naming and write), so the unique names "x", "x [1]" ... come
//   out as in the sequential run: a name is chosen only when its photo is
//   saved.
// - Ragged edges draw their offsets from RandomSeed (imaging/FrameBMP.h),
//   one seed per thread. A photo's starting seed is the one the sequential
//   run would reach: each worker, once its photo's header is read, takes
//   the seed its predecessor left, replays its own draws from the header
//   alone (the frame's size follows from it) and hands the seed on before
//   decoding. The saving thread checks every photo's real starting seed
//   against the seed the photos before it really left; a photo whose
//   prediction was wrong is processed again on the calling thread with the
//   right seed (TBatchResult::Reprocessed counts them; none is expected).
// - The first photo in list order that fails stops the run: nothing after
//   it is saved, and its error is handed back as it was thrown. A photo
//   whose data ends early (libjpeg fills the missing part grey) fails too,
//   so a half-grey photo is never saved unnoticed. Abort is asked before
//   every save and while waiting for one.
// - Unless the rules say otherwise (TBatchRules): KeepGoing skips a photo
//   that cannot be made (unreadable, damaged, refused by Process) and goes
//   on; only a failing save still stops the run, since what fails there
//   (the name, the destination, the disk) fails for every photo after it.
//   SkipExisting leaves out, before any photo is read, the photos the
//   destination holds already (SavedOutputs, app/photojob.h); the photos
//   the run makes then are numbered and seeded among themselves, as if the
//   others were not in the list.
// - When the run ends, the calling thread's RandomSeed is where the
//   sequential run would have left it.
//
// With jobs <= 1 everything happens on the calling thread, photo after
// photo, exactly as the window's handlers do it.
#pragma once

#include "app/photoexport.h"
#include "app/photooptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumivast {

class TJPEGImage;

// A finished photo, handed to TBatchCallbacks::Saving just before it is
// saved.
struct TBatchPhoto {
    // The picture as the window holds it after SAVE. Saving may take it: the
    // bytes to write were made from it already.
    std::unique_ptr<TJPEGImage> Picture;
    // Its size as loaded (upright, full scale), before Process changed it.
    int SourceWidth = 0;
    int SourceHeight = 0;
    // What the export options made of the bytes written (app/photoexport.h).
    TExportOutcome Export;
};

// Every callback runs on the thread that called RunBatch (the window runs
// it on a thread of its own and passes on what it hears as queued calls).
struct TBatchCallbacks {
    // Asked on the calling thread before every save and, while a photo is
    // still being made, every few milliseconds; true stops the run there.
    // May be empty.
    std::function<bool()> Aborted;
    // The run now waits for photo index, the next in list order to be
    // saved (the window shows "i/n: name" from here on). Called once per
    // photo, in list order, after the abort test that precedes it.
    std::function<void(int index)> Next;
    // A photo is about to be saved: its index in the list and the finished
    // photo (the window shows it and selects its row).
    std::function<void(int index, TBatchPhoto& photo)> Saving;
    // A photo was saved at savedPath.
    std::function<void(int index, const QString& savedPath)> Saved;
    // Under KeepGoing: a photo that could not be made was skipped, for the
    // error it gave.
    std::function<void(int index, const std::exception_ptr& error)> Skipped;
    // Under SkipExisting: a photo is in the destination already, at
    // existingPath, and was not made again.
    std::function<void(int index, const QString& existingPath)> AlreadySaved;
};

// What a run does with a photo it cannot make and with one it made before;
// both off by default.
struct TBatchRules {
    // "Skip damaged photos and go on".
    bool KeepGoing = false;
    // "Skip photos already saved" (ignored under "Overwrite original file").
    bool SkipExisting = false;
};

// A photo a run skipped under KeepGoing, and why.
struct TBatchSkip {
    int Index = -1;
    std::exception_ptr Error;
};

struct TBatchResult {
    int Saved = 0;
    // The index of the photo the run stopped at (its error in Error), -1
    // when none failed.
    int FailedIndex = -1;
    std::exception_ptr Error;
    bool Aborted = false;
    // Photos processed a second time because their predicted starting seed
    // was wrong (see above).
    int Reprocessed = 0;
    // In list order: the photos skipped under KeepGoing, and the indexes of
    // those left out under SkipExisting.
    std::vector<TBatchSkip> Skipped;
    std::vector<int> AlreadySaved;
    // Of the photos saved, in list order: those larger than the size target
    // (saved at the quality floor), and how many were written as their
    // original's bytes (never bigger).
    std::vector<int> OverTarget;
    int KeptOriginals = 0;
};

// Runs AUTO's job over paths (full paths, in list order) on jobs workers
// (<= 1: all on the calling thread), by rules. The caption is drawn on
// the first photo the run makes (the first not left out as saved already)
// as typed and on the others trimmed, and names use the trimmed texts,
// because the window's SAVE writes the trimmed texts back into its edits
// after the first photo's caption is drawn.
TBatchResult RunBatch(const QStringList& paths, const TPhotoOptions& options, const TBatchCallbacks& callbacks,
                      int jobs, const TBatchRules& rules = {});

}  // namespace lumivast
