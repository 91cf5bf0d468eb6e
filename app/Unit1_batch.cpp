// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: AUTO and ABORT.
//
// AUTO hands its job to the batch engine (app/batchengine.h) with the
// options as they stand when it is clicked, on a thread of its own (the
// run's thread), so the window's thread never waits for a photo: up to one
// photo per core is read, processed and captioned at once, and the run's
// thread saves them in list order. Every byte written is the
// photo-after-photo run's.
//
// What crosses between the two threads:
// - run -> window, as queued calls, in the order they happen: the photo the
//   run now waits for (panel 4 and the title), each finished photo just
//   before it is saved (the window shows it and selects its row), each save,
//   and the end of the run with its result.
// - window -> run: ABORT (and closing the window), a flag under TAutoRun's
//   lock that the run reads before every save. The run saves a photo only
//   once the window has shown the one before it, so ABORT clicked while a
//   photo is shown stops the run before the next save, as a user expects;
//   the run never gets more than one photo ahead of what the window shows.
//
// "Skip damaged photos and go on" and "Skip photos already saved" are the
// engine's rules (TBatchRules), read when AUTO is clicked; what they left
// out is counted in the progress and told in the outcome in panel 4, the
// words `lumivast --batch` ends with. A photo skipped as damaged shows no
// error box: the user asked the run to go on.
//
// One run at a time. BeginRun and FinishRun bracket a run: while it works,
// AUTO is disabled and every command that would change the picture under it
// does nothing (UpdateEnabledStates and OnIdle), the title and status panel
// 4 follow the progress, and the pointer is busy over the window except over
// ABORT. EndRun puts everything back however the run ends and leaves its
// outcome in panel 4; RunEnded follows.
#include "app/Unit1.h"

#include "app/batchengine.h"
#include "app/batchprogress.h"
#include "app/batchtree.h"
#include "app/naming.h"
#include "app/platformui.h"
#include "imaging/FrameBMP.h"
#include "platform/parallel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivast {

// A running AUTO, shared by the window's thread and the run's thread.
struct TAutoRun {
    explicit TAutoRun(int total) : progress(total) {}

    // Under lock: what the two threads tell each other.
    std::mutex lock;
    std::condition_variable changed;
    bool abort = false;  // ABORT or the window closing: no further save
    bool gone = false;   // the window is going away: wait for it no more
    int handedOut = -1;  // the last photo handed to the window to show
    int shownUpTo = -1;  // the last photo the window has shown

    // Window thread only.
    std::vector<int> rows;  // the checked rows, in list order
    QStringList names;      // their names as listed
    QStringList paths;
    bool overwrite = false;
    TBatchProgress progress;
    int shown = -1;  // the photo of the run the window holds

    std::thread thread;
};

void TForm1::BeginRun()
{
    Aborted = false;
    batchRunning_ = true;
    UpdateEnabledStates();
    TntImage1->setVisible(Showit->isChecked());
    setCursor(Qt::BusyCursor);
    TntButton8->setCursor(Qt::ArrowCursor);
}

void TForm1::ShowRunProgress(const TBatchProgress& progress)
{
    setWindowTitle(progress.Title());
    StatusBar1->SetPanelText(4, progress.ProgressText());
}

void TForm1::EndRun(const QString& outcome)
{
    Aborted = true;
    TntImage1->setVisible(true);
    batchRunning_ = false;
    unsetCursor();
    TntButton8->unsetCursor();
    // ABORT goes off now; the focus it holds goes back to AUTO, where the
    // run was started, rather than to whatever follows ABORT in Tab order.
    const bool abortHadFocus = focusWidget() == TntButton8;
    UpdateEnabledStates();
    if (abortHadFocus)
        (TntButton7->isEnabled() ? static_cast<QWidget*>(TntButton7) : TntListBox1)->setFocus(Qt::OtherFocusReason);
    setWindowTitle(QStringLiteral("lumivast"));
    StatusBar1->SetPanelText(4, outcome);
}

