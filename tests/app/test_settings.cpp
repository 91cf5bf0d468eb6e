// SPDX-License-Identifier: GPL-3.0-or-later
// The settings record: its exact bytes, the font made back from a stored
// LOGFONTA, what the controls make of odd values, and the file reading and
// writing with their failures.
#include "app/settings.h"
#include "platform/exceptions.h"
#include "platform/safefile.h"
#include "coresupport.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumivast;
using testsupport::Entries;
using testsupport::MessageOf;
using testsupport::Put32;

// Registers these types with Qt's meta-type system. The data slots below put them in QTest
// columns, and addColumn and QFETCH only accept registered types.
Q_DECLARE_METATYPE(lumivast::TSettingsRecord)
Q_DECLARE_METATYPE(lumivast::TFont)
Q_DECLARE_METATYPE(lumivast::LOGFONTA)
Q_DECLARE_METATYPE(lumivast::TFontPitch)

namespace {

// The file written with every option at its default and the default caption
// font, byte for byte.
const QByteArray kDefaultFile = QByteArray::fromHex(  // fromHex skips the spaces
    "F3 FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00"
    "90 01 00 00 00 00 00 00 00 00 00 00 4C 75 63 69"
    "64 61 20 53 61 6E 73 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 08 00 00 FF"
    "E8 03 00 00 02 00 00 00 01 0F 00 00 00 01 FF FF"
    "FF 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 28 00 00 00");

// Copies the encoded record into a QByteArray so that QCOMPARE can compare it with kDefaultFile
// and print both sides when they differ.
QByteArray Bytes(const TSettingsBytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Does the same for a LOGFONTA, which offers data() and size() like a byte array. The font tests
// can then compare stored and expected structures byte for byte.
QByteArray Bytes(const LOGFONTA& lf)
{
    return QByteArray(reinterpret_cast<const char*>(lf.data()), static_cast<qsizetype>(lf.size()));
}

// A LOGFONTA written field by field at the structure's documented offsets;
// the face bytes are copied as given and the rest stays zero.
LOGFONTA MakeLf(std::int32_t height, std::int32_t weight, std::uint8_t italic, std::uint8_t underline,
                std::uint8_t strikeOut, std::uint8_t charset, std::uint8_t pitchAndFamily, const QByteArray& face)
{
    // Value-initialised, so every field MakeLf does not set stays zero: width, escapement,
    // orientation and bytes 24 to 26. Tests that want those bytes non-zero write them afterwards.
    LOGFONTA lf{};
    Put32(lf, 0, height);
    Put32(lf, 16, weight);
    lf[20] = italic;
    lf[21] = underline;
    lf[22] = strikeOut;
    lf[23] = charset;
    lf[27] = pitchAndFamily;
    // Copies at most 32 bytes into the face field at bytes 28 to 59. A 31-byte face leaves byte 59
    // as its terminating zero, while a 32-byte face fills the field with no zero at all. Bytes
    // after an embedded zero are copied too, so "Arial\0junk" puts all ten bytes in place.
    for (qsizetype i = 0; i < face.size() && i < 32; ++i)
        lf[static_cast<std::size_t>(28 + i)] = static_cast<std::uint8_t>(face[i]);
    return lf;
}

// Returns the default record with exactly one int32 member replaced through the member pointer.
// For example, WithField(&R::Size, 5000) differs from DefaultSettings() only in Size, so each
// clamp row isolates one field.
TSettingsRecord WithField(std::int32_t TSettingsRecord::*field, std::int32_t value)
{
    TSettingsRecord r = DefaultSettings();
    r.*field = value;
    return r;
}

// Builds the open-failure text expected from ReadSettingsFile, with SystemErrorText supplying the
// platform's wording for the errno, such as EISDIR or ENOENT.
QString OpenMessage(const QString& path, int err)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, SystemErrorText(err));
}

QString CreateMessage(const QString& path, int err)
{
    // Builds the create-failure text expected from WriteSettingsFile, using the same
    // path-then-reason layout as OpenMessage.
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(err));
}

}  // namespace

