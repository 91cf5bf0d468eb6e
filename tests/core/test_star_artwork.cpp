// SPDX-License-Identifier: GPL-3.0-or-later
// Checks the committed star artwork in resources/. The window draws these
// bitmaps with exact black as the transparent colour, so exact black must be
// background only, and the dark fringe must stand between every star pixel
// and the background or the photo would show through gaps in the outline.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTest>

#include <algorithm>
#include <vector>

#include "testsupport.h"

namespace {

constexpr int kFringeMax = 44;  // brightest channel a fringe pixel may have

QString ResourcePath(const QString& name)
{
    return testsupport::SourceDir() + "/resources/" + name;
}

QImage Load(const QString& name)
{
    return QImage(ResourcePath(name)).convertToFormat(QImage::Format_RGB888);
}

int Brightest(QRgb c)
{
    return std::max({qRed(c), qGreen(c), qBlue(c)});
}

bool IsBlack(QRgb c)
{
    return Brightest(c) == 0;
}

bool IsFringe(QRgb c)
{
    return Brightest(c) >= 1 && Brightest(c) <= kFringeMax;
}

bool IsStar(QRgb c)
{
    return Brightest(c) > kFringeMax;
}

QByteArray Where(const QImage& img, int x, int y)
{
    const QRgb c = img.pixel(x, y);
    return QStringLiteral("pixel (%1, %2) = #%3").arg(x).arg(y).arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUtf8();
}

// Pixels reachable from `seeds` through pixels that satisfy `keep`.
template <typename Keep>
std::vector<bool> Fill(const QImage& img, std::vector<QPoint> seeds, Keep keep, bool diagonals)
{
    std::vector<bool> seen(img.width() * img.height(), false);
    for (const QPoint& p : seeds)
        seen[p.y() * img.width() + p.x()] = true;
    while (!seeds.empty()) {
        const QPoint p = seeds.back();
        seeds.pop_back();
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (!diagonals && dx != 0 && dy != 0))
                    continue;
                const QPoint q(p.x() + dx, p.y() + dy);
                if (!img.rect().contains(q) || seen[q.y() * img.width() + q.x()] || !keep(img.pixel(q)))
                    continue;
                seen[q.y() * img.width() + q.x()] = true;
                seeds.push_back(q);
            }
        }
    }
    return seen;
}

void AddPictureRows()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (int n = 1; n <= 5; ++n)
        QTest::newRow(qPrintable(QStringLiteral("stars%1").arg(n)))
            << QStringLiteral("stars%1.png").arg(n) << 21 * n << 20;
    QTest::newRow("glyph") << QStringLiteral("starglyph.png") << 16 << 15;
}

}  // namespace

class TestStarArtwork : public QObject {
    Q_OBJECT

private slots:
    void pngIsPlainRgb_data() { AddPictureRows(); }
    void pngIsPlainRgb();
    void blackIsOnlyBackground_data() { AddPictureRows(); }
    void blackIsOnlyBackground();
    void fringeSeparatesStarFromBackground_data() { AddPictureRows(); }
    void fringeSeparatesStarFromBackground();
    void tileFillsItsCell();
    void shading_data();
    void shading();
    void stripsRepeatTheTile_data();
    void stripsRepeatTheTile();
};

// 8-bit truecolour without alpha, straight from the header: a palette or an
// alpha channel would change what the transparent-colour drawing sees.
void TestStarArtwork::pngIsPlainRgb()
{
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);

    const QByteArray png = testsupport::ReadAll(ResourcePath(file));
    QVERIFY2(png.size() > 33, qPrintable(ResourcePath(file)));
    QCOMPARE(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
    const auto be32 = [&](int at) {
        return (uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) | uchar(png[at + 3]);
    };
    QCOMPARE(be32(16), width);
    QCOMPARE(be32(20), height);
    QCOMPARE(int(uchar(png[24])), 8);  // bits per channel
    QCOMPARE(int(uchar(png[25])), 2);  // colour type: RGB

    const QImage img(ResourcePath(file));
    QCOMPARE(img.size(), QSize(width, height));
    QVERIFY(!img.hasAlphaChannel());
}

