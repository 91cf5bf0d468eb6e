// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG writer: what a reader sees, and the exact file layout.
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/pngimage.h"

#include "testsupport.h"

#include <QColorSpace>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

using namespace lumivast;

namespace {

// The three kinds of picture content: one colour everywhere, ramps along both axes, and seeded
// noise.
enum class Fill { Flat, Gradient, Noise };

// The generator is seeded with 1234 on every call, so the same size, format and fill always give
// the same pixels.
TBitmap MakeBitmap(int width, int height, TPixelFormat format, Fill fill)
{
    TBitmap bmp(width, height, format);
    QRandomGenerator rng(1234);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bmp.ScanLine(y);
        for (int x = 0; x < width; ++x, p += bmp.BytesPerPixel()) {
            switch (fill) {
            case Fill::Flat:
                p[0] = 0x30, p[1] = 0x80, p[2] = 0xF0;
                break;
            // With x * 13 past 255 from x = 20 on, the uint8_t cast wraps the green value: at x =
            // 20, y = 0 it is 255 - 260 = -5, stored as 251.
            case Fill::Gradient:
                // Falling values too, so Sub differences wrap below zero.
                p[0] = std::uint8_t(x * 7), p[1] = std::uint8_t(255 - x * 13 + y), p[2] = std::uint8_t(y * 5);
                break;
            case Fill::Noise:
                // Three separate draws per pixel, each cut to its low 8 bits.
                p[0] = std::uint8_t(rng.generate()), p[1] = std::uint8_t(rng.generate()),
                p[2] = std::uint8_t(rng.generate());
                break;
            }
            // The fourth byte of a 32-bit bitmap must not reach the file.
            if (bmp.BytesPerPixel() == 4)
                p[3] = std::uint8_t(x * 31 + 17);
        }
    }
    return bmp;
}

// One chunk with its length and CRC fields stripped off; type holds the four-byte name.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

// Reads four bytes starting at `at` as a big-endian unsigned value, the byte order PNG uses for
// lengths, sizes and CRCs. The caller must make sure four bytes are there.
quint32 BigEndian32(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Splits a PNG file into chunks, failing the test on a bad signature, a
// chunk running past the end or a wrong CRC.
QList<Chunk> ParseChunks(const QByteArray& file)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!file.startsWith(signature)) {
        QTest::qFail("no PNG signature", __FILE__, __LINE__);
        return {};
    }
    QList<Chunk> chunks;
    // The walk starts right after the 8-byte signature and must end exactly at the end of the
    // file.
    qsizetype at = signature.size();
    while (at < file.size()) {
        // Even a chunk without data takes 12 bytes: 4 for the length, 4 for the type and 4 for the
        // CRC.
        if (file.size() - at < 12) {
            QTest::qFail("truncated chunk", __FILE__, __LINE__);
            return {};
        }
        const quint32 length = BigEndian32(file, at);
        // The check keeps the data and the CRC inside the file. For example, with the IHDR at
        // offset 8 of a 45-byte file, 45 - 8 - 12 = 25 bytes are left, enough for its 13.
        if (qsizetype(length) > file.size() - at - 12) {
            QTest::qFail("chunk runs past the end", __FILE__, __LINE__);
            return {};
        }
        Chunk c{file.mid(at + 4, 4), file.mid(at + 8, length)};
        const QByteArray typeAndData = file.mid(at + 4, 4 + length);
        // The CRC covers the type and the data but not the length field, as PNG defines it; crc32
        // seeded with 0 is zlib's standard CRC-32.
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), uInt(typeAndData.size())));
        if (crc != BigEndian32(file, at + 8 + length)) {
            QTest::qFail(qPrintable("bad CRC on " + c.type), __FILE__, __LINE__);
            return {};
        }
        chunks.append(c);
        // Skips the length, type and CRC fields plus the data, landing on the next chunk or on the
        // end of the file.
        at += 12 + length;
    }
    return chunks;
}

