// SPDX-License-Identifier: GPL-3.0-or-later
// ApplyOrientation: every EXIF orientation turns a stored bitmap upright,
// pixel for pixel, in both layouts; tag 1 and nonsense leave it alone.
#include "platform/bitmap.h"
#include "platform/orientation.h"

#include <QtTest>

using namespace lumivast;

Q_DECLARE_METATYPE(lumivast::TPixelFormat)

namespace {

enum Corner { TL, TR, BL, BR };

struct TPoint {
    int x;
    int y;
};

TPoint At(Corner c, int width, int height)
{
    return {c == TR || c == BR ? width - 1 : 0, c == BL || c == BR ? height - 1 : 0};
}

// Every pixel different: x and y in the three bytes, 12 bits each. The
// fourth byte of a 32-bit bitmap is set too, so it has to travel along.
TBitmap Numbered(int width, int height, TPixelFormat format)
{
    TBitmap bitmap(width, height, format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, p += bitmap.BytesPerPixel()) {
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t((x >> 8) | (y >> 8) << 4);
            if (bitmap.BytesPerPixel() == 4)
                p[3] = std::uint8_t(x * 7 + y * 3);
        }
    }
    return bitmap;
}

const std::uint8_t* PixelAt(const TBitmap& bitmap, int x, int y)
{
    return bitmap.ScanLine(y) + x * bitmap.BytesPerPixel();
}

}  // namespace

class TestOrientation : public QObject {
    Q_OBJECT
private slots:
    // Written from the tag's meaning, not from the code: which stored
    // corner shows at the upright top-left, top-right and bottom-left. The
    // three fix the whole map, so every upright pixel is checked against
    // the stored pixel found by walking between those corners. The size
    // spans several of the copy's tiles, odd on both sides.
    void uprightFromStoredCorners_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<TPixelFormat>("format");
        QTest::addColumn<int>("topLeft");
        QTest::addColumn<int>("topRight");
        QTest::addColumn<int>("bottomLeft");
        const struct {
            int tag;
            Corner tl, tr, bl;
            const char* meaning;
        } tags[] = {
            {2, TR, TL, BR, "mirrored left-right"},       {3, BR, BL, TR, "half turn"},
            {4, BL, BR, TL, "mirrored top-bottom"},       {5, TL, BL, TR, "transposed"},
            {6, BL, TL, BR, "to turn clockwise"},         {7, BR, TR, BL, "transverse"},
            {8, TR, BR, TL, "to turn counter-clockwise"},
        };
        for (const auto& t : tags)
            for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit})
                QTest::addRow("%d %s, %d bit", t.tag, t.meaning, format == TPixelFormat::pf24bit ? 24 : 32)
                    << t.tag << format << int(t.tl) << int(t.tr) << int(t.bl);
    }
    void uprightFromStoredCorners()
    {
        QFETCH(int, tag);
        QFETCH(TPixelFormat, format);
        QFETCH(int, topLeft);
        QFETCH(int, topRight);
        QFETCH(int, bottomLeft);
        const int sw = 131, sh = 70;
        const TBitmap stored = Numbered(sw, sh, format);
        TBitmap bitmap = stored;
        bitmap.SetTransparent(true);
        ApplyOrientation(bitmap, tag);

        const bool swapped = tag >= 5;
        const int w = swapped ? sh : sw, h = swapped ? sw : sh;
        QCOMPARE(bitmap.Width(), w);
        QCOMPARE(bitmap.Height(), h);
        QCOMPARE(OrientedSize(sw, sh, tag).width, w);
        QCOMPARE(OrientedSize(sw, sh, tag).height, h);
        QCOMPARE(bitmap.PixelFormat(), format);
        QVERIFY(bitmap.Transparent());

        const TPoint a = At(Corner(topLeft), sw, sh);
        const TPoint b = At(Corner(topRight), sw, sh);
        const TPoint c = At(Corner(bottomLeft), sw, sh);
        const int bpp = bitmap.BytesPerPixel();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // One step right moves (b - a) / (w - 1) in the stored bitmap,
                // one step down (c - a) / (h - 1): each a unit step.
                const int sx = a.x + x * (b.x - a.x) / (w - 1) + y * (c.x - a.x) / (h - 1);
                const int sy = a.y + x * (b.y - a.y) / (w - 1) + y * (c.y - a.y) / (h - 1);
                if (std::memcmp(PixelAt(bitmap, x, y), PixelAt(stored, sx, sy), std::size_t(bpp)) != 0)
                    QFAIL(qPrintable(
                        QStringLiteral("upright (%1, %2) is not stored (%3, %4)").arg(x).arg(y).arg(sx).arg(sy)));
            }
    }

    // 1 is "as stored", and so is every value that is no orientation.
    void asStoredLeavesTheBitmapAlone_data()
    {
        QTest::addColumn<int>("tag");
        for (const int tag : {1, 0, 9, -1, 65535})
            QTest::addRow("%d", tag) << tag;
    }
    void asStoredLeavesTheBitmapAlone()
    {
        QFETCH(int, tag);
        TBitmap bitmap = Numbered(5, 3, TPixelFormat::pf24bit);
        const TBitmap before = bitmap;
        const std::uint8_t* buffer = bitmap.ScanLine(0);
        ApplyOrientation(bitmap, tag);
        QCOMPARE(bitmap.ScanLine(0), buffer);
        QCOMPARE(bitmap.Width(), 5);
        QCOMPARE(bitmap.Height(), 3);
        QVERIFY(std::memcmp(bitmap.ScanLine(0), before.ScanLine(0), std::size_t(3 * before.BytesPerLine())) == 0);
        QVERIFY(!SwapsSides(tag));
        QCOMPARE(OrientedSize(5, 3, tag).width, 5);
    }

    // A one-pixel-wide bitmap (each row one pixel) and an empty one: the
    // sides still swap.
    void degenerateSizes()
    {
        TBitmap column = Numbered(1, 4, TPixelFormat::pf24bit);
        ApplyOrientation(column, 6);
        QCOMPARE(column.Width(), 4);
        QCOMPARE(column.Height(), 1);
        // Clockwise: the stored bottom pixel comes first.
        QCOMPARE(column.ScanLine(0)[1], std::uint8_t(3));
        QCOMPARE(column.ScanLine(0)[3 * 3 + 1], std::uint8_t(0));

        TBitmap empty(0, 7);
        ApplyOrientation(empty, 8);
        QCOMPARE(empty.Width(), 7);
        QCOMPARE(empty.Height(), 0);
    }
};

QTEST_MAIN(TestOrientation)
#include "test_orientation.moc"
