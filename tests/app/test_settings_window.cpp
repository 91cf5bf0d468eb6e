// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file as the window reads it at start and writes it at close:
// the exact default record, values applied through the controls (cropped,
// clamped, with their enabling rules) giving the options the record gives
// without a window (`lumivast --batch`), short and malformed files, a stored
// font written back as read, and files that cannot be opened or created;
// the options kept beside the record (app/extrasettings.h) in a file of
// their own that leaves the record's bytes as they were.
#include "app/Unit1.h"
#include "app/extrasettings.h"
#include "scriptedui.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include <sys/stat.h>

Q_DECLARE_METATYPE(lumivast::TOutputFormat)

using namespace lumivast;
using testsupport::Put32;
using testsupport::TScriptedUi;

namespace {

// Every option at its default, the default caption font.
const QByteArray DefaultRecord = QByteArray::fromHex("F3 FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00"
                                                     "90 01 00 00 00 00 00 00 00 00 00 00 4C 75 63 69"
                                                     "64 61 20 53 61 6E 73 00 00 00 00 00 00 00 00 00"
                                                     "00 00 00 00 00 00 00 00 00 00 00 00 08 00 00 FF"
                                                     "E8 03 00 00 02 00 00 00 01 0F 00 00 00 01 FF FF"
                                                     "FF 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00"
                                                     "00 00 00 00 28 00 00 00");

void Put8(QByteArray& record, int offset, int value)
{
    record[offset] = static_cast<char>(value);
}

QString DefaultFontInfo()
{
    return QStringLiteral("Font: Lucida Sans (10pt) clWindowText");
}

struct SettingsWindow {
    QTemporaryDir folder;
    QString path;
    TScriptedUi ui;
    std::unique_ptr<TForm1> form;

    // Starts a window over a settings file with these bytes (none: no file).
    explicit SettingsWindow(const std::optional<QByteArray>& bytes = std::nullopt)
    {
        path = folder.filePath(QStringLiteral("lumivast.00f"));
        if (bytes)
            testsupport::WriteAll(path, *bytes);
        Start();
    }
    void Start() { form = std::make_unique<TForm1>(ui, path); }
    // Closes the window and returns what it wrote.
    QByteArray Close()
    {
        form->close();
        return testsupport::ReadAll(path);
    }
};

// The options the record in file gives without a window are those the
// window reads from its controls once it has applied that record.
void VerifySameOptions(TForm1& form, const QByteArray& file)
{
    const std::optional<TPhotoOptions> stored = PhotoOptionsFromSettings(DecodeSettings(file));
    QVERIFY(stored);
    const TPhotoOptions shown = form.PhotoOptions();
    QCOMPARE(stored->Size, shown.Size);
    QCOMPARE(ItemIndex(stored->Fit), ItemIndex(shown.Fit));
    QCOMPARE(stored->Frame, shown.Frame);
    QCOMPARE(stored->BorderWidth, shown.BorderWidth);
    QCOMPARE(ItemIndex(stored->Border), ItemIndex(shown.Border));
    QCOMPARE(stored->FrameColour, shown.FrameColour);
    QCOMPARE(stored->TextStrip, shown.TextStrip);
    QVERIFY(stored->CaptionFont.ToLogFont() == shown.CaptionFont.ToLogFont());
    QCOMPARE(stored->CaptionFont.Color, shown.CaptionFont.Color);
    QCOMPARE(ItemIndex(stored->CaptionPosition), ItemIndex(shown.CaptionPosition));
    QCOMPARE(ItemIndex(stored->NameMode), ItemIndex(shown.NameMode));
    QCOMPARE(stored->Compress, shown.Compress);
    QCOMPARE(stored->Quality, shown.Quality);
}

void VerifyDefaults(TForm1& form)
{
    QCOMPARE(form.ImgSize->Value(), 1000);
    QCOMPARE(form.SizeTo->ItemIndex(), 2);
    QVERIFY(form.ResChk->isChecked());
    QVERIFY(form.ImgSize->isEnabled() && form.SizeTo->isEnabled());
    QCOMPARE(form.BorderSize->Value(), 15);
    QVERIFY(form.FramChk->isChecked());
    QCOMPARE(form.Shape1->BrushColor(), clWhite);
    QCOMPARE(form.Borders->ItemIndex(), 0);
    QVERIFY(form.TextTag->isChecked());
    QCOMPARE(form.position->ItemIndex(), 0);
    QCOMPARE(form.SaveName->ItemIndex(), 0);
    QVERIFY(!form.TntEdit5->isEnabled());
    QVERIFY(!form.compress->isChecked() && !form.CompressSize->isEnabled());
    QCOMPARE(form.CompressSize->Value(), 40);
    QCOMPARE(form.CaptionFont().Name, QStringLiteral("Lucida Sans"));
    QCOMPARE(form.CaptionFont().Height, -13);
    QCOMPARE(form.PanelText(2), DefaultFontInfo());
}

}  // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void defaultsWithoutAFile();
    void appliedThroughTheControls_data();
    void appliedThroughTheControls();
    void shortAndLongFiles_data();
    void shortAndLongFiles();
    void faceNameWithoutEndIgnoresTheRecord();
    void storedFontWrittenBackAsRead();
    void fontChosenInTheDialog();
    void fileThatCannotBeOpened_data();
    void fileThatCannotBeOpened();
    void fileThatCannotBeCreated_data();
    void fileThatCannotBeCreated();
    void optionsBesideTheRecord();
    void optionsFileText_data();
    void optionsFileText();
    void optionsFileThatCannotBeRead();
    void formatOptionsText_data();
    void formatOptionsText();
    void formatKeptBesideTheRecord_data();
    void formatKeptBesideTheRecord();
};

