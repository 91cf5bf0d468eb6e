#include "app/widgets.h"

#include "app/picture.h"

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

TImageView::TImageView(QWidget* parent) : QWidget(parent) {}

QRect TImageView::DrawnRect() const
{
    if (!picture_ || !picture_->HasGraphic())
        return QRect();
    TJPEGImage* graphic = picture_->Graphic();
    return PreviewRect(graphic->Width(), graphic->Height(), width(), height());
}

void TImageView::paintEvent(QPaintEvent*)
{
    if (!picture_ || !picture_->HasGraphic())
        return;
    TJPEGImage* graphic = picture_->Graphic();
    const TBitmap* source = nullptr;
    try {
        source = &graphic->Bitmap();
    } catch (...) {
        // A picture that cannot be decoded simply shows nothing; the command
        // that needs its pixels reports the error.
        return;
    }
    if (source->Empty())
        return;
    const QRect target = PreviewRect(source->Width(), source->Height(), width(), height());
    if (target.isEmpty())
        return;
    // Drop pixels, as a plain colour-on-colour stretch does: sample the
    // source at the target's grid only, so a huge photo costs no more than
    // the preview's own pixels.
    QImage shown(target.size(), QImage::Format_RGB32);
    const int bpp = source->BytesPerPixel();
    QVector<int> columns(target.width());
    for (int x = 0; x < target.width(); ++x)
        columns[x] = static_cast<int>(static_cast<qint64>(x) * source->Width() / target.width()) * bpp;
    for (int y = 0; y < target.height(); ++y) {
        const int sy = static_cast<int>(static_cast<qint64>(y) * source->Height() / target.height());
        const std::uint8_t* row = source->ScanLine(sy);
        auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const std::uint8_t* p = row + columns[x];
            out[x] = qRgb(p[2], p[1], p[0]);
        }
    }
    QPainter painter(this);
    painter.drawImage(target.topLeft(), shown);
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
