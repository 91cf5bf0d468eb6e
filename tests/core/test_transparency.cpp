// SPDX-License-Identifier: GPL-3.0-or-later
// Photos with an alpha channel (PNG, TIFF, WebP, HEIF/AVIF): Process lays
// them over the frame colour when a border is drawn and over white when
// none is, with the half-transparent parts blended; a white frame changes
// no pixel from the over-white decode; the alpha stays on its pixels
// through a turn (the buttons' and a file's orientation tag) and the
// conversion to sRGB leaves the frame colour alone. Fixtures are made
// here: PNG by the writer below, the others by formatfixtures.h.
#include "app/photojob.h"
#include "formatfixtures.h"
#include "imaging/FrameBMP.h"
#include "platform/jpegimage.h"
#include "platform/srgb.h"

#include <QColorSpace>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <zlib.h>

using namespace lumivast;
using formatfixtures::TSamples;

namespace {

// The fixture: three bands of 24 columns, left to right opaque, half
// transparent (128) and clear; the clear band's colour must never show.
constexpr int kWidth = 72, kHeight = 48, kBand = 24;
constexpr int kHalf = 128;
constexpr TColor kRed = 0x0000FF;  // TColor: 0x00BBGGRR

struct TColour {
    int r, g, b;
};

int AlphaAt(int x)
{
    return x < kBand ? 255 : x < 2 * kBand ? kHalf : 0;
}

// colours: grey (1) or RGB (3); alpha: whether an alpha sample follows;
// bits 8 or 16 (a value v of 8 bits is v x 257). premultiplied: the colour
// samples multiplied by the alpha, as an associated alpha stores them.
TSamples Bands(TColour colour, int colours, int bits, bool premultiplied = false)
{
    TSamples s{kWidth, kHeight, colours + 1, bits, {}};
    const int scale = bits == 16 ? 257 : 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int a = AlphaAt(x);
            // The clear band's colour is another, which only a fault shows.
            const TColour c = a == 0 ? TColour{10, 220, 250} : colour;
            const int v[3] = {c.r, c.g, c.b};
            for (int i = 0; i < colours; ++i) {
                const int value = premultiplied ? (v[i] * a + 127) / 255 : v[i];
                s.v.push_back(static_cast<std::uint16_t>(value * scale));
            }
            s.v.push_back(static_cast<std::uint16_t>(a * scale));
        }
    return s;
}

// A PNG chunk: length, type, data, CRC over type and data.
void Chunk(QByteArray& png, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
    png.append(crc, 4);
}

QByteArray Deflated(const QByteArray& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    out.truncate(qsizetype(size));
    return out;
}

// A PNG of the samples as they are (colour type: 4 grey and alpha, 6 RGBA;
// 16 bits big-endian), or with palette set, of one index a pixel into it
// (type 3), with trns its alphas. icc: an iCCP chunk.
QByteArray Png(const TSamples& s, int colourType, const QByteArray& palette = {}, const QByteArray& trns = {},
               const std::vector<std::uint8_t>& indexes = {}, const QByteArray& icc = {})
{
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(s.width), header.data());
    qToBigEndian<quint32>(quint32(s.height), header.data() + 4);
    header[8] = char(colourType == 3 ? 8 : s.bits);
    header[9] = char(colourType);
    Chunk(png, "IHDR", header);
    if (!icc.isEmpty())
        Chunk(png, "iCCP", QByteArray("profile\0\0", 9) + Deflated(icc));
    if (colourType == 3) {
        Chunk(png, "PLTE", palette);
        Chunk(png, "tRNS", trns);
    }
    QByteArray raw;
    const std::size_t perRow = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.channels);
    for (int y = 0; y < s.height; ++y) {
        raw.append('\0');  // filter: none
        if (colourType == 3) {
            for (int x = 0; x < s.width; ++x)
                raw.append(char(indexes[static_cast<std::size_t>(y * s.width + x)]));
            continue;
        }
        for (std::size_t i = 0; i < perRow; ++i) {
            const std::uint16_t v = s.v[static_cast<std::size_t>(y) * perRow + i];
            if (s.bits == 16)
                raw.append(char(v >> 8));
            raw.append(char(v & 0xFF));
        }
    }
    Chunk(png, "IDAT", Deflated(raw));
    Chunk(png, "IEND", {});
    return png;
}

