// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/bitmapstuff.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/jpegimage.h"

#include "coresupport.h"

#include <QtTest>
#include <array>
#include <limits>
#include <random>

using namespace lumivast;
using testsupport::RandomBitmap;

// Lets each of these types sit in a QTest data column and be read back with QFETCH in the
// table-driven tests below.
Q_DECLARE_METATYPE(FitMode)
Q_DECLARE_METATYPE(ResampleFilter)
Q_DECLARE_METATYPE(TRect)
Q_DECLARE_METATYPE(TTurn)
Q_DECLARE_METATYPE(TPixelFormat)

namespace {

// The int32 bounds give the MulDiv rows their edges: a result equal to a bound is still returned,
// and one past it is refused.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Every byte of every pixel, the fourth included for 32-bit bitmaps.
QByteArray Pixels(const TBitmap& b)
{
    // Only Width * BytesPerPixel bytes of each scan line are taken, so any padding at a row's end
    // is never compared. For a 32-bit bitmap the fourth byte of each pixel is compared.
    QByteArray bytes;
    for (int y = 0; y < b.Height(); ++y)
        bytes.append(reinterpret_cast<const char*>(b.ScanLine(y)), b.Width() * b.BytesPerPixel());
    return bytes;
}

// A 32-bit pixel whose four bytes all differ, named by one letter.
std::uint32_t Word(char name)
{
    // The bytes are n, n+1, n+2, n+3 from low to high. For example, 'a' (0x61) gives 0x64636261,
    // so a misplaced pixel and a dropped or shifted byte both change the value.
    const auto n = static_cast<std::uint32_t>(name);
    return n | (n + 1) << 8 | (n + 2) << 16 | (n + 3) << 24;
}

// Reads four bytes at 4 * x, so it assumes a 32-bit layout; only the turned bitmaps, always
// pf32bit, are read this way. memcpy avoids an unaligned 32-bit load.
std::uint32_t WordAt(const TBitmap& b, int x, int y)
{
    std::uint32_t w;
    std::memcpy(&w, b.ScanLine(y) + 4 * x, 4);
    return w;
}

}  // namespace

// Each private slot runs as one QtTest test, and each slot ending in _data supplies the named rows
// for the slot of the same name.
class TestBitmapStuff : public QObject {
    Q_OBJECT

private slots:
    void mulDiv_data();
    void mulDiv();
    void fitRect_data();
    void fitRect();
    void createBitmap();
    void graphicToBitmapFromBitmap();
    void graphicToBitmapFromJpeg();
    void turns_data();
    void turns();
    void turnsComeBackToTheStart();
    void resizeBitmapByFilter_data();
    void resizeBitmapByFilter();
    void resizeRefusalsChangeNothing_data();
    void resizeRefusalsChangeNothing();
    void resizeEdges();
};

// MulDiv rounds a*b/c half away from zero, works in 64 bits and returns -1 when c is 0 or the
// result leaves int32. For example, 3000*999 = 2997000, /2000 = 1498.5, which becomes 1499. Also
// 65535*65537 = 4294967295, /2 = 2147483647.5, which rounds past kMax and gives -1. A true result
// of -1 ("negative half away from zero") looks the same as a refusal.
void TestBitmapStuff::mulDiv_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("expected");
    QTest::newRow("half rounds up") << 3000 << 999 << 2000 << 1499;
    QTest::newRow("below half rounds down") << 4 << 1 << 3 << 1;
    QTest::newRow("above half rounds up") << 5 << 1 << 3 << 2;
    QTest::newRow("exact") << 2000 << 999 << 3000 << 666;
    QTest::newRow("negative half away from zero") << -1 << 1 << 2 << -1;
    QTest::newRow("negative multiplier") << 3 << -1 << 2 << -2;
    QTest::newRow("negative divisor") << 3 << 1 << -2 << -2;
    QTest::newRow("two negatives") << -3 << -1 << 2 << 2;
    QTest::newRow("negative below half") << -4 << 1 << 3 << -1;
    QTest::newRow("zero product, negative factor") << 0 << -5 << 7 << 0;
    QTest::newRow("64-bit product") << 100000 << 100000 << 100000 << 100000;
    QTest::newRow("largest result") << kMax << 2 << 2 << kMax;
    QTest::newRow("smallest result") << kMin << 1 << 1 << kMin;
    QTest::newRow("too large") << kMax << 2 << 1 << -1;
    QTest::newRow("too large by rounding") << 65535 << 65537 << 2 << -1;  // 2147483647.5
    // kMin * -1 is 2^31, one above kMax, so it is refused. kMin / kMin in the next row is an exact
    // 1.
    QTest::newRow("negated minimum") << kMin << -1 << 1 << -1;
    QTest::newRow("minimum divisor") << kMin << 1 << kMin << 1;
    QTest::newRow("zero divisor") << 7 << 1 << 0 << -1;
}

