// SPDX-License-Identifier: GPL-3.0-or-later
// The byte side of the export options in the photo job (app/photoexport.h):
// the size target, never bigger, the metadata rule and the rating and
// caption through a batch read back by exiftool, the read-back that stops a
// save leaving location behind, and the words the window and the run end
// with. Photos are made here (tests/support/exportfixtures.h).
#include "app/batchengine.h"
#include "app/batchprogress.h"
#include "app/photoexport.h"
#include "app/photojob.h"
#include "platform/jpegcodec.h"

#include "coresupport.h"
#include "exportfixtures.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivast;
using testsupport::MessageOf;
using testsupport::ReadAll;
using testsupport::SamePixels;
using testsupport::WriteAll;

namespace {

// Options that keep the photo's size and name, saving into destination.
TPhotoOptions KeepSize(const QString& destination)
{
    TPhotoOptions options;
    // Exported overwrites Size with its own argument, so this 0 matters only where the options go
    // straight to RunBatch.
    options.Size = 0;
    options.NameMode = SaveNameMode::UseSourceName;
    options.Destination = destination + QLatin1Char('/');
    return options;
}

// The byte count of a plain encode at one quality; tests use it to reproduce what the size search
// must have written at a given quality.
qsizetype EncodedSize(const TBitmap& pixels, int quality)
{
    TJpegEncodeOptions options;
    options.quality = quality;
    return EncodeJpeg(pixels, options).data.size();
}

// The bytes the job would write for the photo at path, processed (at its
// own size unless size), captioned when caption is given.
TExportedPhoto Exported(const QString& path, TPhotoOptions options, int size = 0, const QString& caption = {})
{
    options.Size = size;
    // Each call decodes the file anew, so repeated calls within one test start from the same
    // pixels.
    std::unique_ptr<TJPEGImage> picture = LoadPhoto(path);
    ProcessPhoto(*picture, QStringLiteral("x.jpg"), options);
    CaptionPhoto(*picture, caption, options);
    // Besides the bytes, the outcome gives the fields these tests read: Bytes, Searched, Quality,
    // OverTarget and KeptOriginal.
    return ExportPhotoBytes(*picture, path, options);
}

}  // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sizeTarget_data();
    void sizeTarget();
    void webSizeTarget_data();
    void webSizeTarget();
    void neverBigger_data();
    void neverBigger();
    void batchOutcome();
    void batchMetadataReadByExifTool();
    void locationLeftStopsTheSave_data();
    void locationLeftStopsTheSave();
    void words_data();
    void words();

private:
    // Every slot writes into this one directory under fixed names such as target.jpg and
    // original.jpg, so each data row overwrites the previous row's file.
    QTemporaryDir dir_;
};

void TestExport::initTestCase()
{
    // A failure in initTestCase stops the whole run, so no slot writes files without a directory.
    QVERIFY(dir_.isValid());
    QVERIFY(LocationIn({}).isEmpty());  // lumivast's Exiv2 set-up first
    photofixtures::InitExiv2();
}

void TestExport::sizeTarget_data()
{
    QTest::addColumn<bool>("noise");
    QTest::addColumn<int>("floor");
    QTest::addColumn<int>("maxKilobytes");  // -1: halfway between the floor's size and the ceiling's
    // A 64 x 48 pattern encodes far below 500 KB, so the job's ordinary bytes must be kept and no
    // search may run.
    QTest::newRow("fits as it is: today's bytes") << false << 40 << 500;
    QTest::newRow("lowered to fit") << true << 40 << -1;
    QTest::newRow("lowered to fit, floor 20") << true << 20 << -1;
    // 1 KB is out of reach for a 160 x 120 noise photo, so the search must stop at the floor and
    // report OverTarget.
    QTest::newRow("cannot reach: saved at the floor") << true << 40 << 1;
    QTest::newRow("cannot reach: floor 70") << true << 70 << 1;
}

