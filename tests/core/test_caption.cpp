// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/caption.h"
#include "platform/canvas.h"

#include <QtTest>

using namespace lumivast;

namespace {

// A paper colour different from the font colours CaptionFont is given, so ChangedBox can find the
// caption by comparing against it.
constexpr TColor Paper = RGBColor(250, 245, 240);

TBitmap Filled(int width, int height, TColor colour)
{
    TBitmap b(width, height);
    b.Canvas().Brush.Color = colour;
    b.Canvas().FillRect(b.Canvas().ClipRect());
    return b;
}

// Each pixel different, so a misplaced copy cannot pass for the original.
TBitmap Gradient(int width, int height)
{
    TBitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.SetPixel(x, y, RGBColor(40 + x % 200, 40 + y % 200, 40 + (x * 7 + y * 3) % 200));
    return b;
}

// A bold font at Height -24; the colour defaults to RGB(200, 0, 0), and tests pass clBlack where
// only the glyph shapes matter.
TFont CaptionFont(TColor colour = RGBColor(200, 0, 0))
{
    TFont f;
    f.Name = QStringLiteral("DejaVu Sans");
    f.Height = -24;
    f.Style.Bold = true;
    f.Color = colour;
    return f;
}

// The box holding every pixel that differs from the paper; empty (left >
// right) when nothing changed.
TRect ChangedBox(const TBitmap& b, TColor paper)
{
    // Starts inverted, with Left at the width and Right at -1, so the first changed pixel sets all
    // four edges; a single changed pixel at (3, 5) gives {3, 5, 4, 6}, Right and Bottom one past
    // it as in TRect.
    TRect box{b.Width(), b.Height(), -1, -1};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.Pixel(x, y) != paper) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

bool Contains(const TRect& outer, const TRect& inner)
{
    // Edges may coincide, so a box equal to outer counts as contained.
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

// A strip of star-like discs on exact black: stars of varied colours, a dark fringe that
// is nearly but not exactly black (it must be copied), and black gaps.
TBitmap Strip(int stars, int seed)
{
    // Each star gets its own 21 x 20 tile, centred on tile column 10 and row 10.
    TBitmap b(21 * stars, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // tx is the column within the tile, so every star has the same disc shape; only the
            // colours change with x and seed.
            const int tx = x % 21;
            const int dx = tx - 10, dy = y - 10;
            // d2 is the squared distance from the centre: up to 36 (radius 6) is the star, 37 to
            // 49 the fringe, and anything further stays clBlack.
            const int d2 = dx * dx + dy * dy;
            TColor c = clBlack;
            if (d2 <= 36)
                c = RGBColor(255, 200 + (x + seed) % 50, (y * 9 + seed) % 40);
            else if (d2 <= 49)
                c = RGBColor(1 + (x + seed) % 3, 0, 0);  // fringe: never exact black
            b.SetPixel(x, y, c);
        }
    return b;
}

}  // namespace

// The pure arithmetic of CaptionHeight and CaptionLeft is checked against table values,
// DrawCaption against that arithmetic, and StampRating pixel by pixel.
class TestCaption : public QObject {
    Q_OBJECT

private slots:
    void captionHeight_data();
    void captionHeight();
    void captionLeft_data();
    void captionLeft();
    void drawnWhereTheArithmeticSays_data();
    void drawnWhereTheArithmeticSays();
    void emptyCaptionDrawsNothing();
    void captionKeepsUnicode();
    void captionClippedAtEdges_data();
    void captionClippedAtEdges();
    void stamp_data();
    void stamp();
    void stampTwiceKeepsFirstStarsUnderSecondBlack();
};

void TestCaption::captionHeight_data()
{
    QTest::addColumn<int>("th");
    QTest::addColumn<int>("border");
    QTest::addColumn<bool>("textArea");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<int>("h");
    // The height is th + 5 (19 gives 24) in every row except no strip with a frame, where the
    // border is added: 19 + 15 + 5 = 39, and 16 + 0 + 5 = 21.
    QTest::newRow("strip, frame") << 19 << 15 << true << true << 24;
    QTest::newRow("strip, no frame") << 19 << 15 << true << false << 24;
    QTest::newRow("no strip, frame: lifted over the border") << 19 << 15 << false << true << 39;
    QTest::newRow("no strip, no frame") << 19 << 15 << false << false << 24;
    QTest::newRow("no strip, frame, border 0") << 16 << 0 << false << true << 21;
}

void TestCaption::captionHeight()
{
    QFETCH(int, th);
    QFETCH(int, border);
    QFETCH(bool, textArea);
    QFETCH(bool, frame);
    QFETCH(int, h);
    QCOMPARE(CaptionHeight(th, border, textArea, frame), h);
}

void TestCaption::captionLeft_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("tw");
    QTest::addColumn<int>("border");
    QTest::addColumn<int>("x");
    // Left alignment puts the caption at border + 8: 23 for border 15 and 8 for border 0.
    QTest::newRow("left") << 0 << 1000 << 101 << 15 << 23;
    QTest::newRow("left, border 0") << 0 << 1000 << 101 << 0 << 8;
    // Worked: 1000 / 2 - 101 / 2 + 15 + 8 = 500 - 50 + 23 = 473, which puts the caption's middle
    // on 523.
    QTest::newRow("center: on W div 2 + B + 8") << 1 << 1000 << 101 << 15 << 473;
    // Both divisions truncate: 999 / 2 = 499, and 499 - 50 + 23 = 472.
    QTest::newRow("center, odd sizes truncate") << 1 << 999 << 101 << 15 << 472;
    // Right alignment is width - tw - border - 8: 1000 - 101 - 23 = 876.
    QTest::newRow("right") << 2 << 1000 << 101 << 15 << 876;
    // A negative x is returned as is: 100 - 300 - 23 = -223, and clipping is left to drawing.
    QTest::newRow("right, caption wider than picture") << 2 << 100 << 300 << 15 << -223;
    // A position of -1, or any value past 2, gives 0.
    QTest::newRow("no item selected") << -1 << 1000 << 101 << 15 << 0;
    QTest::newRow("unknown position") << 3 << 1000 << 101 << 15 << 0;
}

