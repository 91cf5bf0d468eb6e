// SPDX-License-Identifier: GPL-3.0-or-later
// Output names: the names table, the name test, trimming and free names.
#include "app/naming.h"

#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumivast;

// Registering TOutputFormat lets QTest::addColumn and QFETCH carry the format enum through the
// data rows.
Q_DECLARE_METATYPE(TOutputFormat)

namespace {

// The modes are plain ints so the same column can also carry values outside the enum, such as 4
// and -1 in the last rows of buildOutputName_data.
constexpr int kUseAddedText = int(SaveNameMode::UseAddedText);
constexpr int kUseSourceName = int(SaveNameMode::UseSourceName);
constexpr int kNewName = int(SaveNameMode::NewName);
constexpr int kOverwrite = int(SaveNameMode::Overwrite);
constexpr TOutputFormat kJpeg = TOutputFormat::Jpeg;
constexpr TOutputFormat kPng = TOutputFormat::Png;
constexpr TOutputFormat kWebp = TOutputFormat::WebP;
constexpr TOutputFormat kAvif = TOutputFormat::Avif;

}  // namespace

// QTEST_MAIN runs each private slot as a test; a slot named X_data fills the rows that slot X then
// reads with QFETCH, once per row.
class TestNaming : public QObject {
    Q_OBJECT

private slots:
    void invalidChars()
    {
        // The nine code points are appended one at a time, so the comparison fixes both which
        // characters are refused and the order they are listed in.
        const QString nine = QString(QChar(0x3C)) + QChar(0x3E) + QChar(0x2F) + QChar(0x5C) + QChar(0x22) +
                             QChar(0x7C) + QChar(0x3A) + QChar(0x2A) + QChar(0x3F);
        QCOMPARE(InvalidFileNameChars, nine);
    }

