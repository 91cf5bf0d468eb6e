// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: SAVE. The photo job (app/photojob.h) names the file, refuses and
// writes it, as it does for the batch: an output appears complete or not at
// all, and an existing file is only ever replaced under "Overwrite original
// file". The window trims its edits first, asks before an original is
// replaced, and remembers the file written.
#include "app/Unit1.h"

#include "app/naming.h"
#include "app/photoexport.h"
#include "app/photojob.h"
#include "app/platformui.h"
#include "app/waitcursor.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/trash.h"

#include <QDir>
#include <QLineEdit>

namespace lumivast {

namespace {

void TrimEdit(QLineEdit* edit)
{
    edit->setText(TrimControls(edit->text()));
}

}  // namespace

void TForm1::TrimNameEdits()
{
    TrimEdit(TntEdit2);
    TrimEdit(TntEdit3);
    TrimEdit(TntEdit5);
}

void TForm1::TntButton5Click()
{
    BeginCommand();
    if (!picture_.HasGraphic())
        return;
    const TWaitCursor wait;
    ForPhotoFile(loadedPath_, [this] { SavePicture(); });
}

void TForm1::SavePicture()
{
    // Trimmed in the edits themselves, before the options are read: the
    // name is made of what the edits show afterwards.
    TrimNameEdits();
    TPhotoOptions options = PhotoOptions();
    const QString current = TntEdit2->text();
    if (options.NameMode == SaveNameMode::Overwrite) {
        // A run asked once for all its files; a single SAVE asks for its own.
        std::optional<TWriteMode> replace = runReplaceMode_;
        if (!batchRunning_)
            replace = ConfirmOverwrite({PhotoOutputName(current, options)});
        if (!replace)
            return;
        options.ReplaceMode = *replace;
        TExportOutcome outcome;
        SavePhoto(*picture_.Graphic(), current, options, &outcome);
        ShowNotice(ExportNoticeText(outcome, options.Export));
        return;
    }
    // The size reached under a size target, or the original kept, in panel 4.
    TExportOutcome outcome;
    lastSavedPath_ = SavePhoto(*picture_.Graphic(), current, options, &outcome);
    ShowNotice(ExportNoticeText(outcome, options.Export));
}

std::optional<TWriteMode> TForm1::ConfirmOverwrite(const QStringList& originals)
{
    if (originals.isEmpty())
        return std::nullopt;
    const QString first = originals.front();
    QString folder = QDir::toNativeSeparators(first.left(first.size() - ExtractFileName(first).size()));
    if (folder.size() > 1 && folder.endsWith(QDir::separator()))
        folder.chop(1);
    const bool one = originals.size() == 1;
    // Whether a Trash takes them is known before asking: the question says
    // plainly when none can, so Yes is never followed by a second, worse one.
    QString refusal;
    for (const QString& original : originals) {
        refusal = TrashRefusal(original);
        if (!refusal.isEmpty())
            break;
    }
    QString question;
    if (refusal.isEmpty())
        question = one ? QStringLiteral("Replace the original photo %1 in %2? The original is moved to the Trash.")
                             .arg(ExtractFileName(originals.front()), folder)
                       : QStringLiteral("Replace the %1 checked original photos in %2? The originals are moved to "
                                        "the Trash.")
                             .arg(QString::number(originals.size()), folder);
    else
        question = one ? QStringLiteral("Replace the original photo %1 in %2? It cannot be moved to the Trash (%3): "
                                        "the original will be gone for good.")
                             .arg(ExtractFileName(originals.front()), folder, refusal)
                       : QStringLiteral("Replace the %1 checked original photos in %2? They cannot be moved to the "
                                        "Trash (%3): the originals will be gone for good.")
                             .arg(QString::number(originals.size()), folder, refusal);
    if (!ui_.AskYesNo(this, question))
        return std::nullopt;
    return refusal.isEmpty() ? TWriteMode::ReplaceToTrash : TWriteMode::Replace;
}

}  // namespace lumivast
