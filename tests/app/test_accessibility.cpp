// SPDX-License-Identifier: GPL-3.0-or-later
// The window for screen readers and the keyboard: every control's accessible
// name, the mnemonics and keys of the commands (without stealing typed
// letters), the Tab cycle with one stop per radio group, the arrow keys
// inside a group, and Enter/Space on the swatch and the preview.
#include "app/Unit1.h"
#include "jpegfixtures.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace lumivast;
using testsupport::TScriptedUi;

namespace {

struct Window : testsupport::TWindowFixture {
    // With `photos` small photos listed (the first one loaded) and a
    // destination folder, or an empty window.
    explicit Window(int photos = 0)
    {
        Open();
        if (photos == 0)
            return;
        for (int i = 0; i < photos; ++i)
            AddFile(QStringLiteral("p%1.jpg").arg(i), jpegfixtures::Encode(jpegfixtures::Pattern(60 + 10 * i, 40)));
        ChooseSource();
        ChooseDestination();
    }
    // Shown and active, so that focus, Tab and shortcuts work.
    bool Show()
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    void CheckAll()
    {
        for (int i = 0; i < form->TntListBox1->count(); ++i)
            form->TntListBox1->item(i)->setCheckState(Qt::Checked);
    }
    QStringList Written() const { return QDir(destination.path()).entryList(QDir::Files, QDir::Name); }
};

QString AccessibleText(QWidget* widget, QAccessible::Text which)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(which) : QString();
}

// The window's control that holds the focus: radio items count as their
// group, inner edits of spin and combo boxes as their box.
QString FocusedControl(TForm1& form)
{
    for (QWidget* w = QApplication::focusWidget(); w && w != &form; w = w->parentWidget())
        if (!w->objectName().isEmpty() && form.findChild<QWidget*>(w->objectName()) == w &&
            !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return QStringLiteral("(none)");
}

// The Tab stops from Button1 on, until the focus comes back to it.
QStringList TabCycle(TForm1& form, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    form.Button1->setFocus(Qt::TabFocusReason);
    QStringList stops{FocusedControl(form)};
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        const QString now = FocusedControl(form);
        if (now == stops.front())
            return stops;
        stops << now;
    }
    return stops << QStringLiteral("(no way back to Button1)");
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void namedControls_data();
    void namedControls();
    void saveFormatDescribed();
    void ratingIsLabelledByRate();
    void rolesAndActions();
    void everyShownControlHasAName();
    void swatchNameFollowsTheColour_data();
    void swatchNameFollowsTheColour();
    void previewNameFollowsTheFile();
    void mnemonics_data();
    void mnemonics();
    void mnemonicsDoNotStealTypedLetters();
    void ctrlKeysPressTheirButtons();
    void escapeAbortsOnlyARun();
    void tabCycle();
    void arrowsMoveInsideARadioGroup_data();
    void arrowsMoveInsideARadioGroup();
    void enterAndSpaceOpenSwatchAndViewer();
};

void TestAccessibility::namedControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    const QList<std::pair<const char*, const char*>> rows{
        {"Button1", "Source"},
        {"TntEdit1", "Source folder"},
        {"TntListBox1", "Photos in the source folder"},
        {"SubfoldersChk", "Include subfolders"},
        {"SkipDamagedChk", "Skip damaged photos and go on"},
        {"SkipExistingChk", "Skip photos already saved"},
        {"Button2", "Destination"},
        {"TntEdit4", "Destination folder"},
        {"SaveName", "Saving options"},
        {"compress", "Compress JPEG"},
        {"CompressSize", "JPEG quality"},
        {"savepng", "Save as PNG"},
        {"TntEdit5", "New file name"},
        {"TntImage1", "Preview"},
        {"Showit", "Show viewer"},
        {"PresetsBtn", "Presets"},
        {"TntEdit3", "Caption"},
        {"SpeedButton1", "Stamp rating"},
        {"TntButton3", "Turn left"},
        {"TntButton4", "Turn right"},
        {"TntButton1", "Process"},
        {"TntButton6", "Reload"},
        {"TntButton2", "Add text"},
        {"TntButton5", "SAVE"},
        {"TntButton7", "AUTO"},
        {"TntButton8", "ABORT"},
        {"ResChk", "Resize"},
        {"ImgSize", "Size in pixels"},
        {"SizeTo", "Options"},
        {"FramChk", "Frame and border"},
        {"BorderSize", "Border width in pixels"},
        {"Borders", "Border type"},
        {"TextTag", "Add text area"},
        {"Shape1", "Frame colour: white"},
        {"position", "Text position"},
        {"FontBtn", "Font"},
    };
    for (const auto& [control, name] : rows)
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(name);
}

