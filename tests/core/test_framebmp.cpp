// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/FrameBMP.h"
#include "imaging/resample.h"
#include "coresupport.h"
#include "jpegfixtures.h"
#include "platform/canvas.h"

#include <QtTest>
#include <optional>
#include <random>

using namespace lumivast;
using testsupport::Decoded;

// Registering these types lets the `_data` slots use them as QTest columns and lets the tests read
// them back with QFETCH.
Q_DECLARE_METATYPE(TJPEGScale)
Q_DECLARE_METATYPE(FitMode)
Q_DECLARE_METATYPE(BorderType)
Q_DECLARE_METATYPE(TRect)
Q_DECLARE_METATYPE(TPixelFormat)

namespace {

// The frame colour shared by every test; raggedEdgeEatsIntoThePicture counts any pixel equal to it
// as frame, so that count depends on Noise never producing this colour.
constexpr TColor Frame = RGBColor(30, 140, 220);

// Photo-like noise over gradients; no pixel is the frame colour or silver.
TBitmap Noise(int width, int height, std::uint32_t seed = 7)
{
    // A fixed seed makes the same width, height and seed give the same bitmap on every run;
    // raggedEdgeEatsIntoThePicture passes 3 to get a different picture from the default 7.
    std::mt19937 random(seed);
    TBitmap b(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        // The pointer steps three bytes per pixel, so this relies on a new TBitmap's scan lines
        // holding 3 bytes per pixel; layout changes the format only on its copy.
        for (int x = 0; x < width; ++x, p += 3) {
            const auto r = random();
            // The byte follows the x gradient plus 0..31 of noise, and std::max guards a zero
            // width. For example, width 120 and x 60 give 100 + noise, 100..131; the sum stays
            // below 231.
            p[0] = static_cast<std::uint8_t>((x * 200 / std::max(width, 1) + (r & 31)) & 255);
            p[1] = static_cast<std::uint8_t>((y * 200 / std::max(height, 1) + ((r >> 5) & 31)) & 255);
            // Bits 10..15 of the same random word put this byte in 60..123.
            p[2] = static_cast<std::uint8_t>(60 + ((r >> 10) & 63));
        }
    }
    return b;
}

// StretchBitmap takes its source as a non-const argument, so a copy goes in and the caller's
// bitmap is passed only as const.
TBitmap Lanczos3(const TBitmap& source, int width, int height)
{
    TBitmap copy = source, target;
    StretchBitmap(width, height, ResampleFilter::Lanczos3, 0, copy, target);
    return target;
}

// The location text that failure messages use.
QString Where(int x, int y)
{
    return QStringLiteral("pixel (%1, %2)").arg(x).arg(y);
}

// The pixels of `actual` from (left, top), `expected.Width() x Height()` of
// them, compared with `expected`.
bool SameArea(const TBitmap& actual, int left, int top, const TBitmap& expected, QString* where)
{
    // This scans row by row and stops at the first mismatch, storing its location in *where, which
    // must be non-null. An empty `expected` gives true without touching `actual`.
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            if (actual.Pixel(left + x, top + y) != expected.Pixel(x, y)) {
                *where = Where(left + x, top + y);
                return false;
            }
    return true;
}

}  // namespace

// Each private slot is a QtTest case, and a slot ending in `_data` supplies the rows for the case
// of the same name.
class TestFrameBmp : public QObject {
    Q_OBJECT

private slots:
    void randomBelowFirstValues();
    void jpegScaleFor_data();
    void jpegScaleFor();
    void decodeScaleAndFit_data();
    void decodeScaleAndFit();
    void raggedVertices_data();
    void raggedVertices();
    void drawRaggedEdgeFollowsThePath();
    void layout_data();
    void layout();
    void raggedEdgeEatsIntoThePicture();
    void processPicture();
    void processWithoutSizeOrFit_data();
    void processWithoutSizeOrFit();
    void processTwiceFramesAgainAtFullSize();
    void processEmptyPictureDoesNothing();
};

