// SPDX-License-Identifier: GPL-3.0-or-later
// The sentences the user reads for pictures libjpeg cannot read. The codes go
// in as libjpeg's own constants and the expected numbers are written out, so
// a libjpeg whose numbering differs shows up here.
#include "platform/jpegmessages.h"

#include <QtTest>

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

using namespace lumivast;

// Qt Test runs this data-driven: errorMessage_data fills a table, and errorMessage runs once per
// row, reading the columns back by name with QFETCH. warningMessage stands alone.
class TestJpegMessages : public QObject {
    Q_OBJECT

private slots:
    void errorMessage_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("libraryText");
        QTest::addColumn<QString>("expected");
        // Every row but the last uses one file name, so the expected sentences differ only in the
        // part each code decides.
        const QString broken = QStringLiteral("b_broken.jpg");

        // The number after "JPEG error #" is the code itself. Each row therefore also checks that
        // libjpeg's constant has the written value, here JERR_NO_SOI as 53.
        QTest::newRow("not a JPEG file") << broken << int(JERR_NO_SOI)
                                         << QStringLiteral("Not a JPEG file: starts with 0x89 0x50")
                                         << QStringLiteral("b_broken.jpg is not a JPEG file (JPEG error #53)");
        QTest::newRow("empty") << broken << int(JERR_INPUT_EMPTY) << QStringLiteral("Empty input file")
                               << QStringLiteral("b_broken.jpg is empty (JPEG error #42)");
        QTest::newRow("bad marker length")
            << broken << int(JERR_BAD_LENGTH) << QStringLiteral("Bogus marker length")
            << QStringLiteral("b_broken.jpg is damaged: Bogus marker length (JPEG error #11)");
        // A warning constant given as the error code still gets the damaged sentence with
        // libjpeg's text after a colon.
        QTest::newRow("cut off in the header (our own end-of-data code)")
            << broken << int(JWRN_JPEG_EOF) << QStringLiteral("Premature end of JPEG file")
            << QStringLiteral("b_broken.jpg is damaged: Premature end of JPEG file (JPEG error #120)");
        // With a null library text, the damaged sentence stops at "is damaged" and has no colon.
        QTest::newRow("damaged, libjpeg gave no text") << broken << int(JERR_SOS_NO_SOF) << QString()
                                                       << QStringLiteral("b_broken.jpg is damaged (JPEG error #62)");
        // The 12-bit and 16-bit rows share one code and differ only in libjpeg's text, so the bit
        // depth in the sentence comes from that text. Without a number (the row below), the
        // general sentence is used.
        QTest::newRow("12-bit samples")
            << broken << int(JERR_BAD_PRECISION) << QStringLiteral("Unsupported JPEG data precision 12")
            << QStringLiteral("b_broken.jpg uses 12-bit samples, which lumivast cannot read (JPEG error #15)");
        QTest::newRow("16-bit samples")
            << broken << int(JERR_BAD_PRECISION) << QStringLiteral("Unsupported JPEG data precision 16")
            << QStringLiteral("b_broken.jpg uses 16-bit samples, which lumivast cannot read (JPEG error #15)");
        QTest::newRow("precision without a number")
            << broken << int(JERR_BAD_PRECISION) << QString()
            << QStringLiteral("b_broken.jpg uses a sample precision lumivast cannot read (JPEG error #15)");
        QTest::newRow("lossless JPEG")
            << broken << int(JERR_SOF_UNSUPPORTED) << QStringLiteral("Unsupported JPEG process: SOF type 0xc3")
            << QStringLiteral("b_broken.jpg uses a kind of JPEG lumivast cannot read: Unsupported JPEG process: SOF "
                              "type 0xc3 (JPEG error #60)");
        // Out of memory drops the file name, the code and libjpeg's text alike.
        QTest::newRow("allocation failure")
            << broken << int(JERR_OUT_OF_MEMORY) << QStringLiteral("Insufficient memory (case 4)")
            << QStringLiteral("Out of memory.");
        // A code with no sentence of its own falls back to the name, a colon and libjpeg's text.
        QTest::newRow("no sentence of ours: libjpeg's text")
            << broken << int(JERR_IMAGE_TOO_BIG) << QStringLiteral("Maximum supported image dimension is 65500 pixels")
            << QStringLiteral("b_broken.jpg: Maximum supported image dimension is 65500 pixels (JPEG error #41)");
        // 999 is no libjpeg constant; with no text, only the name and the number remain.
        QTest::newRow("no sentence, no text")
            << broken << 999 << QString() << QStringLiteral("b_broken.jpg: JPEG error #999");
        // The expected result keeps %1, %2, %3 and the non-ASCII name as given. A message built by
        // chained QString::arg calls would fill those placeholders and fail this row.
        QTest::newRow("placeholders in the name and text stay")
            << QStringLiteral("%1 50% %2 Öl 写真.jpg") << int(JERR_BAD_LENGTH) << QStringLiteral("odd %3 text")
            << QStringLiteral("%1 50% %2 Öl 写真.jpg is damaged: odd %3 text (JPEG error #11)");
    }
    void errorMessage()
    {
        QFETCH(QString, fileName);
        QFETCH(int, code);
        QFETCH(QString, libraryText);
        QFETCH(QString, expected);
        QCOMPARE(JpegErrorMessage(fileName, code, libraryText), expected);
    }

    void warningMessage()
    {
        // The warning sentence takes only the file name, with no code or library text.
        QCOMPARE(JpegWarningMessage(QStringLiteral("c_cut.jpg")),
                 QStringLiteral("c_cut.jpg is damaged: part of the picture is missing"));
    }
};

QTEST_MAIN(TestJpegMessages)
#include "test_jpegmessages.moc"
