// SPDX-License-Identifier: GPL-3.0-or-later
// TBatchProgress: what a batch run tells the user while it works and when it
// ends. No widgets: the window shows the texts (status panel 4 and the
// title), and any other runner of the same batch can show them too.
//
// The run counts the checked photos once at its start (n); each photo it
// starts is the i-th of them. When the list gains checked photos under the
// run, n grows with i, so the progress never reads "6/5".
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

namespace lumivast {

// How a run ended.
enum class TBatchEnd {
    Done,     // every checked photo saved
    Aborted,  // ABORT (or the window closing) stopped it between photos
    Failed,   // an error stopped it at the current photo
};

// What the export options made of a run's photos: the names of those larger
// than the size target of TargetKilobytes (saved at the quality floor), and
// how many were written as their original's bytes (never bigger).
struct TBatchNotes {
    QStringList LargerThanTarget;
    int TargetKilobytes = 0;
    int KeptOriginals = 0;
};

class TBatchProgress {
public:
    explicit TBatchProgress(int total);

    // The photo called name is started: it becomes the current one.
    void Start(const QString& name);
    // The current photo was saved.
    void Saved() { ++saved_; }
    // The current photo was skipped: it could not be made ("Skip damaged
    // photos and go on"), or the destination holds it already ("Skip photos
    // already saved").
    void Skipped() { skipped_ << current_; }
    void AlreadySaved() { ++alreadySaved_; }
    // The export options' side of the outcome: the size target in KB (0:
    // none), the current photo saved larger than it, a photo written as its
    // original's bytes.
    void SetSizeTarget(int kilobytes) { notes_.TargetKilobytes = kilobytes; }
    void LargerThanTarget() { notes_.LargerThanTarget << current_; }
    void KeptOriginal() { ++notes_.KeptOriginals; }

    int Total() const { return total_; }
    int Index() const { return index_; }
    int SavedCount() const { return saved_; }
    const QString& Current() const { return current_; }

    // "i/n: name" while a photo is worked on.
    QString ProgressText() const;
    // The window title during the run: "lumivast — i/n".
    QString Title() const;
    // The outcome, with the time since construction for Done.
    QString EndText(TBatchEnd end) const;

private:
    int total_;
    int index_ = 0;
    int saved_ = 0;
    int alreadySaved_ = 0;
    QStringList skipped_;
    TBatchNotes notes_;
    QString current_;
    QElapsedTimer clock_;
};

// What a run left out: how many photos the destination held already, and
// the names of those it could not make, in list order.
struct TBatchSkips {
    int AlreadySaved = 0;
    QStringList Skipped;
};

// The outcome texts, from their parts:
//   Done     "Done: 12 of 12 saved in 1:05"
//   Aborted  "Stopped: 3 of 12 saved"
//   Failed   "Stopped at b.jpg: 3 of 12 saved"
// and where photos were left out, what and which, in place of the time:
//   "Done: 26 of 42 saved, 16 already saved"
//   "Done: 41 of 42 saved, 1 skipped: IMG_0042_cut.jpg"
//   "Stopped: 3 of 12 saved, 2 already saved, 4 skipped: a.jpg, b.jpg,
//    c.jpg and 1 more" (SkippedNamesText)
// and what the export options made of the photos saved, the same way:
//   "Done: 12 of 12 saved, 3 photos larger than 300 KB: a.jpg, b.jpg, c.jpg"
//   "Done: 12 of 12 saved, 2 originals kept (smaller than re-encoded)"
QString BatchEndText(TBatchEnd end, int saved, int total, const QString& current, qint64 elapsedMs,
                     const TBatchSkips& skips = {}, const TBatchNotes& notes = {});

// "a.jpg", "a.jpg, b.jpg, c.jpg", "a.jpg, b.jpg, c.jpg and 4 more": the
// first three names, so the text stays short enough to read at a glance.
QString SkippedNamesText(const QStringList& names);

// A run's duration as minutes and two-digit seconds, rounded down: "0:07",
// "12:30", "75:00".
QString BatchDurationText(qint64 elapsedMs);

}  // namespace lumivast