void TestAccessibility::namedControls()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    Window w;
    auto* widget = w.form->findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(AccessibleText(widget, QAccessible::Name), name);
    // The tooltip says the same, perhaps with keys after it.
    if (!qobject_cast<TRadioGroup*>(widget))
        QVERIFY2(widget->toolTip().startsWith(name), qPrintable(widget->toolTip()));
}

// The format box speaks its name, its value the format chosen (a plain
// combo box would speak its text alone); the quality box beside it names
// the format it is for.
void TestAccessibility::saveFormatDescribed()
{
    Window w;
    QComboBox* box = w.form->SaveFormat;
    QCOMPARE(box->accessibleName(), QStringLiteral("Save format"));
    QVERIFY2(AccessibleText(box, QAccessible::Description).contains(QLatin1String("WebP lossless")),
             qPrintable(AccessibleText(box, QAccessible::Description)));
    QVERIFY(box->toolTip().startsWith(QLatin1String("Save format")));
    QCOMPARE(AccessibleText(box, QAccessible::Name), QStringLiteral("Save format"));
    QCOMPARE(AccessibleText(box, QAccessible::Value), QStringLiteral("JPEG"));
    box->setCurrentIndex(4);
    QCOMPARE(AccessibleText(box, QAccessible::Value), QStringLiteral("AVIF"));
    QCOMPARE(AccessibleText(w.form->CompressSize, QAccessible::Name), QStringLiteral("AVIF quality"));
    QCOMPARE(AccessibleText(w.form->CompressSize, QAccessible::Description),
             QStringLiteral("Quality of saved AVIF photos, 10 to 100"));
}

void TestAccessibility::ratingIsLabelledByRate()
{
    // The box is named Rate (as its label, through the labelled-by relation
    // of the buddy), never by its text ("NO"); its value is the rating, in
    // words and as a number, and follows the item chosen or typed.
    Window w;
    QAccessibleInterface* rating = QAccessible::queryAccessibleInterface(w.form->Rating);
    QStringList labels;
    for (const auto& [label, relation] : rating->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{QStringLiteral("Rate")});
    QCOMPARE(rating->role(), QAccessible::ComboBox);
    QAccessibleValueInterface* value = rating->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->maximumValue().toInt(), 5);
    const QList<std::pair<QString, QString>> typed{
        {"NO", "No rating"}, {"1*", "1 star"}, {"3*", "3 stars"}, {"5", "5 stars"}, {"x", "No rating"}};
    for (const auto& [text, spoken] : typed) {
        w.form->Rating->setEditText(text);
        w.form->RatingEditingFinished();
        QCOMPARE(rating->text(QAccessible::Name), QStringLiteral("Rate"));
        QCOMPARE(rating->text(QAccessible::Value), spoken);
        QCOMPARE(value->currentValue().toInt(), w.form->CurrentRating());
    }
    // A screen reader setting the value chooses the item.
    value->setCurrentValue(4);
    QCOMPARE(w.form->Rating->currentText(), QStringLiteral("4*"));
    QCOMPARE(rating->text(QAccessible::Value), QStringLiteral("4 stars"));
}

