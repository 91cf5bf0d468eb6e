// SPDX-License-Identifier: GPL-3.0-or-later
// Presets: the options written as a small INI file of the command line's
// keys and read back to the same record, complete (what a preset leaves
// out is the default), refused as a whole for any line that is not an
// option it holds; names that are no safe file names kept apart; and the
// window's dialog saving, listing, applying, renaming and deleting them.
#include "app/presetdialog.h"
#include "app/presets.h"
#include "platform/exceptions.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace lumivast;
using testsupport::TWindowFixture;

// Registered so that whole settings records and the extra options can travel in data columns
// through QFETCH.
Q_DECLARE_METATYPE(TSettingsRecord)
Q_DECLARE_METATYPE(TExtraSettings)

namespace {

// The helper starts from DefaultSettings, so each row differs from the defaults only in the fields
// its lambda sets.
TSettingsRecord With(const std::function<void(TSettingsRecord&)>& change)
{
    TSettingsRecord r = DefaultSettings();
    change(r);
    return r;
}

// The helper builds a font from a name, a height and a bold/italic style. The rows pass negative
// heights and put the font into a record through MakeLogFontForDialogFont.
TFont Font(const char* name, std::int32_t height, bool bold, bool italic)
{
    TFont font;
    font.Name = QString::fromLatin1(name);
    font.Height = height;
    font.Style.Bold = bold;
    font.Style.Italic = italic;
    return font;
}

}  // namespace

// QTEST_MAIN runs each slot as a test; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestPresets : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void readableKeys();
    void completeFromDefaults();
    void refused_data();
    void refused();
    void names_data();
    void names();
    void listing();
    void windowSavesAndApplies();
    void windowRenamesAndDeletes();
    void windowRefusesABadName();
    void dialogIsDescribed();
};

void TestPresets::roundTrip_data()
{
    // Each row pairs a settings record with the SkipDamaged and SkipExisting options, so both
    // groups go through the round trip.
    QTest::addColumn<TSettingsRecord>("record");
    QTest::addColumn<TExtraSettings>("extra");
    QTest::newRow("the defaults") << DefaultSettings() << TExtraSettings{};
    // Switches are turned off while their values are changed, so the values must be written and
    // read back even when their check box is off.
    QTest::newRow("every check box off, values kept") << With([](TSettingsRecord& r) {
        r.Size = 1234, r.Resize = false, r.BorderWidth = 22, r.Frame = false, r.TextStrip = false;
        r.Compress = false, r.Quality = 77;
    }) << TExtraSettings{.SkipDamaged = true, .SkipExisting = false};
    QTest::newRow("every choice changed") << With([](TSettingsRecord& r) {
        r.Size = 99, r.Fit = 1, r.BorderWidth = 40, r.Border = 2, r.FrameColor = 0x0A0B0C;
        r.CaptionPosition = 2, r.NameMode = 2, r.Compress = true, r.Quality = 100;
        r.Font = MakeLogFontForDialogFont(Font("DejaVu Serif", -14, true, true)), r.FontColor = 0x123456;
    }) << TExtraSettings{.SkipDamaged = true, .SkipExisting = true};
    // 9.75 points: the default caption font's height is no whole point size.
    QTest::newRow("a height in quarter points") << With([](TSettingsRecord& r) {
        r.Font = MakeLogFontForDialogFont(Font("Lucida Sans", -13, false, true));
        r.Fit = 0, r.NameMode = 1;
    }) << TExtraSettings{.SkipDamaged = false, .SkipExisting = true};
}

// Written and read back, a preset is the record the window had: the same
// options, so the same photos.
void TestPresets::roundTrip()
{
    QFETCH(TSettingsRecord, record);
    QFETCH(TExtraSettings, extra);
    const TPreset preset{record, extra};
    // The preset is encoded to bytes and decoded again. "test" is the name the decoder would use
    // in a refusal message.
    const TPreset back = DecodePreset(EncodePreset(preset), QStringLiteral("test"));
    QVERIFY(back.Record == record);
    QCOMPARE(back.Extra, extra);
    // Comparing EncodeSettings of both records also checks the stored binary form, byte for byte.
    QCOMPARE(EncodeSettings(back.Record), EncodeSettings(record));
}

