// SPDX-License-Identifier: GPL-3.0-or-later
// The formats' dispatch, their shared limits, the conversion of a decoder's
// samples into our BGR rows, and the reduction by d. The decoders
// themselves are picture_heif.cpp, picture_webp.cpp, picture_tiff.cpp and
// picture_png.cpp (pictureformat_parts.h is what they share).
#include "platform/pictureformat.h"

#include "platform/exceptions.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/pictureformat_parts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumivast {

namespace pictureformat_detail {

// Converts one row of interleaved samples into 3-byte BGR pixels. Each pixel's samples are its
// colours, then its alpha if any, then the extras that are skipped. Samples are clamped to
// maxValue. When alpha is not null, it receives the row's 8-bit alpha.
void RowToBgr(const std::uint8_t* row, std::uint8_t* bgr, int width, const TRowLayout& layout, std::uint8_t* alpha)
{
    const int samples = layout.colours + (layout.alpha ? 1 : 0) + layout.extra;
    const std::uint64_t max = layout.maxValue;
    const bool words = layout.maxValue > 255;
    // Reads sample i as a byte, or as a 16-bit word in the layout's byte order when maxValue is
    // above 255.
    const auto sample = [&](std::size_t i) -> std::uint64_t {
        if (!words)
            return row[i];
        const std::uint8_t* p = row + 2 * i;
        return layout.bigEndian ? (unsigned(p[0]) << 8 | p[1]) : (unsigned(p[1]) << 8 | p[0]);
    };
    // Rounded to the nearest of 256 steps: 65535 -> 255, 32768 -> 128.
    const auto to8 = [](std::uint64_t v, std::uint64_t top) {
        return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    };
    for (int x = 0; x < width; ++x, bgr += 3) {
        const std::size_t base = static_cast<std::size_t>(x) * static_cast<std::size_t>(samples);
        std::uint64_t r = 0, g = 0, b = 0;
        // top is the value of full light that r, g and b are held in: maxValue for grey and RGB,
        // and 255 once CMYK has been converted to 8-bit light.
        std::uint64_t top = max;  // the value of full light in r, g, b
        if (layout.colours == 1) {
            // With white-is-zero, the value is inverted: 0 becomes max.
            r = g = b = layout.whiteIsZero ? max - std::min(sample(base), max) : std::min(sample(base), max);
        } else if (layout.colours == 3) {
            r = std::min(sample(base), max);
            g = std::min(sample(base + 1), max);
            b = std::min(sample(base + 2), max);
            // Sources that give blue first are swapped so r, g and b hold their own colours.
            if (layout.bgrOrder)
                std::swap(r, b);
        } else {
            // Ink to light as the JPEG codec does for CMYK without an Adobe
            // marker: light = (255 - ink) x (255 - black) / 255, rounded.
            const std::uint64_t c = 255 - to8(std::min(sample(base), max), max);
            // Example in 8 bits: cyan 0 and black 128 give c = 255 and k = 127, so r = (255 × 127
            // + 127) / 255 = 127.
            const std::uint64_t m = 255 - to8(std::min(sample(base + 1), max), max);
            const std::uint64_t y = 255 - to8(std::min(sample(base + 2), max), max);
            const std::uint64_t k = 255 - to8(std::min(sample(base + 3), max), max);
            r = (c * k + 127) / 255;
            g = (m * k + 127) / 255;
            b = (y * k + 127) / 255;
            top = 255;
        }
        if (layout.alpha) {
            // The alpha sample directly follows the colour samples.
            std::uint64_t a = std::min(sample(base + static_cast<std::size_t>(layout.colours)), max);
            // For 16-bit CMYK the colours are now 8-bit, so the alpha is brought to the same scale
            // before it is laid over them.
            if (top != max)
                a = to8(a, max);
            // The plane stores 8 bits. The alpha is already 8-bit when top is 255; otherwise it is
            // rounded down from top.
            if (alpha)
                alpha[x] = top == 255 ? static_cast<std::uint8_t>(a) : to8(a, top);
            // Lays the colour over white. Premultiplied colour gets the missing light added and is
            // capped at top. Straight colour is weighted by alpha and filled with white, rounded.
            // Example in 8 bits with v = 0 and a = 128: straight gives (32385 + 127) / 255 = 127,
            // and premultiplied gives 127 too.
            const auto over = [&](std::uint64_t v) {
                if (layout.premultiplied)
                    return std::min(v + (top - a), top);
                return (v * a + top * (top - a) + top / 2) / top;
            };
            r = over(r);
            g = over(g);
            b = over(b);
        }
        // With top at 255 the values are already bytes; otherwise they are rounded to 8 bits.
        if (top == 255) {
            bgr[0] = static_cast<std::uint8_t>(b);
            bgr[1] = static_cast<std::uint8_t>(g);
            bgr[2] = static_cast<std::uint8_t>(r);
        } else {
            bgr[0] = to8(b, top);
            bgr[1] = to8(g, top);
            bgr[2] = to8(r, top);
        }
    }
}

// A plane of the picture's size when the layout has alpha, and an empty plane otherwise.
TAlphaPlane PlaneFor(const TRowLayout& layout, int width, int height)
{
    return layout.alpha ? TAlphaPlane(width, height) : TAlphaPlane();
}

// Every decoder's refusal has the Foreign kind, with the text carried as the library's words.
TJpegError Refusal(const QString& text)
{
    TJpegError error;
    error.kind = TJpegError::Kind::Foreign;
    error.libraryText = text;
    return error;
}

// Text that is empty, or only white space, gives the plain "data is damaged" message.
TJpegError Damaged(TPictureFormat format, const QString& libraryText)
{
    const QString text = libraryText.trimmed();
    if (text.isEmpty())
        return Refusal(QStringLiteral("%1 data is damaged").arg(PictureFormatName(format)));
    return Refusal(QStringLiteral("%1 data is damaged: %2").arg(PictureFormatName(format), text));
}

// Refuses pictures with no pixels, sides or pixel counts beyond the JPEG limits, or memory beyond
// kMaxDecoderMemory. Memory is counted as 3 bytes a pixel for our BGR bitmap plus the decoder's
// own bytes. Example: 10000 × 10000 with 4 bytes counts 700,000,000 bytes. The sides are checked
// before their product is used.
TJpegError CheckLimits(TPictureFormat format, long long width, long long height, int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        return Refusal(QStringLiteral("%1 image has no pixels").arg(PictureFormatName(format)));
    if (width > JpegMaxDimension || height > JpegMaxDimension || width * height > JpegMaxPixels ||
        width * height * (3 + bytesPerPixel) > kMaxDecoderMemory)
        return Refusal(QStringLiteral("%1 image too large (%2 x %3 pixels)")
                           .arg(PictureFormatName(format))
                           .arg(width)
                           .arg(height));
    return {};
}

TJpegError CancelledError()
{
    TJpegError error;
    error.kind = TJpegError::Kind::Cancelled;
    return error;
}

// d x d blocks of bgr averaged into one pixel, rounded; the blocks along
// the right and bottom edges average the pixels they have.
TBitmap Reduced(const TBitmap& full, int d)
{
    // The output size is a ceiling division. Example: 10 pixels at d = 4 give 3 columns.
    const int w = (full.Width() + d - 1) / d, h = (full.Height() + d - 1) / d;
    TBitmap out(w, h);
    // The sums hold one output row per channel and are cleared before each output row.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        // The bottom block may have fewer rows. Example: height 10, d = 4, y = 2 gives 2 rows.
        const int rows = std::min(d, full.Height() - y * d);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* in = full.ScanLine(y * d + r);
            for (int x = 0; x < full.Width(); ++x)
                for (int c = 0; c < 3; ++c)
                    sums[static_cast<std::size_t>(x / d) * 3 + static_cast<std::size_t>(c)] +=
                        in[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)];
        }
        std::uint8_t* o = out.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // n counts the pixels the block actually has. Example: width 10, d = 4, x = 2, with 2
            // rows, gives n = 2 × 2 = 4.
            const std::uint32_t n = static_cast<std::uint32_t>(rows * std::min(d, full.Width() - x * d));
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c);
                // Adding n / 2 rounds the average to the nearest value.
                o[i] = static_cast<std::uint8_t>((sums[i] + n / 2) / n);
            }
        }
    }
    return out;
}

}  // namespace pictureformat_detail

