// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata rules of an export (platform/metadataedit.h) on JPEG files
// and PNG blocks, read back by exiftool and by our own check; the rating
// and caption written in; the images a camera appends after the JPEG; and
// the size target's search (platform/sizetarget.h) over encoders made up
// here.
#include "platform/jpegimage.h"
#include "platform/metadataedit.h"
#include "platform/pngimage.h"
#include "platform/sizetarget.h"

#include "coresupport.h"
#include "exportfixtures.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumivast;
using testsupport::MessageOf;
using testsupport::ReadAll;
using testsupport::SamePixels;
using testsupport::WriteAll;

namespace {

// Which file an edited photo becomes. Edited, rules and ratingAndCaption branch on it, and PNG
// goes through EditPngMetadata on blocks, not through EditJpegFile on bytes.
enum class TContainer { Jpeg, Png };

// Location as exiftool names it (the tag after the group).
const QStringList kLocationTags{QStringLiteral("GPSLatitude"),
                                QStringLiteral("GPSLongitude"),
                                QStringLiteral("GPSLatitudeRef"),
                                QStringLiteral("City"),
                                QStringLiteral("State"),
                                QStringLiteral("Country"),
                                QStringLiteral("Location"),
                                QStringLiteral("CountryCode"),
                                QStringLiteral("LocationCreatedCity"),
                                QStringLiteral("LocationShownSublocation"),
                                QStringLiteral("Sub-location"),
                                QStringLiteral("Province-State"),
                                QStringLiteral("Country-PrimaryLocationCode"),
                                QStringLiteral("Country-PrimaryLocationName")};
// What "Remove all but..." keeps.
const QStringList kCopyrightTags{QStringLiteral("Artist"),
                                 QStringLiteral("Copyright"),
                                 QStringLiteral("Creator"),
                                 QStringLiteral("Rights"),
                                 QStringLiteral("By-line"),
                                 QStringLiteral("CopyrightNotice"),
                                 QStringLiteral("ProfileDescription")};
// Everything else of the photo the rules are about.
const QStringList kOtherTags{QStringLiteral("Make"),   QStringLiteral("Model"),  QStringLiteral("DateTimeOriginal"),
                             QStringLiteral("Title"),  QStringLiteral("Rating"), QStringLiteral("Headline"),
                             QStringLiteral("Comment")};

// Gives the located JPEG fixture's metadata to a PNG of the same 32 by 24 pattern. FromJpeg reads
// the blocks and ForPng recasts them, given the width and height, which must match the pattern's.
// This is the PNG "Keep all" baseline.
QByteArray LocatedPng()
{
    const QByteArray jpeg = exportfixtures::LocatedJpeg(jpegfixtures::Pattern(32, 24));
    const TJpegMetadata metadata = TJpegMetadata::FromJpeg(jpeg);
    TPNGObject png;
    png.Assign(jpegfixtures::Pattern(32, 24));
    png.SetMetadata(metadata.ForPng(32, 24, TSourceColour::Rgb));
    return png.SaveToBytes();
}

// The file the edit makes of the container's located photo.
QByteArray Edited(TContainer container, const TMetadataEdit& edit)
{
    // JPEG edits the whole located file in one call. PNG rebuilds the image from the pattern and
    // edits only the metadata blocks taken from the JPEG before saving, so its pixels never pass
    // through a JPEG decode.
    if (container == TContainer::Jpeg)
        return EditJpegFile(exportfixtures::LocatedJpeg(jpegfixtures::Pattern(32, 24)), edit);
    const QByteArray jpeg = exportfixtures::LocatedJpeg(jpegfixtures::Pattern(32, 24));
    TPNGObject png;
    png.Assign(jpegfixtures::Pattern(32, 24));
    png.SetMetadata(EditPngMetadata(TJpegMetadata::FromJpeg(jpeg).ForPng(32, 24, TSourceColour::Rgb), edit));
    return png.SaveToBytes();
}

// Returns the written path, or an empty string when WriteAll fails. No caller checks it, so a
// failed write shows up only in the later read-back.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    return WriteAll(path, bytes) ? path : QString();
}

