// SPDX-License-Identifier: GPL-3.0-or-later
// The export options in the window: the dialog "Export options..." opens
// (its controls, keys and names), the window's use of it through the
// dialogs' seam, and the options kept beside the settings record (the text
// of that file, and a round trip through closing and opening the window).
#include "app/Unit1.h"
#include "app/exportdialog.h"
#include "app/extrasettings.h"
#include "jpegfixtures.h"
#include "scriptedui.h"
#include "windowfixture.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace lumivast;
using testsupport::TScriptedUi;

Q_DECLARE_METATYPE(TExportOptions)

namespace {

TExportOptions AllOn()
{
    TExportOptions o;
    o.Sharpen = TSharpenLevel::High;
    o.ToSrgb = o.NeverBigger = o.NoEnlarge = o.FitWhole = o.WriteRatingCaption = true;
    o.Metadata = TMetadataRule::Minimal;
    o.MaxKilobytes = 250;
    o.QualityFloor = 55;
    return o;
}

template <typename F>
TExportOptions With(TExportOptions o, F change)
{
    change(o);
    return o;
}

}  // namespace

class TestExportDialog : public QObject {
    Q_OBJECT
private slots:
    void optionsFileText_data();
    void optionsFileText();
    void dialogShowsAndGives_data();
    void dialogShowsAndGives();
    void dialogByKeyboard();
    void dialogNamesEveryControl();
    void windowAsksThroughTheSeam();
    void keptBetweenRuns();
    void windowProcessFollowsThem();
};

void TestExportDialog::optionsFileText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TExportOptions>("expected");
    const TExportOptions off;
    QTest::newRow("no keys: all off") << QByteArray("[options]\nskip-damaged=true\n") << off;
    QTest::newRow("every key")
        << QByteArray("[options]\nsharpen=high\nsrgb=true\nmetadata=minimal\nmax-kb=250\nquality-floor=55\n"
                      "never-bigger=true\nno-enlarge=yes\nfit-whole=1\nwrite-rating-caption=on\n")
        << AllOn();
    QTest::newRow("words in any case, spaces")
        << QByteArray("[options]\n sharpen = Standard \nmetadata=NO-LOCATION\n")
        << With(off, [](auto& o) { o.Sharpen = TSharpenLevel::Standard, o.Metadata = TMetadataRule::NoLocation; });
    QTest::newRow("unknown words and numbers read as off")
        << QByteArray("[options]\nsharpen=extreme\nmetadata=strip\nmax-kb=-5\nquality-floor=0\nsrgb=maybe\n") << off;
    QTest::newRow("max-kb 0: no target") << QByteArray("[options]\nmax-kb=0\n") << off;
    QTest::newRow("max-kb above its limit") << QByteArray("[options]\nmax-kb=1000001\n") << off;
    QTest::newRow("only our group counts") << QByteArray("[other]\nsrgb=true\nsharpen=low\n") << off;
}

// Decoded from the file's text, and encoded back: each key once, the other
// lines kept, the same options read again.
void TestExportDialog::optionsFileText()
{
    QFETCH(QByteArray, text);
    QFETCH(TExportOptions, expected);
    const TExtraSettings decoded = DecodeExtraSettings(text);
    QCOMPARE(decoded.Export, expected);
    const QByteArray encoded = EncodeExtraSettings(decoded, text + "\n[presets]\nweb=1\n");
    QCOMPARE(DecodeExtraSettings(encoded), decoded);
    QVERIFY(encoded.contains("[presets]\nweb=1\n"));
    const qsizetype group = encoded.indexOf("[options]\n");
    const qsizetype next = encoded.indexOf("\n[", group);
    const QByteArray ours = encoded.mid(group, next < 0 ? -1 : next - group);
    for (const char* key : {"sharpen=", "srgb=", "metadata=", "max-kb=", "quality-floor=", "never-bigger=",
                            "no-enlarge=", "fit-whole=", "write-rating-caption="})
        QCOMPARE(ours.count(QByteArray("\n") + key), 1);
}