// Exact black sits in the corners and is all reachable from the border: no
// black hole inside a star. The rest is one piece, so no stray specks either.
void TestStarArtwork::blackIsOnlyBackground()
{
    QFETCH(QString, file);
    const QImage img = Load(file);
    QVERIFY(!img.isNull());
    const int w = img.width();
    const int h = img.height();

    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        QVERIFY2(IsBlack(img.pixel(corner)), Where(img, corner.x(), corner.y()));

    std::vector<QPoint> border;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && IsBlack(img.pixel(x, y)))
                border.emplace_back(x, y);
    const auto outside = Fill(img, border, IsBlack, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (IsBlack(img.pixel(x, y)))
                QVERIFY2(outside[y * w + x], "enclosed black " + Where(img, x, y));

    const auto notBlack = [](QRgb c) { return !IsBlack(c); };
    std::vector<QPoint> first;
    int nonBlack = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (notBlack(img.pixel(x, y))) {
                ++nonBlack;
                if (first.empty())
                    first.emplace_back(x, y);
            }
        }
    }
    QVERIFY(nonBlack > 0);
    const auto piece = Fill(img, first, notBlack, true);
    QCOMPARE(int(std::count(piece.begin(), piece.end(), true)), nonBlack);
}

// Once black drops out, only the fringe may meet the photo: every non-black
// pixel next to black (diagonals included) or on the picture's edge is a
// very dark non-black pixel. Strips include the seams between their tiles.
void TestStarArtwork::fringeSeparatesStarFromBackground()
{
    QFETCH(QString, file);
    const QImage img = Load(file);
    QVERIFY(!img.isNull());

    int stars = 0;
    int fringe = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            stars += IsStar(c);
            fringe += IsFringe(c);
            if (IsBlack(c))
                continue;
            bool open = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint q(x + dx, y + dy);
                    open = open || !img.rect().contains(q) || IsBlack(img.pixel(q));
                }
            }
            if (open)
                QVERIFY2(IsFringe(c), "bright pixel against the background: " + Where(img, x, y));
        }
    }
    // The star fills its cell: its body is the largest part of the picture,
    // the fringe a thin ring.
    const int area = img.width() * img.height();
    QVERIFY2(stars * 10 >= area * 3, qPrintable(QStringLiteral("%1 star pixels").arg(stars)));
    QVERIFY2(fringe > 0 && fringe < stars, qPrintable(QStringLiteral("%1 fringe pixels").arg(fringe)));
}

// One point up at column 10, arms across the whole width, two lower points
// reaching the bottom rows on either side of column 10.
void TestStarArtwork::tileFillsItsCell()
{
    const QImage tile = Load(QStringLiteral("stars1.png"));
    QCOMPARE(tile.size(), QSize(21, 20));

    const auto starColumns = [&](int y) {
        std::vector<int> xs;
        for (int x = 0; x < tile.width(); ++x)
            if (IsStar(tile.pixel(x, y)))
                xs.push_back(x);
        return xs;
    };
    int top = 0;
    while (top < tile.height() && starColumns(top).empty())
        ++top;
    int bottom = tile.height() - 1;
    while (bottom > 0 && starColumns(bottom).empty())
        --bottom;

    QVERIFY2(top <= 2, qPrintable(QStringLiteral("top row %1").arg(top)));
    const auto tip = starColumns(top);
    QVERIFY(std::find(tip.begin(), tip.end(), 10) != tip.end());
    QVERIFY(tip.front() >= 9 && tip.back() <= 11);

    bool spansWidth = false;
    for (int y = 6; y <= 8; ++y) {
        int lit = 0;
        for (int x = 0; x < tile.width(); ++x)
            lit += !IsBlack(tile.pixel(x, y));
        spansWidth = spansWidth || lit == tile.width();
    }
    QVERIFY2(spansWidth, "no row from 6 to 8 spans the full width");

    QVERIFY2(bottom == 17 || bottom == 18, qPrintable(QStringLiteral("bottom row %1").arg(bottom)));
    const auto feet = starColumns(bottom);
    QVERIFY(std::any_of(feet.begin(), feet.end(), [](int x) { return x >= 3 && x <= 9; }));
    QVERIFY(std::any_of(feet.begin(), feet.end(), [](int x) { return x >= 11 && x <= 17; }));
    QVERIFY(std::all_of(feet.begin(), feet.end(), [](int x) { return (x >= 3 && x <= 9) || (x >= 11 && x <= 17); }));
    for (int y = bottom; y < tile.height(); ++y)
        QVERIFY2(IsBlack(tile.pixel(10, y)), Where(tile, 10, y));
}