// Frames data as a JPEG marker segment: 0xFF, the marker, a big-endian two-byte length that counts
// itself but not the marker, then the data. For 10 data bytes the length is 12, written 0x00 0x0C.
// Data must stay within 65533 bytes for the length to fit in two bytes.
QByteArray Segment(int marker, const QByteArray& data)
{
    const qsizetype length = data.size() + 2;
    return QByteArray(1, char(0xFF)) + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
}

}  // namespace

// Each slot with a _data twin runs once per row of that table, and initTestCase runs before all of
// them.
class TestMetadataEdit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rules_data();
    void rules();
    void ratingAndCaption_data();
    void ratingAndCaption();
    void locationReadBack_data();
    void locationReadBack();
    void appendedImages_data();
    void appendedImages();
    void fitQuality_data();
    void fitQuality();
};

void TestMetadataEdit::initTestCase()
{
    // lumivast's Exiv2 set-up (the XMP toolkit's lock) first, as in the
    // program; the fixtures' after it.
    QVERIFY(LocationIn({}).isEmpty());
    photofixtures::InitExiv2();
}

void TestMetadataEdit::rules_data()
{
    // Two containers under two rules make four rows. KeepAll has no row here, since the unedited
    // file is the baseline each row compares against.
    QTest::addColumn<TContainer>("container");
    QTest::addColumn<TMetadataRule>("rule");
    for (const auto& [name, container] : {std::pair{"JPEG", TContainer::Jpeg}, std::pair{"PNG", TContainer::Png}}) {
        QTest::addRow("%s, no location", name) << container << TMetadataRule::NoLocation;
        QTest::addRow("%s, minimal", name) << container << TMetadataRule::Minimal;
    }
}

// Against what the same container keeps under "Keep all": no location
// anywhere, and the rest kept (NoLocation) or only copyright, creator and
// profile (Minimal); the pixels untouched.
void TestMetadataEdit::rules()
{
    QFETCH(TContainer, container);
    QFETCH(TMetadataRule, rule);
    // Every check below rests on exiftool's read-back, so without it the row cannot say anything.
    if (exportfixtures::ExifToolPath().isEmpty())
        QSKIP("exiftool is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    const QString suffix = container == TContainer::Jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png");
    // The unedited located file in this container. The tag names exiftool finds in it are what the
    // edited file must keep or lose.
    const QByteArray kept =
        container == TContainer::Jpeg ? exportfixtures::LocatedJpeg(jpegfixtures::Pattern(32, 24)) : LocatedPng();
    const QJsonObject before = exportfixtures::ExifTool(Write(dir, QStringLiteral("kept") + suffix, kept));
    const QStringList located = exportfixtures::TagsNamed(before, kLocationTags);
    const QStringList copyright = exportfixtures::TagsNamed(before, kCopyrightTags);
    const QStringList other = exportfixtures::TagsNamed(before, kOtherTags);
    // The fixture says where it was, in EXIF and XMP (and IPTC in a JPEG).
    QVERIFY2(located.size() >= (container == TContainer::Jpeg ? 13 : 8), qPrintable(located.join(' ')));
    QVERIFY(copyright.size() >= 5);

    TMetadataEdit edit;
    edit.Rule = rule;
    const QByteArray bytes = Edited(container, edit);
    const QString path = Write(dir, QStringLiteral("edited") + suffix, bytes);
    const QJsonObject after = exportfixtures::ExifTool(path);
    QVERIFY(!after.isEmpty());
    // Under both rules no location tag may remain in any block exiftool reads.
    QCOMPARE(exportfixtures::TagsNamed(after, kLocationTags), QStringList());
    QCOMPARE(exportfixtures::TagsNamed(after, kCopyrightTags), copyright);
    // NoLocation keeps the other tags as they were, while Minimal drops every one of them.
    QCOMPARE(exportfixtures::TagsNamed(after, kOtherTags), rule == TMetadataRule::NoLocation ? other : QStringList());
    // The value is kept as well as the tag name.
    QCOMPARE(after.value(QStringLiteral("IFD0:Artist")).toString(), QStringLiteral("Ada Lens"));
    // The program's own check must agree with exiftool, and an empty list means it found no
    // location.
    QCOMPARE(LocationInFile(path), QStringList());
    // Only the metadata changed.
    TJPEGImage a, b;
    // TJPEGImage decodes either format when told which, so both files are compared through the
    // same bitmap path.
    a.LoadFromBytes(kept, container == TContainer::Jpeg ? TPictureFormat::Jpeg : TPictureFormat::Png);
    b.LoadFromBytes(bytes, container == TContainer::Jpeg ? TPictureFormat::Jpeg : TPictureFormat::Png);
    QVERIFY(SamePixels(a.Bitmap(), b.Bitmap()));
}