void TestBitmapStuff::mulDiv()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, expected);
    QCOMPARE(MulDiv(a, b, c), expected);
}

// Width and Height fix that side to size and scale the other side through MulDiv. For example,
// 3000*1000/4000 = 750 and 4000*1000/3000 = 1333.3, which gives 1333. Max fixes the longer side.
// Percent scales both sides: 4000*50/100 = 2000. A mode value of 4 gives an all-zero rectangle.
void TestBitmapStuff::fitRect_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<FitMode>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<TRect>("expected");
    QTest::newRow("width") << QSize(4000, 3000) << FitMode::Width << 1000 << TRect{0, 0, 1000, 750};
    QTest::newRow("height") << QSize(4000, 3000) << FitMode::Height << 1000 << TRect{0, 0, 1333, 1000};
    QTest::newRow("max, wide") << QSize(4000, 3000) << FitMode::Max << 1000 << TRect{0, 0, 1000, 750};
    QTest::newRow("max, tall") << QSize(3000, 4000) << FitMode::Max << 1000 << TRect{0, 0, 750, 1000};
    QTest::newRow("max, square") << QSize(1000, 1000) << FitMode::Max << 500 << TRect{0, 0, 500, 500};
    QTest::newRow("percent") << QSize(4000, 3000) << FitMode::Percent << 50 << TRect{0, 0, 2000, 1500};
    QTest::newRow("height, 1498.5 rounds up") << QSize(3000, 2000) << FitMode::Height << 999 << TRect{0, 0, 1499, 999};
    QTest::newRow("width, 1498.5 rounds up") << QSize(2000, 3000) << FitMode::Width << 999 << TRect{0, 0, 999, 1499};
    QTest::newRow("no such mode") << QSize(40, 30) << static_cast<FitMode>(4) << 10 << TRect{};
}

void TestBitmapStuff::fitRect()
{
    QFETCH(QSize, picture);
    QFETCH(FitMode, mode);
    QFETCH(int, size);
    QFETCH(TRect, expected);
    // The bitmap only supplies dimensions; its pixels are never read.
    const TBitmap bitmap(picture.width(), picture.height());
    const TRect r = FitRect(bitmap, mode, size);
    QCOMPARE(QRect(r.Left, r.Top, r.Width(), r.Height()),
             QRect(expected.Left, expected.Top, expected.Width(), expected.Height()));
    // FitRect leaves the bitmap alone, and BitmapRect still reports the full picture from the
    // origin.
    QVERIFY(BitmapRect(bitmap) == (TRect{0, 0, picture.width(), picture.height()}));
}

void TestBitmapStuff::createBitmap()
{
    const std::unique_ptr<TBitmap> empty = NewBitmap24();
    QCOMPARE(empty->Width(), 0);
    QCOMPARE(empty->PixelFormat(), TPixelFormat::pf24bit);

    // A colour of -1 means no fill; only the size and the 24-bit format are checked.
    const std::unique_ptr<TBitmap> unfilled = CreateBitmap(10, 20, -1);
    QCOMPARE(QSize(unfilled->Width(), unfilled->Height()), QSize(10, 20));
    QCOMPARE(unfilled->PixelFormat(), TPixelFormat::pf24bit);

    // Pixels are compared with ColorToRGB(colour), so a system colour such as clBtnFace is stored
    // as its resolved RGB, while the brush below keeps the unresolved colour.
    for (const TColor colour : {TColor{0}, RGBColor(0x33, 0x66, 0xCC), clBtnFace}) {
        const std::unique_ptr<TBitmap> filled = CreateBitmap(10, 20, colour);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(filled->Pixel(x, y), ColorToRGB(colour));
        // The canvas keeps the fill colour as its brush.
        QCOMPARE(filled->Canvas().Brush.Color, colour);
    }

    // Only the rectangle's width and height matter (15-5 by 25-5); its offset does not move or
    // enlarge the bitmap.
    const std::unique_ptr<TBitmap> forRect = CreateBitmapForRect(TRect{5, 5, 15, 25}, clWhite);
    QCOMPARE(QSize(forRect->Width(), forRect->Height()), QSize(10, 20));
    QCOMPARE(forRect->Pixel(9, 19), clWhite);

    // A negative side throws rather than giving an empty bitmap, and passing no bitmap to
    // FillBitmap is a no-op.
    QVERIFY_THROWS_EXCEPTION(Exception, CreateBitmap(-1, 5, -1));
    FillBitmap(nullptr, clWhite);  // nothing to fill, nothing happens
}

