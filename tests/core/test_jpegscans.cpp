// SPDX-License-Identifier: GPL-3.0-or-later
// Progressive files decoded at a reduced scale without the scans that
// scale never reads (DecodeJpeg, scansLeftOut): the bytes must be those of
// plain libjpeg over the whole file with block smoothing on, for every
// sampling and progression, and the shortened decode must be taken exactly
// where the file is clean and complete.
#include "platform/jpegcodec.h"

#include "jpegfixtures.h"
#include "testsupport.h"

#include <QtTest>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>

using namespace lumivast;
using jpegfixtures::Options;

namespace {

// Plain libjpeg, as it decodes a file without this program's help: the
// bytes in memory, block smoothing on, BGR out. Warnings are ignored; an
// error gives an empty result.
struct Plain {
    jpeg_decompress_struct info{};
    jpegfixtures::detail::Errors err{};
    Plain()
    {
        info.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = jpegfixtures::detail::Fail;
        err.pub.emit_message = jpegfixtures::detail::Quiet;
    }
    ~Plain() { jpeg_destroy_decompress(&info); }
};

bool PlainSteps(Plain& p, const QByteArray& jpeg, unsigned int d, std::vector<unsigned char>& out, int* width)
{
    if (setjmp(p.err.jump))
        return false;
    jpeg_create_decompress(&p.info);
    jpeg_mem_src(&p.info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&p.info, TRUE);
    p.info.scale_num = 1;
    p.info.scale_denom = d;
    p.info.do_block_smoothing = TRUE;
    p.info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&p.info);
    const std::size_t row = std::size_t(p.info.output_width) * 3;
    out.resize(row * p.info.output_height);
    while (p.info.output_scanline < p.info.output_height) {
        JSAMPROW at = out.data() + row * p.info.output_scanline;
        jpeg_read_scanlines(&p.info, &at, 1);
    }
    *width = int(p.info.output_width);
    return true;
}

std::vector<unsigned char> PlainDecode(const QByteArray& jpeg, unsigned int d, int* width)
{
    Plain p;
    std::vector<unsigned char> out;
    if (!PlainSteps(p, jpeg, d, out, width))
        out.clear();
    return out;
}

std::vector<unsigned char> BytesOf(const TBitmap& bitmap)
{
    std::vector<unsigned char> out;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const unsigned char* row = bitmap.ScanLine(y);
        out.insert(out.end(), row, row + std::size_t(bitmap.Width()) * 3);
    }
    return out;
}

// One scan of a script: components, band, point transform.
jpeg_scan_info Scan(std::initializer_list<int> components, int ss, int se, int ah, int al)
{
    jpeg_scan_info scan{};
    for (int c : components)
        scan.component_index[scan.comps_in_scan++] = c;
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    return scan;
}

// Where the n-th start-of-scan marker is; -1 when there is none.
qsizetype NthScan(const QByteArray& jpeg, int n)
{
    qsizetype at = 0;
    for (int i = 0; i <= n; ++i) {
        at = jpeg.indexOf(QByteArray("\xFF\xDA", 2), at + 1);
        if (at < 0)
            return -1;
    }
    return at;
}

}  // namespace

class TestJpegScans : public QObject {
    Q_OBJECT

private slots:
    void sameBytesAsEveryScan_data();
    void sameBytesAsEveryScan();
};