// Each private slot is run by QTest in declaration order. A slot ending in _data supplies the rows
// for the slot of the same name without the suffix, which is then run once per row.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void defaultRecordIsTheReferenceFile();
    void referenceFileSurvivesLoadAndSave();
    void fieldOffsets_data();
    void fieldOffsets();
    void checkBoxBytes_data();
    void checkBoxBytes();
    void fileLength_data();
    void fileLength();
    void clampForControls_data();
    void clampForControls();
    void fontDescription_data();
    void fontDescription();
    void noFontFromRecord_data();
    void noFontFromRecord();
    void storedLogFontWrittenBackUnchanged();
    void dialogFontLogFont_data();
    void dialogFontLogFont();
    void readReturnsTheRecordPrefix();
    void readFailures_data();
    void readFailures();
    void writeReplacesWholeFile();
    void createFailuresKeepOldState_data();
    void createFailuresKeepOldState();
    void fullDiskKeepsOldFile();
};

void TestSettings::defaultRecordIsTheReferenceFile()
{
    // The size is checked first, so a record of the wrong length is reported as a size mismatch
    // instead of as a long byte diff.
    QCOMPARE(kDefaultFile.size(), SettingsRecordSize);
    QCOMPARE(Bytes(EncodeSettings(DefaultSettings())), kDefaultFile);
}

// Start with the reference file, load it as the window does, save again.
void TestSettings::referenceFileSurvivesLoadAndSave()
{
    // Follows the window's path: read the file, decode it, rebuild the font from its stored
    // LOGFONTA, clamp, then put the font back and write. The file must come back identical, so no
    // step may alter a single default byte.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lumivast.00f"));
    QVERIFY(testsupport::WriteAll(path, kDefaultFile));

    const TSettingsRecord loaded = DecodeSettings(ReadSettingsFile(path));
    QVERIFY(loaded == DefaultSettings());
    const std::optional<TFont> font = FontFromLogFont(loaded.Font, loaded.FontColor);
    QVERIFY(font.has_value());
    QCOMPARE(font->Name, QStringLiteral("Lucida Sans"));
    QCOMPARE(font->Color, clWindowText);

    TSettingsRecord saved = ClampForControls(loaded);
    // The font is taken from the TFont, not from loaded.Font, so the comparison below also proves
    // that ToLogFont returns the stored LOGFONTA unchanged.
    saved.Font = font->ToLogFont();
    saved.FontColor = font->Color;
    WriteSettingsFile(path, EncodeSettings(saved));
    QCOMPARE(testsupport::ReadAll(path), kDefaultFile);
}

// Every int32 field lands at its own offset, odd ones included, little-endian,
// without touching its neighbours; decoding gives the same record back.
void TestSettings::fieldOffsets_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<std::int32_t>("value");
    // FontColor sits at 60, straight after the 60-byte LOGFONTA. The odd offsets 73, 87 and 95
    // show the record is packed with no alignment padding. Values with four distinct bytes expose
    // the byte order: 0x01020304 must appear as 04 03 02 01.
    QTest::newRow("FontColor") << 60 << std::int32_t(clWindowText);
    QTest::newRow("ImgSize") << 64 << std::int32_t(0x01020304);
    QTest::newRow("SizeTo") << 68 << std::int32_t(-1);
    QTest::newRow("BorderSize") << 73 << std::int32_t(0x05060708);
    QTest::newRow("FrameColor") << 78 << std::int32_t(0x00C0FFEE);
    QTest::newRow("Borders") << 82 << std::int32_t(0x090A0B0C);
    QTest::newRow("position") << 87 << std::int32_t(INT_MAX);
    QTest::newRow("SaveName") << 95 << std::int32_t(INT_MIN);
    QTest::newRow("CompressSize") << 100 << std::int32_t(0x0D0E0F10);
}

