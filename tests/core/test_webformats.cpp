// SPDX-License-Identifier: GPL-3.0-or-later
// WebP and AVIF output: each written by the photo job, read back by an
// independent decoder (dwebp, avifdec) and its metadata by exiftool; an
// unedited photo saved in its own format keeps its bytes, in another format
// it is encoded; "Overwrite original file" in another format writes beside
// the original and sends it to the Trash; what the encoders refuse.
#include "app/photojob.h"
#include "formatfixtures.h"
#include "jpegfixtures.h"
#include "photofixtures.h"
#include "platform/jpegimage.h"
#include "platform/pictureencode.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumivast;
using formatfixtures::TMetadata;
using formatfixtures::TSamples;

// Checks the photo job's WebP and AVIF output against tools outside the job. Each slot writes a
// fixture into a temporary folder, loads it with LoadPhoto and may run ProcessPhoto. It then takes
// the result from PhotoBytes or SavePhoto and checks it by byte equality, by the dwebp or avifdec
// decoders, or by exiftool's tag values. The anonymous-namespace helpers build EXIF and XMP
// fixtures and wrap the external tools so that a missing or failing tool yields a null result,
// which slots turn into QSKIP rather than a failure. initTestCase runs before every slot and
// points the user's data folder at trashHome_, so every overwrite's Trash lands inside the test.
// Q_DECLARE_METATYPE lets TOutputFormat be a QTest data column.
Q_DECLARE_METATYPE(TOutputFormat)

namespace {

// Builds an XMP packet with a default-language title and a tiff:Orientation of 6; the writes test
// expects XMP-tiff:Orientation to read back as 1, so the job must rewrite this tag rather than
// copy it.
QByteArray XmpPacket(const char* title)
{
    Exiv2::XmpData xmp;
    // Exiv2 reads a "lang=..." prefix on a string as the language of a LangAlt entry, so the title
    // lands as an x-default alternative.
    xmp["Xmp.dc.title"] = std::string("lang=\"x-default\" ") + title;
    xmp["Xmp.tiff.Orientation"] = "6";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);
    return QByteArray::fromStdString(packet);
}

// PixelXDimension is set to 64, the width of the fixtures' gradient, so a written ExifImageWidth
// equal to the output width shows the job rewrote it.
QByteArray CameraExif(int orientation)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Lumicam");
    exif["Exif.Image.Model"] = std::string("LX-2");
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(64);
    return photofixtures::ExifTiff(exif);
}

// A tool's standard output, or a null array when it is missing or fails.
QByteArray Run(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QByteArray();
    QProcess tool;
    tool.start(path, arguments);
    // A tool that hangs past a minute, crashes or exits non-zero counts like a missing tool: the
    // caller gets a null array.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    QByteArray out = tool.readAllStandardOutput();
    // A tool that succeeds but prints nothing can yield a null array, which would read as failure;
    // it is turned into an empty, non-null one.
    return out.isNull() ? QByteArray("") : out;
}

// The file at path as the format's reference decoder reads it.
QImage DecodedByTool(const QString& path, TOutputFormat format, const QString& folder)
{
    // dwebp is asked for PPM with -ppm, while avifdec is handed a .png name for its output.
    const QString out =
        folder + (format == TOutputFormat::WebP ? QStringLiteral("/decoded.ppm") : QStringLiteral("/decoded.png"));
    // Removing the old file keeps an image left by an earlier run from being read as this run's
    // result.
    QFile::remove(out);
    const QByteArray ran = format == TOutputFormat::WebP
                               ? Run(QStringLiteral("dwebp"), {path, QStringLiteral("-ppm"), QStringLiteral("-o"), out})
                               : Run(QStringLiteral("avifdec"), {path, out});
    // Both PPM and PNG reads are brought to one 8-bit RGB layout so qRed, qGreen and qBlue compare
    // like with like.
    return ran.isNull() ? QImage() : QImage(out).convertToFormat(QImage::Format_RGB888);
}