void TestFrameBmp::randomBelowFirstValues()
{
    // Resetting the seed starts RandomBelow from a known state; later tests reset the same way and
    // rely on this sequence.
    ResetRandomSeed();
    // These are the first twelve values of RandomBelow(5) after a reset. Any change to the
    // generator or its seed changes them, and with them every ragged path.
    const QList<std::uint32_t> expected{0, 0, 4, 1, 1, 3, 1, 0, 1, 2, 0, 2};
    QList<std::uint32_t> actual;
    for (int i = 0; i < expected.size(); ++i)
        actual.append(RandomBelow(5));
    QCOMPARE(actual, expected);
}

// The rows expect the integer quotient of the larger side by the size to pick the scale: 8 or more
// gives an eighth, 4..7 a quarter, 2..3 a half, and otherwise full size. For example, 4000/1999 =
// 2 gives a half, and 4000/2001 = 1 gives full size. Size 0 also gives full size.
void TestFrameBmp::jpegScaleFor_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("size");
    QTest::addColumn<TJPEGScale>("scale");
    QTest::newRow("4000x3000 size 500: qw 8") << 4000 << 3000 << 500 << TJPEGScale::jsEighth;
    QTest::newRow("4000x3000 size 1000: qw 4") << 4000 << 3000 << 1000 << TJPEGScale::jsQuarter;
    QTest::newRow("4000x3000 size 1999: qw 2") << 4000 << 3000 << 1999 << TJPEGScale::jsHalf;
    QTest::newRow("4000x3000 size 2001: qw 1") << 4000 << 3000 << 2001 << TJPEGScale::jsFullSize;
    QTest::newRow("ratio 8 exactly") << 3000 << 3000 << 375 << TJPEGScale::jsEighth;
    QTest::newRow("ratio 7") << 3000 << 3000 << 376 << TJPEGScale::jsQuarter;
    QTest::newRow("ratio 3") << 3000 << 3000 << 751 << TJPEGScale::jsHalf;
    // The width quotient here is 1500/1000 = 1, but the height's 4000/1000 = 4 picks a quarter.
    QTest::newRow("tall: the height quotient counts") << 1500 << 4000 << 1000 << TJPEGScale::jsQuarter;
    QTest::newRow("size 99 on 3000 wide: ratio 30") << 3000 << 2000 << 99 << TJPEGScale::jsEighth;
    // 800/1000 = 0, so a picture smaller than the size is decoded at full size.
    QTest::newRow("smaller than the size") << 800 << 600 << 1000 << TJPEGScale::jsFullSize;
    QTest::newRow("size 0") << 4000 << 3000 << 0 << TJPEGScale::jsFullSize;
}

void TestFrameBmp::jpegScaleFor()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, size);
    QFETCH(TJPEGScale, scale);
    QCOMPARE(JpegScaleFor(width, height, size), scale);
}

void TestFrameBmp::decodeScaleAndFit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("size");
    QTest::addColumn<FitMode>("fit");
    QTest::addColumn<TJPEGScale>("scale");
    QTest::addColumn<QSize>("decoded");
    QTest::addColumn<QSize>("fitted");
    // The 4000 x 3000 table at a tenth: decoded sizes round up.
    QTest::newRow("eighth") << 400 << 300 << 50 << FitMode::Max << TJPEGScale::jsEighth << QSize(50, 38)
                            << QSize(50, 38);
    QTest::newRow("quarter") << 400 << 300 << 100 << FitMode::Max << TJPEGScale::jsQuarter << QSize(100, 75)
                             << QSize(100, 75);
    // The half decode is 200 x 150, and fitting it to 199 gives a height of 150 * 199 / 200 =
    // 149.25, or 149. Fitted sizes round to nearest, unlike decoded ones.
    QTest::newRow("half") << 400 << 300 << 199 << FitMode::Max << TJPEGScale::jsHalf << QSize(200, 150)
                          << QSize(199, 149);
    // 300 * 201 / 400 = 150.75, which rounds to 151.
    QTest::newRow("full size") << 400 << 300 << 201 << FitMode::Max << TJPEGScale::jsFullSize << QSize(400, 300)
                               << QSize(201, 151);
    // The quarter decode is 375 x 1000, and Width mode scales the width to 1000, so the height
    // becomes 1000 * 1000 / 375 = 2666.7, or 2667, even though that exceeds the size.
    QTest::newRow("width fit on a tall picture enlarges")
        << 1500 << 4000 << 1000 << FitMode::Width << TJPEGScale::jsQuarter << QSize(375, 1000) << QSize(1000, 2667);
    // 3000/99 = 30 picks an eighth: 375 x 25. Fitting to 99 gives a height of 25 * 99 / 375 = 6.6,
    // or 7.
    QTest::newRow("size 99 on 3000 wide")
        << 3000 << 200 << 99 << FitMode::Max << TJPEGScale::jsEighth << QSize(375, 25) << QSize(99, 7);
}

