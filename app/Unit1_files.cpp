// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: the source and destination folders, the file list and loading the
// working picture.
#include "app/Unit1.h"

#include "app/folderlist.h"
#include "app/platformui.h"
#include "app/previewdecoder.h"
#include "platform/jpegmessages.h"
#include "platform/paths.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>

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
    // A tree leaves a destination inside it out of the list: the one
    // chosen now (the list stays as it is under a run).
    if (SubfoldersChk->isChecked() && !batchRunning_)
        ListAgain();
}

void TForm1::ScanSourceFolder(const QString& folder)
{
    // The batch engine lists a folder for --batch the same way.
    if (!SubfoldersChk->isChecked()) {
        for (const QString& name : ListedJpegNames(folder))
            AddIfJpeg(folder + name);
        return;
    }
    // Outputs saved into a destination inside the source are no photos to
    // make again.
    const QString destination = TntEdit4->text();
    const QString skip = destination.isEmpty() ? QString() : QFileInfo(destination).canonicalFilePath();
    for (const QString& relative : ListedJpegTree(folder, skip))
        AddListItem(relative);
}

void TForm1::AddIfJpeg(const QString& path)
{
    if (IsDirectoryPath(path) || !IsPhotoFileName(path))
        return;
    AddListItem(ExtractFileName(path));
}

void TForm1::AddListItem(const QString& text)
{
    updatingChecks_ = true;
    auto* item = new QListWidgetItem(text);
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

QString TForm1::ListedSubfolder(const QString& path) const
{
    const QString source = TntEdit1->text();
    if (!SubfoldersChk->isChecked() || source.isEmpty() || !path.startsWith(source))
        return QString();
    const QString relative = path.mid(source.size());
    return relative.left(relative.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {

// "2024/June/" of "2024/June/a.jpg"; empty for a name of the source itself.
QString FolderOfListed(const QString& text)
{
    return text.left(text.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

int TForm1::RenameRow(int row, const QString& text)
{
    const bool current = TntListBox1->currentRow() == row;
    const QSignalBlocker blocker(TntListBox1);
    QListWidgetItem* item = TntListBox1->takeItem(row);
    item->setText(text);
    // A folder's photos are neighbours in the list, in name order
    // (ListedJpegTree): the row moves among them to its name's place.
    const QString folder = FolderOfListed(text);
    const auto neighbour = [&](int at) { return TntListBox1->item(at)->text(); };
    int to = row;
    while (to > 0 && FolderOfListed(neighbour(to - 1)) == folder && NameOrderLess(text, neighbour(to - 1)))
        --to;
    while (to < TntListBox1->count() && FolderOfListed(neighbour(to)) == folder && NameOrderLess(neighbour(to), text))
        ++to;
    TntListBox1->insertItem(to, item);
    if (current)
        TntListBox1->setCurrentRow(to);
    TntListBox1->viewport()->update();
    return to;
}

int TForm1::ShowSavedBeside(int row, const QString& written)
{
    const QString source = TntEdit1->text();
    if (row < 0 || row >= TntListBox1->count() || !written.startsWith(source))
        return row;
    // The photo the window holds is the one just saved: it is that file now.
    const bool held = loadedPath_ == source + TntListBox1->item(row)->text();
    const int to = RenameRow(row, written.mid(source.size()));
    if (held) {
        loadedPath_ = written;
        TntEdit2->setText(written);
        ShowPreviewName();
        SelectRowQuietly(to);
    }
    return to;
}

void TForm1::SubfoldersChkClick()
{
    // An option like any other until there is a list to change.
    if (TntEdit1->text().isEmpty())
        return;
    BeginCommand();
    ListAgain();
}

void TForm1::ListAgain()
{
    const QString source = TntEdit1->text();
    if (source.isEmpty())
        return;
    QSet<QString> marked;
    for (int i = 0; i < TntListBox1->count(); ++i)
        if (TntListBox1->item(i)->checkState() == Qt::Checked)
            marked.insert(TntListBox1->item(i)->text());
    {
        const QSignalBlocker blocker(TntListBox1);
        TntListBox1->clear();
    }
    ScanSourceFolder(source);
    updatingChecks_ = true;
    int held = -1;
    for (int i = 0; i < TntListBox1->count(); ++i) {
        QListWidgetItem* item = TntListBox1->item(i);
        if (marked.contains(item->text()))
            item->setCheckState(Qt::Checked);
        if (loadedPath_ == source + item->text())
            held = i;
    }
    updatingChecks_ = false;
    // The picture stays as it is, edits and all; its row is selected again
    // when it is still listed.
    if (held >= 0)
        SelectRowQuietly(held);
    UpdateFileCounts();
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