using namespace pictureformat_detail;

namespace {

// Compares the lowered extension, dot included, with each listed one.
bool HasExtension(const QString& path, std::initializer_list<const char*> extensions)
{
    const QString ext = ExtractFileExt(path).toLower();
    for (const char* e : extensions)
        if (ext == QLatin1String(e))
            return true;
    return false;
}

}  // namespace

// Jpeg, and any value no case names, give "JPEG".
QString PictureFormatName(TPictureFormat format)
{
    switch (format) {
    case TPictureFormat::Jpeg:
        break;
    case TPictureFormat::Heif:
        return QStringLiteral("HEIF");
    case TPictureFormat::WebP:
        return QStringLiteral("WebP");
    case TPictureFormat::Tiff:
        return QStringLiteral("TIFF");
    case TPictureFormat::Png:
        return QStringLiteral("PNG");
    }
    return QStringLiteral("JPEG");
}

// An unlisted extension, or none, counts as JPEG.
TPictureFormat PictureFormatOfName(const QString& path)
{
    if (HasExtension(path, {".heic", ".heif", ".hif", ".avif"}))
        return TPictureFormat::Heif;
    if (HasExtension(path, {".webp"}))
        return TPictureFormat::WebP;
    if (HasExtension(path, {".tif", ".tiff"}))
        return TPictureFormat::Tiff;
    if (HasExtension(path, {".png"}))
        return TPictureFormat::Png;
    return TPictureFormat::Jpeg;
}