void TestExport::sizeTarget()
{
    QFETCH(bool, noise);
    QFETCH(int, floor);
    QFETCH(int, maxKilobytes);
    const TBitmap pixels = noise ? exportfixtures::Noise(160, 120) : jpegfixtures::Pattern(64, 48);
    const QString path = dir_.filePath(QStringLiteral("target.jpg"));
    QVERIFY(WriteAll(path, jpegfixtures::Encode(pixels)));
    // The fitted picture is the decode, encoded again at 90 by Process.
    const TBitmap decoded = LoadPhoto(path)->Bitmap();
    if (maxKilobytes < 0)
        maxKilobytes = int((EncodedSize(decoded, floor) + EncodedSize(decoded, 90)) / 2000);
    TPhotoOptions options = KeepSize(dir_.path());
    // The job's output with no target: the exact bytes that a photo which already fits must keep.
    const QByteArray today = Exported(path, options).Bytes;
    options.Export.MaxKilobytes = maxKilobytes;
    options.Export.QualityFloor = floor;
    const TExportedPhoto out = Exported(path, options);
    // A kilobyte here is 1000 bytes, both for the target and for OverTarget.
    const qsizetype target = qsizetype(maxKilobytes) * 1000;
    QCOMPARE(out.Outcome.Bytes, out.Bytes.size());
    QCOMPARE(out.Outcome.OverTarget, out.Bytes.size() > target);
    if (today.size() <= target) {
        QCOMPARE(out.Bytes, today);
        QVERIFY(!out.Outcome.Searched);
        return;
    }
    QVERIFY(out.Outcome.Searched);
    // The written bytes must equal a plain encode of the decoded pixels at the reported quality,
    // so the quality reported is the one actually used.
    QCOMPARE(out.Bytes.size(), EncodedSize(decoded, out.Outcome.Quality));
    if (out.Outcome.OverTarget) {
        QCOMPARE(out.Outcome.Quality, floor);
        return;
    }
    // Strictly below 90, since the encode at 90 is the untargeted one that did not fit.
    QVERIFY(out.Outcome.Quality >= floor && out.Outcome.Quality < 90);
    // The highest that fits.
    QVERIFY(EncodedSize(decoded, out.Outcome.Quality + 1) > target);
}

// "At most N KB" for WebP and AVIF: the search lowers their quality until
// the file fits, never below the floor, where a photo that cannot fit is
// saved and counted as larger; lossless WebP has no quality to lower.
void TestExport::webSizeTarget_data()
{
    QTest::addColumn<TOutputFormat>("format");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("WebP") << TOutputFormat::WebP << false;
    QTest::newRow("AVIF") << TOutputFormat::Avif << false;
    QTest::newRow("WebP lossless") << TOutputFormat::WebP << true;
}

void TestExport::webSizeTarget()
{
    QFETCH(TOutputFormat, format);
    QFETCH(bool, lossless);
    const QString path = dir_.filePath(QStringLiteral("webtarget.jpg"));
    QVERIFY(WriteAll(path, jpegfixtures::Encode(exportfixtures::Noise(160, 120))));
    TPhotoOptions options = KeepSize(dir_.path());
    options.Format = format;
    options.Lossless = lossless;
    // The size at the format's own quality with no target; it is the upper end of the halfway
    // target below.
    const QByteArray whole = Exported(path, options).Bytes;
    options.Export.QualityFloor = 20;
    options.Export.MaxKilobytes = 1;  // out of reach
    const TExportedPhoto floorOut = Exported(path, options);
    QVERIFY(floorOut.Outcome.OverTarget);
    // Lossless has no quality to lower: there is no search, and the bytes are as large as the
    // untargeted encode even though they miss the target.
    if (lossless) {
        QVERIFY(!floorOut.Outcome.Searched);
        QCOMPARE(floorOut.Bytes.size(), whole.size());
        return;
    }
    QVERIFY(floorOut.Outcome.Searched);
    QCOMPARE(floorOut.Outcome.Quality, 20);
    QVERIFY(floorOut.Bytes.size() < whole.size());
    // Halfway between the floor's size and the quality's own: lowered to fit.
    options.Export.MaxKilobytes = int((floorOut.Bytes.size() + whole.size()) / 2000);
    const TExportedPhoto fitted = Exported(path, options);
    QVERIFY(fitted.Outcome.Searched);
    QVERIFY(!fitted.Outcome.OverTarget);
    QVERIFY(fitted.Bytes.size() <= qsizetype(options.Export.MaxKilobytes) * 1000);
    // Strictly between the floor and options.WebQuality, the quality of the untargeted encode.
    QVERIFY(fitted.Outcome.Quality > 20 && fitted.Outcome.Quality < options.WebQuality);
    // WebP files begin with 'RIFF'; for AVIF only three zero bytes are checked, the high bytes of
    // the big-endian size of the file's first box.
    QVERIFY(fitted.Bytes.startsWith(format == TOutputFormat::WebP ? QByteArray("RIFF") : QByteArray("\0\0\0", 3)));
}