void TestExportDialog::dialogShowsAndGives_data()
{
    QTest::addColumn<TExportOptions>("seed");
    QTest::newRow("all off") << TExportOptions{};
    QTest::newRow("all on") << AllOn();
    QTest::newRow("a size target alone") << With(TExportOptions{},
                                                 [](auto& o) { o.MaxKilobytes = 1000000, o.QualityFloor = 1; });
    QTest::newRow("low, no location") << With(
        TExportOptions{}, [](auto& o) { o.Sharpen = TSharpenLevel::Low, o.Metadata = TMetadataRule::NoLocation; });
}

// Seeded, the dialog shows the options and gives them back unchanged.
void TestExportDialog::dialogShowsAndGives()
{
    QFETCH(TExportOptions, seed);
    TExportDialog dialog(nullptr, seed);
    QCOMPARE(dialog.Options(), seed);
    QCOMPARE(dialog.SharpenBox->currentIndex(), static_cast<int>(seed.Sharpen));
    QCOMPARE(dialog.MetadataBox->currentIndex(), static_cast<int>(seed.Metadata));
    QCOMPARE(dialog.SrgbChk->isChecked(), seed.ToSrgb);
    QCOMPARE(dialog.MaxKbChk->isChecked(), seed.MaxKilobytes > 0);
    // The size target's numbers belong to "At most".
    QCOMPARE(dialog.MaxKbSpin->isEnabled(), seed.MaxKilobytes > 0);
    QCOMPARE(dialog.QualityFloorSpin->isEnabled(), seed.MaxKilobytes > 0);
    QCOMPARE(dialog.QualityFloorSpin->Value(), seed.QualityFloor);
}

// Every option set with the keyboard alone: mnemonics, arrows, Space and
// typing; Enter is OK.
void TestExportDialog::dialogByKeyboard()
{
    TExportDialog dialog(nullptr, TExportOptions{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.SharpenBox);
    QTest::keyClick(dialog.SharpenBox, Qt::Key_Down);
    QTest::keyClick(dialog.SharpenBox, Qt::Key_Down);
    // A button's mnemonic clicks it as a click is shown: a moment later.
    const auto alt = [&](char key) {
        QTest::keyClick(&dialog, key, Qt::AltModifier);
        QTest::qWait(200);
    };
    alt('r');  // Convert to sRGB
    alt('m');  // Metadata
    QCOMPARE(QApplication::focusWidget(), dialog.MetadataBox);
    QTest::keyClick(dialog.MetadataBox, Qt::Key_Down);
    alt('a');  // At most
    QVERIFY(dialog.MaxKbSpin->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.MaxKbSpin);
    dialog.MaxKbSpin->selectAll();
    QTest::keyClicks(dialog.MaxKbSpin, QStringLiteral("450"));
    alt('l');  // Lowest quality
    QCOMPARE(QApplication::focusWidget(), dialog.QualityFloorSpin);
    dialog.QualityFloorSpin->selectAll();
    QTest::keyClicks(dialog.QualityFloorSpin, QStringLiteral("35"));
    alt('v');
    alt('e');
    alt('w');
    alt('t');
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    TExportOptions expected = AllOn();
    expected.Sharpen = TSharpenLevel::Standard;
    expected.Metadata = TMetadataRule::NoLocation;
    expected.MaxKilobytes = 450;
    expected.QualityFloor = 35;
    QCOMPARE(dialog.Options(), expected);
}

// Each control has an object name and a name for a screen reader, and is
// reached by Tab in the order the rows read.
void TestExportDialog::dialogNamesEveryControl()
{
    TExportDialog dialog(nullptr, AllOn());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    const QList<QWidget*> controls{dialog.SharpenBox,     dialog.SrgbChk,
                                   dialog.MetadataBox,    dialog.MaxKbChk,
                                   dialog.MaxKbSpin,      dialog.QualityFloorSpin,
                                   dialog.NeverBiggerChk, dialog.NoEnlargeChk,
                                   dialog.FitWholeChk,    dialog.WriteRatingCaptionChk};
    for (QWidget* control : controls) {
        QVERIFY(!control->objectName().isEmpty());
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
        QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
    }
    // A spin box's line edit stands for it in the chain.
    const auto owner = [](QWidget* w) {
        return qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ? w->parentWidget() : w;
    };
    QList<QWidget*> reached{dialog.SharpenBox};
    for (QWidget* w = dialog.SharpenBox->nextInFocusChain(); reached.size() < controls.size();
         w = w->nextInFocusChain()) {
        if (w == dialog.SharpenBox)
            break;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && owner(w) != reached.last())
            reached << owner(w);
    }
    QCOMPARE(reached, controls);
}

