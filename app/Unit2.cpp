// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Unit2.h"

#include "app/imageview.h"

#include <QResizeEvent>

namespace lumivast {

// Makes the image view a child of this dialog and gives it the main window's decoder and this
// dialog's own picture, which SetPicture later overwrites by copying.
TForm2::TForm2(QWidget* owner, TPreviewDecoder& decoder) : QDialog(owner)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("lumivast viewer"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    resize(816, 636);
    TntImage1 = new TImageView(this);
    TntImage1->setObjectName(QStringLiteral("TntImage1"));
    TntImage1->SetDecoder(&decoder);
    TntImage1->SetPicture(&picture_);
    // Each change to picture_, such as the Assign in SetPicture, asks the view to redraw; the view
    // already exists when this is set.
    picture_.OnChange = [this] { TntImage1->PictureChanged(); };
    FormCreate();
}

void TForm2::FormCreate()
{
    // Qt widgets paint double-buffered already; nothing more to switch on.
}

void TForm2::SetPicture(TJPEGImage& graphic)
{
    picture_.Assign(graphic);
}

void TForm2::showEvent(QShowEvent* event)
{
    // Centred on the main window each time it opens.
    if (QWidget* owner = parentWidget()) {
        QRect frame(QPoint(), frameGeometry().size());
        // Example: an 816x636 frame over an owner centred at (960,540) moves to (552,222).
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The base class runs first; then the view fills the whole client area, so the picture refits
    // at every size.
    TntImage1->setGeometry(rect());
}

}  // namespace lumivast
