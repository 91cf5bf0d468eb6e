// SPDX-License-Identifier: GPL-3.0-or-later
// The preview and the viewer's picture: TImageView, and the shrink-to-fit
// rule it draws by (PreviewRect).
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace lumivast {

// Where a picture of w x h lands in a cw x ch client area: shrunk to fit
// keeping its proportions, never enlarged, centred.
QRect PreviewRect(int w, int h, int cw, int ch);

class TPicture;
class TPreviewDecoder;

// The preview (and the viewer's picture): draws the picture by the
// shrink-to-fit rule, dropping pixels rather than smoothing them. The rule
// works in device pixels, so at a device pixel ratio above 1 the photo is
// drawn from its own pixels at the screen's resolution, not from a 1x
// picture scaled up; at a ratio of 1 that is the window's pixels.
//
// Pixels the picture holds (an edited photo) are drawn as they are. An
// unedited photo is drawn from a display decode at the scale DisplayScale
// gives, made off the window's thread by the window's TPreviewDecoder. The
// view asks for it when what it draws changes: a new picture or a change of
// it (PictureChanged), a resize, another device pixel ratio, being shown;
// paint only draws what the decoder has. Until the decode arrives the view
// shows the photo's first picture when the decoder made one, else keeps
// what it showed last, and after 100 ms it shows a busy pointer. A
// failed display decode shows nothing (the command that needs the pixels
// reports the error).
//
// A photo with an RGB ICC profile is drawn in sRGB through that profile
// (TPreviewDecoder::ColourOf), edited or not; the picture is never changed.
class TImageView : public QWidget {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent);
    ~TImageView() override;
    // The decoder of the window the view is in; the window keeps it. Without
    // one an unedited photo shows nothing.
    void SetDecoder(TPreviewDecoder* decoder);
    void SetPicture(TPicture* picture);
    TPicture* Picture() const { return picture_; }
    // The picture's content, size or scale changed (its change notification,
    // an edit): the view repaints and asks for what it now draws from. The
    // picture's owner calls it.
    void PictureChanged();
    // Where the picture is drawn now, in the widget's coordinates (empty
    // without a picture).
    QRect DrawnRect() const;
    // The client area in device pixels.
    QSize DeviceArea() const;
    // Reads and decodes path ahead for this view (the next photo in list
    // order) while the view is shown, after the decode the view asks for.
    void Prefetch(const QString& path);
    // Whether the last paint showed the picture as it is now, not the last
    // frame while a decode is on its way.
    bool ShowsCurrent() const { return showsCurrent_; }
    // Whether the last paint showed the picture's first picture (an
    // embedded preview, a progressive photo's first scans) while its
    // display decode is on its way.
    bool ShowsFirst() const { return showsFirst_; }

signals:
    void DoubleClicked();
    // Enter or Space while the preview has the focus.
    void Activated();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Asks the decoder for the display decode the picture is to be drawn
    // from now, or drops the request when it needs none (held pixels).
    // Nothing while the view is hidden: it asks once it is shown.
    void AskForDecode();
    void DecodeArrived(std::uint64_t contentId, unsigned int d);
    void SetWaiting(bool waiting);

    // The window's: it goes before the view does, and then the view has no
    // request left to drop.
    QPointer<TPreviewDecoder> decoder_;
    TPicture* picture_ = nullptr;
    // The display decode this view waits for.
    std::uint64_t wantedId_ = 0;
    unsigned int wantedD_ = 0;
    // PictureChanged came; AskForDecode follows.
    bool askPending_ = false;
    // The last frame drawn, shown again while a decode is on its way.
    QImage lastFrame_;
    QPointF lastPlace_;
    QTimer busyTimer_;
    bool showsCurrent_ = false;
    bool showsFirst_ = false;
};

}  // namespace lumivast