void TestAccessibility::rolesAndActions()
{
    Window w(1);
    // Radio items are radio buttons to a screen reader, also while the
    // group has no item.
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(w.form->SizeTo->Button(2));
    QCOMPARE(item->role(), QAccessible::RadioButton);
    QVERIFY(item->state().checked);
    w.form->SizeTo->SetItemIndex(-1);
    QCOMPARE(w.form->SizeTo->ItemIndex(), -1);
    for (int i = 0; i < w.form->SizeTo->Count(); ++i)
        QVERIFY(!w.form->SizeTo->Button(i)->isChecked());
    QVERIFY(!item->state().checked);
    QCOMPARE(w.form->SizeTo->Button(0)->focusPolicy(), Qt::StrongFocus);

    // The swatch is a button whose press is the colour dialog; the preview
    // a picture whose press is the viewer.
    QAccessibleInterface* swatch = QAccessible::queryAccessibleInterface(w.form->Shape1);
    QCOMPARE(swatch->role(), QAccessible::Button);
    w.ui.colors.push_back(TColor(0x00FF00));
    swatch->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(swatch->text(QAccessible::Name), QStringLiteral("Frame colour: lime"));
    QAccessibleInterface* preview = QAccessible::queryAccessibleInterface(w.form->TntImage1);
    QCOMPARE(preview->role(), QAccessible::Graphic);
    preview->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(w.ui.modalShown, 1);
}

void TestAccessibility::everyShownControlHasAName()
{
    // The sweep catches a control added later without a name: everything a
    // user can reach, click or type into.
    Window w(1);
    int swept = 0;
    for (QWidget* widget : w.form->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(w.form.get()) || widget->window() != w.form.get())
            continue;
        // Inner edits of spin and combo boxes speak through their box.
        if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) || qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        const bool interactive = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                                 qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                                 qobject_cast<QComboBox*>(widget) || widget->focusPolicy() != Qt::NoFocus;
        if (!interactive || qobject_cast<QAbstractScrollArea*>(widget->parentWidget()))
            continue;
        ++swept;
        QVERIFY2(!AccessibleText(widget, QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className()));
    }
    // 35 named controls, 13 radio items in them counted on their own.
    QVERIFY2(swept >= 40, qPrintable(QString::number(swept)));
}

void TestAccessibility::swatchNameFollowsTheColour_data()
{
    QTest::addColumn<TColor>("color");
    QTest::addColumn<QString>("name");
    QTest::newRow("white") << clWhite << "Frame colour: white";
    QTest::newRow("two words") << TColor(0xC0DCC0) << "Frame colour: money green";
    QTest::newRow("red") << TColor(0x0000FF) << "Frame colour: red";
    QTest::newRow("unnamed") << RGBColor(1, 2, 250) << "Frame colour: red 1, green 2, blue 250";
}

void TestAccessibility::swatchNameFollowsTheColour()
{
    QFETCH(TColor, color);
    QFETCH(QString, name);
    Window w;
    w.ui.colors.push_back(color);
    w.form->Shape1Activate();
    QCOMPARE(w.form->Shape1->BrushColor(), color);
    QCOMPARE(AccessibleText(w.form->Shape1, QAccessible::Name), name);
    QVERIFY(w.form->Shape1->toolTip().startsWith(name));
}

void TestAccessibility::previewNameFollowsTheFile()
{
    Window w;
    QCOMPARE(AccessibleText(w.form->TntImage1, QAccessible::Name), QStringLiteral("Preview"));
    Window two(2);
    // Source loads the first listed file.
    const QString first = two.form->TntListBox1->item(0)->text();
    const QString second = two.form->TntListBox1->item(1)->text();
    QCOMPARE(AccessibleText(two.form->TntImage1, QAccessible::Name), QStringLiteral("Preview of ") + first);
    two.form->TntListBox1->setCurrentRow(1);
    QCOMPARE(AccessibleText(two.form->TntImage1, QAccessible::Name), QStringLiteral("Preview of ") + second);
    // A file that fails to load leaves the name on the photo still shown.
    QFile::remove(two.source.filePath(first));
    testsupport::WriteAll(two.source.filePath(first), "not a photo");
    two.form->TntListBox1->setCurrentRow(0);
    QCOMPARE(two.ui.errors.size(), 1);
    QCOMPARE(AccessibleText(two.form->TntImage1, QAccessible::Name), QStringLiteral("Preview of ") + second);
}

