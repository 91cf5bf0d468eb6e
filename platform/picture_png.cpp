// SPDX-License-Identifier: GPL-3.0-or-later
// PNG through libpng: the header and the chunks before the first IDAT
// (iCCP, eXIf, iTXt "XML:com.adobe.xmp"), then the rows.
//
// libpng reports a fatal error by longjmp back into the step that called
// it, as libjpeg does (jpegcodec_parts.h has the rules): each step below
// sets its jump target, holds plain data only, and says whether it went
// through; the guard destroys libpng's structs on every way out.
#include "platform/pictureformat_parts.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <cstring>
#include <vector>

#include <png.h>

namespace lumivast::pictureformat_detail {

namespace {

constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";
// Ancillary chunks libpng may hold (a profile, the XMP, EXIF): far above any
// real one, far below what a hostile length would ask for.
constexpr png_alloc_size_t kMaxChunkBytes = 64 * 1024 * 1024;

struct Source {
    const png_byte* data;
    png_size_t size;
    png_size_t at;
};

struct PngGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Source source{};
    char message[200] = {};

    explicit PngGuard(const QByteArray& bytes)
    {
        source = {reinterpret_cast<const png_byte*>(bytes.constData()), static_cast<png_size_t>(bytes.size()), 0};
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngGuard::Error, &PngGuard::Warning);
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngGuard(const PngGuard&) = delete;
    PngGuard& operator=(const PngGuard&) = delete;

    static void Error(png_structp png, png_const_charp text)
    {
        auto* self = static_cast<PngGuard*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text ? text : "");
        png_longjmp(png, 1);
    }
    static void Warning(png_structp, png_const_charp) {}
    static void Read(png_structp png, png_bytep out, png_size_t count)
    {
        auto* source = static_cast<Source*>(png_get_io_ptr(png));
        if (count > source->size - source->at)
            png_error(png, "the data ends early");
        std::memcpy(out, source->data + source->at, count);
        source->at += count;
    }
};

struct PngInfo {
    png_uint_32 width, height;
    int bitDepth, colourType, interlace;
};

// Steps 1 and 2: limits, source, the chunks up to the first IDAT.
bool ReadInfo(PngGuard& g, PngInfo* info)
{
    if (setjmp(png_jmpbuf(g.png)))
        return false;
    // libpng's own default; CheckLimits then refuses a big picture in our words.
    png_set_user_limits(g.png, 1000000, 1000000);
    png_set_chunk_malloc_max(g.png, kMaxChunkBytes);
    png_set_read_fn(g.png, &g.source, &PngGuard::Read);
    png_read_info(g.png, g.info);
    png_get_IHDR(g.png, g.info, &info->width, &info->height, &info->bitDepth, &info->colourType, &info->interlace,
                 nullptr, nullptr);
    return true;
}

// Step 3: every sample to 8 or 16 bits of grey or RGB, with alpha where the
// file has any (tRNS included); 16-bit samples stay for RowToBgr to round.
bool SetTransforms(PngGuard& g, const PngInfo& info, int* channels, png_size_t* rowBytes)
{
    if (setjmp(png_jmpbuf(g.png)))
        return false;
    if (info.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(g.png);
    if (info.colourType == PNG_COLOR_TYPE_GRAY && info.bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(g.png);
    if (png_get_valid(g.png, g.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(g.png);
    if (info.interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(g.png);
    png_read_update_info(g.png, g.info);
    *channels = png_get_channels(g.png, g.info);
    *rowBytes = png_get_rowbytes(g.png, g.info);
    return true;
}

// Step 4: rows, one call for all of them (an interlaced file needs every
// row at each pass) or a few at a time.
bool ReadRows(PngGuard& g, png_bytepp rows, png_uint_32 count, bool interlaced)
{
    if (setjmp(png_jmpbuf(g.png)))
        return false;
    if (interlaced)
        png_read_image(g.png, rows);
    else
        png_read_rows(g.png, rows, nullptr, count);
    return true;
}

// The metadata of the chunks read so far.
bool ReadMetadata(PngGuard& g, TPictureHeader* header)
{
    if (setjmp(png_jmpbuf(g.png)))
        return false;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(g.png, g.info, &name, &compression, &profile, &profileLength) && profile)
        header->icc = QByteArray(reinterpret_cast<const char*>(profile), static_cast<qsizetype>(profileLength));
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(g.png, g.info, &exifLength, &exif) && exif)
        header->exif = QByteArray(reinterpret_cast<const char*>(exif), static_cast<qsizetype>(exifLength));
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(g.png, g.info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, kXmpKeyword) != 0)
            continue;
        const png_size_t length =
            texts[i].compression >= PNG_ITXT_COMPRESSION_NONE ? texts[i].itxt_length : texts[i].text_length;
        header->xmp = QByteArray(texts[i].text, static_cast<qsizetype>(length));
        break;
    }
    return true;
}

QString Message(const PngGuard& g)
{
    return QString::fromLatin1(g.message);
}

TJpegError CheckedInfo(PngGuard& g, PngInfo& info, bool withMetadata, TPictureHeader* header)
{
    if (!g.png || !g.info)
        throw std::bad_alloc();
    if (!ReadInfo(g, &info) || (withMetadata && !ReadMetadata(g, header)))
        return g.source.size < 8 || std::memcmp(g.source.data, "\x89PNG\r\n\x1A\n", 8) != 0
                   ? Refusal(QStringLiteral("not a PNG file"))
                   : Damaged(TPictureFormat::Png, Message(g));
    // libpng holds at most two rows of 16-bit RGBA besides our picture; an
    // interlaced file holds the whole picture.
    const int held = info.interlace != PNG_INTERLACE_NONE ? 8 : 0;
    return CheckLimits(TPictureFormat::Png, info.width, info.height, held);
}

}  // namespace

