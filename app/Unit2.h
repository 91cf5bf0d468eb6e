// SPDX-License-Identifier: GPL-3.0-or-later
// TForm2: the viewer, a resizable window that shows its own copy of the
// working picture by the same shrink-to-fit rule as the preview.
#pragma once

#include "app/picture.h"

#include <QDialog>

namespace lumivast {

class TImageView;
class TPreviewDecoder;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // decoder: the main window's, which the viewer draws from too.
    TForm2(QWidget* owner, TPreviewDecoder& decoder);
    // Replaces the viewer's picture by a copy of graphic.
    void SetPicture(TJPEGImage& graphic);
    TImageView* TntImage1;
    TPicture& Picture() { return picture_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    TPicture picture_;
};

}  // namespace lumivast