// ChooseJpegScale on a real JPEG, then ScaledCopy: the copy is the decode at
// that scale resized with Lanczos3 to FitRect's size.
void TestFrameBmp::decodeScaleAndFit()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, size);
    QFETCH(FitMode, fit);
    QFETCH(TJPEGScale, scale);
    QFETCH(QSize, decoded);
    QFETCH(QSize, fitted);
    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(width, height));
    QVERIFY(!jpeg.isEmpty());
    TJPEGImage picture;
    picture.LoadFromBytes(jpeg);

    // ChooseJpegScale sets the picture's decode scale, and from then on Width and Height report
    // the size decoded at that scale.
    ChooseJpegScale(picture, size);
    QCOMPARE(picture.DecodeScale(), scale);
    QCOMPARE(QSize(picture.Width(), picture.Height()), decoded);

    const TBitmap copy = ScaledCopy(picture, size, fit);
    QCOMPARE(copy.PixelFormat(), TPixelFormat::pf24bit);
    QCOMPARE(QSize(copy.Width(), copy.Height()), fitted);
    // The expected bitmap is built independently, from a fresh decode at the same scale. Since
    // SameArea compares exactly, ScaledCopy must resample with the same filter from the same
    // decode.
    const TBitmap expected = Lanczos3(Decoded(jpeg, scale), fitted.width(), fitted.height());
    QString where;
    QVERIFY2(SameArea(copy, 0, 0, expected, &where), qPrintable(where));
}

void TestFrameBmp::raggedVertices_data()
{
    QTest::addColumn<TRect>("rect");
    QTest::addColumn<int>("step");
    // This is the rectangle layout uses: b - 3 = 12 on the top-left, width - b + 3 = 988 and
    // height - b + 3 = 738 on the bottom-right.
    QTest::newRow("AddFrame's rectangle, 1000 x 750, b 15") << TRect{12, 12, 988, 738} << 5;
    QTest::newRow("b 1: starts outside the bitmap") << TRect{-2, -2, 42, 32} << 5;
    // In C++, -15 % 5 is 0, so negative multiples (-15, -10, -5) count as vertices.
    QTest::newRow("all negative") << TRect{-17, -23, -3, -4} << 5;
    QTest::newRow("corners on the grid") << TRect{0, 0, 20, 10} << 5;
    QTest::newRow("right before left: no top or bottom edge") << TRect{10, 0, 5, 20} << 5;
    QTest::newRow("bottom above top: no side edges") << TRect{0, 10, 20, 5} << 5;
    // No multiple of 5 lies in 1..4, so the path has no vertices.
    QTest::newRow("no multiple inside") << TRect{1, 1, 4, 4} << 5;
    QTest::newRow("step 3") << TRect{-4, 2, 11, 13} << 3;
}

