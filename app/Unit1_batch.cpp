// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: AUTO and ABORT.
//
// One run at a time. BeginRun and EndRun bracket a run: while it works, AUTO
// is disabled and every command that would change the picture under it does
// nothing (UpdateEnabledStates and OnIdle), the title and status panel 4
// follow the progress, and the pointer is busy over the window except over
// ABORT. EndRun puts everything back however the run ends and leaves its
// outcome in panel 4.
#include "app/Unit1.h"

#include "app/batchprogress.h"
#include "app/naming.h"
#include "app/platformui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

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

void TForm1::TntButton7Click()
{
    // A click queued while a run works (AUTO is disabled by then) does nothing.
    if (batchRunning_)
        return;
    runReplaceMode_.reset();
    if (SaveName->ItemIndex() == static_cast<int>(SaveNameMode::Overwrite)) {
        QStringList originals;
        for (int i = 0; i < TntListBox1->count(); ++i)
            if (TntListBox1->item(i)->checkState() == Qt::Checked)
                originals << TntEdit1->text() + TntListBox1->item(i)->text();
        runReplaceMode_ = ConfirmOverwrite(originals);
        if (!runReplaceMode_)
            return;
    }
    TBatchProgress progress(CheckedFileCount());
    BeginRun();
    // However the run ends, an error that is no Exception included (it goes
    // on to the standard error box): EndRun with the outcome.
    struct TRunEnd {
        TForm1& form;
        const TBatchProgress& progress;
        TBatchEnd end = TBatchEnd::Failed;
        ~TRunEnd() { form.EndRun(progress.EndText(end)); }
    } runEnd{*this, progress};

    // The count is taken once: a list that shrinks under the run is reported
    // when the run reaches an index that is gone.
    const int count = TntListBox1->count();
    for (int i = 0; i < count; ++i) {
        // The one place the run lets the window live: repaints, ABORT, edits.
        QCoreApplication::processEvents();
        if (Aborted) {
            runEnd.end = TBatchEnd::Aborted;
            return;
        }
        try {
            if (i >= TntListBox1->count())
                throw Exception(QStringLiteral("List index out of bounds (%1)").arg(i));
            if (TntListBox1->item(i)->checkState() != Qt::Checked)
                continue;
            progress.Start(TntListBox1->item(i)->text());
            ShowRunProgress(progress);
            SelectRowQuietly(i);
            TntListBox1Click();
            // A photo with part of its data missing is never saved unnoticed:
            // the preview's decode tells at once, Process's otherwise.
            ThrowIfDamaged();
            TntButton1Click();
            ThrowIfDamaged();
            TntButton2Click();
            TntButton5Click();
            progress.Saved();
        } catch (const Exception& e) {
            ui_.ShowMessage(this, e.Message());
            return;
        }
    }
    runEnd.end = TBatchEnd::Done;
}

void TForm1::TntButton8Click()
{
    Aborted = true;
}

}  // namespace lumivast