// The bands as a palette PNG: one entry per band, their alphas in tRNS.
QByteArray PalettePng(TColour colour)
{
    const QByteArray palette = QByteArray() + char(colour.r) + char(colour.g) + char(colour.b) + char(colour.r) +
                               char(colour.g) + char(colour.b) + char(10) + char(220) + char(250);
    const QByteArray trns = QByteArray() + char(255) + char(kHalf) + char(0);
    std::vector<std::uint8_t> indexes;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            indexes.push_back(static_cast<std::uint8_t>(x / kBand));
    return Png(TSamples{kWidth, kHeight, 1, 8, {}}, 3, palette, trns, indexes);
}

// One channel of colour blended with alpha a (0-255) over the backdrop's.
int Blend(int colour, int a, int backdrop)
{
    return int(std::lround((colour * a + backdrop * (255.0 - a)) / 255.0));
}

TColor Rgb(int r, int g, int b)
{
    return TColor(r) | TColor(g) << 8 | TColor(b) << 16;
}

// The worst difference of one channel between two colours.
int Distance(TColor a, TColor b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

#define QVERIFY_NEAR(got, want, tolerance)                                                                             \
    QVERIFY2(                                                                                                          \
        Distance(got, want) <= (tolerance),                                                                            \
        qPrintable(                                                                                                    \
            QStringLiteral("%1 is not near %2").arg(got, 6, 16, QLatin1Char('0')).arg(want, 6, 16, QLatin1Char('0'))))

TPhotoOptions FrameOptions(bool frame, TColor colour)
{
    TPhotoOptions options;
    options.Size = 0;  // the photo keeps its size: only framed
    options.Frame = frame;
    options.BorderWidth = 2;
    options.FrameColour = colour;
    return options;
}

// The middle row's pixel at the middle of each band, in a composition whose
// picture is shrunk into a border of b (the bands scaled with it).
std::array<TColor, 3> BandColours(const TBitmap& b, int border)
{
    std::array<TColor, 3> colours{};
    const double scale = double(b.Width() - 2 * border) / kWidth;
    for (int band = 0; band < 3; ++band)
        colours[static_cast<std::size_t>(band)] =
            b.Pixel(border + int(std::lround((band * kBand + kBand / 2.0) * scale)), b.Height() / 2);
    return colours;
}

std::unique_ptr<TJPEGImage> Loaded(const QByteArray& bytes, int format)
{
    auto picture = std::make_unique<TJPEGImage>();
    picture->LoadFromBytes(bytes, TPictureFormat(format));
    return picture;
}

}  // namespace

class TestTransparency : public QObject {
    Q_OBJECT
private slots:
    void laysOverFrameColour_data();
    void laysOverFrameColour();
    void opaqueAlphaIsNoAlpha();
    void keepsAlphaOnTurnedPixels_data();
    void keepsAlphaOnTurnedPixels();
    void convertsColoursNotFrame();
};

void TestTransparency::laysOverFrameColour_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("tolerance");

    const TColour c{40, 160, 90};
    const TColour grey{100, 100, 100};
    const auto row = [](const char* name, const QByteArray& bytes, TPictureFormat format, TColour colour,
                        int tolerance) {
        QTest::newRow(name) << bytes << int(format) << colour.r << colour.g << colour.b << tolerance;
    };
    using formatfixtures::Heif;
    using formatfixtures::Tiff;
    using formatfixtures::Webp;
    row("PNG RGBA 8", Png(Bands(c, 3, 8), 6), TPictureFormat::Png, c, 1);
    row("PNG RGBA 16", Png(Bands(c, 3, 16), 6), TPictureFormat::Png, c, 1);
    row("PNG grey and alpha 8", Png(Bands(grey, 1, 8), 4), TPictureFormat::Png, grey, 1);
    row("PNG grey and alpha 16", Png(Bands(grey, 1, 16), 4), TPictureFormat::Png, grey, 1);
    row("PNG palette with tRNS", PalettePng(c), TPictureFormat::Png, c, 1);
    row("TIFF RGBA unassociated 8", Tiff(Bands(c, 3, 8)), TPictureFormat::Tiff, c, 1);
    row("TIFF RGBA unassociated 16", Tiff(Bands(c, 3, 16)), TPictureFormat::Tiff, c, 1);
    row("TIFF RGBA associated 8", Tiff(Bands(c, 3, 8, true), {.associatedAlpha = true}), TPictureFormat::Tiff, c, 2);
    row("TIFF RGBA associated 16", Tiff(Bands(c, 3, 16, true), {.associatedAlpha = true}), TPictureFormat::Tiff, c, 2);
    row("WebP lossless RGBA", Webp(Bands(c, 3, 8)), TPictureFormat::WebP, c, 1);
    // Through YCbCr even when lossless: the colours within a few steps.
    row("HEIC RGBA", Heif(Bands(c, 3, 8)), TPictureFormat::Heif, c, 4);
    row("AVIF RGBA", Heif(Bands(c, 3, 8), {.avif = true}), TPictureFormat::Heif, c, 4);
}

