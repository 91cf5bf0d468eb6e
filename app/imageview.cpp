// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imageview.h"

#include "app/picture.h"
#include "app/previewdecoder.h"
#include "app/widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumivast {

QRect PreviewRect(int w, int h, int cw, int ch)
{
    int dw = w, dh = h;
    if ((w > cw || h > ch) && w > 0 && h > 0) {
        const double a = static_cast<double>(w) / h;
        if (w > h) {
            dw = cw;
            dh = static_cast<int>(cw / a);
            if (dh > ch) {
                dh = ch;
                dw = static_cast<int>(ch * a);
            }
        } else {
            dh = ch;
            dw = static_cast<int>(ch * a);
            if (dw > cw) {
                dw = cw;
                dh = static_cast<int>(cw / a);
            }
        }
    }
    return QRect((cw - dw) / 2, (ch - dh) / 2, dw, dh);
}

bool TImageView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        update();
        break;
    // The device pixel ratio may have changed with the screen.
    case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
        AskForDecode();
        break;
    case QEvent::Paint:
        // The focus mark goes over whatever the picture painted.
        if (hasFocus()) {
            QPainter painter(this);
            DrawFocusMark(painter, rect().adjusted(1, 1, -2, -2), palette().color(backgroundRole()));
        }
        break;
    default:
        break;
    }
    return handled;
}

void TImageView::keyPressEvent(QKeyEvent* event)
{
    if (!IsPressKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    emit Activated();
}

namespace {

// Drops pixels, as a plain colour-on-colour stretch does: samples the source
// at the target's grid only, so a huge photo costs no more than the shown
// pixels.
QImage DropStretch(const TBitmap& source, QSize target)
{
    QImage shown(target, QImage::Format_RGB32);
    const int bpp = source.BytesPerPixel();
    QVector<int> columns(target.width());
    for (int x = 0; x < target.width(); ++x)
        columns[x] = static_cast<int>(static_cast<qint64>(x) * source.Width() / target.width()) * bpp;
    for (int y = 0; y < target.height(); ++y) {
        const int sy = static_cast<int>(static_cast<qint64>(y) * source.Height() / target.height());
        const std::uint8_t* row = source.ScanLine(sy);
        auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const std::uint8_t* p = row + columns[x];
            out[x] = qRgb(p[2], p[1], p[0]);
        }
    }
    return shown;
}

}  // namespace

TImageView::TImageView(QWidget* parent) : QWidget(parent)
{
    // Reached by Tab too, so the viewer is there for the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    InstallPressableFactory();
    busyTimer_.setSingleShot(true);
    busyTimer_.setInterval(100);
    connect(&busyTimer_, &QTimer::timeout, this, [this] { setCursor(Qt::BusyCursor); });
}

TImageView::~TImageView()
{
    if (decoder_)
        decoder_->Forget(this);
}

void TImageView::SetDecoder(TPreviewDecoder* decoder)
{
    if (decoder_) {
        decoder_->Forget(this);
        disconnect(decoder_, nullptr, this, nullptr);
    }
    decoder_ = decoder;
    if (decoder_)
        connect(decoder_, &TPreviewDecoder::Decoded, this, &TImageView::DecodeArrived);
    PictureChanged();
}

void TImageView::SetPicture(TPicture* picture)
{
    picture_ = picture;
    PictureChanged();
}

void TImageView::PictureChanged()
{
    update();
    // A command may change the picture more than once on its way (Process
    // sets a decode scale, then decodes and replaces the pixels): the view
    // asks once the command is over, so no decode is made of a picture that
    // is gone before it could be drawn. Reading ahead asks first (Prefetch).
    if (askPending_)
        return;
    askPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (askPending_)
                AskForDecode();
        },
        Qt::QueuedConnection);
}

void TImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AskForDecode();
}

void TImageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    AskForDecode();
}

void TImageView::AskForDecode()
{
    askPending_ = false;
    if (!isVisible() || !decoder_)
        return;
    TJPEGImage* graphic = picture_ && picture_->HasGraphic() ? picture_->Graphic() : nullptr;
    if (graphic && !graphic->HasBitmap() && graphic->HasCurrentJpegData()) {
        const TDisplayScale scale = DisplayScale(*graphic, DeviceArea());
        if (scale.target.isEmpty())
            return;
        wantedId_ = graphic->ContentId();
        wantedD_ = scale.d;
        if (decoder_->Find(wantedId_, wantedD_)) {
            decoder_->Forget(this);
            SetWaiting(false);
        } else {
            decoder_->Request(this, *graphic, wantedD_);
            SetWaiting(true);
        }
        return;
    }
    wantedId_ = 0;
    decoder_->Forget(this);
    SetWaiting(false);
}