void TestSettingsWindow::defaultsWithoutAFile()
{
    SettingsWindow w;
    VerifyDefaults(*w.form);
    QVERIFY(w.ui.errors.isEmpty());
    QCOMPARE(DefaultRecord.size(), 104);
    QCOMPARE(w.Close(), DefaultRecord);

    // Reading that file and closing again writes the same bytes.
    w.Start();
    VerifyDefaults(*w.form);
    QCOMPARE(w.Close(), DefaultRecord);

    // A folder at the path counts as no file.
    QVERIFY(QFile::remove(w.path));
    QVERIFY(QDir().mkdir(w.path));
    w.Start();
    VerifyDefaults(*w.form);
    QVERIFY(w.ui.errors.isEmpty());
}

void TestSettingsWindow::appliedThroughTheControls_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");  // 1: a check box byte, 4: an int32
    QTest::addColumn<int>("stored");
    QTest::addColumn<std::function<bool(TForm1&)>>("shown");
    QTest::addColumn<int>("written");
    using Shown = std::function<bool(TForm1&)>;

    QTest::newRow("check byte 2 is checked")
        << 72 << 1 << 2 << Shown([](TForm1& f) { return f.ResChk->isChecked() && f.ImgSize->isEnabled(); }) << 1;
    QTest::newRow("ResChk off disables size and fit") << 72 << 1 << 0 << Shown([](TForm1& f) {
        return !f.ResChk->isChecked() && !f.ImgSize->isEnabled() && !f.SizeTo->isEnabled();
    }) << 0;
    QTest::newRow("FramChk off disables border") << 77 << 1 << 0 << Shown([](TForm1& f) {
        return !f.FramChk->isChecked() && !f.BorderSize->isEnabled() && !f.Borders->isEnabled();
    }) << 0;
    QTest::newRow("compress on enables quality")
        << 99 << 1 << 1 << Shown([](TForm1& f) { return f.compress->isChecked() && f.CompressSize->isEnabled(); }) << 1;
    QTest::newRow("TextTag off") << 86 << 1 << 0 << Shown([](TForm1& f) { return !f.TextTag->isChecked(); }) << 0;
    QTest::newRow("ImgSize 5000 cropped")
        << 64 << 4 << 5000 << Shown([](TForm1& f) { return f.ImgSize->Value() == 3000; }) << 3000;
    QTest::newRow("ImgSize 5 cropped") << 64 << 4 << 5 << Shown([](TForm1& f) { return f.ImgSize->Value() == 99; })
                                       << 99;
    QTest::newRow("BorderSize 41 cropped")
        << 73 << 4 << 41 << Shown([](TForm1& f) { return f.BorderSize->Value() == 40; }) << 40;
    QTest::newRow("CompressSize 5 cropped")
        << 100 << 4 << 5 << Shown([](TForm1& f) { return f.CompressSize->Value() == 10; }) << 10;
    QTest::newRow("CompressSize 77") << 100 << 4 << 77 << Shown([](TForm1& f) { return f.CompressSize->Value() == 77; })
                                     << 77;
    QTest::newRow("SaveName 2 enables the new name")
        << 95 << 4 << 2 << Shown([](TForm1& f) { return f.TntEdit5->isEnabled() && f.TntLabel3->isEnabled(); }) << 2;
    QTest::newRow("SaveName 7 selects Overwrite") << 95 << 4 << 7 << Shown([](TForm1& f) {
        return f.SaveName->ItemIndex() == 3 && f.SaveName->Button(3)->isChecked() && !f.TntEdit5->isEnabled();
    }) << 3;
    QTest::newRow("SizeTo -5 selects nothing") << 68 << 4 << -5 << Shown([](TForm1& f) {
        return f.SizeTo->ItemIndex() == -1 && !f.SizeTo->Button(0)->isChecked() && !f.SizeTo->Button(1)->isChecked() &&
               !f.SizeTo->Button(2)->isChecked();
    }) << -1;
    QTest::newRow("Borders 2") << 82 << 4 << 2 << Shown([](TForm1& f) { return f.Borders->ItemIndex() == 2; }) << 2;
    QTest::newRow("Borders -1 selects nothing")
        << 82 << 4 << -1 << Shown([](TForm1& f) { return f.Borders->ItemIndex() == -1; }) << -1;
    QTest::newRow("position 9 selects Right")
        << 87 << 4 << 9 << Shown([](TForm1& f) { return f.position->ItemIndex() == 2; }) << 2;
    QTest::newRow("position 1") << 87 << 4 << 1 << Shown([](TForm1& f) { return f.position->ItemIndex() == 1; }) << 1;
    QTest::newRow("frame colour taken as stored")
        << 78 << 4 << 0x12345678 << Shown([](TForm1& f) { return f.Shape1->BrushColor() == 0x12345678; }) << 0x12345678;
    QTest::newRow("caption font colour") << 60 << 4 << 0x0000FF << Shown([](TForm1& f) {
        return f.CaptionFont().Color == 0x0000FF && f.PanelText(2) == QStringLiteral("Font: Lucida Sans (10pt) clRed");
    }) << 0x0000FF;
}