void TestExport::neverBigger_data()
{
    QTest::addColumn<bool>("neverBigger");
    QTest::addColumn<bool>("located");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("kept");
    QTest::newRow("off: re-encoded, larger") << false << false << 0 << QString() << false;
    QTest::newRow("on: the original") << true << false << 0 << QString() << true;
    // With NoLocation, the kept original is the original after the metadata edit, so a located
    // source can still be kept.
    QTest::newRow("on, no location: the original without it") << true << true << 0 << QString() << true;
    // A caption changes the pixels and size 100 changes the dimensions, so the original's bytes no
    // longer show the output and cannot be kept.
    QTest::newRow("on, captioned: other pixels") << true << false << 0 << QStringLiteral("Pier") << false;
    QTest::newRow("on, resized: another size") << true << false << 100 << QString() << false;
}

// A photo saved at quality 60 and re-encoded at 90 at its own size grows;
// never bigger writes the original's bytes instead, only where they show
// the very same pixels.
void TestExport::neverBigger()
{
    QFETCH(bool, neverBigger);
    QFETCH(bool, located);
    QFETCH(int, size);
    QFETCH(QString, caption);
    QFETCH(bool, kept);
    const TBitmap pixels = exportfixtures::Noise(120, 90);
    jpegfixtures::Options q60;
    q60.quality = 60;
    const QByteArray original = located ? exportfixtures::LocatedJpeg(pixels, 60) : jpegfixtures::Encode(pixels, q60);
    const QString path = dir_.filePath(QStringLiteral("original.jpg"));
    QVERIFY(WriteAll(path, original));
    TPhotoOptions options = KeepSize(dir_.path());
    options.Export.NeverBigger = neverBigger;
    if (located)
        options.Export.Metadata = TMetadataRule::NoLocation;
    const TExportedPhoto out = Exported(path, options, size, caption);
    QCOMPARE(out.Outcome.KeptOriginal, kept);
    if (kept) {
        TMetadataEdit edit;
        edit.Rule = options.Export.Metadata;
        // A kept original still passes through the metadata rule: the expected bytes are
        // EditJpegFile of the original under the same rule.
        QCOMPARE(out.Bytes, EditJpegFile(original, edit));
        // The kept bytes must also be smaller than what the job writes without never bigger.
        QVERIFY(out.Bytes.size() < Exported(path, KeepSize(dir_.path())).Bytes.size());
    } else if (size == 0) {
        QVERIFY(out.Bytes.size() > original.size());
    }
}

