// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bitmap.h"
#include "platform/canvas.h"

#include <QFontMetrics>
#include <QtTest>

using namespace lumivast;

Q_DECLARE_METATYPE(TRect)
Q_DECLARE_METATYPE(TPixelFormat)

namespace {

// The three colours must differ from each other so that Picture maps each pixel to exactly one
// character; the tests draw only in kInk and kFill, so every other character in a picture is '.'
// or '?'.
constexpr TColor kPaper = 0xFFFFFF;
constexpr TColor kInk = 0x0000FF;   // '#'
constexpr TColor kFill = 0x00FF00;  // 'o'

// Makes a bitmap of the given format filled edge to edge with kPaper, so the Picture of a fresh
// Paper is all '.' rows and can stand for the untouched state.
TBitmap Paper(int width, int height, TPixelFormat format = TPixelFormat::pf24bit)
{
    TBitmap b(width, height, format);
    b.Canvas().Brush.Color = kPaper;
    // Filling the whole clip rectangle, rather than relying on what a new bitmap holds, gives
    // every pixel a known colour before a test draws.
    b.Canvas().FillRect(b.Canvas().ClipRect());
    return b;
}

// The bitmap as rows of '.' (paper), '#' (ink), 'o' (fill) and '?' (any
// other colour, which lines and outlines must never produce).
QStringList Picture(const TBitmap& b)
{
    QStringList rows;
    // Rows run top to bottom, so an expected list reads as the bitmap looks: entry y, character x
    // is pixel (x, y).
    for (int y = 0; y < b.Height(); ++y) {
        QString row;
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            row += c == kPaper ? '.' : c == kInk ? '#' : c == kFill ? 'o' : '?';
        }
        rows << row;
    }
    return rows;
}

}  // namespace

// Each xxx_data slot fills QTest's table for the slot of the same name without the suffix; QTest
// runs that slot once per newRow, and QFETCH reads the row's columns by their names.
class TestCanvas : public QObject {
    Q_OBJECT

private slots:
    void fillRectClipsAndKeepsFourthByte();
    void rectangle_data();
    void rectangle();
    void lines_data();
    void lines();
    void farAwayLineDrawsNothing();
    void textExtent();
    void textOut_data();
    void textOut();
    void draw_data();
    void draw();
};