void TestSettingsWindow::appliedThroughTheControls()
{
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(int, stored);
    QFETCH(std::function<bool(TForm1&)>, shown);
    QFETCH(int, written);
    QByteArray file = DefaultRecord;
    width == 1 ? Put8(file, offset, stored) : Put32(file, offset, stored);
    SettingsWindow w(file);
    QVERIFY(w.ui.errors.isEmpty());
    QVERIFY(shown(*w.form));
    VerifySameOptions(*w.form, file);
    if (QTest::currentTestFailed())
        return;

    QByteArray expected = DefaultRecord;
    width == 1 ? Put8(expected, offset, written) : Put32(expected, offset, written);
    QCOMPARE(w.Close().toHex(' '), expected.toHex(' '));
}

void TestSettingsWindow::shortAndLongFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("fontInfo");

    // An empty file: the all-zero record applied through the controls.
    QByteArray zeros(104, '\0');
    Put32(zeros, 64, 99);
    Put32(zeros, 100, 10);
    QTest::newRow("empty") << QByteArray() << zeros << QStringLiteral("Font:  (0pt) clBlack");

    // 70 bytes: font, colour and ImgSize, then SizeTo from the two bytes
    // present, completed by zeros.
    QByteArray full = DefaultRecord;
    Put32(full, 64, 500);
    Put32(full, 68, 0x00010001);
    QByteArray seventy = QByteArray(104, '\0');
    seventy.replace(0, 64, DefaultRecord.left(64));
    Put32(seventy, 64, 500);
    Put32(seventy, 68, 1);
    Put32(seventy, 100, 10);
    QTest::newRow("70 bytes") << full.left(70) << seventy << DefaultFontInfo();

    QTest::newRow("bytes past the record ignored")
        << DefaultRecord + QByteArray(20, '\x7F') << DefaultRecord << DefaultFontInfo();
}