void TestCaption::captionLeft()
{
    QFETCH(int, position);
    QFETCH(int, width);
    QFETCH(int, tw);
    QFETCH(int, border);
    QFETCH(int, x);
    QCOMPARE(CaptionLeft(position, width, tw, border), x);
}

void TestCaption::drawnWhereTheArithmeticSays_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("border");
    QTest::addColumn<bool>("textArea");
    QTest::addColumn<bool>("frame");
    QTest::newRow("left in the strip") << 0 << 15 << true << true;
    QTest::newRow("center in the strip") << 1 << 15 << true << true;
    QTest::newRow("right in the strip") << 2 << 15 << true << true;
    QTest::newRow("left above the bottom border") << 0 << 15 << false << true;
    QTest::newRow("right, frame off") << 2 << 15 << false << false;
}

// The text's ink lies inside its cell as TextExtent gives it (a pixel of
// slack for glyph overhang), reaches into the cell's top and bottom halves,
// and is in the font's colour.
void TestCaption::drawnWhereTheArithmeticSays()
{
    QFETCH(int, position);
    QFETCH(int, border);
    QFETCH(bool, textArea);
    QFETCH(bool, frame);
    const QString caption = QStringLiteral("Hb Hq");
    const TFont font = CaptionFont();
    TBitmap b = Filled(400, 150, Paper);
    b.Canvas().Font = font;
    // The caption is measured with the caption font on the canvas, the same font DrawCaption is
    // given, so the cell built below matches what is drawn.
    const QSize extent = b.Canvas().TextExtent(caption);
    const int x = CaptionLeft(position, b.Width(), extent.width(), border);
    // For example, a text height of 19 with strip and frame puts the top of the cell 24 rows above
    // the bottom of the picture.
    const int y = b.Height() - CaptionHeight(extent.height(), border, textArea, frame);

    DrawCaption(b, caption, font, position, border, textArea, frame);

    const TRect box = ChangedBox(b, Paper);
    QVERIFY2(box.Left < box.Right, "nothing drawn");
    // The slack is one pixel on the left and right only; top and bottom must stay within the
    // measured height.
    const TRect cell{x - 1, y, x + extent.width() + 1, y + extent.height()};
    QVERIFY2(Contains(cell, box), qPrintable(QStringLiteral("ink (%1,%2)-(%3,%4) outside cell (%5,%6)-(%7,%8)")
                                                 .arg(box.Left)
                                                 .arg(box.Top)
                                                 .arg(box.Right)
                                                 .arg(box.Bottom)
                                                 .arg(cell.Left)
                                                 .arg(cell.Top)
                                                 .arg(cell.Right)
                                                 .arg(cell.Bottom)));
    // Capitals fill most of the cell's height: the ink is not a sliver at
    // one place of it, so the cell's row really is the text's row.
    QVERIFY(box.Top < y + extent.height() / 2);
    QVERIFY(box.Bottom > y + extent.height() / 2);
    // More than half of the cell's width is inked, so the test fails if the caption comes out as
    // only a few glyphs at one end.
    QVERIFY(box.Right - box.Left > extent.width() / 2);
    bool fontColour = false;
    // The scan stops at the first pixel exactly in the font colour; blended edge pixels alone
    // would not satisfy it.
    for (int yy = box.Top; yy < box.Bottom && !fontColour; ++yy)
        for (int xx = box.Left; xx < box.Right && !fontColour; ++xx)
            fontColour = b.Pixel(xx, yy) == font.Color;
    QVERIFY2(fontColour, "no pixel in the font's colour");
}