void TestBitmapStuff::graphicToBitmapFromBitmap()
{
    // Both overloads return null for a null graphic, so callers can pass through a missing
    // picture.
    QVERIFY(GraphicToBitmap(static_cast<const TBitmap*>(nullptr), TDrawMode::Draw) == nullptr);
    QVERIFY(GraphicToBitmap(static_cast<TJPEGImage*>(nullptr), TDrawMode::Draw) == nullptr);

    TBitmap source = RandomBitmap(7, 5, TPixelFormat::pf32bit, 1);
    source.SetTransparent(true);
    const std::unique_ptr<TBitmap> copy = GraphicToBitmap(&source, TDrawMode::Draw);
    // A 32-bit source comes back as 24-bit with equal colours, so its fourth byte is dropped.
    QCOMPARE(copy->PixelFormat(), TPixelFormat::pf24bit);
    QCOMPARE(QSize(copy->Width(), copy->Height()), QSize(7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            QCOMPARE(copy->Pixel(x, y), source.Pixel(x, y));
    QVERIFY(copy->Transparent());
    // The transparent colour is taken from the bottom-left pixel: y = 4 on a bitmap 5 rows high.
    QCOMPARE(copy->TransparentColor(), copy->Pixel(0, 4));

    source.SetTransparent(false);
    QVERIFY(!GraphicToBitmap(&source, TDrawMode::Draw)->Transparent());
    // SizeOnly yields a bitmap of the right size and format without drawing; its pixels are not
    // checked.
    const std::unique_ptr<TBitmap> undrawn = GraphicToBitmap(&source, TDrawMode::SizeOnly);
    QCOMPARE(QSize(undrawn->Width(), undrawn->Height()), QSize(7, 5));
    QCOMPARE(undrawn->PixelFormat(), TPixelFormat::pf24bit);
}

void TestBitmapStuff::graphicToBitmapFromJpeg()
{
    // Held pixels in the 32-bit layout, as after a turn.
    const TBitmap pixels = RandomBitmap(9, 6, TPixelFormat::pf32bit, 2);
    TJPEGImage picture;
    // Assign makes the picture hold these pixels, so GraphicToBitmap can copy them exactly, as the
    // loop checks.
    picture.Assign(pixels);
    const std::unique_ptr<TBitmap> copy = GraphicToBitmap(&picture, TDrawMode::Draw);
    QCOMPARE(copy->PixelFormat(), TPixelFormat::pf24bit);
    QCOMPARE(QSize(copy->Width(), copy->Height()), QSize(9, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            QCOMPARE(copy->Pixel(x, y), pixels.Pixel(x, y));

    // A picture holding only compressed data decodes first.
    TJPEGImage loaded;
    loaded.LoadFromBytes(picture.JpegData());
    // The loaded picture starts with no bitmap, so GraphicToBitmap must decode it first. Only the
    // size and format are checked, not the pixels.
    QVERIFY(!loaded.HasBitmap());
    const std::unique_ptr<TBitmap> decoded = GraphicToBitmap(&loaded, TDrawMode::Draw);
    QCOMPARE(QSize(decoded->Width(), decoded->Height()), QSize(9, 6));
    QCOMPARE(decoded->PixelFormat(), TPixelFormat::pf24bit);
}

void TestBitmapStuff::turns_data()
{
    QTest::addColumn<TTurn>("turn");
    QTest::addColumn<TPixelFormat>("format");
    QTest::addColumn<QStringList>("rows");
    // Turning "abc / def" left puts the last column on top (c f, b e, a d); turning it right puts
    // the first column on top, read bottom-up (d a, e b, f c).
    QTest::newRow("left, 32-bit") << TTurn::CounterClockwise << TPixelFormat::pf32bit << QStringList{"cf", "be", "ad"};
    QTest::newRow("right, 32-bit") << TTurn::Clockwise << TPixelFormat::pf32bit << QStringList{"da", "eb", "fc"};
    QTest::newRow("left, 24-bit") << TTurn::CounterClockwise << TPixelFormat::pf24bit << QStringList{"cf", "be", "ad"};
    QTest::newRow("right, 24-bit") << TTurn::Clockwise << TPixelFormat::pf24bit << QStringList{"da", "eb", "fc"};
}

void TestBitmapStuff::turns()
{
    // 3 x 2: a b c over d e f, every byte of every pixel distinct, the
    // fourth included, which the turn must carry along from a 32-bit source
    // and write as 0 from a 24-bit one (whose rows are padded).
    QFETCH(TTurn, turn);
    QFETCH(TPixelFormat, format);
    QFETCH(QStringList, rows);
    TBitmap source(3, 2, format);
    const int bpp = source.BytesPerPixel();
    const char* names = "abcdef";
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t w = Word(names[i]);
        // Only bpp bytes of each Word are written. A 24-bit pixel gets the low three, which is why
        // kept clears the top byte for that format: 'a' is expected as 0x00636261.
        std::memcpy(source.ScanLine(i / 3) + bpp * (i % 3), &w, static_cast<std::size_t>(bpp));
    }
    // Transparency is switched on so the check below can show that a turn never keeps it.
    source.SetTransparent(true);
    const std::uint32_t kept = format == TPixelFormat::pf32bit ? 0xFFFFFFFFu : 0x00FFFFFFu;
    const QByteArray sourceBytes = Pixels(source);

    const TBitmap turned = TurnedBitmap(source, turn);
    // TurnedBitmap returns a new bitmap and leaves the source's bytes untouched.
    QCOMPARE(Pixels(source), sourceBytes);
    // RotateLeft and RotateRight turn a copy in place; both results must match the same expected
    // rows.
    TBitmap inPlace = source;
    turn == TTurn::CounterClockwise ? RotateLeft(inPlace) : RotateRight(inPlace);
    for (const TBitmap* b : std::array<const TBitmap*, 2>{&turned, &inPlace}) {
        QCOMPARE(QSize(b->Width(), b->Height()), QSize(2, 3));
        // Either way the result is 32-bit, whatever the source format was.
        QCOMPARE(b->PixelFormat(), TPixelFormat::pf32bit);
        QVERIFY(!b->Transparent());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                QCOMPARE(WordAt(*b, x, y), Word(rows[y][x].toLatin1()) & kept);
    }
}

void TestBitmapStuff::turnsComeBackToTheStart()
{
    const TBitmap start = RandomBitmap(7, 5, TPixelFormat::pf24bit, 3);
    // Because turns produce pf32bit, the start converted to 32-bit is what a full round trip must
    // give back.
    TBitmap expected = start;
    expected.SetPixelFormat(TPixelFormat::pf32bit);

    TBitmap b = start;
    RotateLeft(b);
    QCOMPARE(QSize(b.Width(), b.Height()), QSize(5, 7));
    // One turn left then one turn right restores both the 7 x 5 size and every byte.
    RotateRight(b);
    QCOMPARE(Pixels(b), Pixels(expected));

    // Four quarter turns in the same direction must come back to the start, checked for each
    // direction.
    for (void (*turn)(TBitmap&) : {RotateLeft, RotateRight}) {
        b = start;
        for (int n = 0; n < 4; ++n)
            turn(b);
        QCOMPARE(QSize(b.Width(), b.Height()), QSize(7, 5));
        QCOMPARE(b.PixelFormat(), TPixelFormat::pf32bit);
        QCOMPARE(Pixels(b), Pixels(expected));
    }
}

void TestBitmapStuff::resizeBitmapByFilter_data()
{
    QTest::addColumn<ResampleFilter>("filter");
    // Filters 0 to 7 are every valid value; 8 is refused in resizeRefusalsChangeNothing_data.
    for (int f = 0; f <= 7; ++f)
        QTest::addRow("filter %d", f) << static_cast<ResampleFilter>(f);
}

void TestBitmapStuff::resizeBitmapByFilter()
{
    QFETCH(ResampleFilter, filter);
    const TBitmap start = RandomBitmap(40, 30, TPixelFormat::pf32bit, 4);
    TBitmap b = start;
    TBitmap* const identity = &b;
    // The target size is the rectangle's width and height: {3, 4, 28, 23} gives 25 x 19. The
    // offset is ignored, and the same object is resized in place.
    ResizeToRect(b, TRect{3, 4, 3 + 25, 4 + 19}, filter);
    QCOMPARE(&b, identity);
    QCOMPARE(QSize(b.Width(), b.Height()), QSize(25, 19));
    // The output is 24-bit even from a 32-bit start.
    QCOMPARE(b.PixelFormat(), TPixelFormat::pf24bit);

    TBitmap expected;
    // Halftone must match Qt's smooth scaling of a 24-bit copy byte for byte. Every other filter
    // must match StretchBitmap with that filter.
    if (filter == ResampleFilter::Halftone) {
        // The toolkit's smooth scaling of a 24-bit copy.
        TBitmap copy = start;
        copy.SetPixelFormat(TPixelFormat::pf24bit);
        expected.FromImage(copy.WrapImage().scaled(25, 19, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        TBitmap source = start;
        StretchBitmap(25, 19, filter, 0, source, expected);
    }
    QCOMPARE(Pixels(b), Pixels(expected));
}

void TestBitmapStuff::resizeRefusalsChangeNothing_data()
{
    QTest::addColumn<ResampleFilter>("filter");
    QTest::addColumn<QSize>("size");
    // Each row is refused by throwing: a negative side, a side of 1 with Lanczos3 or Mitchell, or
    // a filter value outside 0 to 7.
    QTest::newRow("negative width") << ResampleFilter::Lanczos3 << QSize(-1, 10);
    QTest::newRow("negative height, halftone") << ResampleFilter::Halftone << QSize(10, -5);
    QTest::newRow("width 1 from wider") << ResampleFilter::Lanczos3 << QSize(1, 10);
    QTest::newRow("height 1") << ResampleFilter::Mitchell << QSize(10, 1);
    QTest::newRow("no such filter") << static_cast<ResampleFilter>(8) << QSize(10, 10);
}

void TestBitmapStuff::resizeRefusalsChangeNothing()
{
    QFETCH(ResampleFilter, filter);
    QFETCH(QSize, size);
    const TBitmap start = RandomBitmap(20, 15, TPixelFormat::pf32bit, 5);
    TBitmap b = start;
    QVERIFY_THROWS_EXCEPTION(Exception, ResizeBitmap(&b, size.width(), size.height(), filter));
    // A refusal must leave size, format and bytes exactly as they were, so nothing is changed
    // before the check fails.
    QCOMPARE(QSize(b.Width(), b.Height()), QSize(20, 15));
    QCOMPARE(b.PixelFormat(), TPixelFormat::pf32bit);
    QCOMPARE(Pixels(b), Pixels(start));
}

void TestBitmapStuff::resizeEdges()
{
    // A null bitmap is a no-op.
    ResizeBitmap(nullptr, 10, 10, ResampleFilter::Lanczos3);  // nothing to resize

    // An empty bitmap is left alone, whatever the rectangle.
    TBitmap empty;
    // An empty bitmap is returned untouched even when the rectangle has a negative width.
    ResizeToRect(empty, TRect{0, 0, -5, 7}, ResampleFilter::Lanczos3);
    QCOMPARE(QSize(empty.Width(), empty.Height()), QSize(0, 0));

    // A size of 0 empties the bitmap without an error.
    for (const ResampleFilter filter : {ResampleFilter::Lanczos3, ResampleFilter::Halftone}) {
        TBitmap b = RandomBitmap(20, 15, TPixelFormat::pf24bit, 6);
        // A width of 0 empties the bitmap without throwing, yet the height of 15 is kept; this
        // holds for Lanczos3 and for Halftone.
        ResizeBitmap(&b, 0, 15, filter);
        QVERIFY(b.Empty());
        QCOMPARE(b.Height(), 15);
    }
}

QTEST_MAIN(TestBitmapStuff)
#include "test_bitmapstuff.moc"
