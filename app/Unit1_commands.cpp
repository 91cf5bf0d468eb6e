// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: the picture commands. Each works on pixels: Process and the turns
// read the picture's held pixels straight into their result; Add text and
// the stamp draw through EditPicture, on a copy that the picture takes back
// only when the drawing succeeded. The picture keeps the result (so the next
// command starts from it and not from a decode), and its re-encoding is
// deferred (DeferJpegData) until the compressed data is wanted: a batch's
// Process is followed by Add text, and SAVE then encodes once, not three
// times, with the bytes the eager encodings would have given.
#include "app/Unit1.h"

#include "app/waitcursor.h"
#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "imaging/caption.h"
#include "platform/paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace lumivast {

void TForm1::EditPicture(const std::function<void(TBitmap&)>& draw)
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    ForFile(loadedPath_, [&] {
        std::unique_ptr<TBitmap> work = GraphicToBitmap(graphic, TDrawMode::Draw);
        draw(*work);
        TakeEditedPixels(std::move(*work));
    });
}

void TForm1::TakeEditedPixels(TBitmap&& pixels)
{
    TJPEGImage* graphic = picture_.Graphic();
    const QSize before(graphic->Width(), graphic->Height());
    graphic->Assign(std::move(pixels));
    graphic->DeferJpegData();
    if (QSize(graphic->Width(), graphic->Height()) != before)
        picture_.Changed();
    else
        TntImage1->PictureChanged();
}

void TForm1::TurnPicture(TTurn turn)
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    ForFile(loadedPath_, [&] { TakeEditedPixels(TurnedBitmap(graphic->Bitmap(), turn)); });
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
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    const TWaitCursor wait;
    const int size = ResChk->isChecked() ? ImgSize->Value() : 0;
    const int border = FramChk->isChecked() ? BorderSize->Value() : 0;
    // Refused before anything changes: a Process that fails leaves the
    // picture as it was.
    CheckProcessFits(*graphic, ExtractFileName(loadedPath_), static_cast<FitMode>(SizeTo->ItemIndex()), size,
                     TextTag->isChecked());
    ForFile(loadedPath_, [&] {
        ProcessPicture(*graphic, size, static_cast<FitMode>(SizeTo->ItemIndex()),
                       static_cast<BorderType>(Borders->ItemIndex()), border, TextTag->isChecked(),
                       Shape1->BrushColor());
        graphic->DeferJpegData();
    });
    picture_.Changed();
    TntImage1->repaint();
    ShowDamage();
}

void TForm1::TntButton2Click()
{
    if (!picture_.HasGraphic())
        return;
    const QString caption = TntEdit3->text();
    if (caption.isEmpty())
        return;
    EditPicture([&](TBitmap& work) {
        DrawCaption(work, caption, captionFont_, position->ItemIndex(), BorderSize->Value(), TextTag->isChecked(),
                    FramChk->isChecked());
    });
}

void TForm1::SpeedButton1Click()
{
    if (!picture_.HasGraphic())
        return;
    const int rating = CurrentRating();
    if (rating <= 0)
        return;
    EditPicture([&](TBitmap& work) { StampRating(work, StarStrips[std::min(rating, 5) - 1], BorderSize->Value()); });
}

}  // namespace lumivast