void TestSettings::fieldOffsets()
{
    QFETCH(int, offset);
    QFETCH(std::int32_t, value);

    // All fields are set at once so that one encoding serves every row. Each row then checks its
    // own four bytes, and every row checks the check box bytes and the gap beside them.
    TSettingsRecord r = DefaultSettings();
    r.FontColor = clWindowText;
    r.Size = 0x01020304;
    r.Fit = -1;
    r.BorderWidth = 0x05060708;
    r.FrameColor = 0x00C0FFEE;
    r.Border = 0x090A0B0C;
    r.CaptionPosition = INT_MAX;
    r.NameMode = INT_MIN;
    r.Quality = 0x0D0E0F10;
    // The four bools occupy the single bytes at 72, 77, 86 and 99 between the int32 fields, and
    // each must encode as exactly 1.
    r.Resize = r.Frame = r.TextStrip = r.Compress = true;

    const TSettingsBytes b = EncodeSettings(r);
    QByteArray expected(4, '\0');
    Put32(expected, 0, value);
    QCOMPARE(Bytes(b).mid(offset, 4), expected);
    for (int boolOffset : {72, 77, 86, 99})
        QCOMPARE(int(b[boolOffset]), 1);
    // Bytes 91 to 94 lie between CaptionPosition and NameMode. They are never written, so they
    // must stay zero even with INT_MAX directly before them.
    QCOMPARE(Bytes(b).mid(91, 4), QByteArray(4, '\0'));
    QVERIFY(DecodeSettings(Bytes(b)) == r);
}

// Any non-zero check box byte reads as checked and is written back as 1;
// the four never-written bytes are not read and go back as zero.
void TestSettings::checkBoxBytes_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("written");
    // Each row stores one byte into the reference file. The stored value is what is read back, and
    // the written value is what encoding must produce at that same offset.
    QTest::newRow("ResChk 2") << 72 << 2 << 1;
    QTest::newRow("FramChk 0xFF") << 77 << 0xFF << 1;
    QTest::newRow("TextTag 0") << 86 << 0 << 0;
    QTest::newRow("compress 2") << 99 << 2 << 1;
    QTest::newRow("unused byte 91") << 91 << 0xAB << 0;
    QTest::newRow("unused byte 94") << 94 << 0xFF << 0;
}

void TestSettings::checkBoxBytes()
{
    QFETCH(int, offset);
    QFETCH(int, stored);
    QFETCH(int, written);

    // Only the byte at the row's offset is changed. Decoding and re-encoding must reproduce the
    // reference file except at that offset; for example, 0xFF at 77 comes back as 1.
    QByteArray file = kDefaultFile;
    file[offset] = static_cast<char>(stored);
    QByteArray expected = kDefaultFile;
    expected[offset] = static_cast<char>(written);
    QCOMPARE(Bytes(EncodeSettings(DecodeSettings(file))), expected);
}

// A short file reads as zero-padded, bytes past the record are ignored.
void TestSettings::fileLength_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TSettingsRecord>("expected");

    // An empty file decodes to the value-initialised record, all zero, not to DefaultSettings().
    QTest::newRow("empty") << QByteArray() << TSettingsRecord{};

    // SizeTo -5 cut after two bytes: FB FF 00 00.
    QByteArray withSizeTo = kDefaultFile;
    // Writes FB FF FF FF at 68, and left(70) keeps only FB FF. Zero padding then yields
    // 0x0000FFFB, a positive 65531 and not -5. first70 lists exactly what the first 70 bytes hold,
    // with everything from byte 70 on read as zero.
    Put32(withSizeTo, 68, -5);
    TSettingsRecord first70{};
    first70.Font = DefaultSettings().Font;
    first70.FontColor = clWindowText;
    first70.Size = 1000;
    first70.Fit = 0xFFFB;
    QTest::newRow("70 bytes") << withSizeTo.left(70) << first70;

    // 50 trailing bytes must be ignored, so the decoded record equals the defaults.
    QTest::newRow("extra bytes") << kDefaultFile + QByteArray(50, '\x7F') << DefaultSettings();
}

void TestSettings::fileLength()
{
    QFETCH(QByteArray, file);
    QFETCH(TSettingsRecord, expected);
    const TSettingsRecord r = DecodeSettings(file);
    // The encodings are compared first so that a failure prints the differing bytes. operator==
    // then covers anything the encoding might not show.
    QCOMPARE(Bytes(EncodeSettings(r)), Bytes(EncodeSettings(expected)));
    QVERIFY(r == expected);
}

