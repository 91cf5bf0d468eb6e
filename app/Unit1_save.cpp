// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: SAVE. Names come from app/naming, files are written through
// platform/safefile, so an output appears complete or not at all and an
// existing file is only ever replaced under "Overwrite original file".
#include "app/Unit1.h"

#include "app/naming.h"
#include "app/platformui.h"
#include "app/waitcursor.h"
#include "platform/paths.h"
#include "platform/pngimage.h"
#include "platform/safefile.h"
#include "platform/stageclock.h"
#include "platform/trash.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

namespace lumivast {

namespace {

void TrimEdit(QLineEdit* edit)
{
    edit->setText(TrimControls(edit->text()));
}

TFileWriter BytesWriter(const QByteArray& bytes)
{
    return [&bytes](TWriteSink& out) { out.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())); };
}

}  // namespace

void TForm1::TrimNameEdits()
{
    TrimEdit(TntEdit2);
    TrimEdit(TntEdit3);
    TrimEdit(TntEdit5);
}

void TForm1::CheckOutputName(const QString& name)
{
    if (!IsAcceptedOutputName(name))
        throw Exception(InvalidNameMessage(name));
    if (!DirectoryExists(TntEdit4->text()))
        throw Exception(QStringLiteral("Select a valid destination folder"));
}

void TForm1::TntButton5Click()
{
    if (!picture_.HasGraphic())
        return;
    const TWaitCursor wait;
    ForFile(loadedPath_, [this] { SavePicture(); });
}

void TForm1::SavePicture()
{
    TJPEGImage* graphic = picture_.Graphic();
    const int mode = SaveName->ItemIndex();
    if (savepng->isChecked() && mode != static_cast<int>(SaveNameMode::Overwrite)) {
        SaveAsPng();
        return;
    }
    TrimNameEdits();
    const QString name = BuildOutputName(mode, CurrentRating(), TntEdit3->text(), TntEdit2->text(), TntEdit5->text(),
                                         TOutputFormat::Jpeg);
    if (mode == static_cast<int>(SaveNameMode::Overwrite)) {
        // A run asked once for all its files; a single SAVE asks for its own.
        std::optional<TWriteMode> replace = runReplaceMode_;
        if (!batchRunning_)
            replace = ConfirmOverwrite({name});
        if (!replace)
            return;
        if (compress->isChecked())
            RecompressJpeg();
        WriteFileAtomically(name, BytesWriter(graphic->JpegData()), *replace);
        return;
    }
    CheckOutputName(name);
    if (compress->isChecked())
        RecompressJpeg();
    const QByteArray& encoded = graphic->JpegData();
    const TStageTimer timer(TStage::Write);
    lastSavedPath_ = SaveUnique(TntEdit4->text() + name, BytesWriter(encoded));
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
    const QString question =
        one ? QStringLiteral("Replace the original photo %1 in %2? The original is moved to the Trash.")
                  .arg(ExtractFileName(originals.front()), folder)
            : QStringLiteral("Replace the %1 checked original photos in %2? The originals are moved to the Trash.")
                  .arg(QString::number(originals.size()), folder);
    if (!ui_.AskYesNo(this, question))
        return std::nullopt;
    QString refusal;
    for (const QString& original : originals) {
        refusal = TrashRefusal(original);
        if (!refusal.isEmpty())
            break;
    }
    if (refusal.isEmpty())
        return TWriteMode::ReplaceToTrash;
    // Nothing is replaced without a way back unless the user says so again.
    const QString again =
        one ? QStringLiteral("The original cannot be moved to the Trash: %1.\nReplace it anyway, without keeping it?")
                  .arg(refusal)
            : QStringLiteral("The originals cannot be moved to the Trash: %1.\nReplace them anyway, without "
                             "keeping them?")
                  .arg(refusal);
    if (!ui_.AskYesNo(this, again))
        return std::nullopt;
    return TWriteMode::Replace;
}

void TForm1::SaveAsPng()
{
    TrimNameEdits();
    const QString name = BuildOutputName(SaveName->ItemIndex(), CurrentRating(), TntEdit3->text(), TntEdit2->text(),
                                         TntEdit5->text(), TOutputFormat::Png);
    CheckOutputName(name);
    TJPEGImage* graphic = picture_.Graphic();
    const TBitmap& pixels = graphic->Bitmap();
    TPNGObject png;
    png.Assign(pixels);
    // The source's profile, EXIF and XMP, true for this file's size.
    png.SetMetadata(graphic->PngMetadata(pixels.Width(), pixels.Height()));
    lastSavedPath_ = SaveUnique(TntEdit4->text() + name, [&png](TWriteSink& out) { png.SaveToSink(out); });
}

void TForm1::RecompressJpeg()
{
    TJPEGImage* graphic = picture_.Graphic();
    graphic->JpegQuality = CompressSize->Value();
    graphic->EnsureBitmap();
    graphic->Recompress();
}

}  // namespace lumivast