// Each edge visits exactly the multiples of the step in its range, in its
// direction, with one offset 0..step-1 into the rectangle per vertex, taken
// from the random sequence in path order.
void TestFrameBmp::raggedVertices()
{
    QFETCH(TRect, rect);
    QFETCH(int, step);
    ResetRandomSeed();
    // RandomSeed is read right after the call, to check below that the replay consumes exactly as
    // many values.
    const std::vector<TPoint> vertices = RaggedEdgeVertices(rect, step);
    const std::uint32_t seedAfter = RandomSeed;

    // This counts multiples by brute force over the inclusive range; from > to gives an empty
    // list, which removes that pair of edges.
    const auto multiples = [step](int from, int to) {
        QList<int> m;
        for (int v = from; v <= to; ++v)
            if (v % step == 0)
                m.append(v);
        return m;
    };
    const QList<int> xs = multiples(rect.Left, rect.Right), ys = multiples(rect.Top, rect.Bottom);
    // Each multiple gives two vertices, one on each opposite edge. For example, {0, 0, 20, 10}
    // with step 5 has five xs and three ys: 16 vertices.
    QCOMPARE(vertices.size(), static_cast<std::size_t>(2 * xs.size() + 2 * ys.size()));

    // The replay walks the top edge left to right, the right edge top to bottom, the bottom edge
    // right to left, then the left edge bottom to top. Each offset moves the vertex inward from
    // its edge.
    ResetRandomSeed();
    std::size_t i = 0;
    for (int x : xs) {
        const int r = static_cast<int>(RandomBelow(static_cast<std::uint32_t>(step)));
        QCOMPARE(vertices[i++], (TPoint{x, rect.Top + r}));
    }
    for (int y : ys) {
        const int r = static_cast<int>(RandomBelow(static_cast<std::uint32_t>(step)));
        QCOMPARE(vertices[i++], (TPoint{rect.Right - r, y}));
    }
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) {
        const int r = static_cast<int>(RandomBelow(static_cast<std::uint32_t>(step)));
        QCOMPARE(vertices[i++], (TPoint{*it, rect.Bottom - r}));
    }
    for (auto it = ys.rbegin(); it != ys.rend(); ++it) {
        const int r = static_cast<int>(RandomBelow(static_cast<std::uint32_t>(step)));
        QCOMPARE(vertices[i++], (TPoint{rect.Left + r, *it}));
    }
    // Equal state after the replay means RaggedEdgeVertices drew exactly one random value per
    // vertex, in this order.
    QCOMPARE(RandomSeed, seedAfter);
}

void TestFrameBmp::drawRaggedEdgeFollowsThePath()
{
    TBitmap b(60, 50);
    TCanvas& canvas = b.Canvas();
    canvas.Brush.Color = clWhite;
    // A white background lets any black pixel be traced back to the drawn path.
    canvas.FillRect(canvas.ClipRect());
    canvas.Pen = TPen{clBlack, 1};
    const TRect rect{3, 4, 52, 43};
    // Resetting the seed before both calls gives the drawing and the vertex list the same random
    // offsets.
    ResetRandomSeed();
    DrawRaggedEdge(canvas, rect, 5);
    ResetRandomSeed();
    const std::vector<TPoint> vertices = RaggedEdgeVertices(rect, 5);
    QVERIFY(!vertices.empty());
    // A 1-pixel line leaves out its end, which the next segment starts with:
    // the start and every vertex but the last are drawn, and the path is open.
    QCOMPARE(b.Pixel(rect.Left, rect.Top), clBlack);
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i)
        QVERIFY2(b.Pixel(vertices[i].X, vertices[i].Y) == clBlack, qPrintable(Where(vertices[i].X, vertices[i].Y)));
    // The pen ends on the last vertex.
    QCOMPARE(canvas.PenPos(), vertices.back());
    // The left edge is walked upward, so the path ends at its smallest y.
    QCOMPARE(vertices.back().Y, 5);  // smallest multiple of 5 not below the top
    // Nothing strays into the middle.
    for (int y = 12; y < 35; ++y)
        for (int x = 12; x < 44; ++x)
            QVERIFY2(b.Pixel(x, y) == clWhite, qPrintable(Where(x, y)));
}