TPictureHeaderResult ReadPngHeader(const QByteArray& bytes)
{
    TPictureHeaderResult result;
    PngGuard g(bytes);
    PngInfo info{};
    result.error = CheckedInfo(g, info, true, &result.header);
    if (result.error)
        return result;
    result.header.width = static_cast<int>(info.width);
    result.header.height = static_cast<int>(info.height);
    result.header.orientation = 0;
    result.header.colour = (info.colourType & PNG_COLOR_MASK_COLOR) ? TSourceColour::Rgb : TSourceColour::Gray;
    return result;
}

TJpegDecodeResult DecodePng(const QByteArray& bytes, const std::atomic<bool>* cancel)
{
    TJpegDecodeResult result;
    PngGuard g(bytes);
    PngInfo info{};
    result.error = CheckedInfo(g, info, false, nullptr);
    if (result.error)
        return result;
    int channels = 0;
    png_size_t rowBytes = 0;
    if (!SetTransforms(g, info, &channels, &rowBytes)) {
        result.error = Damaged(TPictureFormat::Png, Message(g));
        return result;
    }
    TRowLayout layout;
    layout.colours = channels >= 3 ? 3 : 1;
    layout.alpha = channels == 2 || channels == 4;
    layout.maxValue = info.bitDepth == 16 ? 65535 : 255;
    layout.bigEndian = true;
    const int width = static_cast<int>(info.width), height = static_cast<int>(info.height);
    TBitmap bitmap(width, height);
    TAlphaPlane alpha = PlaneFor(layout, width, height);
    const bool interlaced = info.interlace != PNG_INTERLACE_NONE;
    // Interlaced: the whole picture at once; else a band of rows at a time.
    const png_uint_32 band = interlaced ? info.height : std::min<png_uint_32>(info.height, 16);
    std::vector<png_byte> buffer(rowBytes * band);
    std::vector<png_bytep> rows(band);
    for (png_uint_32 i = 0; i < band; ++i)
        rows[i] = buffer.data() + i * rowBytes;
    for (png_uint_32 y = 0; y < info.height; y += band) {
        if (Cancelled(cancel)) {
            result.error = CancelledError();
            return result;
        }
        const png_uint_32 count = std::min(band, info.height - y);
        if (!ReadRows(g, rows.data(), count, interlaced)) {
            result.error = Damaged(TPictureFormat::Png, Message(g));
            return result;
        }
        for (png_uint_32 i = 0; i < count; ++i)
            RowToBgr(rows[i], bitmap.ScanLine(static_cast<int>(y + i)), width, layout,
                     RowOf(alpha, static_cast<int>(y + i)));
    }
    result.header.width = width;
    result.header.height = height;
    result.bitmap = std::move(bitmap);
    result.alpha = std::move(alpha);
    return result;
}

}  // namespace lumivast::pictureformat_detail