void TestSettingsWindow::shortAndLongFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, written);
    QFETCH(QString, fontInfo);
    SettingsWindow w(file);
    QVERIFY(w.ui.errors.isEmpty());
    QCOMPARE(w.form->PanelText(2), fontInfo);
    TForm1& f = *w.form;
    const QByteArray& r = written;
    const auto int32At = [&r](int offset) {
        quint32 value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<quint8>(r[offset + i]);
        return static_cast<qint32>(value);
    };
    // What the controls show is what the record says once cropped.
    QCOMPARE(f.ImgSize->Value(), int32At(64));
    QCOMPARE(f.SizeTo->ItemIndex(), int32At(68));
    QCOMPARE(f.ResChk->isChecked(), r[72] != 0);
    QCOMPARE(f.ImgSize->isEnabled(), r[72] != 0);
    QCOMPARE(f.SizeTo->isEnabled(), r[72] != 0);
    QCOMPARE(f.BorderSize->Value(), int32At(73));
    QCOMPARE(f.FramChk->isChecked(), r[77] != 0);
    QCOMPARE(f.BorderSize->isEnabled(), r[77] != 0);
    QCOMPARE(f.Borders->isEnabled(), r[77] != 0);
    QCOMPARE(f.Shape1->BrushColor(), int32At(78));
    QCOMPARE(f.Borders->ItemIndex(), int32At(82));
    QCOMPARE(f.TextTag->isChecked(), r[86] != 0);
    QCOMPARE(f.position->ItemIndex(), int32At(87));
    QCOMPARE(f.SaveName->ItemIndex(), int32At(95));
    QCOMPARE(f.compress->isChecked(), r[99] != 0);
    QCOMPARE(f.CompressSize->Value(), int32At(100));
    QCOMPARE(w.Close().toHex(' '), written.toHex(' '));
}

void TestSettingsWindow::faceNameWithoutEndIgnoresTheRecord()
{
    QByteArray file = DefaultRecord;
    file.replace(28, 32, QByteArray(32, 'A'));
    Put32(file, 64, 500);
    Put8(file, 72, 0);
    Put32(file, 95, 2);
    SettingsWindow w(file);
    QVERIFY(w.ui.errors.isEmpty());
    VerifyDefaults(*w.form);
    // Without a window the record gives no options either: the defaults'.
    QVERIFY(!PhotoOptionsFromSettings(DecodeSettings(file)));
    VerifySameOptions(*w.form, DefaultRecord);
    QCOMPARE(w.Close(), DefaultRecord);
}

void TestSettingsWindow::storedFontWrittenBackAsRead()
{
    // Weight 600 is not bold in the description, yet the caption is drawn
    // at 600; it and every other LOGFONTA field go back unchanged.
    QByteArray file = DefaultRecord;
    Put32(file, 16, 600);
    Put32(file, 4, 7);   // lfWidth
    Put32(file, 8, 90);  // lfEscapement
    Put8(file, 24, 3);   // lfOutPrecision
    Put8(file, 26, 4);   // lfQuality
    Put8(file, 27, 0x22);
    SettingsWindow w(file);
    QVERIFY(w.ui.errors.isEmpty());
    QVERIFY(!w.form->CaptionFont().Style.Bold);
    QCOMPARE(w.form->CaptionFont().Pitch, TFontPitch::fpVariable);
    QCOMPARE(w.form->CaptionFont().ToQFont().weight(), QFont::DemiBold);
    QCOMPARE(w.form->PanelText(2), DefaultFontInfo());
    QCOMPARE(w.Close().toHex(' '), file.toHex(' '));
}