void TestFrameBmp::layout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("border");
    QTest::addColumn<BorderType>("type");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<TColor>("colour");
    QTest::addColumn<TPixelFormat>("format");
    // The defaults, Frame and 24-bit input, fill the last two columns for most rows.
    const auto row = [](const char* name, int w, int h, int b, BorderType t, bool s, TColor c = Frame,
                        TPixelFormat f = TPixelFormat::pf24bit) {
        QTest::newRow(name) << w << h << b << t << s << c << f;
    };
    row("example: 1000 x 750, b 15, strip, ragged", 1000, 750, 15, BorderType::Ragged, true);
    row("no border, strip: picture unchanged at (0, 0)", 120, 80, 0, BorderType::Ragged, true);
    row("no border, no strip: unchanged", 120, 80, 0, BorderType::Simple, false);
    // The 32-bit input must come out as 24-bit even when nothing else changes.
    row("turned 32-bit picture, no border: unchanged, now 24-bit", 50, 70, 0, BorderType::None, true, Frame,
        TPixelFormat::pf32bit);
    row("none: plain border", 120, 80, 10, BorderType::None, true);
    row("simple, no strip", 120, 80, 10, BorderType::Simple, false);
    row("simple, strip", 120, 80, 10, BorderType::Simple, true);
    row("ragged, no strip", 120, 80, 10, BorderType::Ragged, false);
    // With b 1 the ragged rectangle starts at -2, so part of the path falls outside the bitmap.
    row("ragged, b 1: clipped", 64, 48, 1, BorderType::Ragged, true);
    row("ragged, b 2: clipped", 64, 48, 2, BorderType::Ragged, false);
    // 7 matches none of the border types named in these rows; the row expects no outline.
    row("unknown border type: no line", 120, 80, 10, static_cast<BorderType>(7), false);
    // layout converts the expected colour with ColorToRGB, so AddFrame must paint this system
    // colour's RGB value.
    row("system colour frame", 90, 60, 8, BorderType::None, true, clBtnFace);
    // A width of 40 - 2 * 20 = 0 leaves no picture area, so every non-outline pixel must be frame
    // colour.
    row("2b equals the width: frame only", 40, 60, 20, BorderType::Simple, true);
    row("2b equals the height: frame only", 60, 40, 20, BorderType::Ragged, false);
    row("2b beyond the height: frame only", 60, 30, 20, BorderType::None, true);
}

// Every pixel of the composition is silver on the outline (when there is a
// line), the resampled (or untouched) picture inside the picture area, and
// the frame colour elsewhere. Only the ragged edge's band is left out: what
// it draws there is random, and raggedEdgeEatsIntoThePicture looks at it.
void TestFrameBmp::layout()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, border);
    QFETCH(BorderType, type);
    QFETCH(bool, strip);
    QFETCH(TColor, colour);
    QFETCH(TPixelFormat, format);
    TBitmap input = Noise(width, height);
    // Only the copy goes through AddFrame; `input` stays as the source for the expected picture.
    TBitmap bitmap = input;
    bitmap.SetPixelFormat(format);

    AddFrame(bitmap, type, border, strip, colour);

    // The strip adds 30 rows below; the width never grows, because the border takes its room from
    // the picture.
    const int b = border, fullHeight = height + (strip ? 30 : 0);
    QCOMPARE(bitmap.Width(), width);
    QCOMPARE(bitmap.Height(), fullHeight);
    QCOMPARE(bitmap.PixelFormat(), TPixelFormat::pf24bit);

    // This is the picture area inside the border. For example, 120 x 80 with b 10 leaves 100 x 60
    // at (10, 10).
    const int pw = b > 0 ? width - 2 * b : width, ph = b > 0 ? height - 2 * b : height;
    // With no border the input is expected untouched. An area with no width or height gives an
    // empty bitmap, so the frame-colour branch covers every pixel.
    const TBitmap picture = b == 0 ? input : pw > 0 && ph > 0 ? Lanczos3(input, pw, ph) : TBitmap();
    // Only Simple and Ragged with a border draw the silver outline; None, the unknown type and b 0
    // draw none.
    const bool lines = b > 0 && (type == BorderType::Simple || type == BorderType::Ragged);
    const bool ragged = b > 0 && type == BorderType::Ragged;
    // The ragged rectangle, and its vertex bands widened by the pen's reach.
    const int l = b - 3, t = b - 3, r = width - b + 3, bt = height - b + 3, reach = 2;
    // The ragged bands are the rows and columns within 4 + reach of the rectangle's edges. For
    // example, with b 10 on 120 x 80 the top band is rows 5..13 and the left band is columns
    // 5..13.
    const auto inRaggedBand = [&](int x, int y) {
        const bool rows = (y >= t - reach && y <= t + 4 + reach) || (y >= bt - 4 - reach && y <= bt + reach);
        const bool columns = (x >= l - reach && x <= l + 4 + reach) || (x >= r - 4 - reach && x <= r + reach);
        return (rows && x >= l - reach && x <= r + reach) || (columns && y >= t - reach && y <= bt + reach);
    };
    // The bitmap holds resolved RGB, so a system colour must be converted before comparing.
    const TColor frame = ColorToRGB(colour);
    for (int y = 0; y < fullHeight; ++y)
        for (int x = 0; x < width; ++x) {
            // The outline runs around the whole bitmap, strip included, so its bottom is the
            // strip's last row.
            const bool outline = x == 0 || y == 0 || x == width - 1 || y == fullHeight - 1;
            std::optional<TColor> expected;
            // The outline is tested before the band, so outline pixels inside a band are still
            // checked. The band is tested before the picture, so ragged pixels are skipped rather
            // than compared.
            if (lines && outline)
                expected = clSilver;
            else if (ragged && inRaggedBand(x, y))
                continue;
            else if (x >= b && y >= b && x < b + picture.Width() && y < b + picture.Height())
                expected = picture.Pixel(x - b, y - b);
            else
                expected = frame;
            // The failure message shows both colours as six hex digits.
            if (bitmap.Pixel(x, y) != *expected)
                QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3")
                                     .arg(Where(x, y))
                                     .arg(bitmap.Pixel(x, y), 6, 16, QLatin1Char('0'))
                                     .arg(*expected, 6, 16, QLatin1Char('0'))));
        }
}