void TForm1::TntButton7Click()
{
    // A click queued while a run works (AUTO is disabled by then) does nothing.
    if (batchRunning_)
        return;
    BeginCommand();
    // The run covers the rows checked now, in list order; the list cannot
    // change under it (Source and F5 wait for its end).
    std::vector<int> rows;
    QStringList names, paths;
    for (int i = 0; i < TntListBox1->count(); ++i)
        if (TntListBox1->item(i)->checkState() == Qt::Checked) {
            rows.push_back(i);
            names << TntListBox1->item(i)->text();
            paths << TntEdit1->text() + names.back();
        }
    runReplaceMode_.reset();
    // The texts as typed: the engine draws the first caption untrimmed and
    // trims for the rest, as SAVE's write-back into the edit did.
    TPhotoOptions options = PhotoOptions();
    const bool overwrite = options.NameMode == SaveNameMode::Overwrite;
    if (overwrite) {
        runReplaceMode_ = ConfirmOverwrite(paths, SavedFormat(options));
        if (!runReplaceMode_)
            return;
        options.ReplaceMode = *runReplaceMode_;
    }
    auto run = std::make_shared<TAutoRun>(static_cast<int>(paths.size()));
    run->progress.SetSizeTarget(options.Export.MaxKilobytes);
    run->rows = std::move(rows);
    run->names = names;
    run->paths = paths;
    run->overwrite = overwrite;
    run_ = run;
    BeginRun();

    // Each callback runs on the run's thread; what it tells the window goes
    // over as a queued call, which Qt drops if the window is gone by then.
    TBatchCallbacks callbacks;
    callbacks.Aborted = [run] {
        std::unique_lock guard(run->lock);
        run->changed.wait(guard, [&] { return run->gone || run->abort || run->shownUpTo >= run->handedOut; });
        return run->abort || run->gone;
    };
    callbacks.Next = [this, run](int index) {
        QMetaObject::invokeMethod(
            this,
            [this, run, index] {
                run->progress.Start(run->names[index]);
                ShowRunProgress(run->progress);
            },
            Qt::QueuedConnection);
    };
    // What the export options made of the photo being saved: told with its
    // save. Both callbacks run on the run's thread, one after the other.
    auto exported = std::make_shared<TExportOutcome>();
    callbacks.Saving = [this, run, exported](int index, TBatchPhoto& photo) {
        *exported = photo.Export;
        {
            const std::lock_guard guard(run->lock);
            run->handedOut = index;
        }
        auto finished = std::make_shared<TBatchPhoto>(std::move(photo));
        QMetaObject::invokeMethod(
            this,
            [this, run, index, finished] {
                ShowRunPhoto(*run, index, *finished);
                {
                    const std::lock_guard guard(run->lock);
                    run->shownUpTo = index;
                }
                run->changed.notify_all();
            },
            Qt::QueuedConnection);
    };
    callbacks.Saved = [this, run, exported](int index, const QString& savedPath) {
        QMetaObject::invokeMethod(
            this,
            [this, run, index, savedPath, outcome = *exported] {
                if (run->overwrite && savedPath != run->paths[index])
                    ShowRunSavedBeside(*run, index, savedPath);
                run->progress.Saved();
                if (outcome.OverTarget)
                    run->progress.LargerThanTarget();
                if (outcome.KeptOriginal)
                    run->progress.KeptOriginal();
                if (!run->overwrite)
                    lastSavedPath_ = savedPath;
            },
            Qt::QueuedConnection);
    };
    // Each after the Next of its photo, so the progress names it.
    callbacks.Skipped = [this, run](int, const std::exception_ptr&) {
        QMetaObject::invokeMethod(
            this, [run] { run->progress.Skipped(); }, Qt::QueuedConnection);
    };
    callbacks.AlreadySaved = [this, run](int, const QString&) {
        QMetaObject::invokeMethod(
            this, [run] { run->progress.AlreadySaved(); }, Qt::QueuedConnection);
    };
    TBatchRules rules;
    rules.KeepGoing = SkipDamagedChk->isChecked();
    rules.SkipExisting = SkipExistingChk->isChecked();
    // One worker per core the process may use, as `lumivast --batch` takes.
    const int jobs = BatchJobs > 0 ? BatchJobs : CoreCount();
    // The frame's ragged edges go on from where this thread's draws stand,
    // and this thread goes on from where the run leaves them, as if the
    // window had run every photo itself.
    const std::uint32_t seed = RandomSeed;
    run->thread = std::thread([this, run, names, paths, options, callbacks, jobs, seed, rules] {
        RandomSeed = seed;
        // Each folder of a tree (Include subfolders) into its own below the
        // destination.
        const TBatchResult result = RunBatchTree(names, paths, options, callbacks, jobs, rules);
        const std::uint32_t endSeed = RandomSeed;
        QMetaObject::invokeMethod(
            this, [this, run, result, endSeed] { FinishRun(*run, result, endSeed); }, Qt::QueuedConnection);
    });
}