// What a run tells: the photos larger than the target by name, the
// originals kept by count, and the quality each was written at.
void TestExport::batchOutcome()
{
    const QString in = dir_.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(in + QStringLiteral("/out")));
    const QStringList names{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
    jpegfixtures::Options q60;
    q60.quality = 60;
    // a and c are noise with different seeds and b is a small pattern; at a 3 KB target a and c
    // are expected to stop at quality 40, still over, while b fits without a search.
    QVERIFY(WriteAll(in + "/a.jpg", jpegfixtures::Encode(exportfixtures::Noise(150, 100, 1), q60)));
    QVERIFY(WriteAll(in + "/b.jpg", jpegfixtures::Encode(jpegfixtures::Pattern(40, 30), q60)));
    QVERIFY(WriteAll(in + "/c.jpg", jpegfixtures::Encode(exportfixtures::Noise(150, 100, 2), q60)));
    QStringList paths;
    for (const QString& name : names)
        paths << in + QLatin1Char('/') + name;

    TPhotoOptions options = KeepSize(in + QStringLiteral("/out"));
    options.Export.MaxKilobytes = 3;
    std::vector<int> qualities(3, -1);
    TBatchCallbacks callbacks;
    callbacks.Saving = [&](int i, TBatchPhoto& photo) {
        // Unsearched photos record 0, so an entry left at -1 shows a photo that Saving never
        // reported.
        qualities[std::size_t(i)] = photo.Export.Searched ? photo.Export.Quality : 0;
    };
    const TBatchResult result = RunBatch(paths, options, callbacks, 2);
    QVERIFY(!result.Error);
    QCOMPARE(result.Saved, 3);
    // OverTarget holds indices into paths in order, which the loop below turns into names.
    QCOMPARE(result.OverTarget, (std::vector<int>{0, 2}));
    QCOMPARE(qualities, (std::vector<int>{40, 0, 40}));
    TBatchNotes notes;
    notes.TargetKilobytes = options.Export.MaxKilobytes;
    for (const int i : result.OverTarget)
        notes.LargerThanTarget << names[i];
    QCOMPARE(BatchEndText(TBatchEnd::Done, result.Saved, 3, QString(), 5000, {}, notes),
             QStringLiteral("Done: 3 of 3 saved, 2 photos larger than 3 KB: a.jpg, c.jpg"));

    // The same photos at their own size, never bigger: every original kept.
    TPhotoOptions never = KeepSize(in + QStringLiteral("/out"));
    never.Export.NeverBigger = true;
    // This run writes into the folder that already holds b.jpg from the run above.
    const TBatchResult kept = RunBatch(paths, never, {}, 2);
    QVERIFY(!kept.Error);
    QCOMPARE(kept.KeptOriginals, 3);
    // The name b.jpg is already taken in out, so this run's copy is 'b [1].jpg', and its bytes
    // must equal the source file's exactly.
    QCOMPARE(ReadAll(in + QStringLiteral("/out/b [1].jpg")), ReadAll(in + QStringLiteral("/b.jpg")));
}