void TestAccessibility::mnemonics_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Source") << "Button1"
                            << "Source" << QKeySequence(Qt::ALT | Qt::Key_S);
    QTest::newRow("Destination") << "Button2"
                                 << "Destination" << QKeySequence(Qt::ALT | Qt::Key_D);
    QTest::newRow("Font") << "FontBtn"
                          << "Font" << QKeySequence(Qt::ALT | Qt::Key_F);
    QTest::newRow("Process") << "TntButton1"
                             << "Process" << QKeySequence(Qt::ALT | Qt::Key_P);
    QTest::newRow("Reload") << "TntButton6"
                            << "Reload" << QKeySequence(Qt::ALT | Qt::Key_R);
    QTest::newRow("Add text") << "TntButton2"
                              << "Add text" << QKeySequence(Qt::ALT | Qt::Key_T);
    QTest::newRow("SAVE") << "TntButton5"
                          << "SAVE" << QKeySequence(Qt::ALT | Qt::Key_V);
    QTest::newRow("AUTO") << "TntButton7"
                          << "AUTO" << QKeySequence(Qt::ALT | Qt::Key_A);
    QTest::newRow("ABORT") << "TntButton8"
                           << "ABORT" << QKeySequence(Qt::ALT | Qt::Key_B);
    QTest::newRow("Include subfolders") << "SubfoldersChk"
                                        << "Include subfolders" << QKeySequence(Qt::ALT | Qt::Key_I);
    QTest::newRow("Skip damaged") << "SkipDamagedChk"
                                  << "Skip damaged photos and go on" << QKeySequence(Qt::ALT | Qt::Key_G);
    QTest::newRow("Skip already saved") << "SkipExistingChk"
                                        << "Skip photos already saved" << QKeySequence(Qt::ALT | Qt::Key_L);
}

void TestAccessibility::mnemonics()
{
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, key);
    Window w(1);
    w.CheckAll();
    auto* button = w.form->findChild<QAbstractButton*>(control);
    QVERIFY(button);
    // The caption reads as before; only the underline is new.
    QCOMPARE(QString(button->text()).remove(QLatin1Char('&')), caption);
    QCOMPARE(QKeySequence::mnemonic(button->text()), key);
    // No other text of the window claims the same key.
    for (auto* other : w.form->findChildren<QAbstractButton*>())
        if (other != button)
            QVERIFY2(QKeySequence::mnemonic(other->text()) != key, qPrintable(other->objectName()));
    for (auto* label : w.form->findChildren<QLabel*>())
        QVERIFY2(QKeySequence::mnemonic(label->text()) != key, qPrintable(label->objectName()));

    // And the key presses the button (with the pressed look first, so the
    // click comes a moment later), wherever the focus is.
    QVERIFY(w.Show());
    w.form->TntEdit3->setFocus();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    if (button == w.form->TntButton8) {
        // ABORT is off while nothing runs, and so is its key; enabled as a
        // run enables it, the key presses it.
        QVERIFY(!button->isEnabled());
        QTest::keySequence(QApplication::focusWidget(), key);
        QTest::qWait(200);
        QCOMPARE(clicked.size(), 0);
        button->setEnabled(true);
    }
    QTest::keySequence(QApplication::focusWidget(), key);
    QTRY_COMPARE(clicked.size(), 1);
}