// The button asks through the seam with the options in force; OK makes the
// answer the options of every command, Cancel keeps them.
void TestExportDialog::windowAsksThroughTheSeam()
{
    testsupport::TWindowFixture w;
    w.Open();
    QCOMPARE(w.form->PhotoOptions().Export, TExportOptions{});
    w.ui.exportAnswers.push_back(AllOn());
    w.form->ExportBtn->click();
    QCOMPARE(w.ui.exportSeeds, QList<TExportOptions>{TExportOptions{}});
    QCOMPARE(w.form->PhotoOptions().Export, AllOn());
    w.ui.exportAnswers.push_back(std::nullopt);
    w.form->ExportBtn->click();
    QCOMPARE(w.ui.exportSeeds.last(), AllOn());
    QCOMPARE(w.form->PhotoOptions().Export, AllOn());
    QCOMPARE(w.form->ExportBtn->accessibleName(), QStringLiteral("Export options"));
    QVERIFY(w.ui.errors.isEmpty());
}

// Kept beside the record when the window closes, and there again when it
// opens; the record keeps its 104 bytes.
void TestExportDialog::keptBetweenRuns()
{
    testsupport::TWindowFixture w;
    w.Open();
    const TExportOptions set = With(AllOn(), [](auto& o) { o.Sharpen = TSharpenLevel::Low; });
    w.ui.exportAnswers.push_back(set);
    w.form->ExportBtn->click();
    w.form->close();
    w.form.reset();
    QCOMPARE(QFileInfo(w.SettingsFile()).size(), 104);
    const QString beside = ExtraSettingsPathFor(w.SettingsFile());
    QCOMPARE(ReadExtraSettings(beside).Export, set);
    QVERIFY(testsupport::ReadAll(beside).contains("sharpen=low\n"));
    w.Open();
    QCOMPARE(w.form->ExportOptions(), set);
    w.form->ExportBtn->click();
    QCOMPARE(w.ui.exportSeeds.last(), set);
}

// The window's Process takes them: a photo smaller than the size keeps its
// own size under "Never enlarge".
void TestExportDialog::windowProcessFollowsThem()
{
    for (const bool noEnlarge : {false, true}) {
        testsupport::TWindowFixture w;
        w.Open();
        w.AddFile(QStringLiteral("small.jpg"), jpegfixtures::Encode(jpegfixtures::Pattern(200, 150)));
        w.ChooseSource();
        w.ui.exportAnswers.push_back(With(TExportOptions{}, [&](auto& o) { o.NoEnlarge = noEnlarge; }));
        w.form->ExportBtn->click();
        // The window's defaults: Max 1000, a 15-pixel frame, the strip.
        w.form->TntButton1->click();
        QCOMPARE(w.Graphic().Width(), noEnlarge ? 200 : 1000);
        QCOMPARE(w.Graphic().Height(), noEnlarge ? 180 : 780);
        QVERIFY(w.ui.errors.isEmpty());
    }
}

QTEST_MAIN(TestExportDialog)
#include "test_exportdialog.moc"