void TestSettings::clampForControls_data()
{
    QTest::addColumn<TSettingsRecord>("stored");
    QTest::addColumn<TSettingsRecord>("shown");
    using R = TSettingsRecord;

    // The rows show the ranges ClampForControls enforces. Size is kept within 99 to 3000,
    // BorderWidth within 0 to 40, Quality within 10 to 100 and Fit within -1 to 2. Border,
    // CaptionPosition and NameMode are capped at 2, 2 and 3. FrameColor is passed through
    // untouched, even at INT_MIN.
    QTest::newRow("defaults unchanged") << DefaultSettings() << DefaultSettings();
    QTest::newRow("ImgSize 5000") << WithField(&R::Size, 5000) << WithField(&R::Size, 3000);
    QTest::newRow("ImgSize 98") << WithField(&R::Size, 98) << WithField(&R::Size, 99);
    // INT_MIN must clamp to the lower bound 99, the same as 98 does.
    QTest::newRow("ImgSize INT_MIN") << WithField(&R::Size, INT_MIN) << WithField(&R::Size, 99);
    QTest::newRow("BorderSize -1") << WithField(&R::BorderWidth, -1) << WithField(&R::BorderWidth, 0);
    QTest::newRow("BorderSize 41") << WithField(&R::BorderWidth, 41) << WithField(&R::BorderWidth, 40);
    QTest::newRow("CompressSize 9") << WithField(&R::Quality, 9) << WithField(&R::Quality, 10);
    QTest::newRow("CompressSize 101") << WithField(&R::Quality, 101) << WithField(&R::Quality, 100);
    QTest::newRow("SizeTo -5") << WithField(&R::Fit, -5) << WithField(&R::Fit, -1);
    QTest::newRow("SizeTo -1 kept") << WithField(&R::Fit, -1) << WithField(&R::Fit, -1);
    QTest::newRow("SizeTo 3") << WithField(&R::Fit, 3) << WithField(&R::Fit, 2);
    QTest::newRow("Borders 3") << WithField(&R::Border, 3) << WithField(&R::Border, 2);
    QTest::newRow("position INT_MAX") << WithField(&R::CaptionPosition, INT_MAX) << WithField(&R::CaptionPosition, 2);
    QTest::newRow("SaveName 7") << WithField(&R::NameMode, 7) << WithField(&R::NameMode, 3);
    QTest::newRow("SaveName 3 kept") << WithField(&R::NameMode, 3) << WithField(&R::NameMode, 3);
    QTest::newRow("frame colour as stored") << WithField(&R::FrameColor, INT_MIN) << WithField(&R::FrameColor, INT_MIN);

    // The empty file: every spin edit at its minimum, everything else zero.
    R emptyShown{};
    // Of the zero fields, only Size and Quality lie outside their ranges, so only they are lifted
    // to their minimums.
    emptyShown.Size = 99;
    emptyShown.Quality = 10;
    QTest::newRow("empty file") << R{} << emptyShown;
}

void TestSettings::clampForControls()
{
    QFETCH(TSettingsRecord, stored);
    QFETCH(TSettingsRecord, shown);
    // The encoded bytes are compared because a failure then names the offset that differs.
    QCOMPARE(Bytes(EncodeSettings(ClampForControls(stored))), Bytes(EncodeSettings(shown)));
}