void TestMetadataEdit::ratingAndCaption_data()
{
    QTest::addColumn<TContainer>("container");
    QTest::addColumn<QByteArray>("source");  // a JPEG; for PNG its metadata goes along
    QTest::addColumn<TMetadataRule>("rule");
    // One source carries EXIF, IPTC and XMP. The other has no metadata at all, so the rating and
    // caption must be created from nothing.
    const QByteArray located = exportfixtures::LocatedJpeg(jpegfixtures::Pattern(32, 24));
    const QByteArray bare = jpegfixtures::Encode(jpegfixtures::Pattern(32, 24));
    QTest::newRow("JPEG with metadata, rated 2") << TContainer::Jpeg << located << TMetadataRule::KeepAll;
    QTest::newRow("JPEG without metadata") << TContainer::Jpeg << bare << TMetadataRule::KeepAll;
    QTest::newRow("JPEG, minimal") << TContainer::Jpeg << located << TMetadataRule::Minimal;
    QTest::newRow("PNG without metadata") << TContainer::Png << bare << TMetadataRule::KeepAll;
    QTest::newRow("PNG with metadata, no location") << TContainer::Png << located << TMetadataRule::NoLocation;
}

void TestMetadataEdit::ratingAndCaption()
{
    QFETCH(TContainer, container);
    QFETCH(QByteArray, source);
    QFETCH(TMetadataRule, rule);
    if (exportfixtures::ExifToolPath().isEmpty())
        QSKIP("exiftool is not installed (scripts/setup.sh installs it)");
    TMetadataEdit edit;
    edit.Rule = rule;
    // A caption with non-ASCII characters (an em dash and å) checks that each block stores it
    // intact and not just ASCII.
    edit.Rating = 4;
    edit.Caption = QStringLiteral("Fjord at dawn \u2014 bl\u00e5 time");
    QByteArray bytes;
    if (container == TContainer::Jpeg) {
        bytes = EditJpegFile(source, edit);
    } else {
        TPNGObject png;
        png.Assign(jpegfixtures::Pattern(32, 24));
        // For PNG the JPEG source gives only its metadata, and the pixels come from the pattern as
        // in Edited.
        png.SetMetadata(EditPngMetadata(TJpegMetadata::FromJpeg(source).ForPng(32, 24, TSourceColour::Rgb), edit));
        bytes = png.SaveToBytes();
    }
    QTemporaryDir dir;
    const QJsonObject tags = exportfixtures::ExifTool(
        Write(dir, container == TContainer::Jpeg ? QStringLiteral("a.jpg") : QStringLiteral("a.png"), bytes));
    // Rating and caption land in both XMP and EXIF IFD0 in either container, whichever rule is in
    // force.
    QCOMPARE(tags.value(QStringLiteral("XMP-xmp:Rating")).toInt(), 4);
    QCOMPARE(tags.value(QStringLiteral("XMP-dc:Description")).toString(), edit.Caption);
    QCOMPARE(tags.value(QStringLiteral("IFD0:Rating")).toInt(), 4);
    QCOMPARE(tags.value(QStringLiteral("IFD0:ImageDescription")).toString(), edit.Caption);
    // Only the JPEG is checked for IPTC, since the PNG path carries no IPTC check here.
    if (container == TContainer::Jpeg)
        QCOMPARE(tags.value(QStringLiteral("IPTC:Caption-Abstract")).toString(), edit.Caption);
    // Minimal still takes the new rating and caption, yet drops Make and keeps the artist.
    if (rule == TMetadataRule::Minimal) {
        QVERIFY(!tags.contains(QStringLiteral("IFD0:Make")));
        QCOMPARE(tags.value(QStringLiteral("IFD0:Artist")).toString(), QStringLiteral("Ada Lens"));
    }
    // NoLocation drops GPS but keeps the camera make.
    if (rule == TMetadataRule::NoLocation) {
        QVERIFY(!tags.contains(QStringLiteral("GPS:GPSLatitude")));
        QCOMPARE(tags.value(QStringLiteral("IFD0:Make")).toString(), QStringLiteral("Lumicam"));
    }
}

