// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets.h"

#include "app/picture.h"
#include "app/previewdecoder.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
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

bool IsPressKey(const QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
        return false;
    // Ctrl passes: Ctrl+Enter on the preview is its Ctrl+double-click.
    return !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
}

namespace {

// The classic dotted focus mark, inset rect; in a colour that shows on the
// background it is drawn over.
void DrawFocusMark(QPainter& painter, const QRect& rect, const QColor& background)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    QPen pen(background.lightness() < 128 ? Qt::white : Qt::black);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(rect);
    painter.restore();
}

// The swatch and the preview as a screen reader should take them: a button
// that opens the colour dialog, a picture that opens the viewer; each with a
// press action, as Enter and Space give.
template <typename T>
class TPressableAccessible : public QAccessibleWidget {
public:
    TPressableAccessible(T* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction() && widget()->isEnabled())
            emit static_cast<T*>(widget())->Activated();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* PressableFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("lumivast::TShape"))
        return new TPressableAccessible<TShape>(static_cast<TShape*>(object), QAccessible::Button);
    if (className == QLatin1String("lumivast::TImageView"))
        return new TPressableAccessible<TImageView>(static_cast<TImageView*>(object), QAccessible::Graphic);
    return nullptr;
}

void InstallPressableFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(PressableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), columns_(std::max(1, columns))
{
    for (int i = 0; i < items.size(); ++i) {
        // Auto-exclusive, so that a screen reader hears radio buttons; the
        // "no item" state is made by SetItemIndex.
        auto* button = new QRadioButton(items[i], this);
        connect(button, &QRadioButton::clicked, this, [this, i] {
            // A click on the checked item must leave it checked.
            SetItemIndex(i);
            buttons_[i]->setChecked(true);
        });
        button->installEventFilter(this);
        buttons_.push_back(button);
    }
    UpdateTabStop();
}

void TRadioGroup::UpdateTabStop()
{
    const int stop = std::max(index_, 0);
    for (int i = 0; i < Count(); ++i)
        buttons_[i]->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TRadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    int step = 0;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        step = 1;
        break;
    default:
        return QGroupBox::eventFilter(watched, event);
    }
    const int from = static_cast<int>(buttons_.indexOf(qobject_cast<QRadioButton*>(watched)));
    if (from < 0 || Count() == 0)
        return QGroupBox::eventFilter(watched, event);
    // As in the classic radio group: the arrows walk the items in index
    // order, around the ends, and choose the item they reach.
    const int to = (from + step + Count()) % Count();
    buttons_[to]->setFocus(Qt::OtherFocusReason);
    buttons_[to]->click();
    return true;
}

void TRadioGroup::SetItemIndex(int index)
{
    index = std::clamp(index, -1, Count() - 1);
    if (index == index_)
        return;
    index_ = index;
    for (int i = 0; i < Count(); ++i) {
        if (i == index_ || !buttons_[i]->isChecked()) {
            buttons_[i]->setChecked(i == index_);
            continue;
        }
        // The checked item of an exclusive group refuses to uncheck itself.
        buttons_[i]->setAutoExclusive(false);
        buttons_[i]->setChecked(false);
        buttons_[i]->setAutoExclusive(true);
    }
    UpdateTabStop();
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
    if (contentId != wantedId_ || d != wantedD_)
        return;
    SetWaiting(false);
    update();
}

void TImageView::paintEvent(QPaintEvent*)
{
    showsCurrent_ = true;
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
            // On its way (AskForDecode); the last frame stays until then.
            showsCurrent_ = false;
            if (!lastFrame_.isNull())
                painter.drawImage(lastPlace_, lastFrame_);
            return;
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

// ---------------------------------------------------------------- TShape

QString SpokenColorName(TColor color)
{
    const QString name = ColorToString(color);
    if (!name.startsWith(QLatin1String("cl"))) {
        const TColor rgb = ColorToRGB(color);
        return QStringLiteral("red %1, green %2, blue %3").arg(GetRValue(rgb)).arg(GetGValue(rgb)).arg(GetBValue(rgb));
    }
    // "clMoneyGreen" -> "money green"
    QString spoken;
    for (int i = 2; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isUpper() && i > 2 && !name[i - 1].isUpper())
            spoken += QLatin1Char(' ');
        spoken += c.toLower();
    }
    return spoken;
}

TShape::TShape(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    InstallPressableFactory();
}

void TShape::SetBrushColor(TColor color)
{
    color_ = color;
    UpdateName();
    repaint();
}

void TShape::SetCaption(const QString& caption, const QString& hint)
{
    caption_ = caption;
    hint_ = hint;
    UpdateName();
}

void TShape::UpdateName()
{
    if (caption_.isEmpty())
        return;
    const QString name = caption_ + QStringLiteral(": ") + SpokenColorName(color_);
    setAccessibleName(name);
    setToolTip(hint_.isEmpty() ? name : name + QStringLiteral(" (") + hint_ + QLatin1Char(')'));
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(ToQColor(color_));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (hasFocus())
        DrawFocusMark(painter, rect().adjusted(2, 2, -3, -3), ToQColor(color_));
}

void TShape::keyPressEvent(QKeyEvent* event)
{
    if (!IsPressKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    emit Activated();
}

void TShape::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TShape::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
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
    for (int i = 0; i < widths.size(); ++i) {
        auto* label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The last panel, the window's notice line, takes the rest of the
        // bar: batch progress and messages are longer than its own width.
        const bool last = i + 1 == widths.size();
        if (last)
            label->setMinimumWidth(widths[i]);
        else
            label->setFixedWidth(widths[i]);
        addWidget(label, last ? 1 : 0);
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
    // A text cut at the panel's edge can still be read whole.
    panels_[index]->setToolTip(text);
}

}  // namespace lumivast
