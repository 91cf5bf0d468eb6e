// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: keyboard shortcuts, shell opens, the viewer, the caption font and
// the frame colour swatch.
#include "app/Unit1.h"

#include "app/Unit2.h"
#include "app/platformui.h"

#include <QLineEdit>
#include <QPushButton>

namespace lumivast {

void TForm1::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (shift.testFlag(Qt::ControlModifier) && key == Qt::Key_C) {
        ui_.ClearClipboard();
        if (TJPEGImage* graphic = picture_.Graphic()) {
            const TBitmap& pixels = graphic->Bitmap();
            ui_.SetClipboardImage(pixels.ToImage());
        }
    }
    // F5 would change the list and the picture under a run.
    if (key == Qt::Key_F5 && !TntEdit1->text().isEmpty() && !batchRunning_)
        Rescan();
    // Esc is ABORT only while a run goes on and ABORT could be clicked;
    // otherwise it is left to the focused control.
    if (key == Qt::Key_Escape && shift == Qt::NoModifier && batchRunning_ && TntButton8->isEnabled())
        TntButton8Click();
}

void TForm1::TntImage1DblClick()
{
    if (!picture_.HasGraphic())
        return;
    if (ui_.ControlKeyDown()) {
        ui_.OpenWithShell(TntEdit2->text());
        return;
    }
    Form2->SetPicture(*picture_.Graphic());
    ui_.ShowModal(Form2);
}

void TForm1::TntEdit1DblClick()
{
    ui_.OpenWithShell(TntEdit1->text());
}

void TForm1::TntEdit4DblClick()
{
    ui_.OpenWithShell(TntEdit4->text());
}

void TForm1::ExportBtnClick()
{
    if (const std::optional<TExportOptions> chosen = ui_.ChooseExportOptions(this, exportOptions_))
        exportOptions_ = *chosen;
}

void TForm1::FontBtnClick()
{
    const std::optional<TFont> chosen = ui_.ChooseFont(this, captionFont_);
    if (!chosen)
        return;
    SetCaptionFont(*chosen);
    ShowFontInfo();
}

void TForm1::Shape1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos)
{
    if (shift.testFlag(Qt::ControlModifier)) {
        ColorPicking = true;
        Shape1->SetBrushColor(ui_.ScreenPixel(Shape1->mapToGlobal(pos)));
        if (button == Qt::LeftButton)
            Shape1->grabMouse();
        return;
    }
    Shape1Activate();
}

void TForm1::Shape1Activate()
{
    const std::optional<TColor> chosen = ui_.ChooseColor(this, Shape1->BrushColor());
    if (chosen)
        Shape1->SetBrushColor(*chosen);
}

void TForm1::Shape1MouseMove(Qt::KeyboardModifiers, QPoint pos)
{
    if (ColorPicking)
        Shape1->SetBrushColor(ui_.ScreenPixel(Shape1->mapToGlobal(pos)));
}

void TForm1::Shape1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)
{
    ColorPicking = false;
    Shape1->releaseMouse();
}

}  // namespace lumivast