// Puts a marker in the fourth byte of every 32-bit pixel, then fills first the whole bitmap and
// then a rectangle hanging off the left and bottom edges, and checks that only colour changed and
// that the marker survived both fills.
void TestCanvas::fillRectClipsAndKeepsFourthByte()
{
    TBitmap b(6, 4, TPixelFormat::pf32bit);
    // 4 * x + 3 is the fourth byte of pixel x in a 32-bit scan line; for x = 5 that is byte 23 of
    // the row.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            b.ScanLine(y)[4 * x + 3] = 0x5A;
    b.Canvas().Brush.Color = kPaper;
    b.Canvas().FillRect(b.Canvas().ClipRect());
    b.Canvas().Brush.Color = kInk;
    // TRect is Left, Top, Right, Bottom with Right and Bottom exclusive: -3 to 2 across keeps
    // columns 0 and 1, and 2 to 9 down keeps rows 2 and 3 of the 4 rows.
    b.Canvas().FillRect(TRect{-3, 2, 2, 9});
    QCOMPARE(Picture(b), (QStringList{"......", "......", "##....", "##...."}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            QCOMPARE(b.ScanLine(y)[4 * x + 3], std::uint8_t{0x5A});
}

void TestCanvas::rectangle_data()
{
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<TRect>("rect");
    QTest::addColumn<bool>("solid");
    QTest::addColumn<QStringList>("expected");
    // A 1-pixel pen covers columns left and right - 1, rows top and bottom - 1.
    QTest::newRow("pen 1") << 1 << TRect{2, 1, 9, 7} << false
                           << QStringList{"............", "..#######...", "..#.....#...", "..#.....#...",
                                          "..#.....#...", "..#.....#...", "..#######...", "............"};
    // Wider pens are centred on that outline: w / 2 outward, (w - 1) / 2 in.
    QTest::newRow("pen 2") << 2 << TRect{2, 2, 9, 7} << false
                           << QStringList{"............", ".#########..", ".#########..", ".##.....##..",
                                          ".##.....##..", ".##.....##..", ".#########..", ".#########.."};
    // Worked: the outline sits on columns 3 and 8 and rows 3 and 7; 5 / 2 = 2 outward reaches
    // columns 1 and 10 and row 1 (the bottom band is clipped at row 7), and (5 - 1) / 2 = 2 inward
    // covers columns 3-5 and 6-8, so the bands meet and no paper is left inside.
    QTest::newRow("pen 5, no inside left")
        << 5 << TRect{3, 3, 9, 8} << false
        << QStringList{"............", ".##########.", ".##########.", ".##########.",
                       ".##########.", ".##########.", ".##########.", ".##########."};
    // On the clip rectangle the outer half is clipped away.
    QTest::newRow("pen 2 on the clip rectangle")
        << 2 << TRect{0, 0, 12, 8} << false
        << QStringList{"############", "#..........#", "#..........#", "#..........#",
                       "#..........#", "#..........#", "#..........#", "############"};
    // Only the inward 2 pixels remain: columns 0-2 and 9-11, rows 0-2 and 5-7, which leaves a 6 x
    // 2 hole at columns 3-8, rows 3-4.
    QTest::newRow("pen 5 on the clip rectangle")
        << 5 << TRect{0, 0, 12, 8} << false
        << QStringList{"############", "############", "############", "###......###",
                       "###......###", "############", "############", "############"};
    // With a 1-pixel outline on columns 1 and 5 and rows 1 and 4, the fill covers only the
    // interior, columns 2-4 and rows 2-3.
    QTest::newRow("solid brush fills the inside")
        << 1 << TRect{1, 1, 6, 5} << true
        << QStringList{"............", ".#####......", ".#ooo#......", ".#ooo#......",
                       ".#####......", "............", "............", "............"};
}

void TestCanvas::rectangle()
{
    QFETCH(int, penWidth);
    QFETCH(TRect, rect);
    QFETCH(bool, solid);
    QFETCH(QStringList, expected);
    // 12 x 8 matches the width and row count of every expected picture in the table.
    TBitmap b = Paper(12, 8);
    TCanvas& c = b.Canvas();
    c.Pen.Color = kInk;
    c.Pen.Width = penWidth;
    c.Brush.Color = kFill;
    // Brush.Color is set to kFill even for bsClear, so a clear brush that still filled would show
    // up as 'o'.
    c.Brush.Style = solid ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
    c.Rectangle(rect);
    QCOMPARE(Picture(b), expected);
}

void TestCanvas::lines_data()
{
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<QList<QPoint>>("path");  // MoveTo the first, LineTo the rest
    QTest::addColumn<QStringList>("expected");
    // A 1-pixel line leaves out its end point, so a polyline is drawn once.
    QTest::newRow("horizontal") << 1 << QList<QPoint>{{1, 1}, {6, 1}}
                                << QStringList{"..........", ".#####....", "..........", "..........",
                                               "..........", "..........", ".........."};
    // From (0, 0) to (4, 4) sets (0, 0) to (3, 3), four pixels, because the end point is left out.
    QTest::newRow("diagonal") << 1 << QList<QPoint>{{0, 0}, {4, 4}}
                              << QStringList{"#.........", ".#........", "..#.......", "...#......",
                                             "..........", "..........", ".........."};
    // Each segment leaves out its end and the next one starts there, so the corners (6, 1) and (6,
    // 5) are drawn once; the final end (2, 5) is not drawn at all.
    QTest::newRow("polyline") << 1 << QList<QPoint>{{1, 1}, {6, 1}, {6, 5}, {2, 5}}
                              << QStringList{"..........", ".######...", "......#...", "......#...",
                                             "......#...", "...####...", ".........."};
    // Wider lines are not anti-aliased and have round ends.
    QTest::newRow("pen 5") << 5 << QList<QPoint>{{3, 3}, {6, 3}}
                           << QStringList{"..........", "..######..", ".########.", ".########.",
                                          ".########.", "..######..", ".........."};
    // MoveTo and LineTo to the same point still stamp a pen-5 disc centred on (4, 3): 3 pixels
    // wide on rows 1 and 5 and 5 wide on rows 2-4.
    QTest::newRow("pen 5, a single point")
        << 5 << QList<QPoint>{{4, 3}, {4, 3}} << QStringList{"..........", "...###....", "..#####...", "..#####...",
                                                             "..#####...", "...###....", ".........."};
    // Only x 0 to 3 of row 0 lands on the bitmap; everything left of column 0 and above row 0 is
    // clipped away.
    QTest::newRow("pen 2, partly outside")
        << 2 << QList<QPoint>{{-3, 0}, {3, 0}} << QStringList{"####......", "..........", "..........", "..........",
                                                              "..........", "..........", ".........."};
}

void TestCanvas::lines()
{
    QFETCH(int, penWidth);
    QFETCH(QList<QPoint>, path);
    QFETCH(QStringList, expected);
    TBitmap b = Paper(10, 7);
    TCanvas& c = b.Canvas();
    c.Pen.Color = kInk;
    c.Pen.Width = penWidth;
    // The path's first point only moves the pen; each later point draws a segment from the current
    // pen position.
    c.MoveTo(path[0].x(), path[0].y());
    for (int i = 1; i < path.size(); ++i)
        c.LineTo(path[i].x(), path[i].y());
    QCOMPARE(Picture(b), expected);
    // LineTo leaves the pen on its target, so after the loop PenPos must equal the path's last
    // point.
    QVERIFY(c.PenPos() == (TPoint{path.last().x(), path.last().y()}));
}

// The end points are 4 000 000 000 apart, more than a 32-bit int can hold, and the line stays
// above the bitmap (y from -5 to -9, and a pen-5 disc reaches 2 rows from its centre, so row -3 at
// most); nothing may be drawn, yet the pen still moves.
void TestCanvas::farAwayLineDrawsNothing()
{
    TBitmap b = Paper(10, 7);
    TCanvas& c = b.Canvas();
    c.Pen.Color = kInk;
    c.Pen.Width = 5;
    c.MoveTo(-2000000000, -5);
    c.LineTo(2000000000, -9);
    // Compared with a fresh Paper of the same size, so any pixel that changed fails the test.
    QCOMPARE(Picture(b), Picture(Paper(10, 7)));
    QVERIFY(c.PenPos() == (TPoint{2000000000, -9}));
}

void TestCanvas::textExtent()
{
    TBitmap b(10, 10);
    TCanvas& c = b.Canvas();
    c.Font.Name = QStringLiteral("DejaVu Sans");
    c.Font.Height = -20;
    // The metrics are built from the same QFont the canvas uses, so TextExtent has to agree with
    // QFontMetrics exactly rather than only approximately.
    const QFontMetrics metrics(c.Font.ToQFont());
    const QSize extent = c.TextExtent(QStringLiteral("Hello"));
    QCOMPARE(extent.height(), metrics.height());
    QCOMPARE(extent.width(), metrics.horizontalAdvance(QStringLiteral("Hello")));
    QVERIFY(extent.width() > c.TextExtent(QStringLiteral("Hell")).width());
    // The height is the font's line height whatever the text, so even an empty string has full
    // height but width 0.
    QCOMPARE(c.TextExtent(QString()), QSize(0, metrics.height()));
}

void TestCanvas::textOut_data()
{
    QTest::addColumn<TPixelFormat>("format");
    QTest::addColumn<bool>("solid");
    QTest::newRow("24-bit, clear brush") << TPixelFormat::pf24bit << false;
    QTest::newRow("32-bit, clear brush") << TPixelFormat::pf32bit << false;
    // Only the 32-bit row has a fourth byte to check, and only the solid row expects the
    // background in the cell to change.
    QTest::newRow("24-bit, solid brush") << TPixelFormat::pf24bit << true;
}

void TestCanvas::textOut()
{
    QFETCH(TPixelFormat, format);
    QFETCH(bool, solid);
    TBitmap b = Paper(120, 60, format);
    // Marks every 32-bit pixel's fourth byte with 0x77 so that the loop below can check TextOut
    // leaves it alone.
    if (format == TPixelFormat::pf32bit)
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                b.ScanLine(y)[4 * x + 3] = 0x77;
    TCanvas& c = b.Canvas();
    c.Font.Name = QStringLiteral("DejaVu Sans");
    c.Font.Height = -30;
    c.Font.Color = kInk;
    // The brush colour differs from both paper and ink, so a solid brush shows as 'o' inside the
    // cell, while a clear brush leaves the paper.
    c.Brush.Color = kFill;
    c.Brush.Style = solid ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
    const QString text = QStringLiteral("HIH");
    // The cell is measured before drawing; every pixel TextOut changes must lie within it.
    const QSize cell = c.TextExtent(text);
    const int x0 = 10, y0 = 12;
    c.TextOut(x0, y0, text);

    int ink = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor p = b.Pixel(x, y);
            // The bounds are half-open as in TRect: for a cell of width w, column x0 + w is
            // already outside.
            const bool inCell = x >= x0 && x < x0 + cell.width() && y >= y0 && y < y0 + cell.height();
            if (!inCell)
                QVERIFY2(p == kPaper,
                         qPrintable(QStringLiteral("(%1, %2) outside the text cell changed").arg(x).arg(y)));
            // Only pixels exactly equal to the font colour are counted, so the check at the end
            // needs truly solid ink, not blends.
            ink += p == kInk;
            if (format == TPixelFormat::pf32bit)
                QCOMPARE(b.ScanLine(y)[4 * x + 3], std::uint8_t{0x77});
        }
    // The stems of H and I are solid ink: glyphs are drawn in the font colour.
    QVERIFY(ink > 50);
    // The cell's top-left corner is above the cap height: background only.
    QCOMPARE(b.Pixel(x0, y0), solid ? kFill : kPaper);
}

void TestCanvas::draw_data()
{
    QTest::addColumn<TPixelFormat>("sourceFormat");
    QTest::addColumn<TPixelFormat>("targetFormat");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QStringList>("expected");
    // Drawn at (-1, 4), source pixel (sx, sy) lands on (sx - 1, sy + 4): source columns 1-3 of
    // rows 0-1 cover target columns 0-2 of rows 4-5, and source row 2 would fall on row 6, off the
    // bitmap.
    const QStringList opaque{"......", "......", "......", "......", "o#o...", "##o..."};
    // Keyed rows expect the same placement with every 'o' pixel left as paper.
    const QStringList keyed{"......", "......", "......", "......", ".#....", "##...."};
    QTest::newRow("opaque") << TPixelFormat::pf24bit << TPixelFormat::pf24bit << false << opaque;
    QTest::newRow("transparent") << TPixelFormat::pf24bit << TPixelFormat::pf24bit << true << keyed;
    QTest::newRow("transparent, 32-bit source") << TPixelFormat::pf32bit << TPixelFormat::pf24bit << true << keyed;
    QTest::newRow("opaque onto 32-bit") << TPixelFormat::pf24bit << TPixelFormat::pf32bit << false << opaque;
}

void TestCanvas::draw()
{
    QFETCH(TPixelFormat, sourceFormat);
    QFETCH(TPixelFormat, targetFormat);
    QFETCH(bool, transparent);
    QFETCH(QStringList, expected);
    // A 4 x 3 source whose bottom-left pixel, 'o', is the transparent colour.
    TBitmap source(4, 3, sourceFormat);
    const char* rows[] = {"#o#o", "o##o", "o#oo"};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            source.SetPixel(x, y, rows[y][x] == '#' ? kInk : kFill);
    // When transparent is set, the keyed rows expect each pixel of the key colour to be skipped by
    // Draw.
    source.SetTransparent(transparent);
    TBitmap target = Paper(6, 6, targetFormat);
    // Marks the fourth byte of target pixel (0, 4), the first pixel Draw covers, so the check
    // below shows that copying colour leaves that byte unchanged.
    if (targetFormat == TPixelFormat::pf32bit)
        target.ScanLine(4)[3] = 0x42;
    // Drawn at (-1, 4): the first column and the last row fall outside.
    target.Canvas().Draw(-1, 4, source);
    QCOMPARE(Picture(target), expected);
    if (targetFormat == TPixelFormat::pf32bit)
        QCOMPARE(target.ScanLine(4)[3], std::uint8_t{0x42});
}

// Generates main(), which creates the application object and runs the private slots of TestCanvas
// in declaration order; the moc include after it supplies the meta-object code that Q_OBJECT needs
// for a class declared in a .cpp.
QTEST_MAIN(TestCanvas)
#include "test_canvas.moc"
