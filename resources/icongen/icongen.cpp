// icongen: draws lumivast's application icon, once as SVG and once as PNG at
// every size the hicolor icon theme installs, from one description.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The icon: a photo print lying on a second, tilted one (a batch), the front
// print's white border framing a small landscape (sky, sun, two hills) with a
// caption line on its bottom strip, and a gold rating star over its corner:
// the things lumivast does to a photo, in one picture.
//
// Every shape below is written twice from the same numbers: as an SVG
// element and as QPainter calls, so the scalable icon and the PNGs agree.
// Coordinates are on a 256 x 256 grid; a PNG of size N is that grid scaled by
// N / 256 with antialiasing. No randomness and no time stamps: re-running the
// program writes identical files.
//
// Not part of the CMake build; resources/README.md shows how to run it.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

const char* const kId = "io.github.lumivast.Lumivast";
const int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

struct Colour {
    const char* hex;
    QColor qt() const { return QColor(QString::fromLatin1(hex)); }
};

// ---- the description, in grid units
constexpr double kBackCx = 128, kBackCy = 112, kBackAngle = -10;  // the tilted print
constexpr double kBackX = 40, kBackY = 40, kBackW = 176, kBackH = 144;
constexpr double kFrontX = 24, kFrontY = 60, kFrontW = 208, kFrontH = 168, kCorner = 6;
constexpr double kPhotoX = 38, kPhotoY = 74, kPhotoW = 180, kPhotoH = 116;
constexpr double kSunX = 168, kSunY = 106, kSunR = 16;
constexpr double kStarCx = 196, kStarCy = 192, kStarOuter = 46, kStarInner = 19;
constexpr double kOutline = 3;

const Colour kBackFill{"#e3ddd0"}, kPrintEdge{"#8d8a84"}, kFrontFill{"#ffffff"};
const Colour kSkyTop{"#3d8fd6"}, kSkyBottom{"#bde3f8"}, kSun{"#ffd25a"};
const Colour kFarHill{"#2f6e57"}, kNearHill{"#4fa07a"}, kCaption{"#8a96a3"};
const Colour kStarFill{"#f6ad10"}, kStarEdge{"#8a5200"};

const std::vector<QPointF> kFarHillPoints{{38, 190},  {38, 168},  {92, 118}, {126, 150},
                                          {150, 128}, {218, 178}, {218, 190}};
const std::vector<QPointF> kNearHillPoints{{38, 190}, {38, 174}, {88, 160}, {138, 176}, {218, 162}, {218, 190}};
constexpr double kCaptionX = 52, kCaptionY = 203, kCaptionW = 92, kCaptionH = 8;

std::vector<QPointF> StarPoints()
{
    std::vector<QPointF> points;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? kStarOuter : kStarInner;
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        // Rounded to a tenth so the SVG text and the painted polygon agree.
        points.emplace_back(std::round((kStarCx + r * std::cos(a)) * 10) / 10,
                            std::round((kStarCy + r * std::sin(a)) * 10) / 10);
    }
    return points;
}

QString Num(double v)
{
    return QString::number(v, 'g', 6);
}

QString SvgPoints(const std::vector<QPointF>& points)
{
    QStringList parts;
    for (const QPointF& p : points)
        parts << Num(p.x()) + QLatin1Char(',') + Num(p.y());
    return parts.join(QLatin1Char(' '));
}