    // Which name, which character (the first refused one), then the rule.
    void invalidNameMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QString rule =
            QStringLiteral("\nA file name must not be blank and cannot contain any of these: <>/\\\"|:*?");
        // Each expected message is the refusal line, then a line break and the same rule text. The
        // lower-case .jpg is not part of the shown name, and / is found in the part that is shown.
        QTest::newRow("caption with a solidus")
            << "Paris 12/06.jpg"
            << QStringLiteral("Cannot save as \"Paris 12/06\": a file name cannot contain /") + rule;
        // The reported character is the first refused one in the name's own order: ? comes before
        // : in this name, so ? is named, though the rule text lists : first. The .png ending is
        // left out too.
        QTest::newRow("first of several")
            << "[2 Star]a?b:c.png"
            << QStringLiteral("Cannot save as \"[2 Star]a?b:c\": a file name cannot contain ?") + rule;
        // The upper-case .JPG is not taken off, so the shown name is the whole string, and " is
        // the refused character.
        QTest::newRow("source name keeps its extension")
            << "a\"b.JPG" << QStringLiteral("Cannot save as \"a\"b.JPG\": a file name cannot contain \"") + rule;
        // Taking .jpg away leaves nothing, so the blank message is given and the full text is
        // shown, extension included; the .avif row below behaves the same way.
        QTest::newRow("bare extension") << ".jpg"
                                        << QStringLiteral("Cannot save as \".jpg\": a file name must not be blank") +
                                               rule;
        // The .webp ending is left out like .jpg, so the message shows a:b and names :.
        QTest::newRow("webp extension left out")
            << "a:b.webp" << QStringLiteral("Cannot save as \"a:b\": a file name cannot contain :") + rule;
        QTest::newRow("bare avif extension")
            << ".avif" << QStringLiteral("Cannot save as \".avif\": a file name must not be blank") + rule;
        // %1 and %2 in the name come out as typed, so the name is not put through a second
        // placeholder substitution.
        QTest::newRow("placeholders stay")
            << "%1 %2/x.jpg" << QStringLiteral("Cannot save as \"%1 %2/x\": a file name cannot contain /") + rule;
    }
    void invalidNameMessage()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(InvalidNameMessage(name), expected);
    }

    void ratingFromText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rating");
        // After blanks are trimmed, a digit from 1 to 5, optionally followed by one *, gives that
        // rating. Every other text gives 0, including NO, 0, words, ** and the empty string.
        QTest::newRow("an item") << "3*" << 3;
        QTest::newRow("a bare number") << "3" << 3;
        QTest::newRow("blanks around") << " 5* " << 5;
        QTest::newRow("NO") << "NO" << 0;
        // 6 and 9* have the right form but lie outside 1 to 5, so the range is checked as well as
        // the form.
        QTest::newRow("above five") << "6" << 0;
        QTest::newRow("above five, as an item") << "9*" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("words") << "three" << 0;
        QTest::newRow("two stars typed") << "**" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void ratingFromText()
    {
        QFETCH(QString, typed);
        QFETCH(int, rating);
        QCOMPARE(RatingFromText(typed), rating);
    }

    // Columns: caption / current file / new name are the trimmed edits.
    void buildOutputName_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<TOutputFormat>("format");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("accepted");
        // Most rows use this source path with an upper-case extension. Its folder only appears in
        // the Overwrite results.
        const QString src = QStringLiteral("/photos/IMG_01.JPG");

        // With no caption and no rating, only the extension is left. That name has an empty stem,
        // so IsAcceptedOutputName refuses it.
        QTest::newRow("empty caption, no rating") << kUseAddedText << 0 << "" << src << "" << kJpeg << ".jpg" << false;
        // A rating outside 1 to 5 adds no tag, the same as 0. The one-letter caption row below
        // uses -1.
        QTest::newRow("rating above five: no tag")
            << kUseAddedText << 6 << "cap" << src << "" << kJpeg << "cap.jpg" << true;
        QTest::newRow("empty caption, png") << kUseAddedText << 0 << "" << src << "" << kPng << ".png" << false;
        // JPEG, WebP and AVIF mark a rating as [n Star], while PNG uses {nStar} with no space, as
        // the next row shows. A tag alone is enough for the name to be accepted.
        QTest::newRow("empty caption, 1 star")
            << kUseAddedText << 1 << "" << src << "" << kJpeg << "[1 Star].jpg" << true;
        QTest::newRow("empty caption, 1 star, png")
            << kUseAddedText << 1 << "" << src << "" << kPng << "{1Star}.png" << true;
        // A one-character caption gives a.jpg, which is accepted.
        QTest::newRow("one-letter caption: 5 chars pass")
            << kUseAddedText << -1 << "a" << src << "" << kJpeg << "a.jpg" << true;
        // In UseAddedText the new-name column, x here, is ignored. The caption follows the tag
        // directly, with no space.
        QTest::newRow("caption, 5 stars")
            << kUseAddedText << 5 << "Sea at dusk" << src << "x" << kJpeg << "[5 Star]Sea at dusk.jpg" << true;
        // Characters a file name cannot hold stay in the built name, and only IsAcceptedOutputName
        // refuses them, as with / here and : below. A tab is not one of them, so a\tb.jpg is
        // accepted.
        QTest::newRow("caption with solidus")
            << kUseAddedText << 0 << "a/b" << src << "" << kJpeg << "a/b.jpg" << false;
        QTest::newRow("caption with colon")
            << kUseAddedText << 0 << "12:30" << src << "" << kPng << "12:30.png" << false;
        QTest::newRow("caption with tab") << kUseAddedText << 0 << "a\tb" << src << "" << kJpeg << "a\tb.jpg" << true;
        // For JPEG output, the source's file name is used with its own extension, so IMG_01.JPG
        // keeps .JPG. For PNG, the extension is replaced by .png, as the next row shows.
        QTest::newRow("source name, 3 stars")
            << kUseSourceName << 3 << "cap" << src << "" << kJpeg << "[3 Star]IMG_01.JPG" << true;
        QTest::newRow("source name, 3 stars, png")
            << kUseSourceName << 3 << "cap" << src << "" << kPng << "{3Star}IMG_01.png" << true;
        // Only the part after the last full stop of the file name is replaced, so a.b.jpeg becomes
        // a.b.png.
        QTest::newRow("source name, last full stop") << kUseSourceName << 0 << ""
                                                     << "/p/a.b.jpeg"
                                                     << "" << kPng << "a.b.png" << true;
        // A full stop in the folder part is not an extension, so .png is appended to photo.
        QTest::newRow("source name, dot only in folder") << kUseSourceName << 0 << ""
                                                         << "/p.q/photo"
                                                         << "" << kPng << "photo.png" << true;
        // A photo of another format is written as a JPEG (or PNG): its name
        // takes the extension of what is written.
        QTest::newRow("source name, HEIC") << kUseSourceName << 2 << ""
                                           << "/p/IMG_7.HEIC"
                                           << "" << kJpeg << "[2 Star]IMG_7.jpg" << true;
        // A source in a format that is not written, tiff here, has its extension replaced like
        // HEIC.
        QTest::newRow("source name, tiff, png") << kUseSourceName << 0 << ""
                                                << "/p/scan.tiff"
                                                << "" << kPng << "scan.png" << true;
        // NewName puts the tag before the new-name column and ignores the caption.
        QTest::newRow("new name, 2 stars") << kNewName << 2 << "cap" << src << "x" << kJpeg << "[2 Star]x.jpg" << true;
        QTest::newRow("new name, png") << kNewName << 0 << "cap" << src << "holiday" << kPng << "holiday.png" << true;
        // An empty new name leaves only .jpg, which is refused like the empty caption.
        QTest::newRow("new name empty") << kNewName << 0 << "cap" << src << "" << kJpeg << ".jpg" << false;
        // Overwrite returns the whole current path, not a bare name, and adds no tag even at
        // rating 4. Like a caption holding /, that path fails IsAcceptedOutputName in every
        // Overwrite row.
        QTest::newRow("overwrite: the current path") << kOverwrite << 4 << "cap" << src << "x" << kJpeg << src << false;
        // Another format than the original's: the new file beside it, under
        // its name with the format's extension. (The job never asks for PNG
        // under Overwrite: SavedFormat.)
        QTest::newRow("overwrite in png: beside")
            << kOverwrite << 0 << "cap" << src << "x" << kPng << "/photos/IMG_01.png" << false;
        // Overwriting in a format other than the file's own replaces the extension in the same
        // folder. Rating 3 still adds no tag in this mode.
        QTest::newRow("overwrite a jpeg in webp: beside")
            << kOverwrite << 3 << "cap" << src << "x" << kWebp << "/photos/IMG_01.webp" << false;
        // A HEIC source written as JPEG or AVIF lands beside the original with the written
        // format's extension.
        QTest::newRow("overwrite a heic in jpeg: beside") << kOverwrite << 0 << ""
                                                          << "/p/IMG_7.HEIC"
                                                          << "" << kJpeg << "/p/IMG_7.jpg" << false;
        QTest::newRow("overwrite a heic in avif: beside") << kOverwrite << 0 << ""
                                                          << "/p/IMG_7.heic"
                                                          << "" << kAvif << "/p/IMG_7.avif" << false;
        // The extension is compared without regard to case, so a.WebP written as WebP keeps its
        // path and spelling exactly.
        QTest::newRow("overwrite a webp in webp: in place") << kOverwrite << 0 << ""
                                                            << "/p/a.WebP"
                                                            << "" << kWebp << "/p/a.WebP" << false;
        QTest::newRow("overwrite an avif in avif: in place") << kOverwrite << 0 << ""
                                                             << "/p/a.avif"
                                                             << "" << kAvif << "/p/a.avif" << false;
        // .jpeg counts as the JPEG extension, so the file keeps its path rather than being given
        // .jpg.
        QTest::newRow("overwrite a jpeg file in jpeg: in place") << kOverwrite << 0 << ""
                                                                 << "/p/a.jpeg"
                                                                 << "" << kJpeg << "/p/a.jpeg" << false;
        // WebP and AVIF take the JPEG's tag and replace any extension.
        QTest::newRow("caption, 2 stars, webp")
            << kUseAddedText << 2 << "Dune" << src << "" << kWebp << "[2 Star]Dune.webp" << true;
        // An empty caption with no rating leaves a bare .avif, which is refused like .jpg.
        QTest::newRow("empty caption, avif") << kUseAddedText << 0 << "" << src << "" << kAvif << ".avif" << false;
        // Written as WebP, the source name has .JPG replaced by .webp, whereas JPEG output keeps
        // .JPG.
        QTest::newRow("source name, webp") << kUseSourceName << 0 << "" << src << "" << kWebp << "IMG_01.webp" << true;
        QTest::newRow("source name, heic, avif") << kUseSourceName << 1 << ""
                                                 << "/p/IMG_7.HEIC"
                                                 << "" << kAvif << "[1 Star]IMG_7.avif" << true;
        // A source already in WebP still gets a lower-case .webp, unlike a JPEG source, which
        // keeps its spelling.
        QTest::newRow("source name, webp kept as webp, lower case") << kUseSourceName << 0 << ""
                                                                    << "/p/a.WEBP"
                                                                    << "" << kWebp << "a.webp" << true;
        QTest::newRow("new name, avif") << kNewName << 0 << "" << src << "trip" << kAvif << "trip.avif" << true;
        // A mode outside the four known values gives an empty name, which is refused.
        QTest::newRow("mode out of range") << 4 << 1 << "cap" << src << "x" << kJpeg << "" << false;
        QTest::newRow("no mode selected") << -1 << 1 << "cap" << src << "x" << kPng << "" << false;
    }
    void buildOutputName()
    {
        QFETCH(int, mode);
        QFETCH(int, rating);
        QFETCH(QString, caption);
        QFETCH(QString, current);
        QFETCH(QString, newName);
        QFETCH(TOutputFormat, format);
        QFETCH(QString, expected);
        QFETCH(bool, accepted);
        // Each row checks both the built name and whether that same name passes
        // IsAcceptedOutputName.
        const QString name = BuildOutputName(mode, rating, caption, current, newName, format);
        QCOMPARE(name, expected);
        QCOMPARE(IsAcceptedOutputName(name), accepted);
    }

    void isValidFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        // A blank or a control character alone makes a valid name here. Only the empty name and
        // the characters of InvalidFileNameChars are refused.
        QTest::newRow("space") << " " << true;
        QTest::newRow("control character") << "\x01" << true;
        QTest::newRow("unicode") << "Été 写真 \U0001F305" << true;
        // U+FF0F is a different code point from the solidus, so it is accepted.
        QTest::newRow("full-width solidus is not a solidus") << "a\uFF0Fb" << true;
        // One row is added for each refused character, named by its code point. The character sits
        // in the middle of the name, so neither end is involved.
        for (const QChar c : InvalidFileNameChars)
            QTest::addRow("contains U+%04X", c.unicode()) << QStringLiteral("ab%1cd").arg(c) << false;
    }
    void isValidFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidFileName(name), valid);
    }

    void trimControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        // TrimControls removes characters with a code of 32 or less from both ends and leaves
        // everything between them as it is.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only blanks") << " \t\r\n"
                                     << "";
        QTest::newRow("both ends") << "  my photo\t "
                                   << "my photo";
        // \x01 and \x1F are cut from the ends just like blanks.
        QTest::newRow("low control codes") << "\x01\x1F"
                                              "a b"
                                              "\x1F\x02"
                                           << "a b";
        // The tabs inside the text survive, while the tab and line feed at the ends are removed.
        QTest::newRow("inside kept") << "\ta\t\tb\n"
                                     << "a\t\tb";
        QTest::newRow("no-break space is above 32") << "\u00A0x\u00A0"
                                                    << "\u00A0x\u00A0";
        QTest::newRow("DEL is above 32") << "\x7F"
                                            "x"
                                         << "\x7F"
                                            "x";
    }
    void trimControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(TrimControls(text), trimmed);
    }

    // Only files make a name taken; candidates are always built from the
    // given path.
    void makeUniqueFileName_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Each row creates its files and folders in a fresh temporary folder, then asks for a free
        // name for the name column.
        QTest::newRow("free") << QStringList{} << QStringList{} << "x.jpg"
                              << "x.jpg";
        // A taken name gets " [n]" before its extension, where n is the first free number counting
        // up from 1.
        QTest::newRow("taken") << QStringList{"x.jpg"} << QStringList{} << "x.jpg"
                               << "x [1].jpg";
        QTest::newRow("two taken") << QStringList{"x.jpg", "x [1].jpg"} << QStringList{} << "x.jpg"
                                   << "x [2].jpg";
        // x [1].jpg is free, so it is used even though x [2].jpg exists. The count starts at 1
        // each time, not after the highest number present.
        QTest::newRow("gap is used") << QStringList{"x.jpg", "x [2].jpg"} << QStringList{} << "x.jpg"
                                     << "x [1].jpg";
        // An existing [1] is not read as a counter, so another [1] is appended, giving x [1]
        // [1].jpg.
        QTest::newRow("never doubled") << QStringList{"x [1].jpg"} << QStringList{} << "x [1].jpg"
                                       << "x [1] [1].jpg";
        // A folder with the same name does not make the name taken, so the given path comes back
        // unchanged.
        QTest::newRow("folder counts as free") << QStringList{} << QStringList{"x.jpg"} << "x.jpg"
                                               << "x.jpg";
        // The taken name's spelling, including the upper-case extension, is kept around the
        // counter.
        QTest::newRow("case kept") << QStringList{"IMG_01.JPG"} << QStringList{} << "IMG_01.JPG"
                                   << "IMG_01 [1].JPG";
        // With no extension, the counter goes at the end of the name.
        QTest::newRow("no extension") << QStringList{"x"} << QStringList{} << "x"
                                      << "x [1]";
    }
    void makeUniqueFileName()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // A new temporary folder for each row keeps files from earlier rows from taking names.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& f : files)
            QVERIFY(testsupport::WriteAll(dir.filePath(f), "taken"));
        for (const QString& f : folders)
            QVERIFY(QDir(dir.path()).mkdir(f));
        // Both sides are full paths in the temporary folder, so the folder of the given path is
        // kept.
        QCOMPARE(MakeUniqueFileName(dir.filePath(name)), dir.filePath(expected));
    }

    // Saving the same new name three times in one folder.
    void repeatedNewNameCountsUp()
    {
        QTemporaryDir dir;
        // NewName with x, rating 0 and JPEG gives x.jpg. The caption and current path play no part
        // in that mode.
        const QString path =
            dir.filePath(BuildOutputName(kNewName, 0, QString(), QString(), QStringLiteral("x"), kJpeg));
        QStringList written;
        // Each file written takes its name, so the next call moves on to the next number: x.jpg,
        // then x [1].jpg, then x [2].jpg.
        for (int i = 0; i < 3; ++i) {
            const QString free = MakeUniqueFileName(path);
            QVERIFY(testsupport::WriteAll(free, "photo"));
            written << QFileInfo(free).fileName();
        }
        QCOMPARE(written, (QStringList{"x.jpg", "x [1].jpg", "x [2].jpg"}));
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestNaming)
#include "test_naming.moc"
