#include "app/widgets.h"

#include "app/picture.h"
#include "app/previewdecoder.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QResizeEvent>
#include <algorithm>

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

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), columns_(std::max(1, columns))
{
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // We keep the exclusivity ourselves so that "no item" stays possible.
        button->setAutoExclusive(false);
        connect(button, &QRadioButton::clicked, this, [this, i] {
            // A click on the checked item must leave it checked.
            SetItemIndex(i);
            buttons_[i]->setChecked(true);
        });
        buttons_.push_back(button);
    }
}

void TRadioGroup::SetItemIndex(int index)
{
    index = std::clamp(index, -1, Count() - 1);
    if (index == index_)
        return;
    index_ = index;
    for (int i = 0; i < Count(); ++i)
        buttons_[i]->setChecked(i == index_);
    emit Click();
}

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    LayOut();
}

void TRadioGroup::LayOut()
{
    // The classic layout: a caption line, then columns of equal width whose
    // rows share the remaining height evenly.
    const int captionHeight = fontMetrics().height();
    const int rows = (Count() + columns_ - 1) / columns_;
    if (rows == 0)
        return;
    const int columnWidth = (width() - 10) / columns_;
    const int rowHeight = (height() - captionHeight - 5) / rows;
    for (int i = 0; i < Count(); ++i) {
        const int column = i / rows;
        const int row = i % rows;
        const int hint = buttons_[i]->sizeHint().height();
        const int top = captionHeight + row * rowHeight + (rowHeight - hint) / 2;
        buttons_[i]->setGeometry(5 + column * columnWidth + 8, top, columnWidth - 8, hint);
    }
}

// ---------------------------------------------------------------- TSpinEdit

TSpinEdit::TSpinEdit(int minimum, int maximum, int value, QWidget* parent) : QSpinBox(parent)
{
    setRange(minimum, maximum);
    setValue(value);
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int TSpinEdit::Crop(const QString& text) const
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return minimum();
    return static_cast<int>(std::clamp<qlonglong>(v, minimum(), maximum()));
}

int TSpinEdit::Value()
{
    const int v = Crop(text());
    if (v != value() || text().trimmed() != QString::number(v))
        setValue(v);
    return v;
}

void TSpinEdit::SetValue(int value)
{
    setValue(std::clamp(value, minimum(), maximum()));
}

QValidator::State TSpinEdit::validate(QString& text, int& /*pos*/) const
{
    // Any text may be typed; it is cropped into the limits when it is taken.
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (ok && v >= minimum() && v <= maximum())
        return QValidator::Acceptable;
    return QValidator::Intermediate;
}

int TSpinEdit::valueFromText(const QString& text) const
{
    return Crop(text);
}

void TSpinEdit::fixup(QString& input) const
{
    input = QString::number(Crop(input));
}

// ---------------------------------------------------------------- TImageView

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
    busyTimer_.setSingleShot(true);
    busyTimer_.setInterval(100);
    connect(&busyTimer_, &QTimer::timeout, this, [this] { setCursor(Qt::BusyCursor); });
    connect(&TPreviewDecoder::Instance(), &TPreviewDecoder::Decoded, this, &TImageView::DecodeArrived);
}

TImageView::~TImageView()
{
    if (TPreviewDecoder* decoder = TPreviewDecoder::Existing())
        decoder->Forget(this);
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
    if (isVisible())
        TPreviewDecoder::Instance().Prefetch(path, DeviceArea());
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
    if (contentId == wantedId_ && d == wantedD_)
        update();
}

void TImageView::paintEvent(QPaintEvent*)
{
    showsCurrent_ = true;
    if (!picture_ || !picture_->HasGraphic()) {
        SetWaiting(false);
        return;
    }
    TJPEGImage* graphic = picture_->Graphic();
    const qreal dpr = devicePixelRatioF();
    const QSize area = DeviceArea();
    QPainter painter(this);
    std::shared_ptr<const TBitmap> decoded;
    const TBitmap* source = nullptr;
    QRect target;
    if (!graphic->HasBitmap() && graphic->HasCurrentJpegData()) {
        // Unedited: a display decode, never the picture's own.
        target = PreviewRect(graphic->Width(), graphic->Height(), area.width(), area.height());
        if (target.isEmpty())
            return;
        TPreviewDecoder& decoder = TPreviewDecoder::Instance();
        wantedId_ = graphic->ContentId();
        wantedD_ = DisplayDivisor(graphic->FullWidth(), graphic->FullHeight(), ScaleDivisor(graphic->DecodeScale()),
                                  target.size());
        const TPreviewDecoder::TResult* result = decoder.Find(wantedId_, wantedD_);
        if (!result) {
            decoder.Request(this, *graphic, wantedD_);
            SetWaiting(true);
            showsCurrent_ = false;
            if (!lastFrame_.isNull())
                painter.drawImage(lastPlace_, lastFrame_);
            return;
        }
        decoder.Forget(this);
        SetWaiting(false);
        if (!result->bitmap) {
            lastFrame_ = QImage();
            return;
        }
        decoded = result->bitmap;
        source = decoded.get();
    } else {
        wantedId_ = 0;
        TPreviewDecoder::Instance().Forget(this);
        SetWaiting(false);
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
    lastFrame_.setDevicePixelRatio(dpr);
    lastPlace_ = QPointF(target.x() / dpr, target.y() / dpr);
    painter.drawImage(lastPlace_, lastFrame_);
}

void TImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}

// ---------------------------------------------------------------- TShape

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(TColor color)
{
    color_ = color;
    repaint();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(ToQColor(color_));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TShape::mousePressEvent(QMouseEvent* event)
{
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void TShape::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMove(event->modifiers(), event->position().toPoint());
}

void TShape::mouseReleaseEvent(QMouseEvent* event)
{
    emit MouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

// ---------------------------------------------------------------- TStatusBar

TStatusBar::TStatusBar(const QVector<int>& widths, QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    for (int width : widths) {
        auto* label = new QLabel(this);
        label->setFixedWidth(width);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        addWidget(label);
        panels_.push_back(label);
    }
}

QString TStatusBar::PanelText(int index) const
{
    return panels_[index]->text();
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    panels_[index]->setText(text);
}

}  // namespace lumivast