void TestSettings::fontDescription_data()
{
    QTest::addColumn<LOGFONTA>("lf");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strikeOut");
    QTest::addColumn<int>("charset");
    QTest::addColumn<TFontPitch>("pitch");

    const QByteArray lucida("Lucida Sans");
    const auto def = TFontPitch::fpDefault;
    // MakeLf arguments, in order: height, weight, italic, underline, strikeOut, charset,
    // pitchAndFamily, face.
    QTest::newRow("default caption font") << MakeLf(-13, 400, 0, 0, 0, 0, 0, lucida) << "Lucida Sans" << -13 << false
                                          << false << false << false << 0 << def;
    // Bold needs a weight of at least 700, so 600 and 699 both read as not bold.
    QTest::newRow("weight 600 is not bold") << MakeLf(-13, 600, 0, 0, 0, 0, 0, lucida) << "Lucida Sans" << -13 << false
                                            << false << false << false << 0 << def;
    QTest::newRow("weight 699 is not bold") << MakeLf(-13, 699, 0, 0, 0, 0, 0, lucida) << "Lucida Sans" << -13 << false
                                            << false << false << false << 0 << def;
    QTest::newRow("weight 700 is bold") << MakeLf(-13, 700, 0, 0, 0, 0, 0, lucida) << "Lucida Sans" << -13 << true
                                        << false << false << false << 0 << def;
    QTest::newRow("weight 1000 is bold") << MakeLf(-13, 1000, 0, 0, 0, 0, 0, lucida) << "Lucida Sans" << -13 << true
                                         << false << false << false << 0 << def;
    // Italic, underline and strike-out are set only when their byte is exactly 1. The next row
    // shows that 2 leaves all three off.
    QTest::newRow("style bytes 1") << MakeLf(-13, 400, 1, 1, 1, 0, 0, lucida) << "Lucida Sans" << -13 << false << true
                                   << true << true << 0 << def;
    QTest::newRow("style bytes 2 are not 1") << MakeLf(-13, 400, 2, 2, 2, 0, 0, lucida) << "Lucida Sans" << -13 << false
                                             << false << false << false << 0 << def;
    QTest::newRow("charset and positive cell height") << MakeLf(20, 400, 0, 0, 0, 204, 0, lucida) << "Lucida Sans" << 20
                                                      << false << false << false << false << 204 << def;
    // The pitch comes from the two low bits alone. 0x31 gives 1, which is fixed, and 0x22 gives 2,
    // which is variable. 3, or family bits with low bits 0 as in 0x10, give the default.
    QTest::newRow("fixed pitch with family bits") << MakeLf(-13, 400, 0, 0, 0, 0, 0x31, lucida) << "Lucida Sans" << -13
                                                  << false << false << false << false << 0 << TFontPitch::fpFixed;
    QTest::newRow("variable pitch") << MakeLf(-13, 400, 0, 0, 0, 0, 0x22, lucida) << "Lucida Sans" << -13 << false
                                    << false << false << false << 0 << TFontPitch::fpVariable;
    QTest::newRow("pitch 3 is default") << MakeLf(-13, 400, 0, 0, 0, 0, 0x03, lucida) << "Lucida Sans" << -13 << false
                                        << false << false << false << 0 << def;
    QTest::newRow("family bits alone") << MakeLf(-13, 400, 0, 0, 0, 0, 0x10, lucida) << "Lucida Sans" << -13 << false
                                       << false << false << false << 0 << def;
    QTest::newRow("31-character face") << MakeLf(-13, 400, 0, 0, 0, 0, 0, QByteArray(31, 'F')) << QString(31, 'F')
                                       << -13 << false << false << false << false << 0 << def;
    // The face is read as Latin-1, so byte 0xE9 becomes U+00E9.
    QTest::newRow("Latin-1 face") << MakeLf(-13, 400, 0, 0, 0, 0, 0, QByteArray("Caf\xE9"))
                                  << QStringLiteral("Caf\u00E9") << -13 << false << false << false << false << 0 << def;
    QTest::newRow("face ends at the first zero") << MakeLf(-13, 400, 0, 0, 0, 0, 0, QByteArray("Arial\0junk", 10))
                                                 << "Arial" << -13 << false << false << false << false << 0 << def;
    // -16384 is still accepted. One past it in either direction is refused, as the
    // noFontFromRecord rows show.
    QTest::newRow("height at the limit") << MakeLf(-16384, 400, 0, 0, 0, 0, 0, lucida) << "Lucida Sans" << -16384
                                         << false << false << false << false << 0 << def;
    // What an empty settings file holds: the toolkit's default font.
    QTest::newRow("all zero") << LOGFONTA{} << QString() << 0 << false << false << false << false << 0 << def;
}

void TestSettings::fontDescription()
{
    QFETCH(LOGFONTA, lf);
    QFETCH(QString, name);
    QFETCH(int, height);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(bool, strikeOut);
    QFETCH(int, charset);
    QFETCH(TFontPitch, pitch);

    // The colour is passed through unchanged. Whatever the description, StoredLogFont must hold
    // the input byte for byte, which includes bytes such as a weight of 600 that the Bold flag
    // cannot express.
    const std::optional<TFont> font = FontFromLogFont(lf, clBlack);
    QVERIFY(font.has_value());
    QCOMPARE(font->Name, name);
    QCOMPARE(font->Height, height);
    QCOMPARE(font->Style.Bold, bold);
    QCOMPARE(font->Style.Italic, italic);
    QCOMPARE(font->Style.Underline, underline);
    QCOMPARE(font->Style.StrikeOut, strikeOut);
    QCOMPARE(int(font->Charset), charset);
    QVERIFY(font->Pitch == pitch);
    QCOMPARE(font->Color, clBlack);
    QVERIFY(font->StoredLogFont.has_value());
    QCOMPARE(Bytes(*font->StoredLogFont), Bytes(lf));
}