void TestSettingsWindow::fontChosenInTheDialog()
{
    // A font chosen in the dialog is written from its description: bold as
    // weight 700, and none of the stored fields of the font it replaced.
    QByteArray file = DefaultRecord;
    Put32(file, 16, 600);
    Put8(file, 26, 4);
    SettingsWindow w(file);
    TFont chosen;
    chosen.Name = QStringLiteral("DejaVu Serif");
    chosen.Height = -16;
    chosen.Style.Bold = true;
    chosen.Style.Italic = true;
    chosen.Color = 0x0000FF;  // clRed
    w.ui.fonts.push_back(chosen);
    w.form->FontBtn->click();
    QCOMPARE(w.form->PanelText(2), QStringLiteral("Font: DejaVu Serif (12pt) clRed"));

    QByteArray expected = DefaultRecord;
    Put32(expected, 0, -16);
    Put32(expected, 16, 700);
    Put8(expected, 20, 1);
    expected.replace(28, 32, QByteArray("DejaVu Serif").leftJustified(32, '\0'));
    Put32(expected, 60, 0x0000FF);
    QCOMPARE(w.Close().toHex(' '), expected.toHex(' '));
}

void TestSettingsWindow::fileThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("reason");  // %1: the path
    const QList<std::pair<const char*, const char*>> rows{
        {"fifo", "Not a regular file"},
        {"zero", "Not a regular file"},
        {"loop", "It is a symbolic link in a loop of links"},
        {"dead", "It is a symbolic link to \"%1.gone\", which does not exist"}};
    for (const auto& [entry, reason] : rows)
        QTest::newRow(entry) << QString::fromLatin1(entry) << QString::fromLatin1(reason);
}