// A run that removes location and writes the rating and caption, read by
// exiftool.
void TestExport::batchMetadataReadByExifTool()
{
    if (exportfixtures::ExifToolPath().isEmpty())
        QSKIP("exiftool is not installed (scripts/setup.sh installs it)");
    const QString in = dir_.filePath(QStringLiteral("tagged"));
    QVERIFY(QDir().mkpath(in + QStringLiteral("/out")));
    QVERIFY(WriteAll(in + "/p.jpg", exportfixtures::LocatedJpeg(jpegfixtures::Pattern(80, 60))));
    for (const TOutputFormat format :
         {TOutputFormat::Jpeg, TOutputFormat::Png, TOutputFormat::WebP, TOutputFormat::Avif}) {
        const bool png = format == TOutputFormat::Png;
        TPhotoOptions options = KeepSize(in + QStringLiteral("/out"));
        // Width 40 with Fit set to Width: every ImageWidth tag outside the ExifIFD group must read
        // 40.
        options.Size = 40;
        options.Fit = FitMode::Width;
        options.Format = format;
        options.Rating = 3;
        // The spaces around the caption are trimmed, so exiftool must read 'Harbour'.
        options.Caption = QStringLiteral("  Harbour  ");
        options.NameMode = SaveNameMode::UseSourceName;
        options.Export.Metadata = TMetadataRule::NoLocation;
        options.Export.WriteRatingCaption = true;
        QString saved;
        TBatchCallbacks callbacks;
        // Saved reports the written path, which exiftool reads below.
        callbacks.Saved = [&](int, const QString& path) { saved = path; };
        const TBatchResult result = RunBatch({in + "/p.jpg"}, options, callbacks, 1);
        QVERIFY2(!result.Error, qPrintable(ErrorText(result.Error)));
        const QJsonObject tags = exportfixtures::ExifTool(saved);
        // Under NoLocation none of these GPS or place tags may remain, while the camera make
        // written by LocatedJpeg stays.
        QCOMPARE(exportfixtures::TagsNamed(tags, {QStringLiteral("GPSLatitude"), QStringLiteral("City"),
                                                  QStringLiteral("Location"), QStringLiteral("LocationCreatedCity")}),
                 QStringList());
        QCOMPARE(tags.value(QStringLiteral("IFD0:Make")).toString(), QStringLiteral("Lumicam"));
        QCOMPARE(tags.value(QStringLiteral("XMP-xmp:Rating")).toInt(), 3);
        // The rating and the caption go into both XMP and IFD0, for each of the four formats.
        QCOMPARE(tags.value(QStringLiteral("IFD0:Rating")).toInt(), 3);
        QCOMPARE(tags.value(QStringLiteral("XMP-dc:Description")).toString(), QStringLiteral("Harbour"));
        QCOMPARE(tags.value(QStringLiteral("IFD0:ImageDescription")).toString(), QStringLiteral("Harbour"));
        // Only a JPEG carries IPTC.
        if (format == TOutputFormat::Jpeg)
            QCOMPARE(tags.value(QStringLiteral("IPTC:Caption-Abstract")).toString(), QStringLiteral("Harbour"));
        const QStringList widths = exportfixtures::TagsNamed(tags, {QStringLiteral("ImageWidth")});
        QVERIFY2(!widths.isEmpty(), qPrintable(saved));
        for (const QString& width : widths)
            if (!width.startsWith(QLatin1String("ExifIFD:")))
                QCOMPARE(tags.value(width).toInt(), 40);
    }
}

void TestExport::locationLeftStopsTheSave_data()
{
    QTest::addColumn<bool>("located");
    QTest::addColumn<TMetadataRule>("rule");
    QTest::addColumn<bool>("newFile");
    QTest::addColumn<QString>("message");  // empty: no error
    // A located new file under NoLocation: the message names the file and what was found, and ends
    // with the deletion note.
    QTest::newRow("location left in a new file")
        << true << TMetadataRule::NoLocation << true << "Location remains in left.jpg after saving (EXIF GPS, ";
    // Minimal over an original gives the same message, but the file stays.
    QTest::newRow("location left over an original")
        << true << TMetadataRule::Minimal << false << "Location remains in left.jpg after saving (EXIF GPS, ";
    // KeepAll asks for location to stay, so finding it is no error.
    QTest::newRow("kept as asked") << true << TMetadataRule::KeepAll << true << QString();
    QTest::newRow("none left") << false << TMetadataRule::NoLocation << true << QString();
}