// The 5-pixel frame-colour line wanders over the picture's edge: on every
// side some pixels of the picture's outer rows become frame colour and some
// stay the picture's, and the strip is left plain.
void TestFrameBmp::raggedEdgeEatsIntoThePicture()
{
    const int w = 400, h = 300, b = 15;
    const TBitmap input = Noise(w, h, 3);
    TBitmap bitmap = input;
    AddFrame(bitmap, BorderType::Ragged, b, true, Frame);
    // With b 15 the picture is 370 x 270 at (15, 15).
    const TBitmap picture = Lanczos3(input, w - 2 * b, h - 2 * b);

    // A line of picture pixels 2 inside the area, short of the corners so
    // that the other edges cannot stand in for this one.
    struct Side {
        const char* name;
        int x0, y0, dx, dy, length;
    };
    // Starting 8 pixels in from each corner keeps the perpendicular edges' bands off the line
    // being sampled.
    const int c = 8;
    // The bottom and right lines use h - b - 3 and w - b - 3, two pixels inside the area's last
    // row and column.
    const Side sides[] = {{"top", b + c, b + 2, 1, 0, w - 2 * b - 2 * c},
                          {"bottom", b + c, h - b - 3, 1, 0, w - 2 * b - 2 * c},
                          {"left", b + 2, b + c, 0, 1, h - 2 * b - 2 * c},
                          {"right", w - b - 3, b + c, 0, 1, h - 2 * b - 2 * c}};
    for (const Side& s : sides) {
        int eaten = 0, kept = 0;
        for (int i = 0; i < s.length; ++i) {
            const int x = s.x0 + i * s.dx, y = s.y0 + i * s.dy;
            if (bitmap.Pixel(x, y) == Frame)
                ++eaten;
            else if (bitmap.Pixel(x, y) == picture.Pixel(x - b, y - b))
                ++kept;
        }
        // The sum must equal the length, so every pixel is either frame colour or the exact
        // picture pixel, with no third colour.
        QVERIFY2(eaten > 0 && kept > 0 && eaten + kept == s.length,
                 qPrintable(QStringLiteral("%1: %2 eaten, %3 kept").arg(s.name).arg(eaten).arg(kept)));
    }
    // The check skips the first rows of the strip next to the picture, the bottom row 329 and the
    // side outline columns.
    for (int y = h + 3; y < h + 29; ++y)
        for (int x = 1; x < w - 1; ++x)
            QVERIFY2(bitmap.Pixel(x, y) == Frame, qPrintable(Where(x, y)));
}