// The rows as PNG carries them, worked out again pixel by pixel: filter byte
// 1, then each sample minus the same sample of the left neighbour.
QByteArray SubFilteredRows(const TBitmap& bmp)
{
    QByteArray rows;
    for (int y = 0; y < bmp.Height(); ++y) {
        rows.append(char(1));
        // The Sub filter treats bytes left of the first pixel as zero, so the first pixel of each
        // row is written unchanged.
        int left[3] = {0, 0, 0};
        for (int x = 0; x < bmp.Width(); ++x) {
            const TColor c = bmp.Pixel(x, y);  // 0x00BBGGRR
            // Samples go out red, green, blue, the order of PNG colour type 2, whatever the
            // bitmap's own layout; a 32-bit bitmap's fourth byte is never read here.
            const int rgb[3] = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
            for (int i = 0; i < 3; ++i) {
                // Masking keeps the difference modulo 256: a 10 after a 250 gives (10 - 250) &
                // 0xFF = 16.
                rows.append(char((rgb[i] - left[i]) & 0xFF));
                left[i] = rgb[i];
            }
        }
    }
    return rows;
}

// Returns an empty array if zlib fails, which fileLayout rejects before comparing.
QByteArray DeflateAtLevel7(const QByteArray& data)
{
    // compress2 uses a 15-bit window, memory level 8 and the default
    // strategy: the parameters the file must have been made with.
    uLongf size = compressBound(uLong(data.size()));
    // compressBound is zlib's worst-case size, so compress2 cannot run out of room; it writes the
    // real length back into size, and the buffer is cut to that.
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), 7) != Z_OK)
        return QByteArray();
    out.truncate(qsizetype(size));
    return out;
}

}  // namespace

class TestPng : public QObject {
    Q_OBJECT

private:
    // Shared by both data functions, so the round-trip test and the layout test run over the same
    // six pictures.
    static void pictureTable()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("bits32");
        QTest::addColumn<int>("fill");
        QTest::newRow("1x1") << 1 << 1 << false << int(Fill::Flat);
        QTest::newRow("odd width gradient") << 7 << 5 << false << int(Fill::Gradient);
        QTest::newRow("32-bit gradient") << 9 << 4 << true << int(Fill::Gradient);
        // 3000 pixels wide: each filtered row is 1 + 3 * 3000 = 9001 bytes.
        QTest::newRow("wide flat") << 3000 << 2 << false << int(Fill::Flat);
        // Compresses poorly: several IDAT chunks.
        QTest::newRow("noise 400x300") << 400 << 300 << false << int(Fill::Noise);
        QTest::newRow("32-bit noise 300x300") << 300 << 300 << true << int(Fill::Noise);
    }

    // Only valid inside a test function whose data table was built by pictureTable, since QFETCH
    // reads the current data row.
    static TBitmap pictureFromRow()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, bits32);
        QFETCH(int, fill);
        return MakeBitmap(width, height, bits32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit, Fill(fill));
    }

