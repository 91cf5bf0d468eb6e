// SPDX-License-Identifier: GPL-3.0-or-later
// stargen: draws lumivast's star artwork and writes it as 24-bit PNG files.
//
//   stars1.png .. stars5.png   1 to 5 star tiles of 21 x 20 side by side
//   starglyph.png              the 16 x 15 star on the stamp button
//
// The program is not part of the build; resources/README.md shows how to run
// it. Its output is committed, so a change here only matters once someone
// re-runs it and commits the new files.
//
// Every picture is pure arithmetic, no randomness: the same source always
// writes the same pixels.
//
// The window draws these bitmaps with exact black as the transparent colour,
// which dictates the layout of each picture:
//   - the background is exact black (0, 0, 0);
//   - the star body is golden yellow, orange towards its edges, with a
//     near-white highlight at its upper centre;
//   - between body and background runs a one-pixel fringe of very dark grey
//     (1..44 per channel, never 0). Once black has dropped out, that fringe is
//     what shows as the star's outline, so no body pixel may touch the
//     background, not even diagonally and not across the seam between two
//     tiles of a strip;
//   - nothing inside the star is exact black, or the photo would show through.

#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace lumivast::stargen {

struct Point {
    double x;
    double y;
};

struct Rgb {
    double r;
    double g;
    double b;
};

Rgb Mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

constexpr Rgb kGoldTop{255, 0xEB, 0};      // #FFEB00
constexpr Rgb kGoldBottom{255, 0xDC, 0};   // #FFDC00
constexpr Rgb kEdgeOrange{0xEC, 0x85, 0};  // #EC8500
constexpr Rgb kHighlight{255, 255, 255};
constexpr double kOutlineGrey = 40;  // what a body pixel's uncovered part blends with
constexpr int kFringeMax = 44;       // brightest fringe grey

// Where a star sits in its picture, in pixel units: pixel (i, j) covers
// [i, i + 1) x [j, j + 1), so the centre of column 10 is x = 10.5.
struct StarLayout {
    int width;
    int height;
    Point centre;
    double outer;     // radius of the five points
    double inner;     // radius of the five notches between them
    double squashY;   // vertical scale, to fit a star into a picture wider than tall
    Point highlight;  // centre of the white sheen
    double sheenRadius;
    double edgeBand;  // depth over which the edge turns from orange to gold
    double outline;   // width of the dark outline beyond the body
};

// One point straight up, then alternately notch and point clockwise.
std::array<Point, 10> StarPolygon(const StarLayout& s)
{
    std::array<Point, 10> p{};
    for (int k = 0; k < 10; ++k) {
        const double angle = -std::numbers::pi / 2 + k * std::numbers::pi / 5;
        const double radius = (k % 2 == 0) ? s.outer : s.inner;
        p[k] = {s.centre.x + radius * std::cos(angle), s.centre.y + radius * std::sin(angle) * s.squashY};
    }
    return p;
}

bool Inside(const std::array<Point, 10>& poly, Point q)
{
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point a = poly[i];
        const Point b = poly[j];
        if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

double DistanceToOutline(const std::array<Point, 10>& poly, Point q)
{
    double best = 1e9;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point a = poly[j];
        const Point b = poly[i];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double t = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(q.x - a.x - t * dx, q.y - a.y - t * dy));
    }
    return best;
}

// Colour of the body at a point `depth` pixels inside the edge.
Rgb Shade(const StarLayout& s, Point q, double depth)
{
    const double top = s.centre.y - s.outer * s.squashY;
    const double bottom = s.centre.y + s.outer * s.squashY;
    const double down = std::clamp((q.y - top) / (bottom - top), 0.0, 1.0);
    // The upper half keeps the lighter gold; the lower legs turn deeper.
    Rgb c = Mix(kGoldTop, kGoldBottom, std::clamp((down - 0.45) / 0.3, 0.0, 1.0));

    const double edge = std::clamp(1.0 - depth / s.edgeBand, 0.0, 1.0);
    c = Mix(c, kEdgeOrange, edge);

    const double hx = (q.x - s.highlight.x) / s.sheenRadius;
    const double hy = (q.y - s.highlight.y) / s.sheenRadius;
    const double sheen = std::exp(-(hx * hx + hy * hy));
    return Mix(c, kHighlight, sheen);
}

