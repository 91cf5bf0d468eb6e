// The command line: what each form of `lumivast [OPTION]... [FOLDER | PHOTO]`
// asks for, and the window opened from it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Unit1.h"
#include "app/application.h"
#include "app/commandline.h"
#include "platform/jpegimage.h"
#include "coresupport.h"
#include "scriptedui.h"
#include "testsupport.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumivast;
using testsupport::MakeJpeg;
using testsupport::TScriptedUi;
using TAction = TCommandLine::TAction;

// Registering TAction as a metatype lets QTest::addColumn<TAction> and QFETCH carry the enum
// through the data-driven table.
Q_DECLARE_METATYPE(TCommandLine::TAction)

class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Appends a slash to the temporary folder's path, so adding "Holiday/" gives the exact
    // absolute path the parser and window are expected to produce; the folder lives as long as the
    // test object, so every slot sees the same files.
    QString Folder() const { return dir.path() + QLatin1Char('/'); }

private slots:
    // Qt Test runs initTestCase before the other slots, and runs each test once for every row of
    // the _data slot with the same name.
    void initTestCase();
    void parse_data();
    void parse();
    void helpNamesEveryOption();
    void windowOpensFolderOrPhoto_data();
    void windowOpensFolderOrPhoto();
    void brokenPhotoIsReported();
};

void TestCommandLine::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Holiday")));
    // Makes three decodable photos: one with a lower-case extension, one with an upper-case
    // extension, and one whose name starts with a dash like an option.
    MakeJpeg(dir.filePath(QStringLiteral("Holiday/a.jpg")), 40, 30);
    MakeJpeg(dir.filePath(QStringLiteral("Holiday/b.JPEG")), 40, 30);
    MakeJpeg(dir.filePath(QStringLiteral("Holiday/-dash.jpg")), 40, 30);
    // notes.txt is not a photo, and the window test expects it to be left out of the list.
    QVERIFY(testsupport::WriteAll(dir.filePath(QStringLiteral("Holiday/notes.txt")), "notes"));
    // broken.jpg has a photo extension but bytes that are not a JPEG, for brokenPhotoIsReported.
    QVERIFY(testsupport::WriteAll(dir.filePath(QStringLiteral("Holiday/broken.jpg")), "not a JPEG"));
    // Making the fixture the working folder is what lets rows use relative operands such as
    // "Holiday/a.jpg"; it stays set for every later slot.
    QVERIFY(QDir::setCurrent(dir.path()));
}