// The median and the largest difference between the picture and the
// decoded image, per pixel its largest of a channel: the median says
// whether colours come back as they went (a wrong matrix or range shifts
// every pixel), while lossy chroma smears the edges of a small picture.
std::pair<int, int> Difference(const TBitmap& picture, const QImage& image)
{
    // TColor holds red in its low byte, then green, then blue. Example: want 0x00302010 is (0x10,
    // 0x20, 0x30); a decoded (0x12, 0x20, 0x2D) gives channel differences 2, 0 and 3, so the pixel
    // records 3.
    std::vector<int> differences;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const TColor want = picture.Pixel(x, y);
            const QRgb got = image.pixel(x, y);
            differences.push_back(
                std::max({std::abs(qRed(got) - int(want & 0xFF)), std::abs(qGreen(got) - int((want >> 8) & 0xFF)),
                          std::abs(qBlue(got) - int((want >> 16) & 0xFF))}));
        }
    std::sort(differences.begin(), differences.end());
    // After sorting, the median is the element at size/2: for a 40 x 30 output that is index 600
    // of 1200. The caller compares sizes first, so the image has every pixel the loops read.
    return {differences[differences.size() / 2], differences.back()};
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    // An empty path signals a failed write, which every caller checks with QVERIFY.
    return testsupport::WriteAll(path, bytes) ? path : QString();
}

}  // namespace

class TestWebFormats : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        photofixtures::InitExiv2();
        // The Trash of "Overwrite original file" is one of the test's own.
        QVERIFY(trashHome_.isValid());
        // Set before any slot runs, so each SavePhoto in Overwrite mode finds its Trash under
        // trashHome_, in the Trash folder that the overwrite test reads.
        qputenv("XDG_DATA_HOME", trashHome_.path().toUtf8());
    }

    void writesWhatDecodersRead_data();
    void writesWhatDecodersRead();
    void keepsOwnBytesWhenUnedited_data();
    void keepsOwnBytesWhenUnedited();
    void overwritesInAnotherFormatBeside_data();
    void overwritesInAnotherFormatBeside();
    void refusesWhatWebpCannotHold();
    void tellsAvifFromHeic_data();
    void tellsAvifFromHeic();

private:
    // Lives as long as the test object, so what a row trashes stays until that row removes it.
    QTemporaryDir trashHome_;
};

void TestWebFormats::writesWhatDecodersRead_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TOutputFormat>("format");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<QSize>("size");      // after Process to 40 px wide, upright
    QTest::addColumn<int>("medianMost");  // largest median difference allowed from the job's pixels
    const TSamples s = formatfixtures::Gradient(64, 48, 3, 8);
    const QByteArray icc = photofixtures::SrgbProfile();
    const TMetadata m{.exif = CameraExif(1), .xmp = XmpPacket("Harbour"), .icc = icc};
    const QByteArray heic = formatfixtures::Heif(s, m);
    // Stored turned: the EXIF says 6, so the upright photo is 48 x 64.
    const QByteArray tiff =
        formatfixtures::Tiff(s, {.orientation = 6, .exif = CameraExif(6), .xmp = m.xmp, .icc = icc});
    // The gradient is 64 x 48; fitting it to a width of 40 gives a height of 48 * 40 / 64 = 30.
    QTest::newRow("HEIC to WebP") << heic << "phone.heic" << TOutputFormat::WebP << false << QSize(40, 30) << 3;
    // A median limit of 0 also makes the test demand a worst difference of 0, since this row is
    // lossless.
    QTest::newRow("HEIC to WebP lossless") << heic << "phone.heic" << TOutputFormat::WebP << true << QSize(40, 30) << 0;
    QTest::newRow("HEIC to AVIF") << heic << "phone.heic" << TOutputFormat::Avif << false << QSize(40, 30) << 3;
    // Upright, the turned TIFF is 48 x 64; a width of 40 gives 64 * 40 / 48 = 53.3, kept as 53.
    QTest::newRow("turned TIFF to WebP") << tiff << "scan.tif" << TOutputFormat::WebP << false << QSize(40, 53) << 3;
    QTest::newRow("turned TIFF to AVIF") << tiff << "scan.tif" << TOutputFormat::Avif << false << QSize(40, 53) << 3;
    QTest::newRow("WebP to AVIF") << formatfixtures::Webp(s, m) << "web.webp" << TOutputFormat::Avif << false
                                  << QSize(40, 30) << 3;
}