bool IsOtherFormatName(const QString& path)
{
    return PictureFormatOfName(path) != TPictureFormat::Jpeg;
}

// Decides the format from the first bytes alone and returns nothing when none matches. WebP and
// ISO media need at least 12 bytes. Any ISO base media file is named HEIF, and libheif then
// decides whether it holds a picture.
std::optional<TPictureFormat> SniffPictureFormat(QByteArrayView head)
{
    if (head.startsWith(QByteArrayView("\xFF\xD8\xFF", 3)))
        return TPictureFormat::Jpeg;
    if (head.startsWith(QByteArrayView("\x89PNG\r\n\x1A\n", 8)))
        return TPictureFormat::Png;
    // Classic TIFF and BigTIFF, either byte order.
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)) ||
        head.startsWith(QByteArrayView("II+\0", 4)) || head.startsWith(QByteArrayView("MM\0+", 4)))
        return TPictureFormat::Tiff;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "WEBP")
        return TPictureFormat::WebP;
    // An ISO base media file: libheif says whether it holds an image.
    if (head.size() >= 12 && head.sliced(4, 4) == "ftyp")
        return TPictureFormat::Heif;
    return std::nullopt;
}

// JPEG, and any value no case names, is refused here; JPEG has its own reader.
TPictureHeaderResult ReadPictureHeader(TPictureFormat format, const QByteArray& bytes)
{
    switch (format) {
    case TPictureFormat::Jpeg:
        break;
    case TPictureFormat::Heif:
        return ReadHeifHeader(bytes);
    case TPictureFormat::WebP:
        return ReadWebpHeader(bytes);
    case TPictureFormat::Tiff:
        return ReadTiffHeader(bytes);
    case TPictureFormat::Png:
        return ReadPngHeader(bytes);
    }
    return {Refusal(QStringLiteral("not a picture of another format")), {}};
}

// Decodes a non-JPEG picture at 1/d. An alpha plane that is wholly opaque is dropped before any
// reduction. HEIF, TIFF and PNG come back whole and are reduced here. The alpha is reduced when
// its width no longer matches the bitmap. Example: a WebP with alpha 4000 wide at d = 4 returns a
// 1000-wide bitmap and a 4000-wide plane, so the plane is reduced.
TJpegDecodeResult DecodeOtherPicture(TPictureFormat format, const QByteArray& bytes, unsigned int d,
                                     const std::atomic<bool>* cancel)
{
    TJpegDecodeResult result;
    switch (format) {
    case TPictureFormat::Jpeg:
        result.error = Refusal(QStringLiteral("not a picture of another format"));
        return result;
    case TPictureFormat::Heif:
        result = DecodeHeif(bytes, cancel);
        break;
    case TPictureFormat::WebP:
        // Already at 1/d, where libwebp scaled it or reduced it itself.
        result = DecodeWebp(bytes, d, cancel);
        break;
    case TPictureFormat::Tiff:
        result = DecodeTiff(bytes, cancel);
        break;
    case TPictureFormat::Png:
        result = DecodePng(bytes, cancel);
        break;
    }
    if (result.error)
        return result;
    // An alpha that hides nothing is no alpha: the plane goes (most RGBA
    // files are opaque), and with it every later cost.
    if (IsOpaque(result.alpha))
        result.alpha = TAlphaPlane();
    if (d > 1 && format != TPictureFormat::WebP)
        result.bitmap = Reduced(result.bitmap, static_cast<int>(d));
    if (d > 1 && !result.alpha.Empty() && result.alpha.width != result.bitmap.Width())
        result.alpha = ReducedPlane(result.alpha, static_cast<int>(d));
    return result;
}

// Only HEIF is asked for an embedded thumbnail. Other formats give an empty result.
TJpegDecodeResult DecodeOtherThumbnail(TPictureFormat format, const QByteArray& bytes, const std::atomic<bool>* cancel)
{
    if (format == TPictureFormat::Heif)
        return DecodeHeifThumbnail(bytes, cancel);
    return {};
}

// Reads at most one byte more than maxBytes, enough to tell an oversized file without reading all
// of it. The MB figure in the message is rounded down.
QByteArray ReadOtherPictureFile(const QString& path, qsizetype maxBytes)
{
    QByteArray bytes = ReadWholeFile(path, maxBytes + 1);
    if (bytes.size() > maxBytes)
        throw EJPEG(QStringLiteral("%1 is too large (more than %2 MB)")
                        .arg(ExtractFileName(path))
                        .arg(maxBytes / (1024 * 1024)));
    return bytes;
}

}  // namespace lumivast