void TestSettings::noFontFromRecord_data()
{
    QTest::addColumn<LOGFONTA>("lf");
    const QByteArray arial("Arial");
    // Each row must yield no font. In the first, 32 face bytes contain no terminating zero. In the
    // others the height lies beyond ±16384, INT_MIN included.
    QTest::newRow("face without a zero byte") << MakeLf(-13, 400, 0, 0, 0, 0, 0, QByteArray(32, 'A'));
    QTest::newRow("height above the limit") << MakeLf(16385, 400, 0, 0, 0, 0, 0, arial);
    QTest::newRow("height below the limit") << MakeLf(-16385, 400, 0, 0, 0, 0, 0, arial);
    QTest::newRow("height INT_MIN") << MakeLf(INT_MIN, 400, 0, 0, 0, 0, 0, arial);
}

void TestSettings::noFontFromRecord()
{
    QFETCH(LOGFONTA, lf);
    QVERIFY(!FontFromLogFont(lf, clBlack).has_value());
}

// A font read from the file keeps every byte of its LOGFONTA, even the ones
// the description cannot express, draws with the stored weight, and goes
// back into the next file unchanged.
void TestSettings::storedLogFontWrittenBackUnchanged()
{
    // Fills in bytes that TFont's description cannot carry: weight 600, italic byte 2, bytes after
    // the face's zero, and, below, width, escapement, orientation and bytes 24 to 26.
    LOGFONTA lf = MakeLf(-17, 600, 2, 0, 1, 161, 0x31, QByteArray("Verdana\0\x01\x02", 10));
    Put32(lf, 4, 7);     // width
    Put32(lf, 8, 900);   // escapement
    Put32(lf, 12, 450);  // orientation
    lf[24] = 3;
    lf[25] = 2;
    lf[26] = 4;

    QByteArray file = kDefaultFile;
    // Replaces only the first 60 bytes, the LOGFONTA region, leaving the rest of the reference
    // file as it was.
    file.replace(0, 60, Bytes(lf));
    const TSettingsRecord loaded = DecodeSettings(file);
    const std::optional<TFont> font = FontFromLogFont(loaded.Font, loaded.FontColor);
    QVERIFY(font.has_value());
    // Weight 600 is not Bold, yet ToQFont still uses the stored weight 600.
    QVERIFY(!font->Style.Bold);
    QCOMPARE(font->ToQFont().weight(), 600);

    TSettingsRecord saved = loaded;
    saved.Font = font->ToLogFont();
    saved.FontColor = font->Color;
    // The whole file must match, which shows ToLogFont hands back the stored LOGFONTA with none of
    // the odd bytes lost.
    QCOMPARE(Bytes(EncodeSettings(saved)), file);
}