int Channel(double v)
{
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

QImage DrawStar(const StarLayout& s)
{
    constexpr int kSamples = 16;  // per axis, per pixel
    // A pixel the star covers less than this joins the fringe instead. Even at
    // this coverage the orange edge keeps red well above kFringeMax, so a body
    // pixel can never be mistaken for fringe.
    constexpr double kBodyCoverage = 0.12;
    const auto poly = StarPolygon(s);

    const int w = s.width;
    const int h = s.height;
    std::vector<double> coverage(w * h), outlineCoverage(w * h);
    std::vector<Rgb> body(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb sum{0, 0, 0};
            int in = 0;
            int nearby = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point q{x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples};
                    const double d = DistanceToOutline(poly, q);
                    if (Inside(poly, q)) {
                        const Rgb c = Shade(s, q, d);
                        sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                        ++in;
                        ++nearby;
                    } else if (d <= s.outline) {
                        ++nearby;
                    }
                }
            }
            // The part of a body pixel the star leaves uncovered shows the outline.
            const double n = kSamples * kSamples;
            const double uncovered = (n - in) * kOutlineGrey;
            coverage[y * w + x] = in / n;
            outlineCoverage[y * w + x] = nearby / n;
            body[y * w + x] = {(sum.r + uncovered) / n, (sum.g + uncovered) / n, (sum.b + uncovered) / n};
        }
    }

    const auto isBody = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && coverage[y * w + x] >= kBodyCoverage;
    };
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::black);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            if (isBody(x, y)) {
                img.setPixel(x, y, qRgb(Channel(body[i].r), Channel(body[i].g), Channel(body[i].b)));
                continue;
            }
            // The fringe closes the outline all round, diagonals included, so
            // that no body pixel touches the transparent background.
            bool touchesBody = coverage[i] > 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    touchesBody = touchesBody || isBody(x + dx, y + dy);
            if (touchesBody) {
                const int grey =
                    std::clamp(static_cast<int>(std::lround(kFringeMax * outlineCoverage[i])), 1, kFringeMax);
                img.setPixel(x, y, qRgb(grey, grey, grey));
            }
        }
    }
    return img;
}

QImage Strip(const QImage& tile, int count)
{
    QImage strip(tile.width() * count, tile.height(), QImage::Format_RGB888);
    for (int k = 0; k < count; ++k)
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x)
                strip.setPixel(k * tile.width() + x, y, tile.pixel(x, y));
    return strip;
}

void Report(const char* name, const QImage& img)
{
    int black = 0;
    int fringe = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            const int top = std::max({qRed(c), qGreen(c), qBlue(c)});
            black += top == 0;
            fringe += top > 0 && top <= kFringeMax;
        }
    }
    std::printf("%-14s %3d x %2d  black %3d  fringe %3d  star %3d\n", name, img.width(), img.height(), black, fringe,
                img.width() * img.height() - black - fringe);
}

bool Save(const QString& folder, const char* name, const QImage& img)
{
    Report(name, img);
    // Quality 0 asks Qt for the strongest deflate; the pixels are the same.
    if (img.save(folder + '/' + QString::fromLatin1(name), "PNG", 0))
        return true;
    std::fprintf(stderr, "stargen: cannot write %s\n", name);
    return false;
}

}  // namespace lumivast::stargen

int main(int argc, char** argv)
{
    using namespace lumivast::stargen;
    if (argc != 2) {
        std::fprintf(stderr, "usage: stargen <resources folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);

    const StarLayout tile{
        .width = 21,
        .height = 20,
        .centre = {10.5, 10.84},
        .outer = 10.5,
        .inner = 4.9,
        .squashY = 0.955,
        .highlight = {10.1, 6.7},
        .sheenRadius = 1.9,
        .edgeBand = 1.4,
        .outline = 1.0,
    };
    const StarLayout glyph{
        .width = 16,
        .height = 15,
        .centre = {8.0, 8.0},
        .outer = 7.7,
        .inner = 3.5,
        .squashY = 0.95,
        .highlight = {7.8, 5.2},
        .sheenRadius = 1.45,
        .edgeBand = 1.1,
        .outline = 1.0,
    };

    const QImage star = DrawStar(tile);
    bool ok = true;
    for (int n = 1; n <= 5; ++n)
        ok = Save(folder, QString("stars%1.png").arg(n).toLatin1().constData(), Strip(star, n)) && ok;
    ok = Save(folder, "starglyph.png", DrawStar(glyph)) && ok;
    return ok ? 0 : 1;
}