void TestPresets::readableKeys()
{
    // Non-default values are chosen so their written forms can be checked: Fit 2 is written as
    // fit=max, Border 2 as border-type=ragged, and Compress false as no-compress=true.
    const TSettingsRecord record = With([](TSettingsRecord& r) {
        r.Size = 1200, r.Fit = 2, r.Border = 2, r.FrameColor = 0xFFFFFF, r.Compress = false;
        r.Font = MakeLogFontForDialogFont(Font("DejaVu Sans", -16, true, false)), r.FontColor = 0x0000FF;
    });
    // The written text is split at line feeds, and each expected line must appear exactly as
    // key=value, with no spaces.
    const QStringList lines = QString::fromUtf8(EncodePreset({record, {}})).split(QLatin1Char('\n'));
    // Keys the lambda leaves alone show the defaults as written, such as border=15, strip=true and
    // quality=40. FontColor 0x0000FF is written as #FF0000, so the low byte comes first, while
    // 0xFFFFFF stays #FFFFFF. Height -16 with bold appears as font-size=12 and font-style=bold.
    for (const char* line : {"[preset]", "size=1200", "fit=max", "no-resize=false", "border=15", "no-frame=false",
                             "border-type=ragged", "frame-colour=#FFFFFF", "strip=true", "caption-position=left",
                             "font=DejaVu Sans", "font-size=12", "font-style=bold", "font-colour=#FF0000",
                             "naming=caption", "quality=40", "no-compress=true", "[options]", "skip-damaged=false"})
        QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
}

// Whatever a preset leaves out is the window's default, not what was there
// before; keys are read as the command line reads them.
void TestPresets::completeFromDefaults()
{
    // Lines starting with ; are comments, and blanks around a key or value are trimmed.
    // frame-color is taken as the frame colour, and lower-case hex and TRUE are accepted.
    // size=nonsense under [elsewhere] is not read, so keys outside [preset] are ignored.
    const TPreset preset = DecodePreset("; by hand\n[preset]\n  size = 640 \nframe-color=#00ff00\nno-resize=TRUE\n"
                                        "[elsewhere]\nsize=nonsense\n",
                                        QStringLiteral("hand.ini"));
    // Only the three keys in the text differ from the defaults; Resize false comes from
    // no-resize=TRUE.
    const TSettingsRecord expected =
        With([](TSettingsRecord& r) { r.Size = 640, r.Resize = false, r.FrameColor = 0x00FF00; });
    QVERIFY(preset.Record == expected);
    QCOMPARE(preset.Extra, TExtraSettings{});
}

void TestPresets::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    // Each row gives part of the expected message, and refused only checks that the thrown message
    // contains it.
    QTest::newRow("no [preset] group") << QByteArray("size=800\n")
                                       << "The preset \"p.ini\" holds no [preset] group: it is no preset.";
    const TSettingsBytes record = EncodeSettings(DefaultSettings());
    // The binary settings record, passed as bytes, holds no [preset] group and is refused.
    QTest::newRow("the settings record") << QByteArray(reinterpret_cast<const char*>(record.data()), record.size())
                                         << "holds no [preset] group";
    // Keys are the options' names as written.
    QTest::newRow("a key in capitals") << QByteArray("[preset]\nFIT=width\n") << "'FIT' is not an option";
    QTest::newRow("an option of one run") << QByteArray("[preset]\nsize=800\nrecursive=true\n")
                                          << "The preset \"p.ini\", line 3: 'recursive' is not an option a preset "
                                             "holds";
    QTest::newRow("an unknown key") << QByteArray("[preset]\ncolour=#FFFFFF\n") << "line 2: 'colour' is not";
    QTest::newRow("a value out of range")
        << QByteArray("# c\n[preset]\nsize=5\n") << "line 3: size: '5' is not a whole number from 99 to 3000";
    QTest::newRow("a choice") << QByteArray("[preset]\nfit=wide\n") << "fit: 'wide' is not one of width, height, max";
    QTest::newRow("a switch") << QByteArray("[preset]\nno-resize=maybe\n") << "no-resize: 'maybe' is not true or false";
    // A line with no = is refused as not key=value.
    QTest::newRow("no value") << QByteArray("[preset]\nsize\n") << "line 2: 'size' is not key=value";
}

void TestPresets::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        // The name is passed with its quotes already in place, and the expected messages show it
        // exactly as passed.
        DecodePreset(text, QStringLiteral("\"p.ini\""));
        // Reached only if DecodePreset returns instead of throwing Exception.
        QFAIL("taken");
    } catch (const Exception& e) {
        QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
    }
}