void TestCaption::emptyCaptionDrawsNothing()
{
    TBitmap b = Gradient(120, 60);
    // A copy taken before drawing and compared as QImage afterwards: any pixel an empty caption
    // changes fails, even with strip and frame on.
    const TBitmap before = b;
    DrawCaption(b, QString(), CaptionFont(), 0, 15, true, true);
    QCOMPARE(b.ToImage(), before.ToImage());
}

// No 8-bit conversion on the way: characters beyond Latin-1 are drawn as
// themselves, not as a substitute.
void TestCaption::captionKeepsUnicode()
{
    const TFont font = CaptionFont(clBlack);
    TBitmap real = Filled(300, 80, Paper), substitute = Filled(300, 80, Paper);
    DrawCaption(real, QStringLiteral(u"Łódź €Ω"), font, 0, 0, true, false);
    // The same caption with its letters outside ASCII replaced; the two drawings must differ.
    DrawCaption(substitute, QStringLiteral("?od? ??"), font, 0, 0, true, false);
    // Without this check, a real caption that drew nothing would still differ from a substitute
    // that drew something.
    QVERIFY(ChangedBox(real, Paper).Left < real.Width());
    QVERIFY(real.ToImage() != substitute.ToImage());
}

void TestCaption::captionClippedAtEdges_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("right of a wide caption: negative x") << 2;
    QTest::newRow("left of a wide caption: runs off the right") << 0;
}

void TestCaption::captionClippedAtEdges()
{
    QFETCH(int, position);
    const QString caption = QStringLiteral("A caption far wider than this small picture");
    TBitmap b = Filled(60, 40, Paper);
    DrawCaption(b, caption, CaptionFont(), position, 15, true, true);
    // Drawing must clip to the bitmap, never grow it.
    QCOMPARE(b.Width(), 60);
    QCOMPARE(b.Height(), 40);
    const TRect box = ChangedBox(b, Paper);
    QVERIFY2(box.Left < box.Right, "the visible part of the caption is drawn");
    // A right-aligned caption wider than the picture starts at a negative x, as CaptionLeft's -223
    // for 300 on 100 shows, so its ink reaches column 0; a left-aligned one runs past column 59.
    if (position == 2)
        QCOMPARE(box.Left, 0);
    else
        QCOMPARE(box.Right, 60);
}