// Paths in the table are relative to the fixture folder, which is also the
// working folder, so relative operands are covered as well.
void TestCommandLine::parse_data()
{
    // args leaves out the program name, which parse() puts in front.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<TAction>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("folder");  // relative to the fixture, "" for none
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QString>("output");  // a part the output must hold

    // Short aliases keep the rows readable.
    const auto run = TAction::OpenWindow;
    const auto refuse = TAction::Refuse;
    // With no operand, the window opens with no folder or photo, exit code 0 and no output.
    QTest::newRow("nothing") << QStringList{} << run << 0 << ""
                             << ""
                             << "";
    QTest::newRow("--help") << QStringList{"--help"} << TAction::ShowHelp << 0 << ""
                            << ""
                            << "Usage: lumivast [OPTION]... [FOLDER | PHOTO]\n";
    // Help wins over a path: the folder stays empty, and the output is checked for another
    // option's name.
    QTest::newRow("-h with a path") << QStringList{"-h", "Holiday"} << TAction::ShowHelp << 0 << ""
                                    << ""
                                    << "--version";
    // LUMIVAST_VERSION must be a string literal, since it is joined at compile time with the text
    // around it.
    QTest::newRow("--version") << QStringList{"--version"} << TAction::ShowVersion << 0 << ""
                               << ""
                               << "lumivast " LUMIVAST_VERSION "\n";
    QTest::newRow("-v") << QStringList{"-v"} << TAction::ShowVersion << 0 << ""
                        << ""
                        << "lumivast ";
    // Unknown options refuse with exit code 2, and parse() also checks that the output holds the
    // usage line.
    QTest::newRow("unknown long option") << QStringList{"--frobnicate"} << refuse << 2 << ""
                                         << ""
                                         << "Unknown option 'frobnicate'";
    // A valid folder after an unknown option is still refused, not opened.
    QTest::newRow("unknown short option") << QStringList{"-x", "Holiday"} << refuse << 2 << ""
                                          << ""
                                          << "Try 'lumivast --help'";
    // This row and the next two all normalise to the same folder with exactly one trailing slash;
    // for example, "Holiday/../Holiday" becomes Folder() + "Holiday/".
    QTest::newRow("folder") << QStringList{"Holiday"} << run << 0 << "Holiday/"
                            << ""
                            << "";
    QTest::newRow("folder with separator") << QStringList{"Holiday/"} << run << 0 << "Holiday/"
                                           << ""
                                           << "";
    QTest::newRow("folder through ..") << QStringList{"Holiday/../Holiday"} << run << 0 << "Holiday/"
                                       << ""
                                       << "";
    // A photo splits into its folder and bare name: "Holiday/a.jpg" gives SourceFolder Folder() +
    // "Holiday/" and Photo "a.jpg".
    QTest::newRow("photo") << QStringList{"Holiday/a.jpg"} << run << 0 << "Holiday/"
                           << "a.jpg"
                           << "";
    // The extension matches regardless of case, but the name keeps the case it was given in.
    QTest::newRow("photo, upper-case extension") << QStringList{"Holiday/b.JPEG"} << run << 0 << "Holiday/"
                                                 << "b.JPEG"
                                                 << "";
    // "--" ends option parsing, so "-dash.jpg" is taken as an operand.
    QTest::newRow("photo named like an option, after --")
        << QStringList{"--", "Holiday/-dash.jpg"} << run << 0 << "Holiday/"
        << "-dash.jpg"
        << "";
    // A file that is not a photo opens its folder and sets no Photo.
    QTest::newRow("other file opens its folder") << QStringList{"Holiday/notes.txt"} << run << 0 << "Holiday/"
                                                 << ""
                                                 << "";
    // The refusal quotes the path as it was typed, still relative.
    QTest::newRow("missing path") << QStringList{"Holiday/gone.jpg"} << refuse << 2 << ""
                                  << ""
                                  << "cannot open 'Holiday/gone.jpg'";
    // Only one operand is accepted, and the message reports how many were given.
    QTest::newRow("two paths") << QStringList{"Holiday", "Holiday/a.jpg"} << refuse << 2 << ""
                               << ""
                               << "2 given";
    // An empty string counts as an operand and is refused, rather than treated as no operand.
    QTest::newRow("empty path") << QStringList{""} << refuse << 2 << ""
                                << ""
                                << "empty path";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, args);
    QFETCH(TAction, action);
    QFETCH(int, exitCode);
    QFETCH(QString, folder);
    QFETCH(QString, photo);
    QFETCH(QString, output);

    // ParseCommandLine takes the whole argument list, with the program name at index 0.
    const TCommandLine c = ParseCommandLine(QStringList{"lumivast"} + args);
    QCOMPARE(c.Action, action);
    QCOMPARE(c.ExitCode, exitCode);
    // An empty folder column expects a null QString; otherwise the expected path is absolute, so
    // relative operands must be resolved against the working folder.
    QCOMPARE(c.SourceFolder, folder.isEmpty() ? QString() : Folder() + folder);
    QCOMPARE(c.Photo, photo);
    // contains("") is true for any string, so rows with empty output rely on the checks below.
    QVERIFY2(c.Output.contains(output), qPrintable(c.Output));
    // Opening the window must print nothing at all.
    if (action == TAction::OpenWindow)
        QVERIFY(c.Output.isEmpty());
    // Every refusal also prints the usage line.
    if (action == TAction::Refuse)
        QVERIFY(c.Output.contains(QStringLiteral("Usage: lumivast")));
}

