// TForm1: the picture commands. Each copies the working picture into a
// working bitmap, changes it with the routines of imaging/, hands the pixels
// back (the picture keeps them, so the next command starts from them and not
// from a decode) and makes the picture re-encode itself. That encoding is
// deferred (DeferJpegData) until the compressed data is wanted: a batch's
// Process is followed by Add text, and SAVE then encodes once, not three
// times, with the bytes the eager encodings would have given.
#include "app/Unit1.h"

#include "app/waitcursor.h"
#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "imaging/caption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace lumivast {

void TForm1::TurnPicture(void (*turn)(TBitmap&))
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    std::unique_ptr<TBitmap> bitmap = GraphicToBitmap(graphic, true);
    turn(*bitmap);
    graphic->Assign(std::move(*bitmap));
    graphic->DeferJpegData();
    picture_.Changed();
    TntImage1->update();
}

void TForm1::TntButton3Click()
{
    TurnPicture(RotateLeft);
}

void TForm1::TntButton4Click()
{
    TurnPicture(RotateRight);
}

void TForm1::TntButton1Click()
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    const TWaitCursor wait;
    const int size = ResChk->isChecked() ? ImgSize->Value() : 0;
    const int border = FramChk->isChecked() ? BorderSize->Value() : 0;
    ProcessPicture(*graphic, size, static_cast<FitMode>(SizeTo->ItemIndex()),
                   static_cast<BorderType>(Borders->ItemIndex()), border, TextTag->isChecked(),
                   Shape1->BrushColor());
    graphic->DeferJpegData();
    picture_.Changed();
    TntImage1->repaint();
}

void TForm1::TntButton2Click()
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    const QString caption = TntEdit3->text();
    if (caption.isEmpty())
        return;
    std::unique_ptr<TBitmap> bitmap = GraphicToBitmap(graphic, true);
    DrawCaption(*bitmap, caption, captionFont_, position->ItemIndex(), BorderSize->Value(), TextTag->isChecked(),
                FramChk->isChecked());
    graphic->Assign(std::move(*bitmap));
    graphic->DeferJpegData();
    TntImage1->update();
}

void TForm1::SpeedButton1Click()
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    const int rating = Rating->currentIndex();
    if (rating <= 0)
        return;
    std::unique_ptr<TBitmap> bitmap = GraphicToBitmap(graphic, true);
    StampRating(*bitmap, StarStrips[std::min(rating, 5) - 1], BorderSize->Value());
    graphic->Assign(std::move(*bitmap));
    graphic->DeferJpegData();
    TntImage1->update();
}

}  // namespace lumivast