// The read-back after a write: a file that still says where it was taken
// stops the save, named; a new one is deleted, an original's replacement
// stays (the original it replaced said as much).
void TestExport::locationLeftStopsTheSave()
{
    QFETCH(bool, located);
    QFETCH(TMetadataRule, rule);
    QFETCH(bool, newFile);
    QFETCH(QString, message);
    const QString path = dir_.filePath(QStringLiteral("left.jpg"));
    const TBitmap pixels = jpegfixtures::Pattern(16, 16);
    QVERIFY(WriteAll(path, located ? exportfixtures::LocatedJpeg(pixels) : jpegfixtures::Encode(pixels)));
    TPhotoOptions options;
    options.Export.Metadata = rule;
    // MessageOf gives the check's error text, empty when there is none, as the comparisons below
    // use it.
    const QString error = MessageOf([&] { CheckLocationRemoved(path, newFile, options); });
    if (message.isEmpty()) {
        QCOMPARE(error, QString());
        QVERIFY(QFile::exists(path));
        return;
    }
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // Only a new file is deleted and its message says so; an original's replacement stays on disk.
    QCOMPARE(error.endsWith(QStringLiteral(": the file was deleted")), newFile);
    QCOMPARE(QFile::exists(path), !newFile);
}

void TestExport::words_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    TExportOptions target;
    target.MaxKilobytes = 300;
    const auto notice = [&](qsizetype bytes, bool searched, int quality, bool over, bool original) {
        TExportOutcome o;
        o.Bytes = bytes, o.Searched = searched, o.Quality = quality, o.OverTarget = over, o.KeptOriginal = original;
        return ExportNoticeText(o, target);
    };
    // 286 001 bytes read as 287 KB: byte counts are rounded up to whole 1000-byte units, so 300
    // 001 shows as 301 while 300 000 stays 300.
    QTest::newRow("fitted") << notice(286'001, true, 74, false, false) << "Saved 287 KB at quality 74 (at most 300 KB)";
    QTest::newRow("fitted as it was") << notice(300'000, false, 0, false, false) << "Saved 300 KB (at most 300 KB)";
    QTest::newRow("at the floor") << notice(412'000, true, 40, true, false)
                                  << "Saved 412 KB at the quality floor 40: larger than 300 KB";
    // Not searched but over target: the text gives no quality, only the size and the target.
    QTest::newRow("PNG larger") << notice(300'001, false, 0, true, false) << "Saved 301 KB: larger than 300 KB";
    QTest::newRow("original kept") << notice(1'200'000, false, 0, false, true)
                                   << "Saved the original's 1200 KB: re-encoded it was larger";
    // TExportOutcome{5000} sets only Bytes; with no target and no kept original the notice is
    // empty.
    QTest::newRow("no target, nothing to say") << ExportNoticeText(TExportOutcome{5000}, TExportOptions{}) << QString();
    TBatchNotes one;
    one.TargetKilobytes = 300;
    one.LargerThanTarget << QStringLiteral("a.jpg");
    one.KeptOriginals = 1;
    // One photo and one original take the singular words.
    QTest::newRow("one of each") << BatchEndText(TBatchEnd::Done, 4, 4, QString(), 1000, {}, one)
                                 << "Done: 4 of 4 saved, 1 photo larger than 300 KB: a.jpg, 1 original kept "
                                    "(smaller than re-encoded)";
    // A copy of one with three more names, four in all, and two originals kept.
    TBatchNotes many = one;
    many.LargerThanTarget << QStringLiteral("b.jpg") << QStringLiteral("c.jpg") << QStringLiteral("d.jpg");
    many.KeptOriginals = 2;
    // A Failed end at e.jpg starts with 'Stopped at'; {1, {}} adds '1 already saved'; only three
    // names are listed and the fourth is counted as 'and 1 more'.
    QTest::newRow("stopped, names cut short")
        << BatchEndText(TBatchEnd::Failed, 5, 9, QStringLiteral("e.jpg"), 1000, {1, {}}, many)
        << "Stopped at e.jpg: 5 of 9 saved, 1 already saved, 4 photos larger than 300 KB: a.jpg, b.jpg, c.jpg "
           "and 1 more, 2 originals kept (smaller than re-encoded)";
}

void TestExport::words()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The texts are built in words_data, so each row's name identifies which wording failed.
    QCOMPARE(text, expected);
}

// Generates main(), which runs the private slots of TestExport in declaration order, initTestCase
// first.
QTEST_MAIN(TestExport)
#include "test_export.moc"