// Every option the parser knows shows in the help, so a new option cannot be
// left out of it.
void TestCommandLine::helpNamesEveryOption()
{
    const QString help = ParseCommandLine({"lumivast", "--help"}).Output;
    // Each entry must appear verbatim, including placeholders and aliases listed together.
    for (const char* option : {"-h, --help",
                               "-v, --version",
                               "FOLDER|PHOTO",
                               "--batch <SOURCE>",
                               "--dest <DIR>",
                               "--overwrite-originals",
                               "--settings <FILE>",
                               "--preset <NAME|FILE>",
                               "--caption <TEXT>",
                               "--name <TEXT>",
                               "--rating <0-5>",
                               "--png",
                               "--keep-going",
                               "--skip-existing",
                               "--files",
                               "--size <N>",
                               "--fit <width|height|max>",
                               "--no-resize",
                               "--border <N>",
                               "--no-frame",
                               "--border-type <none|simple|ragged>",
                               "--frame-colour, --frame-color <#RRGGBB>",
                               "--strip",
                               "--no-strip",
                               "--caption-position <left|center|right>",
                               "--font <FAMILY>",
                               "--font-size <N>",
                               "--font-style <regular|bold|italic|bold-italic>",
                               "--font-colour, --font-color <#RRGGBB>",
                               "--naming <caption|source|new>",
                               "--quality <N>",
                               "--no-compress",
                               "--recursive",
                               "--dry-run",
                               "--report <FILE>"})
        QVERIFY2(help.contains(option), qPrintable(option));
    // The help text must end with a newline.
    QVERIFY(help.endsWith(QLatin1Char('\n')));
}

void TestCommandLine::windowOpensFolderOrPhoto_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("loaded");  // the file loaded, "" for the first one
    // A folder operand selects the first row.
    QTest::newRow("folder: first photo") << "Holiday"
                                         << "";
    QTest::newRow("photo") << "Holiday/b.JPEG"
                           << "b.JPEG";
    // A file that is not a photo behaves like its folder, so the first row is also selected.
    QTest::newRow("other file: as its folder") << "Holiday/notes.txt"
                                               << "";
}

void TestCommandLine::windowOpensFolderOrPhoto()
{
    QFETCH(QString, arg);
    QFETCH(QString, loaded);
    // Each row gets a fresh settings folder, so no row starts from settings written by another.
    QTemporaryDir settings;
    TScriptedUi ui;
    TForm1 form(ui, settings.filePath(QStringLiteral("lumivast.00f")));
    // OpenFromCommandLine applies the parsed result to a form that is already built.
    OpenFromCommandLine(form, ParseCommandLine({"lumivast", arg}));

    const QString folder = Folder() + QStringLiteral("Holiday/");
    QCOMPARE(form.TntEdit1->text(), folder);
    QCOMPARE(form.TntListBox1->count(), 4);  // the three photos and broken.jpg
    {
        const int row = form.TntListBox1->currentRow();
        // A negative row would mean nothing was selected.
        QVERIFY(row >= 0);
        const QString name = form.TntListBox1->item(row)->text();
        // A named photo must be the selection; otherwise the selection must be row 0.
        if (!loaded.isEmpty())
            QCOMPARE(name, loaded);
        else
            QCOMPARE(row, 0);
        // TntEdit2 must hold the folder followed by the selected name.
        QCOMPARE(form.TntEdit2->text(), folder + name);
        // broken.jpg cannot be decoded, so a loaded picture is required only for the other names.
        if (name != QLatin1String("broken.jpg"))
            QVERIFY(form.Picture().HasGraphic());
    }
    // No row may report an error.
    QVERIFY(ui.errors.isEmpty());
    // Panel 3 must read "Files: 0/4", where 4 matches the list count.
    QCOMPARE(form.PanelText(3), QStringLiteral("Files: 0/4"));
}

void TestCommandLine::brokenPhotoIsReported()
{
    QTemporaryDir settings;
    TScriptedUi ui;
    TForm1 form(ui, settings.filePath(QStringLiteral("lumivast.00f")));
    // The undecodable file is named directly as the operand.
    OpenFromCommandLine(form, ParseCommandLine({"lumivast", "Holiday/broken.jpg"}));
    // Exactly one error is reported.
    QCOMPARE(ui.errors.size(), 1);
    // No picture remains loaded.
    QVERIFY(!form.Picture().HasGraphic());
    // Even so, the failing file is still the selected item.
    QCOMPARE(form.TntListBox1->currentItem()->text(), QStringLiteral("broken.jpg"));
}

// QTEST_MAIN supplies main() and runs the slots; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
