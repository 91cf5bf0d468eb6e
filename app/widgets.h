// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the classic controls the window is built from: a radio group
// that allows "no item" and reports every change of value, a spin edit that
// crops instead of refusing, a colour swatch, the rating box, and the status
// bar's fixed panels. The preview is app/imageview.h.
#pragma once

#include "platform/colors.h"

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRect>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QVector>

class QPainter;
class QRadioButton;

namespace lumivast {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);

    int ItemIndex() const { return index_; }
    // Clamped into -1 .. count - 1; a change raises Click.
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Button(int index) const { return buttons_[index]; }

signals:
    void Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOut();
    // The group is one Tab stop: only its checked item (the first when none
    // is) takes focus by Tab; the arrow keys move between the items.
    void UpdateTabStop();
    QVector<QRadioButton*> buttons_;
    int columns_;
    int index_ = -1;
};

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    TSpinEdit(int minimum, int maximum, int value, QWidget* parent);
    // The whole number the text stands for, cropped into the limits.
    int Value();
    void SetValue(int value);

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;

private:
    int Crop(const QString& text) const;
};

// The colour's name as a person says it: "white", "money green" for the
// named colours, else its red, green and blue values.
QString SpokenColorName(TColor color);

// The frame colour swatch: a square in its brush colour; forwards the mouse,
// takes the focus and offers Enter and Space as a click.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent);
    TColor BrushColor() const { return color_; }
    void SetBrushColor(TColor color);
    // What the swatch stands for ("Frame colour"); its accessible name and
    // tooltip are the caption and the spoken colour, plus hint.
    void SetCaption(const QString& caption, const QString& hint);

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseMove(Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // Enter or Space while the swatch has the focus.
    void Activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateName();
    TColor color_ = clWhite;
    QString caption_;
    QString hint_;
};

// Enter (either key) or Space without Ctrl, Alt or Meta: the keys that press
// a focused control.
bool IsPressKey(const QKeyEvent* event);

// The classic dotted focus mark, inset rect; in a colour that shows on the
// background it is drawn over.
void DrawFocusMark(QPainter& painter, const QRect& rect, const QColor& background);

// The rating box: NO and one to five stars, item i standing for i stars.
// A screen reader hears it by its accessible name, its value the rating in
// words ("3 stars"; "No rating" for NO), where a plain combo box would be
// heard by its text alone ("NO").
class TRatingBox : public QComboBox {
    Q_OBJECT
public:
    explicit TRatingBox(QWidget* parent);
    // What a screen reader says for the rating an item stands for.
    static QString SpokenRating(int stars);
};

// Makes a screen reader take the swatch as a button, the preview as a
// picture, each with the press action Enter and Space give, and the rating
// box as above (once per run).
void InstallPressableFactory();

// A status bar of fixed-width panels, the last taking the rest of the width.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    TStatusBar(const QVector<int>& widths, QWidget* parent);
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVector<int> widths_;
    QVector<QLabel*> panels_;
};

}  // namespace lumivast
