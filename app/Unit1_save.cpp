// TForm1: SAVE. Names come from app/naming, files are written through
// platform/safefile, so an output appears complete or not at all and an
// existing file is only ever replaced under "Overwrite original file".
#include "app/Unit1.h"

#include "app/naming.h"
#include "app/waitcursor.h"
#include "platform/paths.h"
#include "platform/pngimage.h"
#include "platform/safefile.h"
#include "platform/stageclock.h"

#include <QCheckBox>
#include <QComboBox>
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
        throw Exception(InvalidNameMessage());
    if (!DirectoryExists(TntEdit4->text()))
        throw Exception(QStringLiteral("Select a valid destination folder"));
}

void TForm1::TntButton5Click()
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    const TWaitCursor wait;
    const int mode = SaveName->ItemIndex();
    if (savepng->isChecked() && mode != static_cast<int>(SaveNameMode::Overwrite)) {
        SaveAsPng();
        return;
    }
    TrimNameEdits();
    const QString name = BuildOutputName(mode, Rating->currentIndex(), TntEdit3->text(), TntEdit2->text(),
                                         TntEdit5->text(), TOutputFormat::Jpeg);
    if (mode == static_cast<int>(SaveNameMode::Overwrite)) {
        if (compress->isChecked())
            RecompressJpeg();
        WriteFileAtomically(name, BytesWriter(graphic->JpegData()), TWriteMode::Replace);
        return;
    }
    CheckOutputName(name);
    if (compress->isChecked())
        RecompressJpeg();
    const QByteArray& data = graphic->JpegData();
    const TStageTimer timer(TStage::Write);
    lastSavedPath_ = SaveUnique(TntEdit4->text() + name, BytesWriter(data));
}

void TForm1::SaveAsPng()
{
    TrimNameEdits();
    const QString name = BuildOutputName(SaveName->ItemIndex(), Rating->currentIndex(), TntEdit3->text(),
                                         TntEdit2->text(), TntEdit5->text(), TOutputFormat::Png);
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