// Each file at 1/8 and 1/4: the shortened decode where it should be taken
// (at 1/4 no component comes out of the 1 x 1 inverse DCT, so never), and
// the bytes of plain libjpeg over the whole file either way.
void TestJpegScans::sameBytesAsEveryScan_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("shortenedAtEighth");

    // Odd sizes, so that edge blocks and partial MCUs are in every case;
    // a photo-like pattern with detail, so that the AC scans carry data.
    TBitmap pattern = jpegfixtures::Pattern(203, 141);
    for (int y = 0; y < pattern.Height(); ++y)
        for (int x = 0; x < pattern.Width(); ++x)
            if ((x / 3 + y / 5) % 4 == 0)
                pattern.SetPixel(x, y, TColor(((x * 37) ^ (y * 11)) & 0xFFFFFF));

    const auto encode = [&](Options o) { return jpegfixtures::Encode(pattern, o); };
    Options p;
    p.progressive = true;
    Options grey = p;
    grey.space = jpegfixtures::Space::Gray;
    QTest::newRow("grey") << encode(grey) << true;
    Options full = p;
    full.lumaH = full.lumaV = 1;
    QTest::newRow("4:4:4") << encode(full) << true;
    Options twoTwo = p;
    twoTwo.lumaV = 1;
    QTest::newRow("4:2:2") << encode(twoTwo) << true;
    QTest::newRow("4:2:0") << encode(p) << true;
    Options arithmetic = p;
    arithmetic.arithmetic = true;
    QTest::newRow("4:2:0 arithmetic") << encode(arithmetic) << true;
    Options restarts = p;
    restarts.restartInterval = 3;
    QTest::newRow("4:2:0 restart interval 3") << encode(restarts) << true;
    Options fullRestarts = full;
    fullRestarts.restartInterval = 1;
    QTest::newRow("4:4:4 restart interval 1") << encode(fullRestarts) << true;

    // DC in three steps of successive approximation, with AC scans of every
    // component between them and after.
    Options dcSteps = p;
    dcSteps.scans = {Scan({0, 1, 2}, 0, 0, 0, 2), Scan({0}, 1, 63, 0, 1), Scan({0, 1, 2}, 0, 0, 2, 1),
                     Scan({1}, 1, 63, 0, 0),      Scan({2}, 1, 63, 0, 0), Scan({0, 1, 2}, 0, 0, 1, 0),
                     Scan({0}, 1, 63, 1, 0)};
    QTest::newRow("4:2:0 DC successive approximation") << encode(dcSteps) << true;
    // Spectral selection only: each component's DC alone, then its AC in
    // bands, all at full precision.
    Options spectral = full;
    spectral.scans = {Scan({0}, 0, 0, 0, 0),  Scan({1}, 0, 0, 0, 0),  Scan({2}, 0, 0, 0, 0),
                      Scan({0}, 1, 2, 0, 0),  Scan({0}, 3, 20, 0, 0), Scan({0}, 21, 63, 0, 0),
                      Scan({1}, 1, 63, 0, 0), Scan({2}, 1, 9, 0, 0),  Scan({2}, 10, 63, 0, 0)};
    QTest::newRow("4:4:4 spectral selection") << encode(spectral) << true;
    Options spectralTwoTwo = twoTwo;
    spectralTwoTwo.scans = spectral.scans;
    QTest::newRow("4:2:2 spectral selection") << encode(spectralTwoTwo) << true;

    // Incomplete: the luma's last refinement is missing, so the whole
    // decode smooths; nothing may be left out.
    Options incomplete = p;
    incomplete.scans = {Scan({0, 1, 2}, 0, 0, 0, 0), Scan({0}, 1, 63, 0, 1), Scan({1}, 1, 63, 0, 0),
                        Scan({2}, 1, 63, 0, 0)};
    QTest::newRow("incomplete progression") << encode(incomplete) << false;
    // No AC at all for the chroma: incomplete too.
    Options noChromaAc = full;
    noChromaAc.scans = {Scan({0, 1, 2}, 0, 0, 0, 0), Scan({0}, 1, 63, 0, 0)};
    QTest::newRow("chroma without AC scans") << encode(noChromaAc) << false;

    const QByteArray whole = encode(p);
    QTest::newRow("cut inside a later scan") << whole.left(NthScan(whole, 7) + 40) << false;
    QTest::newRow("without its end marker") << whole.chopped(2) << false;
    QTest::newRow("trailing bytes after the end") << whole + QByteArray(100, 'x') << true;

    // A restart marker out of its order inside a luma AC scan: libjpeg
    // resyncs, so the file is left to the whole decode.
    QByteArray renumbered = encode(restarts);
    const qsizetype acScan = NthScan(renumbered, 1);
    const qsizetype rst = renumbered.indexOf(QByteArray("\xFF\xD1", 2), acScan);
    QVERIFY(acScan > 0 && rst > acScan && rst < NthScan(renumbered, 2));
    renumbered[rst + 1] = char(0xD5);
    QTest::newRow("restart marker out of order") << renumbered << false;
    // Damaged entropy data in a luma AC scan: markers and tables are
    // clean, and the damage is in coefficients no output at 1/8 reads.
    QByteArray damaged = whole;
    const qsizetype lumaAc = NthScan(damaged, 1);
    for (qsizetype i = lumaAc + 20; i < lumaAc + 60; ++i) {
        const auto flipped = uchar(uchar(damaged[i]) ^ 0x5A);
        if (uchar(damaged[i]) != 0xFF && uchar(damaged[i - 1]) != 0xFF && flipped != 0xFF)
            damaged[i] = char(flipped);
    }
    QTest::newRow("damaged luma AC data") << damaged << true;
    // A scan whose AC band comes before the component's DC (the first two
    // scans of an arithmetic file, which has no tables between them,
    // swapped): libjpeg only warns, but it is no progression to reason
    // about.
    Options ordered = full;
    ordered.arithmetic = true;
    ordered.scans = {Scan({0, 1, 2}, 0, 0, 0, 0), Scan({0}, 1, 63, 0, 0), Scan({1}, 1, 63, 0, 0),
                     Scan({2}, 1, 63, 0, 0)};
    const QByteArray inOrder = encode(ordered);
    const qsizetype first = NthScan(inOrder, 0), second = NthScan(inOrder, 1), third = NthScan(inOrder, 2);
    QVERIFY(first > 0 && second > first && third > second);
    const QByteArray swapped = inOrder.left(first) + inOrder.mid(second, third - second) +
                               inOrder.mid(first, second - first) + inOrder.mid(third);
    QTest::newRow("AC before DC") << swapped << false;
}

void TestJpegScans::sameBytesAsEveryScan()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, shortenedAtEighth);
    QVERIFY(!jpeg.isEmpty());
    for (unsigned int d : {8u, 4u}) {
        int width = 0;
        const std::vector<unsigned char> plain = PlainDecode(jpeg, d, &width);
        QVERIFY(!plain.empty());
        TJpegDecodeOptions options;
        options.scaleDenominator = d;
        const TJpegDecodeResult decoded = DecodeJpeg(jpeg, options);
        QVERIFY2(!decoded.error, qPrintable(JpegErrorText(decoded.error)));
        QCOMPARE(decoded.bitmap.Width(), width);
        QCOMPARE(decoded.scansLeftOut > 0, d == 8 && shortenedAtEighth);
        QVERIFY2(BytesOf(decoded.bitmap) == plain, qPrintable(QStringLiteral("1/%1").arg(d)));
    }
}

QTEST_GUILESS_MAIN(TestJpegScans)
#include "test_jpegscans.moc"