void TForm1::ShowRunPhoto(TAutoRun& run, int index, TBatchPhoto& photo)
{
    // The window follows the photo being saved as if its own commands had
    // made it: its row, the current file path, the edits SAVE trims, the
    // finished picture and the source size.
    run.shown = index;
    SelectRowQuietly(run.rows[static_cast<std::size_t>(index)]);
    TntEdit2->setText(run.paths[index]);
    TrimNameEdits();
    loadedPath_ = run.paths[index];
    picture_.Take(std::move(photo.Picture));
    StatusBar1->SetPanelText(0,
                             QStringLiteral("Source Image: %1 x %2 px").arg(photo.SourceWidth).arg(photo.SourceHeight));
    TntImage1->update();
}

void TForm1::ShowRunSavedBeside(TAutoRun& run, int index, const QString& written)
{
    // The row moves to its new name's place; the run's other rows shift
    // with it, so each still names its photo.
    const int from = run.rows[static_cast<std::size_t>(index)];
    const int to = ShowSavedBeside(from, written);
    for (int& row : run.rows)
        if (row == from)
            row = to;
        else if (from < to && row > from && row <= to)
            --row;
        else if (to < from && row >= to && row < from)
            ++row;
    run.paths[index] = written;
}

void TForm1::FinishRun(TAutoRun& run, const TBatchResult& result, std::uint32_t endSeed)
{
    run.thread.join();
    RandomSeed = endSeed;
    // However the rest goes, an error that is no Exception included (it goes
    // on to the standard error box): EndRun with the outcome, then RunEnded.
    struct TRunEnd {
        TForm1& form;
        std::shared_ptr<TAutoRun> keep;
        TBatchEnd end = TBatchEnd::Failed;
        ~TRunEnd()
        {
            form.run_.reset();
            form.EndRun(keep->progress.EndText(end));
            emit form.RunEnded();
        }
    } runEnd{*this, run_};
    if (result.Error) {
        if (result.FailedIndex != run.shown) {
            // The photo failed before it could be saved: select and load it,
            // so the window holds what it can of it; a failed load keeps the
            // picture before it.
            SelectRowQuietly(run.rows[static_cast<std::size_t>(result.FailedIndex)]);
            try {
                TntListBox1Click();
                // The box below tells this photo's fault: a display decode
                // of it that arrives later must not put its damage notice
                // over the run's outcome in panel 4.
                if (picture_.HasGraphic())
                    damageToldFor_ = picture_.Graphic()->ContentId();
            } catch (const Exception&) {
            } catch (const std::bad_alloc&) {
            }
        }
        Dispatch([&] {
            try {
                std::rethrow_exception(result.Error);
            } catch (const Exception& e) {
                ui_.ShowMessage(this, e.Message());
            }
        });
        return;
    }
    runEnd.end = result.Aborted ? TBatchEnd::Aborted : TBatchEnd::Done;
}

void TForm1::StopRun(bool windowGone)
{
    if (!run_)
        return;
    {
        const std::lock_guard guard(run_->lock);
        run_->abort = true;
        run_->gone = run_->gone || windowGone;
    }
    run_->changed.notify_all();
}

void TForm1::JoinRun()
{
    if (!run_)
        return;
    StopRun(true);
    if (run_->thread.joinable())
        run_->thread.join();
    run_.reset();
}

void TForm1::TntButton8Click()
{
    Aborted = true;
    StopRun(false);
}

}  // namespace lumivast
