// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: AUTO and ABORT.
//
// AUTO hands its job to the batch engine (app/batchengine.h) with the
// options as they stand when it is clicked: up to one photo per core is
// read, processed and captioned at once, and the window's thread saves them
// in list order, showing each as it is saved and letting its events run
// while it waits. Every byte written is the photo-after-photo run's.
//
// One run at a time. BeginRun and EndRun bracket a run: while it works, AUTO
// is disabled and every command that would change the picture under it does
// nothing (UpdateEnabledStates and OnIdle), the title and status panel 4
// follow the progress, and the pointer is busy over the window except over
// ABORT. EndRun puts everything back however the run ends and leaves its
// outcome in panel 4.
#include "app/Unit1.h"

#include "app/batchengine.h"
#include "app/batchprogress.h"
#include "app/naming.h"
#include "app/platformui.h"
#include "platform/parallel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <vector>

namespace lumivast {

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
    UpdateEnabledStates();
    setWindowTitle(QStringLiteral("lumivast"));
    StatusBar1->SetPanelText(4, outcome);
}

TBatchOptions TForm1::BatchOptions() const
{
    TBatchOptions o;
    o.ResChk = ResChk->isChecked();
    o.ImgSize = ImgSize->Value();
    o.SizeTo = SizeTo->ItemIndex();
    o.FramChk = FramChk->isChecked();
    o.BorderSize = BorderSize->Value();
    o.Borders = Borders->ItemIndex();
    o.FrameColour = Shape1->BrushColor();
    o.TextTag = TextTag->isChecked();
    // As typed: the engine draws the first caption untrimmed and trims for
    // the rest, as SAVE's write-back into the edit did.
    o.Caption = TntEdit3->text();
    o.CaptionFont = captionFont_;
    o.Position = position->ItemIndex();
    o.SaveName = SaveName->ItemIndex();
    o.NewName = TntEdit5->text();
    o.Rating = CurrentRating();
    o.Compress = compress->isChecked();
    o.CompressSize = CompressSize->Value();
    o.Png = savepng->isChecked();
    o.Destination = TntEdit4->text();
    return o;
}

void TForm1::TntButton7Click()
{
    // A click queued while a run works (AUTO is disabled by then) does nothing.
    if (batchRunning_)
        return;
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
    TBatchOptions options = BatchOptions();
    const bool overwrite = options.SaveName == static_cast<int>(SaveNameMode::Overwrite);
    if (overwrite) {
        runReplaceMode_ = ConfirmOverwrite(paths);
        if (!runReplaceMode_)
            return;
        options.ReplaceMode = *runReplaceMode_;
    }
    TBatchProgress progress(static_cast<int>(paths.size()));
    BeginRun();
    // However the run ends, an error that is no Exception included (it goes
    // on to the standard error box): EndRun with the outcome.
    struct TRunEnd {
        TForm1& form;
        const TBatchProgress& progress;
        TBatchEnd end = TBatchEnd::Failed;
        ~TRunEnd() { form.EndRun(progress.EndText(end)); }
    } runEnd{*this, progress};

    int shown = -1;  // the photo the window holds from the run
    TBatchCallbacks callbacks;
    // The one place the run lets the window live: repaints, ABORT, edits.
    callbacks.Idle = [] { QCoreApplication::processEvents(); };
    callbacks.Aborted = [this] { return Aborted; };
    callbacks.Next = [&](int index) {
        progress.Start(names[index]);
        ShowRunProgress(progress);
    };
    callbacks.Saving = [&](int index, TBatchPhoto& photo) {
        // The window follows the photo being saved as if its own commands
        // had made it: its row, the current file path, the edits SAVE
        // trims, the finished picture and the source size.
        shown = index;
        SelectRowQuietly(rows[index]);
        TntEdit2->setText(paths[index]);
        TrimNameEdits();
        loadedPath_ = paths[index];
        picture_.Take(std::move(photo.Picture));
        StatusBar1->SetPanelText(
            0, QStringLiteral("Source Image: %1 x %2 px").arg(photo.SourceWidth).arg(photo.SourceHeight));
        TntImage1->update();
    };
    callbacks.Saved = [&](int, const QString& savedPath) {
        progress.Saved();
        if (!overwrite)
            lastSavedPath_ = savedPath;
    };
    // One worker per core the process may use, as `lumivast --batch` takes.
    const int jobs = BatchJobs > 0 ? BatchJobs : CoreCount();
    const TBatchResult result = RunBatch(paths, options, callbacks, jobs);
    if (result.Error) {
        if (result.FailedIndex != shown) {
            // The photo failed before it could be saved: select and load it,
            // so the window holds what it can of it; a failed load keeps the
            // picture before it.
            SelectRowQuietly(rows[result.FailedIndex]);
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
        try {
            std::rethrow_exception(result.Error);
        } catch (const Exception& e) {
            ui_.ShowMessage(this, e.Message());
        }
        return;
    }
    runEnd.end = result.Aborted ? TBatchEnd::Aborted : TBatchEnd::Done;
}

void TForm1::TntButton8Click()
{
    Aborted = true;
}

}  // namespace lumivast