void TestPresets::names_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");  // empty: refused
    // A name is trimmed and gets .ini. As the rows show, separators, a leading full stop, % itself
    // and :*?"<>| are written as % followed by two upper-case hex digits, while letters of any
    // script stay as typed.
    QTest::newRow("plain") << "web"
                           << "web.ini";
    QTest::newRow("trimmed") << "  print A4 "
                             << "print A4.ini";
    QTest::newRow("a separator") << "a/b\\c"
                                 << "a%2Fb%5Cc.ini";
    QTest::newRow("a leading dot") << ".hidden.v2"
                                   << "%2Ehidden.v2.ini";
    QTest::newRow("the escape itself") << "50% off"
                                       << "50%25 off.ini";
    QTest::newRow("what other systems refuse") << "a:b*c?\"<>|"
                                               << "a%3Ab%2Ac%3F%22%3C%3E%7C.ini";
    QTest::newRow("letters of any script") << "Été ✓ 写真"
                                           << "Été ✓ 写真.ini";
    // Only the leading full stop is escaped, and later ones stay, so .. becomes %2E..ini.
    QTest::newRow("the dot-dot name") << ".."
                                      << "%2E..ini";
    // A name is refused when it is blank after trimming, when it holds any control character (tab
    // and line feed included), or when it is longer than MaxPresetNameLength. Exactly
    // MaxPresetNameLength characters is allowed.
    QTest::newRow("empty") << "   "
                           << "";
    QTest::newRow("a control character") << "a\tb"
                                         << "";
    QTest::newRow("a new line") << "a\nb"
                                << "";
    QTest::newRow("too long") << QString(MaxPresetNameLength + 1, QLatin1Char('x')) << "";
    QTest::newRow("longest") << QString(MaxPresetNameLength, QLatin1Char('x'))
                             << QString(MaxPresetNameLength, QLatin1Char('x')) + ".ini";
}

void TestPresets::names()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    // An empty file column marks a refused name: PresetNameRefusal must then give a reason, and
    // nothing else is checked.
    if (file.isEmpty()) {
        QVERIFY(!PresetNameRefusal(typed).isEmpty());
        return;
    }
    QCOMPARE(PresetNameRefusal(typed), QString());
    QCOMPARE(PresetFileName(typed), file);
    // PresetNameOf undoes PresetFileName and gives back the trimmed name.
    QCOMPARE(PresetNameOf(file), typed.trimmed());
}