private slots:
    void readsBackPixelForPixel_data() { pictureTable(); }
    void readsBackPixelForPixel()
    {
        const TBitmap bmp = pictureFromRow();
        TPNGObject png;
        png.Assign(bmp);
        QImage image;
        // Qt's own PNG reader decodes the file, independently of the writer.
        QVERIFY(image.loadFromData(png.SaveToBytes(), "PNG"));
        QCOMPARE(image.size(), QSize(bmp.Width(), bmp.Height()));
        // No alpha channel: the fourth byte of a 32-bit bitmap is not written as transparency.
        QVERIFY(!image.hasAlphaChannel());
        for (int y = 0; y < bmp.Height(); ++y) {
            for (int x = 0; x < bmp.Width(); ++x) {
                const TColor c = bmp.Pixel(x, y);
                // Pixel returns 0x00BBGGRR, so red comes from the low byte.
                const QRgb expected = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
                if (image.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y)));
            }
        }
    }

    // Exactly IHDR, IDAT..., IEND; IDATs full but the last; and the IDAT
    // payload is the deflate stream of the Sub-filtered rows at level 7.
    void fileLayout_data() { pictureTable(); }
    void fileLayout()
    {
        const TBitmap bmp = pictureFromRow();
        TPNGObject png;
        png.Assign(bmp);
        const QList<Chunk> chunks = ParseChunks(png.SaveToBytes());
        QVERIFY(chunks.size() >= 3);

        QCOMPARE(chunks.first().type, QByteArray("IHDR"));
        const QByteArray& ihdr = chunks.first().data;
        QCOMPARE(ihdr.size(), 13);
        QCOMPARE(BigEndian32(ihdr, 0), quint32(bmp.Width()));
        QCOMPARE(BigEndian32(ihdr, 4), quint32(bmp.Height()));
        // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace methods, all 0.
        QCOMPARE(ihdr.mid(8), QByteArray("\x08\x02\x00\x00\x00", 5));

        QCOMPARE(chunks.last().type, QByteArray("IEND"));
        QVERIFY(chunks.last().data.isEmpty());

        QByteArray stream;
        // Every chunk between IHDR and IEND must be an IDAT.
        const qsizetype idats = chunks.size() - 2;
        for (qsizetype i = 1; i <= idats; ++i) {
            QCOMPARE(chunks[i].type, QByteArray("IDAT"));
            if (i < idats)
                QCOMPARE(chunks[i].data.size(), TPNGObject::IdatChunkSize);
            else
                QVERIFY(chunks[i].data.size() > 0 && chunks[i].data.size() <= TPNGObject::IdatChunkSize);
            stream += chunks[i].data;
        }
        // The IDAT count is the ceiling of the stream size over the chunk size: a stream of two
        // and a half chunk sizes must take exactly 3 chunks, with no empty or early short one.
        QCOMPARE(idats, (stream.size() + TPNGObject::IdatChunkSize - 1) / TPNGObject::IdatChunkSize);

        // zlib header: deflate, 32 KiB window, FLEVEL 3 (levels 7 to 9).
        QCOMPARE(quint8(stream[0]), quint8(0x78));
        QCOMPARE(quint8(stream[1]), quint8(0xDA));
        // The rows filtered and compressed independently here must equal the written stream byte
        // for byte, so every row uses Sub and zlib's level 7 defaults.
        const QByteArray expected = DeflateAtLevel7(SubFilteredRows(bmp));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(stream.size(), expected.size());
        QVERIFY(stream == expected);
    }

    void noisePictureNeedsSeveralIdatChunks()
    {
        TPNGObject png;
        png.Assign(MakeBitmap(400, 300, TPixelFormat::pf24bit, Fill::Noise));
        const QList<Chunk> chunks = ParseChunks(png.SaveToBytes());
        // chunks.size() - 2 is the IDAT count; this confirms that the noise rows of the layout
        // table do reach the multi-IDAT path.
        QVERIFY2(chunks.size() - 2 >= 3, "the layout test above needs a picture that spans several IDATs");
    }

    void fileAndBytesAgree()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TPNGObject png;
        png.Assign(MakeBitmap(50, 40, TPixelFormat::pf24bit, Fill::Gradient));
        const QString path = dir.filePath(QStringLiteral("out.png"));
        png.SaveToFile(path);
        // Writing to a file must produce exactly the bytes SaveToBytes returns.
        QCOMPARE(testsupport::ReadAll(path), png.SaveToBytes());
    }

    // iCCP, eXIf and iTXt, each only when given, between IHDR and the
    // first IDAT; the rest of the file is exactly the file without them.
    void metadataChunks_data()
    {
        QTest::addColumn<bool>("icc");
        QTest::addColumn<bool>("exif");
        QTest::addColumn<bool>("xmp");
        QTest::newRow("all three") << true << true << true;
        QTest::newRow("profile only") << true << false << false;
        QTest::newRow("EXIF and XMP") << false << true << true;
    }
    void metadataChunks()
    {
        QFETCH(bool, icc);
        QFETCH(bool, exif);
        QFETCH(bool, xmp);
        TPngMetadata metadata;
        if (icc)
            metadata.iccProfile = QColorSpace(QColorSpace::SRgb).iccProfile();
        if (exif)
            metadata.exif = QByteArray("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);
        if (xmp)
            metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">caf\xC3\xA9</x:xmpmeta>";
        TPNGObject png;
        png.Assign(MakeBitmap(60, 20, TPixelFormat::pf24bit, Fill::Gradient));
        // Saved before SetMetadata from the same bitmap, as the reference for everything but the
        // metadata chunks.
        const QByteArray plain = png.SaveToBytes();
        png.SetMetadata(metadata);
        const QByteArray file = png.SaveToBytes();

        const QList<Chunk> chunks = ParseChunks(file);
        const QList<Chunk> plainChunks = ParseChunks(plain);
        QList<QByteArray> expectedTypes{"IHDR"};
        if (icc)
            expectedTypes << "iCCP";
        if (exif)
            expectedTypes << "eXIf";
        if (xmp)
            expectedTypes << "iTXt";
        // After the metadata, the plain file's chunks must follow in their own order.
        for (qsizetype i = 1; i < plainChunks.size(); ++i)
            expectedTypes << plainChunks[i].type;
        QList<QByteArray> types;
        for (const Chunk& c : chunks)
            types << c.type;
        QCOMPARE(types, expectedTypes);
        // Removing the metadata chunks gives the plain file back.
        const qsizetype extra = chunks.size() - plainChunks.size();
        qsizetype metadataBytes = 0;
        for (qsizetype i = 1; i <= extra; ++i)
            metadataBytes += 12 + chunks[i].data.size();
        // 33 = 8 bytes of signature + 12 of chunk framing + 13 of IHDR data, so file.left(33) is
        // the signature and IHDR; cutting out the metadata bytes after it must leave the plain
        // file exactly.
        QCOMPARE(file.left(33) + file.mid(33 + metadataBytes), plain);

        for (const Chunk& c : chunks) {
            if (c.type == "iCCP") {
                // Profile name, its NUL terminator, compression method 0, then the zlib stream.
                const QByteArray head("ICC profile\0\0", 13);
                QVERIFY(c.data.startsWith(head));
                // qUncompress wants the plain size, big-endian, before the zlib stream.
                QByteArray sized = c.data.mid(head.size());
                const quint32 n = quint32(metadata.iccProfile.size());
                // Prepending in reverse leaves the size big-endian, its top byte first.
                sized.prepend(char(n & 0xFF))
                    .prepend(char((n >> 8) & 0xFF))
                    .prepend(char((n >> 16) & 0xFF))
                    .prepend(char(n >> 24));
                QCOMPARE(qUncompress(sized), metadata.iccProfile);
            } else if (c.type == "eXIf") {
                QCOMPARE(c.data, metadata.exif);
            } else if (c.type == "iTXt") {
                // Keyword, NUL, compression flag 0, method 0, empty language tag with NUL, empty
                // translated keyword with NUL, then the uncompressed text: 17 + 5 = 22 bytes
                // before the XMP.
                QCOMPARE(c.data, QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + metadata.xmp);
            }
        }
        if (icc)
            QCOMPARE(QImage::fromData(file, "PNG").colorSpace(), QColorSpace(QColorSpace::SRgb));
    }

    void emptyPictureIsRefused()
    {
        TPNGObject png;
        // A TPNGObject given no bitmap reports Empty, and saving it throws an Exception instead of
        // writing a file.
        QVERIFY(png.Empty());
        QVERIFY_THROWS_EXCEPTION(Exception, png.SaveToBytes());
    }
};

QTEST_MAIN(TestPng)
#include "test_png.moc"