void TestStarArtwork::shading_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QRect>("highlight");
    QTest::newRow("tile") << QStringLiteral("stars1.png") << QRect(8, 5, 4, 4);
    QTest::newRow("glyph") << QStringLiteral("starglyph.png") << QRect(6, 3, 4, 4);
}

// Golden body, orange towards the edges, near-white highlight at the upper
// centre.
void TestStarArtwork::shading()
{
    QFETCH(QString, file);
    QFETCH(QRect, highlight);
    const QImage img = Load(file);
    QVERIFY(!img.isNull());

    const auto starAt = [&](int x, int y) { return img.rect().contains(x, y) && IsStar(img.pixel(x, y)); };
    const auto warmth = [](QRgb c) { return double(qGreen(c)) / qRed(c); };  // lower is more orange
    int interior = 0;
    int golden = 0;
    double interiorWarmth = 0;
    int edges = 0;
    double edgeWarmth = 0;
    QPoint whitest(-1, -1);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (!IsStar(c))
                continue;
            if (whitest.x() < 0 || qBlue(c) > qBlue(img.pixel(whitest)))
                whitest = QPoint(x, y);
            QVERIFY2(qRed(c) > qGreen(c) && qGreen(c) > qBlue(c), "not a warm colour: " + Where(img, x, y));
            const bool edge = !starAt(x - 1, y) || !starAt(x + 1, y) || !starAt(x, y - 1) || !starAt(x, y + 1);
            if (edge) {
                ++edges;
                edgeWarmth += warmth(c);
            } else if (!highlight.contains(x, y)) {
                ++interior;
                interiorWarmth += warmth(c);
                golden += qRed(c) >= 0xF0 && qGreen(c) >= 0xC8 && qGreen(c) <= 0xF0 && qBlue(c) <= 0x30;
            }
        }
    }
    QVERIFY(interior > 0 && edges > 0);
    QVERIFY2(golden * 3 >= interior * 2, qPrintable(QStringLiteral("%1 of %2 golden").arg(golden).arg(interior)));
    QVERIFY2(edgeWarmth / edges + 0.1 < interiorWarmth / interior,
             qPrintable(QStringLiteral("edge %1, body %2").arg(edgeWarmth / edges).arg(interiorWarmth / interior)));

    QVERIFY2(highlight.contains(whitest), Where(img, whitest.x(), whitest.y()));
    const QRgb white = img.pixel(whitest);
    QVERIFY2(qRed(white) >= 0xF0 && qGreen(white) >= 0xF0 && qBlue(white) >= 0xC0,
             Where(img, whitest.x(), whitest.y()));
}

void TestStarArtwork::stripsRepeatTheTile_data()
{
    QTest::addColumn<int>("stars");
    for (int n = 2; n <= 5; ++n)
        QTest::newRow(qPrintable(QStringLiteral("stars%1").arg(n))) << n;
}

void TestStarArtwork::stripsRepeatTheTile()
{
    QFETCH(int, stars);
    const QImage tile = Load(QStringLiteral("stars1.png"));
    const QImage strip = Load(QStringLiteral("stars%1.png").arg(stars));
    QCOMPARE(strip.size(), QSize(tile.width() * stars, tile.height()));
    for (int k = 0; k < stars; ++k)
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x)
                QVERIFY2(strip.pixel(k * tile.width() + x, y) == tile.pixel(x, y),
                         Where(strip, k * tile.width() + x, y));
}

QTEST_MAIN(TestStarArtwork)
#include "test_star_artwork.moc"