// A font from the Font dialog is written from its description only.
void TestSettings::dialogFontLogFont_data()
{
    QTest::addColumn<TFont>("font");
    QTest::addColumn<LOGFONTA>("expected");

    // A value-initialised TFont must describe the default caption font: height -13, weight 400 and
    // face "Lucida Sans".
    QTest::newRow("default caption font") << TFont{} << MakeLf(-13, 400, 0, 0, 0, 0, 0, "Lucida Sans");

    TFont styled;
    styled.Name = QStringLiteral("Courier New");
    styled.Height = 20;
    styled.Style = {true, true, true, true};
    styled.Charset = 161;
    styled.Pitch = TFontPitch::fpFixed;
    // With every style flag set, the weight becomes 700 and the three style bytes become 1. Fixed
    // pitch writes 1 in the pitch byte and variable writes 2, with no family bits.
    QTest::newRow("bold, italic, underlined, struck out, fixed")
        << styled << MakeLf(20, 700, 1, 1, 1, 161, 1, "Courier New");

    TFont variable;
    variable.Name = QStringLiteral("Caf\u00E9 Sans");
    variable.Pitch = TFontPitch::fpVariable;
    // The face is encoded back to Latin-1, one byte per character, so é becomes 0xE9.
    QTest::newRow("variable pitch, Latin-1 face") << variable << MakeLf(-13, 400, 0, 0, 0, 0, 2, "Caf\xE9 Sans");

    TFont longName;
    longName.Name = QString(40, 'N');
    // A 40-character name is cut to 31 bytes, which keeps byte 59 as the terminating zero.
    QTest::newRow("face cut to 31 characters") << longName << MakeLf(-13, 400, 0, 0, 0, 0, 0, QByteArray(31, 'N'));

    // Chosen in the dialog after loading a font stored with weight 600: the
    // stored record no longer describes it.
    TFont reseeded = *FontFromLogFont(MakeLf(-13, 600, 0, 0, 0, 0, 0, "Arial"), clBlack);
    // The font still carries the StoredLogFont from weight 600. MakeLogFontForDialogFont must
    // ignore it and build a new structure from the description, so the weight becomes 700.
    reseeded.Style.Bold = true;
    QTest::newRow("stored record ignored") << reseeded << MakeLf(-13, 700, 0, 0, 0, 0, 0, "Arial");
}

void TestSettings::dialogFontLogFont()
{
    QFETCH(TFont, font);
    QFETCH(LOGFONTA, expected);
    QCOMPARE(Bytes(MakeLogFontForDialogFont(font)), Bytes(expected));
}

void TestSettings::readReturnsTheRecordPrefix()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.00f"));
    // ReadSettingsFile returns at most the record's length: 5000 extra bytes are dropped. A
    // shorter file comes back as it is, and an empty one comes back empty without an error.
    const QByteArray longFile = kDefaultFile + QByteArray(5000, '\x55');
    QVERIFY(testsupport::WriteAll(path, longFile));
    QCOMPARE(ReadSettingsFile(path), kDefaultFile);

    QVERIFY(testsupport::WriteAll(path, kDefaultFile.left(70)));
    QCOMPARE(ReadSettingsFile(path), kDefaultFile.left(70));

    QVERIFY(testsupport::WriteAll(path, QByteArray()));
    QCOMPARE(ReadSettingsFile(path), QByteArray());
}

void TestSettings::readFailures_data()
{
    QTest::addColumn<QString>("kind");
    // Each kind sets up a different obstacle at the path and names the message that opening it
    // must give.
    QTest::newRow("folder") << "folder";
    QTest::newRow("missing") << "missing";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("unreadable") << "unreadable";
}

void TestSettings::readFailures()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.00f"));
    QString expected;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
        expected = OpenMessage(path, EISDIR);
    } else if (kind == QLatin1String("missing")) {
        expected = OpenMessage(path, ENOENT);
    } else if (kind == QLatin1String("fifo")) {
        // Must be refused at once, not wait for a writer.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // A FIFO gets its own fixed reason text instead of a system error string.
        expected = QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(path);
    } else {
        // Root ignores permission bits, so a mode-0 file would open and no EACCES could be
        // produced.
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        QVERIFY(testsupport::WriteAll(path, kDefaultFile));
        // Mode 0 removes every permission bit, so opening the file fails with EACCES.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        expected = OpenMessage(path, EACCES);
    }
    // The message of the EFOpenError raised by ReadSettingsFile must equal the expected text
    // exactly.
    QCOMPARE(MessageOf<EFOpenError>([&] { ReadSettingsFile(path); }), expected);
}

void TestSettings::writeReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lumivast.00f"));
    // The 300-byte file is longer than the record. Ending with exactly kDefaultFile shows the
    // write replaces the whole file instead of overwriting its start, and Entries shows nothing
    // else was left beside it.
    QVERIFY(testsupport::WriteAll(path, QByteArray(300, 'x')));

    WriteSettingsFile(path, EncodeSettings(DefaultSettings()));
    QCOMPARE(testsupport::ReadAll(path), kDefaultFile);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("lumivast.00f")});
}