void TestMetadataEdit::locationReadBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    // A string that must appear among the entries LocationInFile returns for the file.
    QTest::addColumn<QString>("found");
    const QByteArray plain = jpegfixtures::Encode(jpegfixtures::Pattern(32, 24));
    QTest::newRow("everywhere") << exportfixtures::LocatedJpeg(jpegfixtures::Pattern(32, 24)) << "a.jpg"
                                << "EXIF GPS";
    // A second EXIF block with only a make, placed first so the located EXIF sits in the later
    // segment.
    Exiv2::ExifData clean;
    clean["Exif.Image.Make"] = std::string("Lumicam");
    // A second EXIF segment, which Exiv2 passes over and some readers read.
    QTest::newRow("second EXIF") << photofixtures::WithSegments(
                                        plain, {photofixtures::ExifSegment(photofixtures::ExifTiff(clean)),
                                                photofixtures::ExifSegment(exportfixtures::LocatedExif())})
                                 << "b.jpg"
                                 << "EXIF GPS";
    // IPTC alone in APP13 after the Photoshop header. The explicit size of 14 keeps the header's
    // trailing NUL byte.
    QTest::newRow("IPTC alone") << photofixtures::WithSegments(
                                       plain, {{TJpegMetadata::MarkerApp13,
                                                QByteArray("Photoshop 3.0\0", 14) + exportfixtures::LocatedIptc()}})
                                << "c.jpg"
                                << "IPTC City";
    // XMP alone in APP1, with no EXIF or IPTC to give the location away.
    QTest::newRow("XMP alone") << photofixtures::WithSegments(
                                      plain, {{TJpegMetadata::MarkerApp1,
                                               photofixtures::kXmpHead + exportfixtures::LocatedXmp()}})
                               << "d.jpg"
                               << "XMP exif:GPSLatitude";
    // Photoshop keeps a copy of the XMP among its resources (0x0424).
    QByteArray resource("8BIM\x04\x24\0\0", 8);
    const QByteArray copy = exportfixtures::LocatedXmp();
    // The resource's data size follows as four big-endian bytes, so 1000 bytes of XMP is written
    // 00 00 03 E8.
    resource.append(char(copy.size() >> 24)).append(char(copy.size() >> 16 & 0xFF));
    resource.append(char(copy.size() >> 8 & 0xFF)).append(char(copy.size() & 0xFF)).append(copy);
    // Resource data is padded to an even length, so 1001 bytes gets one zero byte and the IPTC
    // after it starts on an even offset.
    if (copy.size() % 2)
        resource.append('\0');
    QTest::newRow("XMP copy among the Photoshop resources")
        << photofixtures::WithSegments(plain,
                                       {{TJpegMetadata::MarkerApp13,
                                         QByteArray("Photoshop 3.0\0", 14) + resource + exportfixtures::LocatedIptc()}})
        << "f.jpg"
        << "Photoshop resources naming a location field";
    // The PNG row reads location from the XMP that LocatedPng carried over.
    QTest::newRow("PNG") << LocatedPng() << "e.png"
                         << "XMP photoshop:City";
}