QSize TImageView::DeviceArea() const
{
    const qreal dpr = devicePixelRatioF();
    return QSize(qRound(width() * dpr), qRound(height() * dpr));
}

QRect TImageView::DrawnRect() const
{
    if (!picture_ || !picture_->HasGraphic())
        return QRect();
    TJPEGImage* graphic = picture_->Graphic();
    const QSize area = DeviceArea();
    const QRect device = PreviewRect(graphic->Width(), graphic->Height(), area.width(), area.height());
    const qreal dpr = devicePixelRatioF();
    return QRectF(device.x() / dpr, device.y() / dpr, device.width() / dpr, device.height() / dpr).toRect();
}

void TImageView::Prefetch(const QString& path)
{
    if (!isVisible() || !decoder_)
        return;
    // The photo shown comes before the next one.
    if (askPending_)
        AskForDecode();
    decoder_->Prefetch(path, DeviceArea());
}

void TImageView::SetWaiting(bool waiting)
{
    if (waiting) {
        if (!busyTimer_.isActive() && cursor().shape() != Qt::BusyCursor)
            busyTimer_.start();
        return;
    }
    busyTimer_.stop();
    unsetCursor();
}

void TImageView::DecodeArrived(std::uint64_t contentId, unsigned int d)
{
    if (contentId != wantedId_ || (d != wantedD_ && d != TPreviewDecoder::kFirst))
        return;
    // A first picture is drawn while the view still waits for its decode.
    if (d == wantedD_)
        SetWaiting(false);
    update();
}

void TImageView::paintEvent(QPaintEvent*)
{
    showsCurrent_ = true;
    showsFirst_ = false;
    if (!picture_ || !picture_->HasGraphic())
        return;
    TJPEGImage* graphic = picture_->Graphic();
    const qreal dpr = devicePixelRatioF();
    const QSize area = DeviceArea();
    QPainter painter(this);
    std::shared_ptr<const TBitmap> decoded;
    const TBitmap* source = nullptr;
    QRect target;
    if (!graphic->HasBitmap() && graphic->HasCurrentJpegData()) {
        // Unedited: a display decode, never the picture's own.
        const TDisplayScale scale = DisplayScale(*graphic, area);
        target = scale.target;
        if (target.isEmpty())
            return;
        const TPreviewDecoder::TResult* result = decoder_ ? decoder_->Find(graphic->ContentId(), scale.d) : nullptr;
        if (!result) {
            // On its way (AskForDecode): the photo's first picture until
            // then, or else the last frame.
            showsCurrent_ = false;
            result = decoder_ ? decoder_->FindFirst(graphic->ContentId()) : nullptr;
            if (!result || !result->bitmap) {
                if (!lastFrame_.isNull())
                    painter.drawImage(lastPlace_, lastFrame_);
                return;
            }
            showsFirst_ = true;
        }
        if (!result->bitmap) {
            lastFrame_ = QImage();
            return;
        }
        decoded = result->bitmap;
        source = decoded.get();
    } else {
        try {
            source = &graphic->Bitmap();
        } catch (...) {
            // A picture that cannot be decoded simply shows nothing; the
            // command that needs its pixels reports the error.
            lastFrame_ = QImage();
            return;
        }
        if (source->Empty())
            return;
        target = PreviewRect(source->Width(), source->Height(), area.width(), area.height());
        if (target.isEmpty())
            return;
    }
    lastFrame_ = DropStretch(*source, target.size());
    // A display decode is in the screen's colours already; held pixels are
    // converted here, only as many as are drawn.
    if (!decoded) {
        const std::optional<QColorTransform> colour =
            decoder_ ? decoder_->ColourOf(*graphic) : DisplayTransform(*graphic);
        if (colour)
            lastFrame_.applyColorTransform(*colour);
    }
    lastFrame_.setDevicePixelRatio(dpr);
    lastPlace_ = QPointF(target.x() / dpr, target.y() / dpr);
    painter.drawImage(lastPlace_, lastFrame_);
}

void TImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}

}  // namespace lumivast