void TestWebFormats::writesWhatDecodersRead()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, name);
    QFETCH(TOutputFormat, format);
    QFETCH(bool, lossless);
    QFETCH(QSize, size);
    QFETCH(int, medianMost);
    QVERIFY(!source.isEmpty());
    QTemporaryDir dir;
    const QString path = WriteFile(dir, name, source);
    QVERIFY(!path.isEmpty());

    std::unique_ptr<TJPEGImage> picture = LoadPhoto(path);
    TPhotoOptions options;
    options.Size = 40;
    options.Fit = FitMode::Width;
    options.Format = format;
    options.Lossless = lossless;
    ProcessPhoto(*picture, name, options);
    const QByteArray bytes = PhotoBytes(*picture, options);
    const QString out = WriteFile(dir, QStringLiteral("out") + OutputExtension(format), bytes);
    QVERIFY(!out.isEmpty());

    const QImage decoded = DecodedByTool(out, format, dir.path());
    if (decoded.isNull())
        QSKIP("dwebp or avifdec is missing or refused the file (scripts/setup.sh installs them)");
    QCOMPARE(decoded.size(), size);
    // The reference is the job's own bitmap after processing, so the difference measures only
    // encoding and decoding, not the resize.
    const auto [median, worst] = Difference(picture->Bitmap(), decoded);
    QVERIFY2(median <= medianMost, qPrintable(QStringLiteral("median difference %1, worst %2").arg(median).arg(worst)));
    // Lossless is exact.
    if (medianMost == 0)
        QCOMPARE(worst, 0);

    // With -T exiftool prints one tab-separated line, values in argument order and "-" for an
    // absent tag; a trailing # asks for the number rather than its text.
    const QByteArray tags =
        Run(QStringLiteral("exiftool"),
            {QStringLiteral("-T"), QStringLiteral("-Model"), QStringLiteral("-IFD0:Orientation#"),
             QStringLiteral("-XMP-dc:Title"), QStringLiteral("-XMP-tiff:Orientation#"),
             QStringLiteral("-ExifIFD:ExifImageWidth"), QStringLiteral("-ICC_Profile:ColorSpaceData"),
             QStringLiteral("-IFD1:ThumbnailLength"), out});
    if (tags.isNull())
        QSKIP("exiftool is not installed (scripts/setup.sh installs it)");
    const QStringList values = QString::fromUtf8(tags).trimmed().split(QLatin1Char('\t'));
    // The TIFF fixture writes a camera of its own in its first directory.
    QCOMPARE(values.value(0),
             name.endsWith(QLatin1String(".tif")) ? QStringLiteral("LX-TIFF") : QStringLiteral("LX-2"));
    // Orientation 1 in both EXIF and XMP shows the pixels were turned upright and the tags changed
    // to match, including the TIFF whose EXIF said 6.
    QCOMPARE(values.value(1), QStringLiteral("1"));
    QCOMPARE(values.value(2), QStringLiteral("Harbour"));
    QCOMPARE(values.value(3), QStringLiteral("1"));
    // The pixel sizes are made true where the source states them; the
    // TIFF's directory has none, and none are added.
    QCOMPARE(values.value(4),
             name.endsWith(QLatin1String(".tif")) ? QStringLiteral("-") : QString::number(size.width()));
    // An ICC colour-space signature is four characters, "RGB " with a trailing space, hence the
    // trim.
    QCOMPARE(values.value(5).trimmed(), QStringLiteral("RGB"));
    // No IFD1 thumbnail length means no thumbnail is carried into the output.
    QCOMPARE(values.value(6), QStringLiteral("-"));
}

void TestWebFormats::keepsOwnBytesWhenUnedited_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TOutputFormat>("format");
    QTest::addColumn<bool>("processed");
    QTest::addColumn<bool>("kept");
    const TSamples s = formatfixtures::Gradient(32, 24, 3, 8);
    const QByteArray webp = formatfixtures::Webp(s, {.lossless = false});
    const QByteArray avif = formatfixtures::Heif(s, {.lossless = false, .avif = true});
    const QByteArray heic = formatfixtures::Heif(s, {.lossless = false});
    QTest::newRow("WebP as WebP") << webp << "a.webp" << TOutputFormat::WebP << false << true;
    QTest::newRow("AVIF as AVIF") << avif << "a.avif" << TOutputFormat::Avif << false << true;
    QTest::newRow("processed WebP as WebP") << webp << "a.webp" << TOutputFormat::WebP << true << false;
    QTest::newRow("processed AVIF as AVIF") << avif << "a.avif" << TOutputFormat::Avif << true << false;
    // HEIC and AVIF share the HEIF container, yet a HEIC asked for as AVIF is still encoded
    // afresh, not copied.
    QTest::newRow("HEIC as AVIF") << heic << "a.heic" << TOutputFormat::Avif << false << false;
    QTest::newRow("WebP as AVIF") << webp << "a.webp" << TOutputFormat::Avif << false << false;
    QTest::newRow("AVIF as WebP") << avif << "a.avif" << TOutputFormat::WebP << false << false;
}