// Whatever stands at the settings path and holds no record (a FIFO, a
// device, a link loop, a link to nothing; a folder counts as no file) is
// named with the reason, never passed over as if there were no file; opening a FIFO must
// neither hang nor pass, even for root. The window starts with its defaults.
void TestSettingsWindow::fileThatCannotBeOpened()
{
    QFETCH(QString, entry);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lumivast.00f"));
    if (entry == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (entry == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (entry == QLatin1String("loop"))
        QVERIFY(QFile::link(path, path));
    else
        QVERIFY(QFile::link(path + QStringLiteral(".gone"), path));
    TScriptedUi ui;
    TForm1 form(ui, path);
    QCOMPARE(ui.errors, QStringList{QStringLiteral("Cannot open file \"%1\". %2.")
                                        .arg(path, QString(reason).replace(QStringLiteral("%1"), path))});
    VerifyDefaults(form);
}

void TestSettingsWindow::fileThatCannotBeCreated_data()
{
    QTest::addColumn<QString>("obstacle");
    // A missing folder is made again at close; a file standing in its place
    // cannot be.
    QTest::newRow("a file in place of the folder") << "gone";
    QTest::newRow("a link to nothing in place of the folder") << "dead";
    QTest::newRow("a folder at the path") << "folder";
}

void TestSettingsWindow::fileThatCannotBeCreated()
{
    QFETCH(QString, obstacle);
    SettingsWindow w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QString settingsFolder = w.folder.path();
    const QString gone = settingsFolder + QStringLiteral(".gone");
    if (obstacle == QLatin1String("gone")) {
        QVERIFY(w.folder.remove());
        QVERIFY(testsupport::WriteAll(settingsFolder, "not a folder"));
    } else if (obstacle == QLatin1String("dead")) {
        QVERIFY(w.folder.remove());
        QVERIFY(QFile::link(gone, settingsFolder));
    } else
        QVERIFY(QDir().mkdir(w.path));

    QVERIFY(w.form->close());
    QVERIFY(!w.form->isVisible());
    QCOMPARE(w.ui.errors.size(), 1);
    // A folder that cannot be made is named itself, with what is in its way.
    if (obstacle == QLatin1String("gone"))
        QCOMPARE(w.ui.errors.first(),
                 QStringLiteral("Cannot create folder \"%1\". A file is in its place.").arg(settingsFolder));
    else if (obstacle == QLatin1String("dead"))
        QCOMPARE(w.ui.errors.first(), QStringLiteral("Cannot create folder \"%1\". It is a symbolic link to \"%2\", "
                                                     "which does not exist.")
                                          .arg(settingsFolder, gone));
    else {
        const QString prefix = QStringLiteral("Cannot create file \"%1\". ").arg(w.path);
        QVERIFY2(w.ui.errors.first().startsWith(prefix), qPrintable(w.ui.errors.first()));
        QVERIFY(w.ui.errors.first().size() > prefix.size() + 1);
        QVERIFY(w.ui.errors.first().endsWith(QLatin1Char('.')));
    }
    if (obstacle == QLatin1String("folder"))
        QVERIFY(QDir(w.path).isEmpty());
    else {
        QVERIFY(!QFileInfo::exists(w.path));
        QVERIFY(!QFileInfo::exists(gone));
        if (obstacle == QLatin1String("gone"))
            QCOMPARE(testsupport::ReadAll(settingsFolder), QByteArray("not a folder"));
        QVERIFY(QFile::remove(settingsFolder));
    }
}

// A record written before the options beside it existed loads as it did and
// is written back byte for byte; the options go to their own file, and come
// back from it.
void TestSettingsWindow::optionsBesideTheRecord()
{
    QByteArray record = DefaultRecord;
    Put32(record, 64, 1234);  // Size
    Put8(record, 99, 1);      // Compress
    SettingsWindow w(record);
    const QString extraPath = w.folder.filePath(QStringLiteral("lumivast-options.ini"));
    QCOMPARE(ExtraSettingsPathFor(w.path), extraPath);
    QCOMPARE(w.form->ImgSize->Value(), 1234);
    QVERIFY(w.form->compress->isChecked());
    QCOMPARE(w.form->ExtraSettings(), TExtraSettings{});
    QCOMPARE(w.Close(), record);
    // Nothing set, nothing beside it.
    QVERIFY(!QFileInfo::exists(extraPath));

    for (const TExtraSettings& set : {TExtraSettings{true, false}, TExtraSettings{false, true},
                                      TExtraSettings{true, true}, TExtraSettings{false, false}}) {
        w.Start();
        w.form->ApplyExtraSettings(set);
        QCOMPARE(w.Close(), record);
        QVERIFY(QFileInfo::exists(extraPath));
        QCOMPARE(ReadExtraSettings(extraPath), set);
        w.Start();
        QCOMPARE(w.form->ExtraSettings(), set);
        QCOMPARE(w.form->ImgSize->Value(), 1234);
        QVERIFY(w.ui.errors.isEmpty());
    }

    // Without a record the options still load, and the record that is then
    // written is the default one.
    QVERIFY(QFile::remove(w.path));
    QVERIFY(testsupport::WriteAll(extraPath, "[options]\nskip-existing=true\n"));
    w.Start();
    VerifyDefaults(*w.form);
    QCOMPARE(w.form->ExtraSettings(), (TExtraSettings{false, true}));
    QCOMPARE(w.Close(), DefaultRecord);
}

void TestSettingsWindow::optionsFileText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("skipDamaged");
    QTest::addColumn<bool>("skipExisting");
    QTest::newRow("empty: all off") << QByteArray() << false << false;
    QTest::newRow("both on") << QByteArray("[options]\nskip-damaged=true\nskip-existing=true\n") << true << true;
    QTest::newRow("spaces, other words for on")
        << QByteArray("  [ options ]\r\n skip-damaged = Yes\r\nskip-existing=1") << true << true;
    QTest::newRow("a missing key is off") << QByteArray("[options]\nskip-existing=on\n") << false << true;
    QTest::newRow("anything else is off")
        << QByteArray("[options]\nskip-damaged=maybe\nskip-existing=\n") << false << false;
    QTest::newRow("only our group counts")
        << QByteArray("skip-damaged=true\n[other]\nskip-existing=true\n[options]\n") << false << false;
    QTest::newRow("the last of a key wins")
        << QByteArray("[options]\nskip-damaged=true\n# note\nskip-damaged=false\n") << false << false;
}

// Decoding, and encoding back: our keys as set, every other line kept.
void TestSettingsWindow::optionsFileText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, skipDamaged);
    QFETCH(bool, skipExisting);
    const TExtraSettings decoded = DecodeExtraSettings(text);
    QCOMPARE(decoded, (TExtraSettings{skipDamaged, skipExisting}));
    const QByteArray foreign = "# kept\n[options]\nframe-preset=sea\n[presets]\nsea=1\n";
    const QByteArray encoded = EncodeExtraSettings(decoded, text + '\n' + foreign);
    QCOMPARE(DecodeExtraSettings(encoded), decoded);
    for (const char* line : {"# kept\n", "frame-preset=sea\n", "[presets]\nsea=1\n"})
        QVERIFY2(encoded.contains(line), encoded.constData());
    // One group of ours, each key once in it, and saving again changes
    // nothing.
    QCOMPARE(encoded.count("[options]"), 1);
    const qsizetype group = encoded.indexOf("[options]\n");
    const qsizetype next = encoded.indexOf("\n[", group);
    const QByteArray ours = encoded.mid(group, next < 0 ? -1 : next - group);
    QCOMPARE(ours.count("skip-damaged="), 1);
    QCOMPARE(ours.count("skip-existing="), 1);
    QCOMPARE(EncodeExtraSettings(decoded, encoded), encoded);
}

