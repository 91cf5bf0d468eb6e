// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: one JPEG file through everything a photo meets in
// lumivast, in the order the window's commands run: load, decode at a
// scale, Process, Add text, the rating stamp, quarter turns, re-encoding,
// and PNG output. The options come from the input's first bytes (see
// fuzzsupport.h).
//
// A refusal with a message (any Exception) is a correct outcome and ends the
// input. A crash, a sanitizer report, an exception of any other kind, an
// input slower than libFuzzer's -timeout, or a broken invariant is a bug.
// Invariants checked:
//   - an unedited picture gives back the loaded bytes unchanged;
//   - a decode has exactly the size the picture reported before it;
//   - Process gives exactly the fitted size (plus the text strip);
//   - a quarter turn swaps width and height;
//   - every encoding we make loads and decodes again at the same size, and
//     an edited picture never encodes to nothing;
//   - the PNG we write reads back at the same size.
#include "fuzzsupport.h"

#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "imaging/caption.h"
#include "platform/exceptions.h"
#include "platform/font.h"
#include "platform/jpegimage.h"
#include "platform/pngimage.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <memory>

using namespace lumivast;
using fuzzsupport::MaxPixels;

namespace {

struct Options {
    TJPEGScale scale;
    int fit;  // FitMode, or 4: no fit
    bool png;
    bool progressive;
    bool strip;
    int size;
    int borderType;
    int borderSize;
    int position;
    int caption;
    int fontHeight;
    int stars;
    int turns;
    int quality;
    TColor frameColour;
};

Options ReadOptions(const std::uint8_t* o)
{
    static constexpr std::array<TColor, 8> colours{
        clWhite, clBlack, clSilver, 0x123456, clWindowText, static_cast<TColor>(0xFF00001E), clNone, clDefault};
    Options r{};
    r.scale = static_cast<TJPEGScale>(o[0] & 3);
    r.fit = ((o[0] >> 2) & 7) % 5;
    r.png = o[0] & 0x20;
    r.progressive = o[0] & 0x40;
    r.strip = o[0] & 0x80;
    r.size = ((o[1] << 8) | o[2]) % 1601;
    r.borderType = o[3] & 3;
    r.borderSize = o[3] >> 2;
    r.position = (o[4] & 7) % 5 - 1;
    r.caption = (o[4] >> 3) & 7;
    r.fontHeight = static_cast<std::int8_t>(o[5]);
    r.stars = o[6] % 6;
    r.turns = (o[6] >> 3) & 3;
    r.quality = o[7] % 100 + 1;
    r.frameColour = colours[o[8] % colours.size()];
    return r;
}

const QString& Caption(int index)
{
    static const std::array<QString, 8> captions{
        QString(),
        QStringLiteral("Evening light"),
        QStringLiteral("Fjällräven 写真 \U0001F4F7"),
        QStringLiteral("tab\there"),
        QStringLiteral("   "),
        QString(300, QLatin1Char('W')),
        QStringLiteral("مرحبا بالعالم"),
        QStringLiteral("e\u0301\u0301\u0301 \u200F\u202E reversed"),
    };
    return captions[static_cast<std::size_t>(index)];
}

// A strip of n stars as the stamp uses them: colour on exact black.
const TBitmap& StarStrip(int stars)
{
    static std::array<std::unique_ptr<TBitmap>, 5> strips;
    std::unique_ptr<TBitmap>& strip = strips[static_cast<std::size_t>(stars - 1)];
    if (!strip) {
        strip = std::make_unique<TBitmap>(21 * stars, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 21 * stars; ++x)
                if ((x % 21 - 10) * (x % 21 - 10) + (y - 10) * (y - 10) < 60)
                    strip->SetPixel(x, y, 0x00D7FF);
        strip->SetTransparent(true);
    }
    return *strip;
}

struct Size {
    long long width;
    long long height;
};

long long Pixels(Size s)
{
    return s.width * s.height;
}

int Divisor(TJPEGScale scale)
{
    return 1 << static_cast<int>(scale);
}

// FitRect on sizes alone, so a huge result can be skipped before anything
// is allocated for it.
Size Fitted(int width, int height, int fit, int size)
{
    const auto mode = static_cast<FitMode>(fit);
    if (!NamesAFit(mode))
        return {width, height};
    const TRect r = FitRect(width, height, mode, size);
    return {r.Width(), r.Height()};
}

// The picture re-encoded must come back whole, at its size.
void CheckEncoding(TJPEGImage& picture)
{
    const QByteArray data = picture.JpegData();
    FUZZ_CHECK(!data.isEmpty());
    TJPEGImage again;
    again.LoadFromBytes(data);
    FUZZ_CHECK(again.Width() == picture.Width() && again.Height() == picture.Height());
    const TBitmap& decoded = again.Bitmap();
    FUZZ_CHECK(decoded.Width() == picture.Width() && decoded.Height() == picture.Height());
}

// One command's tail, as the window does it: the bitmap back into the
// picture, then the re-encoding.
void PutBack(TJPEGImage& picture, std::unique_ptr<TBitmap> bitmap)
{
    picture.Assign(std::move(*bitmap));
    picture.EnsureJpegData();
}

void Run(const QByteArray& file, const Options& o)
{
    TJPEGImage picture;
    picture.LoadFromBytes(file);
    FUZZ_CHECK(picture.JpegData() == file);
    const int fullWidth = picture.Width(), fullHeight = picture.Height();
    FUZZ_CHECK(fullWidth > 0 && fullHeight > 0);
    if (static_cast<long long>(fullWidth) * fullHeight > MaxPixels)
        return;

    // Decode at the chosen scale: the size must be the one reported.
    picture.SetDecodeScale(o.scale);
    const int width = picture.Width(), height = picture.Height();
    FUZZ_CHECK(width == (fullWidth + Divisor(o.scale) - 1) / Divisor(o.scale));
    const TBitmap& decoded = picture.Bitmap();
    FUZZ_CHECK(decoded.Width() == width && decoded.Height() == height);
    FUZZ_CHECK(decoded.PixelFormat() == TPixelFormat::pf24bit);
    picture.JpegQuality = o.quality;
    picture.ProgressiveEncoding = o.progressive;

    // Process, with the fit dropped when its result would be too big to
    // stay fast.
    int size = o.fit < 4 ? o.size : 0;
    Size expected{width, height};
    if (size > 0) {
        const TJPEGScale scale = JpegScaleFor(width, height, size);
        const int d = Divisor(scale);
        expected = scale == o.scale ? Size{width, height} : Size{(fullWidth + d - 1) / d, (fullHeight + d - 1) / d};
        expected = Fitted(static_cast<int>(expected.width), static_cast<int>(expected.height), o.fit, size);
        if (Pixels(expected) > MaxPixels || expected.width > 20000 || expected.height > 20000) {
            size = 0;
            expected = {width, height};
        }
    }
    ProcessPicture(picture, size, static_cast<FitMode>(o.fit), static_cast<BorderType>(o.borderType), o.borderSize,
                   o.strip, o.frameColour);
    expected.height += o.strip ? TextStripRows : 0;
    FUZZ_CHECK(picture.Width() == expected.width && picture.Height() == expected.height);
    if (picture.Empty()) {
        // Nothing left to encode: an empty picture must refuse, not write an
        // empty file.
        bool refused = false;
        try {
            picture.EnsureJpegData();
        } catch (const EJPEG&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return;
    }
    picture.EnsureJpegData();

    // Add text.
    if (!Caption(o.caption).isEmpty()) {
        TFont font;
        if (o.fontHeight != 0)
            font.Height = o.fontHeight;
        std::unique_ptr<TBitmap> bitmap = GraphicToBitmap(&picture, TDrawMode::Draw);
        DrawCaption(*bitmap, Caption(o.caption), font, o.position, o.borderSize, o.strip, o.borderSize > 0);
        FUZZ_CHECK(bitmap->Width() == expected.width && bitmap->Height() == expected.height);
        PutBack(picture, std::move(bitmap));
    }

    // The rating stamp.
    if (o.stars > 0) {
        std::unique_ptr<TBitmap> bitmap = GraphicToBitmap(&picture, TDrawMode::Draw);
        StampRating(*bitmap, StarStrip(o.stars), o.borderSize);
        PutBack(picture, std::move(bitmap));
    }

    // Quarter turns.
    for (int turn = 0; turn < 2; ++turn) {
        if (!(o.turns & (1 << turn)))
            continue;
        std::unique_ptr<TBitmap> bitmap = GraphicToBitmap(&picture, TDrawMode::Draw);
        turn == 0 ? RotateLeft(*bitmap) : RotateRight(*bitmap);
        FUZZ_CHECK(bitmap->Width() == picture.Height() && bitmap->Height() == picture.Width());
        PutBack(picture, std::move(bitmap));
    }

    CheckEncoding(picture);

    if (o.png) {
        TPNGObject png;
        png.Assign(picture.Bitmap());
        QImage back;
        FUZZ_CHECK(back.loadFromData(png.SaveToBytes(), "PNG"));
        FUZZ_CHECK(back.width() == picture.Width() && back.height() == picture.Height());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartGuiApplication("fuzz_jpeg");
    InstallFontSubstitutes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < fuzzsupport::OptionBytes)
        return 0;
    const Options options = ReadOptions(data);
    const QByteArray file(reinterpret_cast<const char*>(data + fuzzsupport::OptionBytes),
                          static_cast<qsizetype>(size - fuzzsupport::OptionBytes));
    // The same ragged edges for the same input, whatever ran before.
    ResetRandomSeed();
    try {
        Run(file, options);
    } catch (const Exception&) {
        // A refusal with a message: what the user would see in the error box.
    }
    return 0;
}