// The read-back finds location wherever a reader would, and finds none
// once the rule removed it.
void TestMetadataEdit::locationReadBack()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QString, found);
    QTemporaryDir dir;
    const QString path = Write(dir, name, file);
    // On failure the message lists everything that was found, so a wrong label is visible.
    QVERIFY2(LocationInFile(path).contains(found), qPrintable(LocationInFile(path).join(", ")));
    TMetadataEdit edit;
    edit.Rule = TMetadataRule::NoLocation;
    // The file name's suffix chooses the container, because the table gives no container column.
    if (name.endsWith(QStringLiteral(".jpg"))) {
        QCOMPARE(LocationInFile(Write(dir, QStringLiteral("edited.jpg"), EditJpegFile(file, edit))), QStringList());
    } else {
        TJPEGImage picture;
        // The PNG is decoded, and its metadata is read back as blocks for a 32 by 24 image,
        // matching LocatedPng, before the rule is applied.
        picture.LoadFromBytes(file, TPictureFormat::Png);
        TPNGObject png;
        png.Assign(picture.Bitmap());
        png.SetMetadata(EditPngMetadata(picture.PngMetadata(32, 24), edit));
        QCOMPARE(LocationInFile(Write(dir, QStringLiteral("edited.png"), png.SaveToBytes())), QStringList());
    }
    // A file that cannot be read yields the single entry "unreadable file", not an empty list. An
    // empty list therefore means the file was read and is clean.
    QCOMPARE(LocationInFile(dir.filePath(QStringLiteral("missing.jpg"))), QStringList{"unreadable file"});
}

void TestMetadataEdit::appendedImages_data()
{
    QTest::addColumn<bool>("xmpAfterMpf");
    QTest::addColumn<TMetadataRule>("rule");
    QTest::addColumn<bool>("tailKept");
    // NoLocation rewrites the EXIF, so the appended previews and their MPF pointer are dropped.
    QTest::newRow("no location: preview images go") << false << TMetadataRule::NoLocation << false;
    // Only XMP grows for the rating. With the XMP before MPF, the MPF segment and the tail move
    // together and its offsets stay true.
    QTest::newRow("rating only, nothing after MPF moves") << false << TMetadataRule::KeepAll << true;
    // Here the XMP lies between MPF and the tail, so growing it moves the tail away from what MPF
    // points at, and both go.
    QTest::newRow("rating only, XMP after MPF grows") << true << TMetadataRule::KeepAll << false;
}

// A camera's preview images after the end marker, pointed at by the MPF
// segment from its own place: they stay only where the pointer stays true.
void TestMetadataEdit::appendedImages()
{
    QFETCH(bool, xmpAfterMpf);
    QFETCH(TMetadataRule, rule);
    QFETCH(bool, tailKept);
    // An APP2 MPF segment with a fixed payload. The test checks only whether it survives, not what
    // it points at.
    const TMarkerSegment mpf{TJpegMetadata::MarkerApp2, QByteArray("MPF\0II*\0\x08\0\0\0", 12)};
    const TMarkerSegment exif = photofixtures::ExifSegment(exportfixtures::LocatedExif());
    const TMarkerSegment xmp{TJpegMetadata::MarkerApp1, photofixtures::kXmpHead + exportfixtures::LocatedXmp()};
    // Only the order of XMP and MPF differs between rows. EXIF comes first in both.
    const std::vector<TMarkerSegment> segments =
        xmpAfterMpf ? std::vector<TMarkerSegment>{exif, mpf, xmp} : std::vector<TMarkerSegment>{exif, xmp, mpf};
    // An 8 by 8 located JPEG that stands after the main image's end marker, the way a camera's
    // preview would.
    const QByteArray preview = exportfixtures::LocatedJpeg(jpegfixtures::Pattern(8, 8));
    const QByteArray main = photofixtures::WithSegments(jpegfixtures::Encode(jpegfixtures::Pattern(32, 24)), segments);
    TMetadataEdit edit;
    edit.Rule = rule;
    edit.Rating = 3;
    // The edit gets the main image and the appended bytes as one input.
    const QByteArray out = EditJpegFile(main + preview, edit);
    // The tail and the MPF segment that points at it are kept or dropped together.
    QCOMPARE(out.endsWith(preview), tailKept);
    QCOMPARE(out.contains(QByteArray("MPF\0", 4)), tailKept);
    if (!tailKept)
        QVERIFY(out.endsWith("\xFF\xD9"));
    TJPEGImage a, b;
    // Pixels are compared against the main image alone, so the edit must leave the first image's
    // data untouched whatever it does with the tail.
    a.LoadFromBytes(main);
    b.LoadFromBytes(out);
    QVERIFY(SamePixels(a.Bitmap(), b.Bitmap()));
}

