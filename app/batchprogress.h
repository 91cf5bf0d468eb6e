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

namespace lumivast {

// How a run ended.
enum class TBatchEnd {
    Done,     // every checked photo saved
    Aborted,  // ABORT (or the window closing) stopped it between photos
    Failed,   // an error stopped it at the current photo
};

class TBatchProgress {
public:
    explicit TBatchProgress(int total);

    // The photo called name is started: it becomes the current one.
    void Start(const QString& name);
    // The current photo was saved.
    void Saved() { ++saved_; }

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
    QString current_;
    QElapsedTimer clock_;
};

// The outcome texts, from their parts:
//   Done     "Done: 12 of 12 saved in 1:05"
//   Aborted  "Stopped: 3 of 12 saved"
//   Failed   "Stopped at b.jpg: 3 of 12 saved"
QString BatchEndText(TBatchEnd end, int saved, int total, const QString& current, qint64 elapsedMs);

// A run's duration as minutes and two-digit seconds, rounded down: "0:07",
// "12:30", "75:00".
QString BatchDurationText(qint64 elapsedMs);

}  // namespace lumivast