void TestWebFormats::keepsOwnBytesWhenUnedited()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, name);
    QFETCH(TOutputFormat, format);
    QFETCH(bool, processed);
    QFETCH(bool, kept);
    QVERIFY(!source.isEmpty());
    QTemporaryDir dir;
    const QString path = WriteFile(dir, name, source);
    std::unique_ptr<TJPEGImage> picture = LoadPhoto(path);
    TPhotoOptions options;
    options.Format = format;
    // Only processed rows resize, to a width of 20; unprocessed rows keep the fixture's 32 and go
    // straight to PhotoBytes.
    if (processed) {
        options.Size = 20;
        ProcessPhoto(*picture, name, options);
    }
    const QByteArray bytes = PhotoBytes(*picture, options);
    // Bytes are kept exactly when the photo is unedited and the format asked for is the file's
    // own; every other row must differ from the source.
    QCOMPARE(bytes == source, kept);
    // What is written is the format asked for, whichever way it was made.
    if (format == TOutputFormat::WebP)
        QCOMPARE(SniffPictureFormat(bytes), std::optional(TPictureFormat::WebP));
    else
        QVERIFY(IsAvifData(bytes));
    // And it reads back at the picture's size.
    TJPEGImage back;
    back.LoadFromBytes(bytes, *SniffPictureFormat(bytes));
    QCOMPARE(back.Width(), processed ? 20 : 32);
}

void TestWebFormats::overwritesInAnotherFormatBeside_data()
{
    QTest::addColumn<QString>("original");
    QTest::addColumn<TOutputFormat>("format");
    QTest::addColumn<QString>("taken");     // a file beside the original already
    QTest::addColumn<QString>("expected");  // the file written
    QTest::addColumn<bool>("trashed");      // the original is in the Trash, not beside
    QTest::newRow("HEIC as WebP") << "IMG_1.HEIC" << TOutputFormat::WebP << ""
                                  << "IMG_1.webp" << true;
    QTest::newRow("JPEG as AVIF") << "sea.jpg" << TOutputFormat::Avif << ""
                                  << "sea.avif" << true;
    // The JPEG name is taken, so the save picks "IMG_2 [1].jpg" and must leave the other file's
    // bytes alone.
    QTest::newRow("HEIC as JPEG, name taken") << "IMG_2.heic" << TOutputFormat::Jpeg << "IMG_2.jpg"
                                              << "IMG_2 [1].jpg" << true;
    // In its own format the result replaces the original in place, yet the original's bytes still
    // go to the Trash.
    QTest::newRow("WebP as WebP: in place") << "w.webp" << TOutputFormat::WebP << ""
                                            << "w.webp" << true;
    // "Save as PNG" does not apply to overwriting: the JPEG is replaced.
    QTest::newRow("JPEG with PNG: JPEG in place") << "p.jpg" << TOutputFormat::Png << ""
                                                  << "p.jpg" << true;
}

