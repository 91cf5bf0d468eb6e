// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: the picture commands and the options they read. Process, Add
// text and the stamp are the photo job's (app/photojob.h), which the batch
// runs too; the window reads its options, shows the hourglass and repaints.
// Each works on pixels: Process and the turns read the picture's held
// pixels straight into their result; Add text and the stamp draw through
// EditPicture, on a copy that the picture takes back only when the drawing
// succeeded. The picture keeps the result (so the next command starts from
// it and not from a decode), and its re-encoding is deferred (DeferJpegData)
// until the compressed data is wanted: Process followed by Add text and
// SAVE encodes once, not three times, with the bytes the eager encodings
// would have given.
#include "app/Unit1.h"

#include "app/photojob.h"
#include "app/waitcursor.h"
#include "imaging/bitmapstuff.h"
#include "platform/paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace lumivast {

TPhotoOptions TForm1::PhotoOptions() const
{
    TPhotoOptions o;
    o.Size = ResChk->isChecked() ? ImgSize->Value() : 0;
    o.Fit = ItemChoice<FitMode>(SizeTo->ItemIndex());
    o.Frame = FramChk->isChecked();
    o.BorderWidth = BorderSize->Value();
    o.Border = ItemChoice<BorderType>(Borders->ItemIndex());
    o.FrameColour = Shape1->BrushColor();
    o.TextStrip = TextTag->isChecked();
    o.Caption = TntEdit3->text();
    o.CaptionFont = captionFont_;
    o.CaptionPosition = ItemChoice<TextPosition>(position->ItemIndex());
    o.Rating = CurrentRating();
    o.NameMode = ItemChoice<SaveNameMode>(SaveName->ItemIndex());
    o.NewName = TntEdit5->text();
    o.Compress = compress->isChecked();
    o.Quality = JpegQualityValue();
    o.Format = ChosenFormat();
    o.WebQuality = WebQualityValue();
    o.Lossless = ChosenLossless();
    o.Destination = TntEdit4->text();
    o.Export = exportOptions_;
    return o;
}

void TForm1::ChangePicture(const std::function<void(TJPEGImage&)>& change)
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    const QSize before(graphic->Width(), graphic->Height());
    ForPhotoFile(loadedPath_, [&] { change(*graphic); });
    if (QSize(graphic->Width(), graphic->Height()) != before)
        picture_.Changed();
    else
        TntImage1->PictureChanged();
}

void TForm1::EditPicture(const std::function<void(TBitmap&)>& draw)
{
    ChangePicture([&](TJPEGImage& graphic) { EditPhoto(graphic, draw); });
}

void TForm1::TurnPicture(TTurn turn)
{
    BeginCommand();
    ChangePicture([&](TJPEGImage& graphic) { TurnPhoto(graphic, turn); });
}

void TForm1::TntButton3Click()
{
    TurnPicture(TTurn::CounterClockwise);
}

void TForm1::TntButton4Click()
{
    TurnPicture(TTurn::Clockwise);
}

void TForm1::TntButton1Click()
{
    BeginCommand();
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    const TWaitCursor wait;
    // Refused before anything changes: a Process that fails leaves the
    // picture as it was.
    ForPhotoFile(loadedPath_, [&] { ProcessPhoto(*graphic, ExtractFileName(loadedPath_), PhotoOptions()); });
    picture_.Changed();
    TntImage1->repaint();
    ShowDamage();
}

void TForm1::TntButton2Click()
{
    BeginCommand();
    if (!picture_.HasGraphic())
        return;
    const TPhotoOptions options = PhotoOptions();
    // Nothing to draw: the picture keeps its encoding and is not repainted.
    if (options.Caption.isEmpty())
        return;
    EditPicture([&](TBitmap& work) { DrawPhotoCaption(work, options.Caption, options); });
}

void TForm1::SpeedButton1Click()
{
    BeginCommand();
    if (!picture_.HasGraphic())
        return;
    const TPhotoOptions options = PhotoOptions();
    if (options.Rating <= 0)
        return;
    EditPicture([&](TBitmap& work) { DrawPhotoRating(work, StarStrips, options); });
}

}  // namespace lumivast
