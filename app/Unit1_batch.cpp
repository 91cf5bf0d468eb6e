// TForm1: AUTO and ABORT.
#include "app/Unit1.h"

#include "app/platformui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QListWidget>

namespace lumivast {

void TForm1::TntButton7Click()
{
    Aborted = false;
    // A run started inside a run (AUTO clicked again) leaves the flag to the
    // outer one.
    const bool outerRun = batchRunning_;
    batchRunning_ = true;
    UpdateEnabledStates();
    const bool showPreview = Showit->isChecked();
    TntImage1->setVisible(showPreview);
    // However the run ends: the stop flag rests at true, the preview is back.
    struct TRunEnd {
        TForm1& form;
        bool outerRun;
        ~TRunEnd()
        {
            form.Aborted = true;
            form.TntImage1->setVisible(true);
            form.batchRunning_ = outerRun;
            form.UpdateEnabledStates();
        }
    } runEnd{*this, outerRun};

    // The count is taken once: a list that shrinks under the run is reported
    // when the run reaches an index that is gone.
    const int count = TntListBox1->count();
    for (int i = 0; i < count; ++i) {
        // The one place the run lets the window live: repaints, ABORT, edits.
        QCoreApplication::processEvents();
        if (Aborted)
            break;
        try {
            if (i >= TntListBox1->count())
                throw Exception(QStringLiteral("List index out of bounds (%1)").arg(i));
            if (TntListBox1->item(i)->checkState() != Qt::Checked)
                continue;
            SelectRowQuietly(i);
            TntListBox1Click();
            TntButton1Click();
            TntButton2Click();
            TntButton5Click();
        } catch (const Exception& e) {
            ui_.ShowMessage(this, e.Message());
            break;
        }
    }
}

void TForm1::TntButton8Click()
{
    Aborted = true;
}

}  // namespace lumivast
