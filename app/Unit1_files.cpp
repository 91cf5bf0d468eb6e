// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: the source and destination folders, the file list and loading the
// working picture.
#include "app/Unit1.h"

#include "app/folderlist.h"
#include "app/platformui.h"
#include "app/previewdecoder.h"
#include "platform/jpegmessages.h"
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace lumivast {

QString TForm1::BrowseForFolder(TFolderKind kind)
{
    const QString memory = FolderMemoryPathFor(settingsPath_);
    const QString title = kind == TFolderKind::Source ? QStringLiteral("Select source folder")
                                                      : QStringLiteral("Select destination folder");
    const QString folder = ui_.BrowseForFolder(this, title, LastFolder(memory, kind));
    if (folder.isEmpty())
        return QString();
    const QString chosen = IncludeTrailingPathDelimiter(QDir::toNativeSeparators(folder));
    // A convenience only: when it cannot be kept, the next dialog merely
    // opens elsewhere, which is no reason for an error box.
    try {
        RememberFolder(memory, kind, chosen);
    } catch (const Exception&) {
    }
    return chosen;
}

void TForm1::Button1Click()
{
    BeginCommand();
    TntEdit1->setText(BrowseForFolder(TFolderKind::Source));
    const QString folder = TntEdit1->text();
    if (folder.isEmpty())
        return;
    TntListBox1->clear();
    ScanSourceFolder(folder);
    if (TntListBox1->count() > 0) {
        // Loading errors stay silent here: the user picked a folder, not a file.
        try {
            SelectRowQuietly(0);
            TntEdit2->setText(folder + TntListBox1->item(0)->text());
            LoadCurrentFile();
            TntImage1->repaint();
            ShowSourceSize();
        } catch (const Exception&) {
        } catch (const std::bad_alloc&) {
        }
    }
    UpdateFileCounts();
}

void TForm1::Button2Click()
{
    BeginCommand();
    TntEdit4->setText(BrowseForFolder(TFolderKind::Destination));
}

void TForm1::ScanSourceFolder(const QString& folder)
{
    // The batch engine lists a folder for --batch the same way.
    for (const QString& name : ListedJpegNames(folder))
        AddIfJpeg(folder + name);
}

void TForm1::AddIfJpeg(const QString& path)
{
    if (IsDirectoryPath(path) || !IsPhotoFileName(path))
        return;
    updatingChecks_ = true;
    auto* item = new QListWidgetItem(ExtractFileName(path));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    TntListBox1->addItem(item);
    updatingChecks_ = false;
}

void TForm1::SelectRowQuietly(int row)
{
    const QSignalBlocker blocker(TntListBox1);
    TntListBox1->setCurrentRow(row);
    // The view repaints the new selection itself only when signals flow.
    TntListBox1->viewport()->update();
}

void TForm1::ShowDamage()
{
    TJPEGImage* graphic = picture_.Graphic();
    if (graphic && (graphic->RanOut() || decoder_->RanOut(graphic->ContentId()))) {
        damageNotice_ = JpegWarningMessage(ExtractFileName(loadedPath_));
        damageToldFor_ = graphic->ContentId();
        StatusBar1->SetPanelText(4, damageNotice_);
    } else if (!damageNotice_.isEmpty() && PanelText(4) == damageNotice_) {
        // A notice of another picture's damage; any other notice stays.
        StatusBar1->SetPanelText(4, QString());
        damageNotice_.clear();
    }
}

void TForm1::PreviewDecoded(std::uint64_t contentId)
{
    // A picture decoded by a command (or a run) has told its damage itself,
    // and a run's own notices are not to be overwritten by a decode that
    // arrives late.
    TJPEGImage* graphic = picture_.Graphic();
    if (graphic && graphic->ContentId() == contentId && damageToldFor_ != contentId && !graphic->HasBitmap() &&
        !batchRunning_ && decoder_->RanOut(contentId))
        ShowDamage();
}

void TForm1::LoadCurrentFile()
{
    const QString path = TntEdit2->text();
    BeginCommand();
    try {
        ForPhotoFile(path, [&] { picture_.LoadFromFile(path); });
        loadedPath_ = path;
        // Say when the photo shown is not as stored.
        if (picture_.Graphic()->Orientation() != 1)
            ShowNotice(OrientationNotice);
        // The preview decodes off the window's thread: the damage of a photo
        // whose data ends early is told when that decode arrives
        // (PreviewDecoded), at once when it was made ahead, and else by the
        // first command that decodes it (Process; AUTO stops there).
        ShowDamage();
    } catch (...) {
        // Keep the current file path naming the file the picture really holds,
        // so "Overwrite original file" can never write one photo over another.
        if (picture_.HasGraphic())
            TntEdit2->setText(loadedPath_);
        throw;
    }
}

void TForm1::TntListBox1Click()
{
    const int row = TntListBox1->currentRow();
    if (row < 0)
        return;
    TntEdit2->setText(TntEdit1->text() + TntListBox1->item(row)->text());
    LoadCurrentFile();
    TntImage1->repaint();
    ShowSourceSize();
    if (row + 1 < TntListBox1->count())
        TntImage1->Prefetch(TntEdit1->text() + TntListBox1->item(row + 1)->text());
}

void TForm1::TntListBox1ClickCheck()
{
    // The window's own check changes (new rows, Select all, Enter) count
    // the files once they are done.
    if (updatingChecks_)
        return;
    UpdateFileCounts();
}

void TForm1::TntListBox1ContextPopup(const QPoint& pos)
{
    TntPopupMenu1->popup(TntListBox1->viewport()->mapToGlobal(pos));
}

void TForm1::TntListBox1KeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    QListWidgetItem* item = TntListBox1->currentItem();
    if (!item || TntListBox1->currentRow() < 0)
        return;
    updatingChecks_ = true;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    updatingChecks_ = false;
    UpdateFileCounts();
}

void TForm1::Selectall1Click()
{
    updatingChecks_ = true;
    for (int i = 0; i < TntListBox1->count(); ++i)
        TntListBox1->item(i)->setCheckState(Qt::Checked);
    updatingChecks_ = false;
    UpdateFileCounts();
}

void TForm1::Deselect1Click()
{
    updatingChecks_ = true;
    for (int i = 0; i < TntListBox1->count(); ++i)
        TntListBox1->item(i)->setCheckState(Qt::Unchecked);
    updatingChecks_ = false;
    UpdateFileCounts();
}

void TForm1::Rescan()
{
    BeginCommand();
    const int k = TntListBox1->currentRow();
    {
        const QSignalBlocker blocker(TntListBox1);
        TntListBox1->clear();
    }
    ScanSourceFolder(TntEdit1->text());
    UpdateFileCounts();
    if (k >= 0 && k < TntListBox1->count()) {
        SelectRowQuietly(k);
        TntListBox1Click();
    }
}

void TForm1::TntButton6Click()
{
    if (TntEdit2->text().isEmpty())
        return;
    LoadCurrentFile();
    TntImage1->repaint();
    ShowSourceSize();
}

}  // namespace lumivast