// The whole pipeline on a JPEG: decode at a quarter, fit to 100 x 75, shrink
// into a 5-pixel border, strip below.
void TestFrameBmp::processPicture()
{
    // 400/100 = 4 picks a quarter: 100 x 75. That is already fitted, so the border leaves 90 x 65
    // at (5, 5), and the strip brings the height to 75 + 30 = 105.
    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(400, 300));
    TJPEGImage picture;
    picture.LoadFromBytes(jpeg);
    ProcessPicture(picture, 100, FitMode::Max, BorderType::None, 5, true, Frame);

    QCOMPARE(picture.DecodeScale(), TJPEGScale::jsQuarter);
    QCOMPARE(picture.Width(), 100);
    QCOMPARE(picture.Height(), 105);
    const TBitmap& result = picture.Bitmap();
    // Two resamplings mirror the pipeline: first the fit, then the shrink into the border.
    const TBitmap expected = Lanczos3(Lanczos3(Decoded(jpeg, TJPEGScale::jsQuarter), 100, 75), 90, 65);
    QString where;
    QVERIFY2(SameArea(result, 5, 5, expected, &where), qPrintable(where));
    // These points sit in the left, right and bottom border and in the strip's last row;
    // BorderType None draws no outline, so all are frame colour.
    QCOMPARE(result.Pixel(4, 50), Frame);
    QCOMPARE(result.Pixel(95, 50), Frame);
    QCOMPARE(result.Pixel(50, 70), Frame);
    QCOMPARE(result.Pixel(50, 104), Frame);
}

void TestFrameBmp::processWithoutSizeOrFit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<FitMode>("fit");
    QTest::addColumn<int>("border");
    QTest::newRow("resize off (size 0), frame off") << 0 << FitMode::Max << 0;
    // -1 is not a FitMode value, so no fit is applied.
    QTest::newRow("no fit mode selected, frame off") << 100 << static_cast<FitMode>(-1) << 0;
    // With resize off and a border of 6, the picture shrinks to 388 x 288 at (6, 6).
    QTest::newRow("resize off, border still shrinks") << 0 << FitMode::Width << 6;
}

// No decode-scale change and no fit: the picture keeps its size; the border
// (when on) shrinks it by 2b and the strip is added.
void TestFrameBmp::processWithoutSizeOrFit()
{
    QFETCH(int, size);
    QFETCH(FitMode, fit);
    QFETCH(int, border);
    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(400, 300));
    TJPEGImage picture;
    picture.LoadFromBytes(jpeg);
    ProcessPicture(picture, size, fit, BorderType::Simple, border, true, Frame);

    QCOMPARE(picture.DecodeScale(), TJPEGScale::jsFullSize);
    QCOMPARE(picture.Width(), 400);
    // The height is the original 300 plus the 30-row strip.
    QCOMPARE(picture.Height(), 330);
    const TBitmap original = Decoded(jpeg, TJPEGScale::jsFullSize);
    const TBitmap expected = border == 0 ? original : Lanczos3(original, 400 - 2 * border, 300 - 2 * border);
    QString where;
    QVERIFY2(SameArea(picture.Bitmap(), border, border, expected, &where), qPrintable(where));
    // Simple draws the silver outline only when the border is above 0; with no border this bottom
    // strip pixel is frame colour.
    QCOMPARE(picture.Bitmap().Pixel(200, 329), border == 0 ? Frame : clSilver);
}

// The second Process takes its ratio from the processed size (FullSize now)
// and frames the framed picture again.
void TestFrameBmp::processTwiceFramesAgainAtFullSize()
{
    TJPEGImage picture;
    picture.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(400, 300)));
    ProcessPicture(picture, 100, FitMode::Max, BorderType::Simple, 5, true, Frame);
    QCOMPARE(picture.DecodeScale(), TJPEGScale::jsQuarter);
    ProcessPicture(picture, 100, FitMode::Max, BorderType::Simple, 5, true, Frame);
    // The processed 100 x 105 against size 100 gives a quotient of 1, so the second pass decodes
    // at full size.
    QCOMPARE(picture.DecodeScale(), TJPEGScale::jsFullSize);
    // 100 x 105 fitted by its height: 95 x 100, then the strip.
    QCOMPARE(picture.Width(), 95);
    QCOMPARE(picture.Height(), 130);
}

void TestFrameBmp::processEmptyPictureDoesNothing()
{
    // A default-constructed picture has no image; ProcessPicture must leave it empty.
    TJPEGImage picture;
    ProcessPicture(picture, 100, FitMode::Max, BorderType::Ragged, 15, true, Frame);
    QVERIFY(picture.Empty());
}

// QTEST_MAIN supplies main(); the included .moc gives this file's Q_OBJECT class its meta-object
// code.
QTEST_MAIN(TestFrameBmp)
#include "test_framebmp.moc"