void TestMetadataEdit::fitQuality_data()
{
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<int>("floor");
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<bool>("bumpy");  // sizes that dip once on the way up
    // Five limits, each flat and bumpy, each over two quality ranges, give twenty rows. The last
    // row makes twenty-one.
    for (const qsizetype max : {500, 2000, 5000, 9000, 12000})
        for (const bool bumpy : {false, true}) {
            QTest::addRow("%lld bytes, 40-90%s", static_cast<long long>(max), bumpy ? ", bumpy" : "")
                << max << 40 << 90 << bumpy;
            QTest::addRow("%lld bytes, 1-100%s", static_cast<long long>(max), bumpy ? ", bumpy" : "")
                << max << 1 << 100 << bumpy;
        }
    // With the ceiling below the floor, only the floor can be tried, and at 3600 bytes quality 60
    // cannot fit 100.
    QTest::newRow("ceiling below floor") << qsizetype(100) << 60 << 50 << false;
}

// The search against every quality tried in turn: the highest that fits
// when sizes grow with quality, never bytes that do not fit, the floor's
// when none does, and at most 7 encodes.
void TestMetadataEdit::fitQuality()
{
    QFETCH(qsizetype, maxBytes);
    QFETCH(int, floor);
    QFETCH(int, ceiling);
    QFETCH(bool, bumpy);
    // Size grows as q squared, plus 900 whenever q leaves remainder 3 by 7. So 10 costs 1000 but
    // 11 costs 121, and sizes dip after each bump.
    const auto size = [&](int q) { return qsizetype(q * q) + (bumpy && q % 7 == 3 ? 900 : 0); };
    // Each encode is filled with the quality's byte, so the returned bytes show which quality made
    // them.
    const TQualityFit fit = FitQuality(maxBytes, floor, ceiling, [&](int q) { return QByteArray(size(q), char(q)); });
    QVERIFY(fit.Encodes <= 7);
    // The bytes returned belong to the quality reported, not to some other attempt.
    QCOMPARE(fit.Bytes.size(), size(fit.Quality));
    QCOMPARE(fit.Bytes.front(), char(fit.Quality));
    // Tries every quality in range by brute force. std::max keeps the floor in the loop when the
    // ceiling lies below it.
    int highest = 0;
    for (int q = floor; q <= std::max(floor, ceiling); ++q)
        if (size(q) <= maxBytes)
            highest = q;
    // Comparing against zero works because every floor in the table is at least 1. For example,
    // 500 bytes fits up to 22 (484), while 23 costs 529.
    QCOMPARE(fit.Fits, highest > 0);
    // When nothing fits, the search must report the floor, and the bytes checked above are the
    // floor's encode.
    if (!fit.Fits) {
        QCOMPARE(fit.Quality, floor);
        return;
    }
    QVERIFY(fit.Bytes.size() <= maxBytes);
    // With bumps the search may settle below the best fit. With 9000 bytes, 94 costs 9736, so the
    // brute-force answer is 93, but any fitting quality is accepted.
    if (!bumpy)
        QCOMPARE(fit.Quality, highest);
}

// QTEST_MAIN supplies main. Because Q_OBJECT sits in this .cpp, the generated moc file is included
// at the end.
QTEST_MAIN(TestMetadataEdit)
#include "test_metadataedit.moc"