void TestSettingsWindow::optionsFileThatCannotBeRead()
{
    // Options that are there but unread would run with other options than
    // the user set: told, naming the file; the record still loads.
    QByteArray record = DefaultRecord;
    Put32(record, 64, 777);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lumivast.00f"));
    QVERIFY(testsupport::WriteAll(path, record));
    const QString extraPath = ExtraSettingsPathFor(path);
    QCOMPARE(::mkfifo(QFile::encodeName(extraPath).constData(), 0600), 0);
    TScriptedUi ui;
    TForm1 form(ui, path);
    QCOMPARE(ui.errors, QStringList{QStringLiteral("Cannot open file \"%1\". Not a regular file.").arg(extraPath)});
    QCOMPARE(form.ImgSize->Value(), 777);
    QCOMPARE(form.ExtraSettings(), TExtraSettings{});
}

void TestSettingsWindow::formatOptionsText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TOutputFormat>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("none: JPEG at the default")
        << QByteArray("[options]\nskip-damaged=true\n") << TOutputFormat::Jpeg << DefaultWebQuality << false;
    QTest::newRow("webp lossless") << QByteArray("[options]\nformat=webp\nquality=55\nlossless=true\n")
                                   << TOutputFormat::WebP << 55 << true;
    QTest::newRow("any case, spaces") << QByteArray("[options]\n format = AVIF \nquality = 100\n")
                                      << TOutputFormat::Avif << 100 << false;
    QTest::newRow("png") << QByteArray("[options]\nformat=png\n") << TOutputFormat::Png << DefaultWebQuality << false;
    QTest::newRow("unknown format, quality out of range: defaults")
        << QByteArray("[options]\nformat=gif\nquality=9\n") << TOutputFormat::Jpeg << DefaultWebQuality << false;
    QTest::newRow("quality not a number")
        << QByteArray("[options]\nformat=webp\nquality=high\n") << TOutputFormat::WebP << DefaultWebQuality << false;
}