void TestTransparency::laysOverFrameColour()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, tolerance);
    QVERIFY(!bytes.isEmpty());

    // The decode: over white, with the plane beside it; a display decode
    // at 1/2 reduces the plane with the pixels.
    auto picture = Loaded(bytes, format);
    const TBitmap overWhite = picture->Bitmap();
    QVERIFY(picture->Alpha());
    QCOMPARE(picture->Alpha()->width, kWidth);
    QCOMPARE(picture->Alpha()->height, kHeight);
    QCOMPARE(int(picture->Alpha()->Row(5)[3]), 255);
    QCOMPARE(int(picture->Alpha()->Row(5)[kBand + 3]), kHalf);
    QCOMPARE(int(picture->Alpha()->Row(5)[2 * kBand + 3]), 0);
    QVERIFY_NEAR(overWhite.Pixel(2 * kBand + 6, 12), clWhite, tolerance);
    const TJpegDecodeResult half = DecodePicture(bytes, TPictureFormat(format), 2, 1);
    QCOMPARE(half.bitmap.Width(), kWidth / 2);
    QCOMPARE(half.alpha.width, kWidth / 2);
    QCOMPARE(int(half.alpha.Row(3)[kBand / 2 + 3]), kHalf);

    // A red frame: red where the photo is clear, blended where half.
    ProcessPhoto(*picture, "bands", FrameOptions(true, kRed));
    QVERIFY(!picture->Alpha());  // the composition is opaque
    std::array<TColor, 3> bands = BandColours(picture->Bitmap(), 2);
    QVERIFY_NEAR(bands[0], Rgb(red, green, blue), tolerance);
    QVERIFY_NEAR(bands[1], Rgb(Blend(red, kHalf, 255), Blend(green, kHalf, 0), Blend(blue, kHalf, 0)), tolerance);
    QVERIFY_NEAR(bands[2], kRed, 1);
    QCOMPARE(picture->Bitmap().Pixel(0, 0) & 0xFFFFFF, kRed & 0xFFFFFF);  // (the silverless frame itself)

    // The colour is the frame's only when there is a frame: white without.
    picture = Loaded(bytes, format);
    ProcessPhoto(*picture, "bands", FrameOptions(false, kRed));
    bands = BandColours(picture->Bitmap(), 0);
    QVERIFY_NEAR(bands[0], Rgb(red, green, blue), tolerance);
    QVERIFY_NEAR(bands[1], Rgb(Blend(red, kHalf, 255), Blend(green, kHalf, 255), Blend(blue, kHalf, 255)), tolerance);
    QVERIFY_NEAR(bands[2], clWhite, tolerance);

    // A white frame is what it always was: the same pixels as the
    // over-white decode processed with no alpha at all.
    for (bool fit : {false, true}) {
        TPhotoOptions options = FrameOptions(true, clWhite);
        // (A fit that no JPEG would take a reduced decode for, so the
        // picture below resamples its pixels as the photo's do.)
        options.Size = fit ? 40 : 0;
        picture = Loaded(bytes, format);
        ProcessPhoto(*picture, "bands", options);
        TJPEGImage before;
        before.Assign(TBitmap(overWhite));
        ProcessPhoto(before, "bands", options);
        QCOMPARE(picture->Bitmap().ToImage(), before.Bitmap().ToImage());
    }
}

void TestTransparency::opaqueAlphaIsNoAlpha()
{
    // An alpha channel that hides nothing carries no plane, so it costs
    // nothing and Process takes the way of any opaque photo.
    TSamples s = Bands({40, 160, 90}, 3, 8);
    for (std::size_t i = 3; i < s.v.size(); i += 4)
        s.v[i] = 255;
    for (const auto& [bytes, format] :
         {std::pair{Png(s, 6), TPictureFormat::Png}, std::pair{formatfixtures::Tiff(s), TPictureFormat::Tiff},
          std::pair{formatfixtures::Webp(s), TPictureFormat::WebP}}) {
        auto picture = Loaded(bytes, int(format));
        picture->EnsureBitmap();
        QVERIFY(picture->HasBitmap());
        QVERIFY(!picture->Alpha());
    }
}

