// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets.h"

#include "app/imageview.h"

#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QResizeEvent>
#include <algorithm>

namespace lumivast {

bool IsPressKey(const QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
        return false;
    // Ctrl passes: Ctrl+Enter on the preview is its Ctrl+double-click.
    return !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
}

namespace {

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

// The format box of the saving options: heard by its accessible name ("Save
// format"), its value the format chosen, where a plain combo box would be
// heard by its text alone ("JPEG"). Known by its object name, so that no
// other combo box of the program changes. The rating box below is one too.
class TNamedChoiceAccessible : public QAccessibleWidget {
public:
    explicit TNamedChoiceAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return Box()->currentText();
        return QAccessibleWidget::text(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Box()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override
    {
        if ((actionName == showMenuAction() || actionName == pressAction()) && Box()->isEnabled())
            Box()->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

// The rating box speaks its accessible name (the label's relation still
// points at Rate) and its rating as its value, text and number, where Qt's
// own combo box takes its current text for the name on Linux.
class TRatingAccessible : public TNamedChoiceAccessible, public QAccessibleValueInterface {
public:
    explicit TRatingAccessible(TRatingBox* box) : TNamedChoiceAccessible(box) {}
    TRatingBox* Box() const { return static_cast<TRatingBox*>(widget()); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return TNamedChoiceAccessible::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return TRatingBox::SpokenRating(std::max(0, Box()->currentIndex()));
        return TNamedChoiceAccessible::text(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = TNamedChoiceAccessible::state();
        s.editable = Box()->isEditable();
        return s;
    }
    // The rating, 0 (none) to 5 stars; set through the value, an item is
    // chosen as a click on it would.
    QVariant currentValue() const override { return std::max(0, Box()->currentIndex()); }
    void setCurrentValue(const QVariant& value) override
    {
        Box()->setCurrentIndex(std::clamp(value.toInt(), 0, Box()->count() - 1));
    }
    QVariant maximumValue() const override { return Box()->count() - 1; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* PressableFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QComboBox") && object->objectName() == QLatin1String("SaveFormat"))
        return new TNamedChoiceAccessible(static_cast<QComboBox*>(object));
    if (className == QLatin1String("lumivast::TRatingBox"))
        return new TRatingAccessible(static_cast<TRatingBox*>(object));
    if (className == QLatin1String("lumivast::TShape"))
        return new TPressableAccessible<TShape>(static_cast<TShape*>(object), QAccessible::Button);
    if (className == QLatin1String("lumivast::TImageView"))
        return new TPressableAccessible<TImageView>(static_cast<TImageView*>(object), QAccessible::Graphic);
    return nullptr;
}

}  // namespace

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

void InstallPressableFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(PressableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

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

// ---------------------------------------------------------------- TRatingBox

TRatingBox::TRatingBox(QWidget* parent) : QComboBox(parent)
{
    InstallPressableFactory();
    // The value a screen reader reads changes with the item.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        QAccessibleValueChangeEvent changed(this, std::max(0, index));
        QAccessible::updateAccessibility(&changed);
    });
}

QString TRatingBox::SpokenRating(int stars)
{
    if (stars <= 0)
        return QStringLiteral("No rating");
    return stars == 1 ? QStringLiteral("1 star") : QStringLiteral("%1 stars").arg(stars);
}

// ---------------------------------------------------------------- TStatusBar

TStatusBar::TStatusBar(const QVector<int>& widths, QWidget* parent) : QStatusBar(parent), widths_(widths)
{
    setSizeGripEnabled(false);
    // The panels are placed by resizeEvent, not by the status bar's own
    // layout: that keeps 5 pixels of the bar's height empty, which in a
    // 21-pixel bar leaves a line of text 14 pixels and cuts off its
    // descenders and underscores.
    for (int i = 0; i < widths.size(); ++i) {
        auto* label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_.push_back(label);
    }
}

void TStatusBar::resizeEvent(QResizeEvent* event)
{
    QStatusBar::resizeEvent(event);
    // As the status bar's layout placed them across (2 pixels in, 6 between),
    // from 2 pixels below the top to the bottom. The last panel, the
    // window's notice line, takes the rest of the bar: batch progress and
    // messages are longer than its own width.
    constexpr int left = 2, gap = 6, top = 2;
    int x = left;
    for (int i = 0; i < panels_.size(); ++i) {
        const bool last = i + 1 == panels_.size();
        const int w = last ? std::max(widths_[i], width() - x) : widths_[i];
        panels_[i]->setGeometry(x, top, w, height() - top);
        x += w + gap;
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