QString Svg()
{
    QString s;
    s += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    s += QStringLiteral("<!-- lumivast application icon, drawn by resources/icongen/icongen.cpp -->\n");
    s += QStringLiteral("<!-- SPDX-License-Identifier: GPL-3.0-or-later -->\n");
    s += QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n");
    s += QStringLiteral("  <defs>\n    <linearGradient id=\"sky\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"%1\" "
                        "x2=\"0\" y2=\"%2\">\n")
             .arg(Num(kPhotoY), Num(kPhotoY + kPhotoH));
    s += QStringLiteral("      <stop offset=\"0\" stop-color=\"%1\"/>\n      <stop offset=\"1\" stop-color=\"%2\"/>\n")
             .arg(QLatin1String(kSkyTop.hex), QLatin1String(kSkyBottom.hex));
    s += QStringLiteral("    </linearGradient>\n  </defs>\n");
    s += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\" stroke=\"%7\" "
                        "stroke-width=\"%8\" transform=\"rotate(%9 %10 %11)\"/>\n")
             .arg(Num(kBackX), Num(kBackY), Num(kBackW), Num(kBackH), Num(kCorner), QLatin1String(kBackFill.hex),
                  QLatin1String(kPrintEdge.hex), Num(kOutline), Num(kBackAngle))
             .arg(Num(kBackCx), Num(kBackCy));
    s += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\" stroke=\"%7\" "
                        "stroke-width=\"%8\"/>\n")
             .arg(Num(kFrontX), Num(kFrontY), Num(kFrontW), Num(kFrontH), Num(kCorner), QLatin1String(kFrontFill.hex),
                  QLatin1String(kPrintEdge.hex), Num(kOutline));
    s += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"url(#sky)\"/>\n")
             .arg(Num(kPhotoX), Num(kPhotoY), Num(kPhotoW), Num(kPhotoH));
    s += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"/>\n")
             .arg(Num(kSunX), Num(kSunY), Num(kSunR), QLatin1String(kSun.hex));
    s += QStringLiteral("  <polygon points=\"%1\" fill=\"%2\"/>\n")
             .arg(SvgPoints(kFarHillPoints), QLatin1String(kFarHill.hex));
    s += QStringLiteral("  <polygon points=\"%1\" fill=\"%2\"/>\n")
             .arg(SvgPoints(kNearHillPoints), QLatin1String(kNearHill.hex));
    s += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\"/>\n")
             .arg(Num(kCaptionX), Num(kCaptionY), Num(kCaptionW), Num(kCaptionH), Num(kCaptionH / 2),
                  QLatin1String(kCaption.hex));
    s += QStringLiteral(
             "  <polygon points=\"%1\" fill=\"%2\" stroke=\"%3\" stroke-width=\"%4\" stroke-linejoin=\"round\"/>\n")
             .arg(SvgPoints(StarPoints()), QLatin1String(kStarFill.hex), QLatin1String(kStarEdge.hex), Num(kOutline));
    s += QStringLiteral("</svg>\n");
    return s;
}

QImage Png(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    const QPen edge(kPrintEdge.qt(), kOutline);

    p.save();
    p.translate(kBackCx, kBackCy);
    p.rotate(kBackAngle);
    p.translate(-kBackCx, -kBackCy);
    p.setPen(edge);
    p.setBrush(kBackFill.qt());
    p.drawRoundedRect(QRectF(kBackX, kBackY, kBackW, kBackH), kCorner, kCorner);
    p.restore();

    p.setPen(edge);
    p.setBrush(kFrontFill.qt());
    p.drawRoundedRect(QRectF(kFrontX, kFrontY, kFrontW, kFrontH), kCorner, kCorner);

    QLinearGradient sky(0, kPhotoY, 0, kPhotoY + kPhotoH);
    sky.setColorAt(0, kSkyTop.qt());
    sky.setColorAt(1, kSkyBottom.qt());
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRect(QRectF(kPhotoX, kPhotoY, kPhotoW, kPhotoH));
    p.setBrush(kSun.qt());
    p.drawEllipse(QPointF(kSunX, kSunY), kSunR, kSunR);
    p.setBrush(kFarHill.qt());
    p.drawPolygon(QPolygonF(QList<QPointF>(kFarHillPoints.begin(), kFarHillPoints.end())));
    p.setBrush(kNearHill.qt());
    p.drawPolygon(QPolygonF(QList<QPointF>(kNearHillPoints.begin(), kNearHillPoints.end())));
    p.setBrush(kCaption.qt());
    p.drawRoundedRect(QRectF(kCaptionX, kCaptionY, kCaptionW, kCaptionH), kCaptionH / 2, kCaptionH / 2);

    const std::vector<QPointF> star = StarPoints();
    QPen starEdge(kStarEdge.qt(), kOutline);
    starEdge.setJoinStyle(Qt::RoundJoin);
    p.setPen(starEdge);
    p.setBrush(kStarFill.qt());
    p.drawPolygon(QPolygonF(QList<QPointF>(star.begin(), star.end())));
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool WriteText(const QString& path, const QString& text)
{
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f)
        return false;
    const QByteArray bytes = text.toUtf8();
    const bool ok = std::fwrite(bytes.constData(), 1, bytes.size(), f) == std::size_t(bytes.size());
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Usage: icongen OUTPUT-FOLDER (the hicolor folder: writes
// scalable/apps/<id>.svg and NxN/apps/<id>.png; the folders must exist).
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: icongen HICOLOR-FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString svgPath = QStringLiteral("%1/scalable/apps/%2.svg").arg(out, QLatin1String(kId));
    if (!WriteText(svgPath, Svg())) {
        std::fprintf(stderr, "icongen: cannot write %s\n", svgPath.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", svgPath.toLocal8Bit().constData());
    for (const int size : kSizes) {
        const QString path = QStringLiteral("%1/%2x%2/apps/%3.png").arg(out).arg(size).arg(QLatin1String(kId));
        if (!Png(size).save(path, "PNG")) {
            std::fprintf(stderr, "icongen: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
        std::printf("%s\n", path.toLocal8Bit().constData());
    }
    return 0;
}