void TestTransparency::keepsAlphaOnTurnedPixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("turn");  // -1 none, else TTurn
    // Where the clear band ends up: 0 top, 1 right, 2 bottom, 3 left.
    QTest::addColumn<int>("clearSide");

    const QByteArray png = Png(Bands({40, 160, 90}, 3, 8), 6);
    QTest::newRow("a quarter clockwise") << png << int(TPictureFormat::Png) << int(TTurn::Clockwise) << 2;
    QTest::newRow("a quarter counter-clockwise")
        << png << int(TPictureFormat::Png) << int(TTurn::CounterClockwise) << 0;
    // Orientation 6: the stored picture is turned a quarter clockwise.
    QTest::newRow("by the TIFF's tag") << formatfixtures::Tiff(Bands({40, 160, 90}, 3, 8), {.orientation = 6})
                                       << int(TPictureFormat::Tiff) << -1 << 2;
    QTest::newRow("by the tag, then back") << formatfixtures::Tiff(Bands({40, 160, 90}, 3, 8), {.orientation = 6})
                                           << int(TPictureFormat::Tiff) << int(TTurn::CounterClockwise) << 1;
}

void TestTransparency::keepsAlphaOnTurnedPixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(int, turn);
    QFETCH(int, clearSide);
    auto picture = Loaded(bytes, format);
    if (turn >= 0)
        TurnPhoto(*picture, TTurn(turn));
    TPhotoOptions options = FrameOptions(true, kRed);
    // A fit that would take a reduced decode of the turned picture's JPEG
    // encoding, which has no alpha, if the plane did not keep it whole.
    options.Size = 36;
    options.Fit = FitMode::Max;
    ProcessPhoto(*picture, "bands", options);
    const TBitmap& b = picture->Bitmap();
    QCOMPARE(std::max(b.Width(), b.Height()), 36);
    // Near the middle of each side, inside the border: the clear band's
    // side red, the opposite side the opaque colour.
    const int w = b.Width(), h = b.Height();
    const std::array<TColor, 4> sides{b.Pixel(w / 2, 3), b.Pixel(w - 4, h / 2), b.Pixel(w / 2, h - 4),
                                      b.Pixel(3, h / 2)};
    QVERIFY_NEAR(sides[static_cast<std::size_t>(clearSide)], kRed, 2);
    QVERIFY_NEAR(sides[static_cast<std::size_t>((clearSide + 2) % 4)], Rgb(40, 160, 90), 4);
}

void TestTransparency::convertsColoursNotFrame()
{
    // A photo in a wider space than sRGB: its colours are converted, then
    // laid over the frame colour as set, so a clear part is that red
    // exactly, not a converted red.
    const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QVERIFY(!profile.isEmpty());
    const TColour c{40, 160, 90};
    auto picture = Loaded(Png(Bands(c, 3, 8), 6, {}, {}, {}, profile), int(TPictureFormat::Png));
    TPhotoOptions options = FrameOptions(true, kRed);
    options.Export.ToSrgb = true;
    ProcessPhoto(*picture, "bands", options);
    const std::array<TColor, 3> bands = BandColours(picture->Bitmap(), 2);
    QVERIFY_NEAR(bands[2], kRed, 1);
    TBitmap opaque(1, 1);
    opaque.SetPixel(0, 0, Rgb(c.r, c.g, c.b));
    QCOMPARE(ConvertToSrgb(opaque, profile).Outcome, TSrgbOutcome::Converted);
    QVERIFY(Distance(opaque.Pixel(0, 0), Rgb(c.r, c.g, c.b)) > 4);  // the conversion shows
    QVERIFY_NEAR(bands[0], opaque.Pixel(0, 0), 1);

    // Converted first by a SAVE without Process: the same picture after.
    auto saved = Loaded(Png(Bands(c, 3, 8), 6, {}, {}, {}, profile), int(TPictureFormat::Png));
    ConvertPhotoIfAsked(*saved, options);
    QVERIFY(saved->Alpha());
    ProcessPhoto(*saved, "bands", options);
    QCOMPARE(saved->Bitmap().ToImage(), picture->Bitmap().ToImage());
}

QTEST_GUILESS_MAIN(TestTransparency)
#include "test_transparency.moc"