// The file cannot be created: the create message with the path and the
// system's reason, and whatever was on disk stays as it was.
void TestSettings::createFailuresKeepOldState_data()
{
    QTest::addColumn<QString>("kind");
    // Row names describe the situation and the kind strings select the setup. "missing" is the
    // case where a missing folder cannot be made.
    QTest::newRow("folder cannot be made") << "missing";
    QTest::newRow("folder at the path") << "folder";
    QTest::newRow("read-only file") << "readonly";
    QTest::newRow("read-only folder") << "readonly folder";
}

void TestSettings::createFailuresKeepOldState()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("lumivast.00f"));
    QString expected;
    if (kind == QLatin1String("missing")) {
        // A missing folder is made; one that cannot be, because a file
        // stands where its parent should be, is refused, naming the folder
        // and what is in its way.
        QVERIFY(testsupport::WriteAll(dir.filePath(QStringLiteral("file")), "keep"));
        // "file" is a regular file, so the folder "file/gone" cannot be created beneath it. The
        // expected message names "file" itself.
        path = dir.filePath(QStringLiteral("file/gone/lumivast.00f"));
        expected = QStringLiteral("Cannot create folder \"%1\". A file is in its place")
                       .arg(dir.filePath(QStringLiteral("file")));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
        // The folder holds a file so that the test can check afterwards that the failed write left
        // its contents alone.
        QVERIFY(testsupport::WriteAll(path + QStringLiteral("/inside"), "keep"));
        expected = CreateMessage(path, EISDIR);
    } else {
        if (::geteuid() == 0)
            QSKIP("root writes anywhere");
        QVERIFY(testsupport::WriteAll(path, "old"));
        // "readonly" makes the old file itself mode 0555, while "readonly folder" makes the
        // directory 0555. Both must end in EACCES.
        const QString locked = kind == QLatin1String("readonly") ? path : dir.path();
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
        expected = CreateMessage(path, EACCES);
    }
    // Snapshot of the folder. After the failure the listing must be identical, with no temporary
    // or partial file added.
    const QStringList before = Entries(dir.path());

    const auto write = [&] { WriteSettingsFile(path, EncodeSettings(DefaultSettings())); };
    // Only the folder case raises EFolderCreateError. The others raise EFCreateError.
    if (kind == QLatin1String("missing"))
        QCOMPARE(MessageOf<EFolderCreateError>(write), expected);
    else
        QCOMPARE(MessageOf<EFCreateError>(write), expected);
    QCOMPARE(Entries(dir.path()), before);
    if (kind == QLatin1String("folder"))
        QCOMPARE(testsupport::ReadAll(path + QStringLiteral("/inside")), QByteArray("keep"));
    if (kind == QLatin1String("missing"))
        QCOMPARE(testsupport::ReadAll(dir.filePath(QStringLiteral("file"))), QByteArray("keep"));
    if (kind.startsWith(QLatin1String("readonly"))) {
        // In the read-only cases the old contents must still be "old". Restoring 0700 on the
        // folder is harmless in the "readonly" case, where only the file was locked.
        QCOMPARE(testsupport::ReadAll(path), QByteArray("old"));
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);  // so the folder can be removed
    }
}

// The disk fills up half-way through the record: reported, and the previous
// settings survive whole instead of a short file.
void TestSettings::fullDiskKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lumivast.00f"));
    QVERIFY(testsupport::WriteAll(path, kDefaultFile));

    TSettingsRecord changed = DefaultSettings();
    // Size is changed to 2000 so that the new record differs from the file on disk.
    changed.Size = 2000;
    // The fault is armed just before the write and disarmed with -1, 0 just after, so later tests
    // in the same process write normally.
    SetWriteFaultForTesting(50, ENOSPC);
    const QString message = MessageOf<EFWriteError>([&] { WriteSettingsFile(path, EncodeSettings(changed)); });
    SetWriteFaultForTesting(-1, 0);

    QCOMPARE(message, QStringLiteral("Cannot write file \"%1\". %2").arg(path, SystemErrorText(ENOSPC)));
    // The old file is still whole and is the only entry, so the failed write replaced nothing and
    // left nothing beside it.
    QCOMPARE(testsupport::ReadAll(path), kDefaultFile);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("lumivast.00f")});
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