// Only files PresetFileName would write list, in the file list's order.
void TestPresets::listing()
{
    QTemporaryDir dir;
    // Some of these are not files PresetFileName writes: a%2fb.ini (lower-case digits), a%20b.ini
    // (escaped space), notes.txt, .ini (empty name), bad%zz.ini (no hex digits), and the folder
    // folder.ini made below.
    for (const char* file :
         {"day10.ini", "day2.ini", "a%2Fb.ini", "a%2fb.ini", "a%20b.ini", "notes.txt", ".ini", "bad%zz.ini"})
        QVERIFY(testsupport::WriteAll(dir.filePath(QString::fromUtf8(file)), "[preset]\n"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    // Names come back decoded and sorted with numbers by value, so day2 comes before day10.
    QCOMPARE(ListPresets(dir.path()), (QStringList{"a/b", "day2", "day10"}));
    // A folder that does not exist lists nothing instead of throwing.
    QCOMPARE(ListPresets(dir.filePath(QStringLiteral("missing"))), QStringList());
    // The preset folder is presets/ beside the settings file, with a trailing separator so a file
    // name can be appended directly.
    QCOMPARE(PresetFolderFor(QStringLiteral("/home/u/.config/lumivast/lumivast.00f")),
             QStringLiteral("/home/u/.config/lumivast/presets/"));
}

// Saved from the window, a preset holds the options as they were; applied
// after they changed, it sets every one back.
void TestPresets::windowSavesAndApplies()
{
    // Each function pushed onto ui.inModal drives the dialog that the next PresetsBtn click opens,
    // and the checks after the click run once it has closed.
    TWindowFixture w;
    w.Open();
    TForm1& form = *w.form;
    form.ImgSize->SetValue(640);
    form.SizeTo->SetItemIndex(0);
    form.Borders->SetItemIndex(2);
    form.FramChk->setChecked(false);
    form.SkipDamagedChk->setChecked(true);
    // The record read from the window after these changes is what applying the preset must bring
    // back.
    const TSettingsRecord saved = form.WriteSettings();
    QStringList listed;
    w.ui.inModal.push_back([&](QDialog* d) {
        auto* dialog = qobject_cast<TPresetDialog*>(d);
        QVERIFY(dialog);
        // Save is disabled while the name field is empty.
        QVERIFY(!dialog->PresetSave->isEnabled());
        QTest::keyClicks(dialog->PresetName, QStringLiteral(" small/web "));
        // Return saves under the typed name, and the list and the selection show it trimmed.
        QTest::keyClick(dialog->PresetName, Qt::Key_Return);
        for (int i = 0; i < dialog->PresetList->count(); ++i)
            listed << dialog->PresetList->item(i)->text();
        QCOMPARE(dialog->SelectedName(), QStringLiteral("small/web"));
    });
    form.PresetsBtn->click();
    QCOMPARE(listed, QStringList{"small/web"});
    // PresetFolder ends with a separator, and the / in the name is stored as %2F.
    const QString file = form.PresetFolder() + QStringLiteral("small%2Fweb.ini");
    QVERIFY(QFileInfo(file).isFile());
    // size and fit are written on consecutive lines; SizeTo index 0 is written as width.
    QVERIFY(testsupport::ReadAll(file).contains("size=640\nfit=width\n"));

    // Everything changed; the preset brings every option back.
    form.ImgSize->SetValue(2000);
    form.SizeTo->SetItemIndex(2);
    form.Borders->SetItemIndex(0);
    form.FramChk->setChecked(true);
    form.SkipDamagedChk->setChecked(false);
    form.compress->setChecked(true);
    w.ui.inModal.push_back([](QDialog* d) {
        auto* dialog = qobject_cast<TPresetDialog*>(d);
        dialog->PresetList->setCurrentRow(0);
        QVERIFY(dialog->PresetApply->isEnabled());
        dialog->PresetApply->click();
    });
    form.PresetsBtn->click();
    // The restored window gives the saved record again, and SkipDamaged, which is held outside the
    // record, comes back too.
    QVERIFY(form.WriteSettings() == saved);
    QVERIFY(form.SkipDamagedChk->isChecked());
    QVERIFY(form.ImgSize->isEnabled());
    QVERIFY(!form.BorderSize->isEnabled());
    // Panel 4 reports the applied preset by its name.
    QCOMPARE(form.PanelText(4), QStringLiteral("Preset \"small/web\" applied"));
    QCOMPARE(w.ui.errors, QStringList());

    // Saving under a taken name asks first; No keeps the old preset.
    const QByteArray before = testsupport::ReadAll(file);
    form.ImgSize->SetValue(1500);
    // The queued answer false answers the replace question with No.
    w.ui.answers = {false};
    w.ui.inModal.push_back([](QDialog* d) {
        auto* dialog = qobject_cast<TPresetDialog*>(d);
        dialog->PresetName->setText(QStringLiteral("small/web"));
        dialog->PresetSave->click();
    });
    form.PresetsBtn->click();
    // The question is recorded and the file's bytes are unchanged, so ImgSize 1500 was never
    // written.
    QCOMPARE(w.ui.questions, QStringList{"Replace the preset \"small/web\"?"});
    QCOMPARE(testsupport::ReadAll(file), before);
}

void TestPresets::windowRenamesAndDeletes()
{
    TWindowFixture w;
    w.Open();
    TForm1& form = *w.form;
    const QString folder = form.PresetFolder();
    // Two presets are written straight to the folder. The dialog lists them sorted, so row 0 is
    // print.
    for (const char* name : {"print", "web"})
        WritePreset(folder + PresetFileName(QString::fromLatin1(name)), form.CurrentPreset());
    QStringList afterRename, afterDelete;
    // The single Yes answers the delete question; the refused rename asks nothing.
    w.ui.answers = {true};
    w.ui.inModal.push_back([&](QDialog* d) {
        auto* dialog = qobject_cast<TPresetDialog*>(d);
        dialog->PresetList->setCurrentRow(0);
        QCOMPARE(dialog->PresetName->text(), QStringLiteral("print"));
        // Selecting a row puts its name into the name field, and while that name is unchanged,
        // Rename is disabled.
        QVERIFY(!dialog->PresetRename->isEnabled());
        // A taken name is refused, the preset stays.
        dialog->PresetName->setText(QStringLiteral("web"));
        dialog->PresetRename->click();
        dialog->PresetList->setCurrentRow(0);
        dialog->PresetName->setText(QStringLiteral("print A3"));
        dialog->PresetRename->click();
        for (int i = 0; i < dialog->PresetList->count(); ++i)
            afterRename << dialog->PresetList->item(i)->text();
        QCOMPARE(dialog->SelectedName(), QStringLiteral("print A3"));
        // Delete acts on the selected preset, which is print A3 after the rename.
        dialog->PresetDelete->click();
        for (int i = 0; i < dialog->PresetList->count(); ++i)
            afterDelete << dialog->PresetList->item(i)->text();
        // Escape closes the dialog, so PresetsBtn->click returns.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    form.PresetsBtn->click();
    // Renaming to a taken name is reported as an error, not asked as a question.
    QCOMPARE(w.ui.errors, QStringList{"There is a preset \"web\" already."});
    QCOMPARE(afterRename, (QStringList{"print A3", "web"}));
    QCOMPARE(w.ui.questions, QStringList{"Delete the preset \"print A3\"?"});
    QCOMPARE(afterDelete, QStringList{"web"});
    // Only web.ini is left: the rename leaves no file under the old name, and the delete removes
    // the renamed one.
    QCOMPARE(testsupport::Entries(folder), QStringList{"web.ini"});
    // Renaming and deleting leave panel 4 empty.
    QCOMPARE(form.PanelText(4), QString());
}

void TestPresets::windowRefusesABadName()
{
    TWindowFixture w;
    w.Open();
    w.ui.inModal.push_back([](QDialog* d) {
        auto* dialog = qobject_cast<TPresetDialog*>(d);
        // The tab makes the name refused before anything is written.
        dialog->PresetName->setText(QStringLiteral("tab\there"));
        dialog->PresetSave->click();
    });
    w.form->PresetsBtn->click();
    QCOMPARE(w.ui.errors, QStringList{"A preset's name holds no control characters."});
    // The preset folder is not created when the save is refused.
    QVERIFY(!QFileInfo::exists(w.form->PresetFolder()));
}

// A screen reader names every control of the dialog; Tab goes from the list
// through its buttons to the name and Save.
void TestPresets::dialogIsDescribed()
{
    TWindowFixture w;
    w.Open();
    // One saved preset gives the list a row to select.
    WritePreset(w.form->PresetFolder() + QStringLiteral("web.ini"), w.form->CurrentPreset());
    QStringList names, order;
    w.ui.inModal.push_back([&](QDialog* d) {
        auto* dialog = qobject_cast<TPresetDialog*>(d);
        for (QWidget* control :
             std::initializer_list<QWidget*>{dialog->PresetList, dialog->PresetApply, dialog->PresetRename,
                                             dialog->PresetDelete, dialog->PresetName, dialog->PresetSave})
            names << control->accessibleName();
        // With a row selected and a new name typed, Apply, Rename, Delete and Save are enabled.
        // The loop below starts at the list, follows the focus chain and records the object names
        // of enabled widgets that take Tab focus, until six are found.
        dialog->PresetList->setCurrentRow(0);
        dialog->PresetName->setText(QStringLiteral("other"));
        // The chain of the widgets Tab stops at.
        for (QWidget* at = dialog->PresetList; order.size() < 6; at = at->nextInFocusChain())
            if ((at->focusPolicy() & Qt::TabFocus) && at->isEnabled())
                order << at->objectName();
    });
    w.form->PresetsBtn->click();
    QCOMPARE(names, (QStringList{"Saved presets", "Apply preset", "Rename preset", "Delete preset", "Preset name",
                                 "Save preset"}));
    QCOMPARE(order,
             (QStringList{"PresetList", "PresetApply", "PresetRename", "PresetDelete", "PresetName", "PresetSave"}));
    // The first word of the tool tip, up to the first space, is Presets.
    QCOMPARE(w.form->PresetsBtn->toolTip().section(QLatin1Char(' '), 0, 0), QStringLiteral("Presets"));
}

QTEST_MAIN(TestPresets)
#include "test_presets.moc"