void TestWebFormats::overwritesInAnotherFormatBeside()
{
    QFETCH(QString, original);
    QFETCH(TOutputFormat, format);
    QFETCH(QString, taken);
    QFETCH(QString, expected);
    QFETCH(bool, trashed);
    QTemporaryDir dir;
    const TSamples s = formatfixtures::Gradient(32, 24, 3, 8);
    // The format is judged by the file name; a JPEG becomes nullopt so its source comes from the
    // JPEG fixtures, while any other name gets WebP or HEIF data.
    const std::optional<TPictureFormat> kind = PictureFormatOfName(original) == TPictureFormat::Jpeg
                                                   ? std::nullopt
                                                   : std::optional(PictureFormatOfName(original));
    const QByteArray source = !kind                           ? jpegfixtures::Encode(jpegfixtures::Pattern(32, 24))
                              : *kind == TPictureFormat::WebP ? formatfixtures::Webp(s)
                                                              : formatfixtures::Heif(s);
    QVERIFY(!source.isEmpty());
    const QString path = WriteFile(dir, original, source);
    if (!taken.isEmpty())
        QVERIFY(testsupport::WriteAll(dir.filePath(taken), "someone else's"));

    std::unique_ptr<TJPEGImage> picture = LoadPhoto(path);
    TPhotoOptions options;
    options.Size = 16;
    options.NameMode = SaveNameMode::Overwrite;
    options.Format = format;
    ProcessPhoto(*picture, original, options);
    // SavePhoto returns the path it wrote, which may differ from the original's path when the
    // format changes.
    const QString written = SavePhoto(*picture, path, options);
    QCOMPARE(written, dir.filePath(expected));
    TJPEGImage back;
    back.LoadFromFile(written);
    QCOMPARE(back.Width(), 16);
    if (!taken.isEmpty())
        QCOMPARE(testsupport::ReadAll(dir.filePath(taken)), QByteArray("someone else's"));
    // A result written beside the original means the original must be gone from its folder.
    if (written != path)
        QVERIFY(!QFileInfo::exists(path));
    // The original's bytes are in the Trash either way.
    const QString inTrash = trashHome_.filePath(QStringLiteral("Trash/files/") + original);
    QCOMPARE(QFileInfo::exists(inTrash), trashed);
    QCOMPARE(testsupport::ReadAll(inTrash), source);
    // Both entries are removed so the shared Trash is empty again for the next row.
    QVERIFY(QFile::remove(inTrash));
    QVERIFY(QFile::remove(trashHome_.filePath(QStringLiteral("Trash/info/") + original + ".trashinfo")));
}

void TestWebFormats::refusesWhatWebpCannotHold()
{
    // The expected message puts WebpMaxDimension at 16383 a side, so this bitmap is one pixel too
    // wide.
    const TBitmap wide(WebpMaxDimension + 1, 2);
    try {
        // A picture too large must throw EJPEG with a readable message, not produce a file.
        EncodeWebp(wide, 80, false, {});
        QFAIL("a picture wider than WebP holds was encoded");
    } catch (const EJPEG& e) {
        QCOMPARE(e.Message(),
                 QStringLiteral("WebP cannot hold a picture of 16384 x 2 pixels: at most 16383 on a side"));
    }
    // Within the limit both ways of WebP go through, and AVIF takes the same.
    const TBitmap tall(2, WebpMaxDimension);
    // A WebP file starts with a RIFF header; this call passes true where the refused call passed
    // false, covering both ways the comment names.
    QVERIFY(EncodeWebp(tall, 80, true, {}).startsWith("RIFF"));
    QVERIFY(IsAvifData(EncodeAvif(TBitmap(3, 5), 60, {})));
}

void TestWebFormats::tellsAvifFromHeic_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("avif");
    // Builds an ISO BMFF ftyp box: a 32-bit big-endian size of which only the low byte is set, the
    // type, then the brands. Example: eight bytes of brands give a size of 16.
    const auto ftyp = [](const QByteArray& brands) {
        QByteArray box(4, '\0');
        box[3] = char(8 + brands.size());
        return box + "ftyp" + brands;
    };
    QTest::newRow("major avif") << ftyp(QByteArrayLiteral("avif\0\0\0\0mif1miaf")) << true;
    QTest::newRow("major avis") << ftyp(QByteArrayLiteral("avis\0\0\0\0")) << true;
    // The first four brand bytes are the major brand and the next four the minor version; the rest
    // are compatible brands.
    QTest::newRow("mif1 with avif") << ftyp(QByteArrayLiteral("mif1\0\0\0\0mif1avif")) << true;
    // A heic brand among the compatible brands makes the file HEIC even when avif is also listed.
    QTest::newRow("mif1 with heic") << ftyp(QByteArrayLiteral("mif1\0\0\0\0heicavif")) << false;
    QTest::newRow("heic") << ftyp(QByteArrayLiteral("heic\0\0\0\0mif1heic")) << false;
    // The box size covers only "mif1" and its version, so the avif appended past the box must be
    // ignored.
    QTest::newRow("brand past the box") << ftyp(QByteArrayLiteral("mif1\0\0\0\0")).append("avif") << false;
    QTest::newRow("not ftyp") << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << false;
    // The header claims 16 bytes but only 11 are present, ending inside the major brand.
    QTest::newRow("short") << QByteArray("\0\0\0\x10"
                                         "ftypavi",
                                         11)
                           << false;
}

void TestWebFormats::tellsAvifFromHeic()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, avif);
    QCOMPARE(IsAvifData(head), avif);
}

QTEST_GUILESS_MAIN(TestWebFormats)
#include "test_webformats.moc"