// The format's keys decode, encode as themselves and decode the same again.
void TestSettingsWindow::formatOptionsText()
{
    QFETCH(QByteArray, text);
    QFETCH(TOutputFormat, format);
    QFETCH(int, quality);
    QFETCH(bool, lossless);
    const TExtraSettings decoded = DecodeExtraSettings(text);
    QCOMPARE(decoded.Format, format);
    QCOMPARE(decoded.WebQuality, quality);
    QCOMPARE(decoded.Lossless, lossless);
    const QByteArray encoded = EncodeExtraSettings(decoded, text);
    QVERIFY2(encoded.contains("format=" + OutputFormatKey(format).toLatin1() + '\n'), encoded.constData());
    QVERIFY2(encoded.contains("quality=" + QByteArray::number(quality) + '\n'), encoded.constData());
    QCOMPARE(encoded.count("format="), 1);
    QCOMPARE(DecodeExtraSettings(encoded), decoded);
}

void TestSettingsWindow::formatKeptBesideTheRecord_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<int>("webQuality");
    QTest::addColumn<int>("item");  // SaveFormat's
    QTest::addColumn<QString>("qualityName");
    QTest::newRow("PNG ticks Save as PNG") << int(TOutputFormat::Png) << false << 80 << 1 << "JPEG quality";
    QTest::newRow("WebP at 65") << int(TOutputFormat::WebP) << false << 65 << 2 << "WebP quality";
    QTest::newRow("WebP lossless") << int(TOutputFormat::WebP) << true << 70 << 3 << "WebP quality";
    QTest::newRow("AVIF at 50") << int(TOutputFormat::Avif) << false << 50 << 4 << "AVIF quality";
}

// The window shows the kept format, with the quality box showing its
// quality; the record keeps the JPEG quality, byte for byte, and the
// options come back from the file beside it.
void TestSettingsWindow::formatKeptBesideTheRecord()
{
    QFETCH(int, format);
    QFETCH(bool, lossless);
    QFETCH(int, webQuality);
    QFETCH(int, item);
    QFETCH(QString, qualityName);
    QByteArray record = DefaultRecord;
    Put32(record, 100, 77);  // the JPEG quality
    SettingsWindow w(record);
    const QString extraPath = ExtraSettingsPathFor(w.path);
    TExtraSettings set;
    set.Format = TOutputFormat(format);
    set.Lossless = lossless;
    set.WebQuality = webQuality;
    QVERIFY(testsupport::WriteAll(extraPath, EncodeExtraSettings(set)));
    w.Start();
    QCOMPARE(w.form->SaveFormat->currentIndex(), item);
    QCOMPARE(w.form->savepng->isChecked(), set.Format == TOutputFormat::Png);
    QCOMPARE(w.form->CompressSize->accessibleName(), qualityName);
    const bool web = set.Format == TOutputFormat::WebP || set.Format == TOutputFormat::Avif;
    QCOMPARE(w.form->CompressSize->Value(), web ? webQuality : 77);
    QCOMPARE(w.form->CompressSize->isEnabled(), web && !lossless);
    const TPhotoOptions options = w.form->PhotoOptions();
    QCOMPARE(options.Format, set.Format);
    QCOMPARE(options.Quality, 77);
    QCOMPARE(options.WebQuality, webQuality);
    QCOMPARE(options.Lossless, lossless);
    QCOMPARE(w.form->ExtraSettings(), set);
    QCOMPARE(w.Close(), record);
    QCOMPARE(ReadExtraSettings(extraPath), set);

    // Back to JPEG by clearing "Save as PNG" or choosing it: the box shows
    // the JPEG quality again, and the WebP/AVIF one is still kept.
    w.Start();
    if (set.Format == TOutputFormat::Png)
        w.form->savepng->setChecked(false);
    else
        w.form->SaveFormat->setCurrentIndex(0);
    QCOMPARE(w.form->SaveFormat->currentIndex(), 0);
    QVERIFY(!w.form->savepng->isChecked());
    QCOMPARE(w.form->CompressSize->Value(), 77);
    QCOMPARE(w.form->CompressSize->accessibleName(), QStringLiteral("JPEG quality"));
    QCOMPARE(w.form->ExtraSettings().WebQuality, webQuality);
    // Ticking "Save as PNG" chooses PNG.
    w.form->savepng->setChecked(true);
    QCOMPARE(w.form->SaveFormat->currentIndex(), 1);
    QCOMPARE(w.Close(), record);
}

QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
