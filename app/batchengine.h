// SPDX-License-Identifier: GPL-3.0-or-later
// The batch engine: AUTO's job (load, Process, Add text, SAVE for each photo
// of a list) without a window, on several photos at once.
//
// What a user can see and every byte written stay as the one-photo-at-a-time
// run makes them:
// - The options are a snapshot (TBatchOptions), taken when the run starts.
// - Workers take the photos in list order, at most 2 x `jobs` ahead of the
//   next save, so memory stays at `jobs` photos' working sets and `jobs`
//   finished photos (the fitted picture and its encoded bytes) waiting to
//   be saved. Each worker reads, decodes, fits, frames, captions and
//   encodes one photo.
// - The calling thread saves in list order through the SAVE naming rules
//   (app/naming.h) and platform/safefile, so the unique names "x", "x [1]"
//   ... come out as in the sequential run: a name is chosen only when its
//   photo is saved.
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
// - When the run ends, the calling thread's RandomSeed is where the
//   sequential run would have left it.
//
// With jobs <= 1 everything happens on the calling thread, photo after
// photo, exactly as the window's handlers do it.
#pragma once

#include "platform/colors.h"
#include "platform/font.h"
#include "platform/safefile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumivast {

class TJPEGImage;
struct TSettingsRecord;

// Everything AUTO's four steps read from the window, in the window's terms
// (item indices, spin edit values, edit texts as typed).
struct TBatchOptions {
    // Process
    bool ResChk = false;
    int ImgSize = 0;
    int SizeTo = 0;  // FitMode item index, -1 none
    bool FramChk = false;
    int BorderSize = 0;
    int Borders = 0;  // BorderType item index, -1 none
    TColor FrameColour = 0;
    bool TextTag = false;
    // Add text
    QString Caption;  // as typed; SAVE trims it (see RunBatch)
    TFont CaptionFont;
    int Position = 0;  // TextPosition item index, -1 none
    // SAVE
    int SaveName = 0;  // SaveNameMode item index
    QString NewName;   // as typed
    int Rating = 0;    // Rating item index
    bool Compress = false;
    int CompressSize = 90;
    bool Png = false;
    // The destination folder as the window holds it (with its trailing
    // separator): output paths are this + name.
    QString Destination;
    // How "Overwrite original file" replaces an original: by default only
    // with its old bytes kept in the Trash (nobody can be asked here); the
    // window passes what its user confirmed.
    TWriteMode ReplaceMode = TWriteMode::ReplaceToTrash;
};

// A finished photo, handed to TBatchCallbacks::Saving just before it is
// saved.
struct TBatchPhoto {
    // The picture as the window holds it after SAVE. Saving may take it: the
    // bytes to write were made from it already.
    std::unique_ptr<TJPEGImage> Picture;
    // Its size as loaded (upright, full scale), before Process changed it.
    int SourceWidth = 0;
    int SourceHeight = 0;
};

// The options of a settings record as the window's controls show them once
// it is applied (clamped), with the caption font it holds; nothing when no
// font can be made from it (the window then ignores the whole record and
// keeps its defaults). The texts, rating, PNG and destination stay empty.
std::optional<TBatchOptions> BatchOptionsFromSettings(const TSettingsRecord& record);

struct TBatchCallbacks {
    // Called on the calling thread between photos and while waiting for one
    // (the window lets its events run here). May be empty.
    std::function<void()> Idle;
    // Asked on the calling thread before every save; true stops the run
    // there. May be empty.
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
};

// Runs AUTO's job over paths (full paths, in list order) on jobs workers
// (<= 1: all on the calling thread). The caption is drawn on
// the first photo as typed and on the others trimmed, and names use the
// trimmed texts, because the window's SAVE writes the trimmed texts back
// into its edits after the first photo's caption is drawn.
TBatchResult RunBatch(const QStringList& paths, const TBatchOptions& options, const TBatchCallbacks& callbacks,
                      int jobs);

// The text the window's error box shows for an error: the message of an
// Exception, "Out of memory", or the description of any other exception;
// empty for no error.
QString BatchErrorText(const std::exception_ptr& error);

}  // namespace lumivast