void TestCaption::stamp_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("border");
    QTest::addColumn<bool>("marked");
    // The strip lands at (border + 5, border + 5): (20, 20) for border 15, (5, 5) for border 0 and
    // (-7, -7) for -12.
    QTest::newRow("3 stars at (20, 20)") << 120 << 60 << 15 << true;
    // The expectation does not change with the flag: exact black is left out whether or not the
    // strip is marked transparent.
    QTest::newRow("strip not marked transparent") << 120 << 60 << 15 << false;
    // A strip 63 wide, placed at x 20 on a 50-wide picture, keeps only strip columns 0 to 29.
    QTest::newRow("narrower than the strip: cut at the right") << 50 << 60 << 15 << true;
    // A 30-row picture with the strip at y 20 keeps only strip rows 0 to 9.
    QTest::newRow("lower than the strip: cut at the bottom") << 120 << 30 << 15 << true;
    QTest::newRow("border 0 at (5, 5)") << 120 << 60 << 0 << true;
    QTest::newRow("negative margin: cut at left and top") << 120 << 60 << -12 << true;
}

// Every target pixel is exactly either the picture's (outside the strip or
// under exact black) or the strip's.
void TestCaption::stamp()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, border);
    QFETCH(bool, marked);
    const TBitmap original = Gradient(width, height);
    TBitmap strip = Strip(3, 0);
    strip.SetTransparent(marked);
    TBitmap b = original;
    StampRating(b, strip, border);

    QCOMPARE(b.Width(), width);
    QCOMPARE(b.Height(), height);
    const int p = border + 5;
    int copied = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // sx and sy map a target pixel into the strip; a negative value or one past the
            // strip's size means the pixel lies outside it.
            const int sx = x - p, sy = y - p;
            const bool inStrip = sx >= 0 && sy >= 0 && sx < strip.Width() && sy < strip.Height();
            const TColor expected =
                inStrip && strip.Pixel(sx, sy) != clBlack ? strip.Pixel(sx, sy) : original.Pixel(x, y);
            if (inStrip && strip.Pixel(sx, sy) != clBlack)
                ++copied;
            if (b.Pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    // At least one strip pixel must land, so a stamp that changes nothing cannot pass just because
    // the picture is left as it was.
    QVERIFY(copied > 0);
}

// The one-star second strip lands on the first strip's leftmost tile at (20, 20): where it is
// exact black the first strip's star shows through, and beyond its 21 columns the first strip
// alone decides.
void TestCaption::stampTwiceKeepsFirstStarsUnderSecondBlack()
{
    const TBitmap original = Gradient(140, 50);
    const TBitmap first = Strip(3, 0), second = Strip(1, 17);
    TBitmap b = original;
    StampRating(b, first, 15);
    StampRating(b, second, 15);
    // 63 columns by 20 rows is the whole first strip: 3 stars of 21 columns each.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 63; ++x) {
            const TColor f = first.Pixel(x, y);
            const TColor s = x < 21 ? second.Pixel(x, y) : clBlack;
            // The later stamp wins where it is not black, then the earlier one, and the picture
            // shows only where both are black.
            const TColor expected = s != clBlack ? s : f != clBlack ? f : original.Pixel(x + 20, y + 20);
            QCOMPARE(b.Pixel(x + 20, y + 20), expected);
        }
}

// Generates main(), which runs the private slots of TestCaption in declaration order.
QTEST_MAIN(TestCaption)
#include "test_caption.moc"