void TestAccessibility::mnemonicsDoNotStealTypedLetters()
{
    Window w;
    QVERIFY(w.Show());
    w.form->TntEdit3->setFocus();
    QTest::keyClicks(w.form->TntEdit3, QStringLiteral("Spring, dawn at PAVBTFRD"));
    QCOMPARE(w.form->TntEdit3->text(), QStringLiteral("Spring, dawn at PAVBTFRD"));
    QCOMPARE(w.ui.folderTitles, QStringList());
    // Alt+S in the same edit is Source's, not a letter.
    QTest::keyClick(w.form->TntEdit3, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(w.ui.folderTitles.size(), 1);
    QCOMPARE(w.form->TntEdit3->text(), QStringLiteral("Spring, dawn at PAVBTFRD"));
}

void TestAccessibility::ctrlKeysPressTheirButtons()
{
    Window w(1);
    QVERIFY(w.Show());
    w.form->SaveName->SetItemIndex(1);  // the source file's name
    w.form->TntListBox1->setFocus();
    QSignalSpy saved(w.form->TntButton5, &QAbstractButton::clicked);
    QSignalSpy reloaded(w.form->TntButton6, &QAbstractButton::clicked);
    QTest::keyClick(w.form->TntListBox1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(w.Written(), QStringList{QStringLiteral("p0.jpg")});
    QTest::keyClick(w.form->TntListBox1, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(reloaded.size(), 1);
    // A disabled button is not pressed by its key.
    w.form->TntButton5->setEnabled(false);
    QTest::keyClick(w.form->TntListBox1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saved.size(), 1);
    // The old keys are still there: F5 reads the folder again.
    testsupport::WriteAll(w.source.filePath(QStringLiteral("new.jpg")),
                          jpegfixtures::Encode(jpegfixtures::Pattern(8, 8)));
    QTest::keyClick(w.form->TntListBox1, Qt::Key_F5);
    QCOMPARE(w.form->TntListBox1->count(), 2);
}

void TestAccessibility::escapeAbortsOnlyARun()
{
    Window w(4);
    QVERIFY(w.Show());
    w.form->SaveName->SetItemIndex(2);
    w.form->TntEdit5->setText(QStringLiteral("x"));
    // No run: Esc stops nothing and leaves the flag alone.
    w.form->TntListBox1->setFocus();
    QTest::keyClick(w.form->TntListBox1, Qt::Key_Escape);
    QVERIFY(!w.form->Aborted);

    // During a run Esc is ABORT: the run stops before the next file.
    w.CheckAll();
    bool pressed = false;
    auto notify = w.form->Picture().OnChange;
    w.form->Picture().OnChange = [&, notify] {
        notify();
        if (!pressed && w.form->TntEdit2->text().endsWith(w.form->TntListBox1->item(1)->text())) {
            pressed = true;
            // Pressed while this photo is shown: the run saves the next one
            // only once the window has shown this one.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &escape);
        }
    };
    QVERIFY(testsupport::RunAuto(*w.form));
    QVERIFY(pressed);
    QCOMPARE(w.Written(), (QStringList{"x [1].jpg", "x.jpg"}));
    QVERIFY(w.form->Aborted);
}

void TestAccessibility::tabCycle()
{
    Window w;
    QVERIFY(w.Show());
    // Default options: the quality and the new name are disabled, and so
    // are AUTO and ABORT without checked files.
    const QStringList stops{
        "Button1",    "TntEdit1",   "TntListBox1", "SubfoldersChk", "SkipDamagedChk", "SkipExistingChk", "Button2",
        "TntEdit4",   "SaveName",   "SaveFormat",  "compress",      "savepng",        "ExportBtn",       "TntImage1",
        "Showit",     "PresetsBtn", "Rating",      "SpeedButton1",  "TntButton3",     "TntButton4",      "TntEdit3",
        "TntButton1", "TntButton6", "TntButton2",  "TntButton5",    "ResChk",         "ImgSize",         "SizeTo",
        "FramChk",    "BorderSize", "Borders",     "TextTag",       "Shape1",         "position",        "FontBtn"};
    QCOMPARE(TabCycle(*w.form), stops);
    QStringList back = stops;
    std::reverse(back.begin() + 1, back.end());
    QCOMPARE(TabCycle(*w.form, Qt::ShiftModifier), back);

    // Enabled controls join the cycle in their places; Tab enters a radio
    // group at its checked item.
    w.form->compress->setChecked(true);
    w.form->SaveName->SetItemIndex(2);
    const QStringList more = TabCycle(*w.form);
    QCOMPARE(more.mid(8, 7),
             (QStringList{"SaveName", "SaveFormat", "compress", "CompressSize", "savepng", "TntEdit5", "ExportBtn"}));
    w.form->Button1->setFocus();
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.form->SaveName->Button(2));
}

void TestAccessibility::arrowsMoveInsideARadioGroup_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("down") << "SizeTo" << 0 << int(Qt::Key_Down) << 1;
    QTest::newRow("right") << "SizeTo" << 1 << int(Qt::Key_Right) << 2;
    QTest::newRow("down wraps") << "SizeTo" << 2 << int(Qt::Key_Down) << 0;
    QTest::newRow("up wraps") << "Borders" << 0 << int(Qt::Key_Up) << 2;
    QTest::newRow("left") << "position" << 2 << int(Qt::Key_Left) << 1;
    QTest::newRow("two columns") << "SaveName" << 1 << int(Qt::Key_Down) << 2;
}

void TestAccessibility::arrowsMoveInsideARadioGroup()
{
    QFETCH(QString, group);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    Window w;
    QVERIFY(w.Show());
    auto* radios = w.form->findChild<TRadioGroup*>(group);
    radios->SetItemIndex(from);
    radios->Button(from)->setFocus();
    QSignalSpy clicks(radios, &TRadioGroup::Click);
    QTest::keyClick(radios->Button(from), Qt::Key(key));
    QCOMPARE(radios->ItemIndex(), to);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(QApplication::focusWidget(), radios->Button(to));
    for (int i = 0; i < radios->Count(); ++i)
        QCOMPARE(radios->Button(i)->isChecked(), i == to);
}

void TestAccessibility::enterAndSpaceOpenSwatchAndViewer()
{
    Window w;
    QVERIFY(w.Show());
    w.form->Shape1->setFocus();
    w.ui.colors = {TColor(0x0000FF), std::nullopt};
    QTest::keyClick(w.form->Shape1, Qt::Key_Return);
    QCOMPARE(w.form->Shape1->BrushColor(), TColor(0x0000FF));
    QTest::keyClick(w.form->Shape1, Qt::Key_Space);
    QVERIFY(w.ui.colors.empty());
    QCOMPARE(w.form->Shape1->BrushColor(), TColor(0x0000FF));
    // Other keys pass: Tab still leaves the swatch.
    QTest::keyClick(w.form->Shape1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.form->position->Button(0));

    // Without a photo the preview has nothing to show.
    w.form->TntImage1->setFocus();
    QTest::keyClick(w.form->TntImage1, Qt::Key_Return);
    QCOMPARE(w.ui.modalShown, 0);
    Window loaded(1);
    QVERIFY(loaded.Show());
    loaded.form->TntImage1->setFocus();
    QTest::keyClick(loaded.form->TntImage1, Qt::Key_Return);
    QTest::keyClick(loaded.form->TntImage1, Qt::Key_Space);
    QCOMPARE(loaded.ui.modalShown, 2);
    // Ctrl+Enter is the Ctrl+double-click: the file opens in its program.
    loaded.ui.controlDown = true;
    QTest::keyClick(loaded.form->TntImage1, Qt::Key_Enter, Qt::ControlModifier);
    QCOMPARE(loaded.ui.opened, QStringList{loaded.source.filePath(QStringLiteral("p0.jpg"))});
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
