// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF (HEIC through libde265, AVIF through dav1d or aom) through libheif:
// the primary image only. libheif applies the file's own transforms (irot,
// imir, clap) while decoding, and reports the size after them, so the
// EXIF Orientation the file may also carry is never applied a second time:
// the header says orientation 1.
//
// Limits: libheif's maximum image size is JpegMaxDimension, so it refuses a
// bigger picture (or grid) itself; our own limits check the primary
// image's size, with the decoder's interleaved picture (up to eight bytes a
// pixel at more than 8 bits) counted.
#include "platform/pictureformat_parts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <libheif/heif.h>

namespace lumivast::pictureformat_detail {

namespace {

// Deleters so that unique_ptr frees each libheif object on every return path, early errors
// included.
struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// The context is declared before the handle, so on destruction the handle is released first and
// the context freed after it.
struct Primary {
    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;
};

// A failed allocation becomes std::bad_alloc, except one reported as a security limit, which is
// treated as damage. An unsupported file type or feature becomes a refusal, and anything else is
// damage. libheif's message may be null, so it is read as empty then.
TJpegError ErrorOf(const heif_error& error)
{
    if (error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded)
        throw std::bad_alloc();
    if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature)
        return Refusal(QStringLiteral("HEIF file of a kind lumivast cannot read: %1")
                           .arg(QString::fromUtf8(error.message ? error.message : "")));
    return Damaged(TPictureFormat::Heif, QString::fromUtf8(error.message ? error.message : ""));
}

// The bytes a pixel that CheckLimits counts for the decoder's picture: 8 for 16-bit RRGGBBAA
// samples when luma is deeper than 8 bits, else 4.
int BytesHeld(const heif_image_handle* handle)
{
    return heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 8 : 4;
}

// The file's primary image, its size checked.
TJpegError Open(const QByteArray& bytes, Primary& primary)
{
    primary.context.reset(heif_context_alloc());
    if (!primary.context)
        throw std::bad_alloc();
    // The limit is set before reading, so libheif refuses an oversized image or grid while
    // parsing.
    heif_context_set_maximum_image_size_limit(primary.context.get(), JpegMaxDimension);
    // The context reads straight from the buffer of bytes, so bytes must outlive primary; each
    // caller keeps it alive as a parameter.
    heif_error error = heif_context_read_from_memory_without_copy(primary.context.get(), bytes.constData(),
                                                                  static_cast<size_t>(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return ErrorOf(error);
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(primary.context.get(), &handle);
    // The handle is stored before the error test, so any handle returned alongside an error is
    // still released.
    primary.handle.reset(handle);
    if (error.code != heif_error_Ok)
        return ErrorOf(error);
    return CheckLimits(TPictureFormat::Heif, heif_image_handle_get_width(handle), heif_image_handle_get_height(handle),
                       BytesHeld(handle));
}

QByteArray Block(const heif_image_handle* handle, heif_item_id id)
{
    // A size of 0 gives an empty array. When the copy fails, the block is dropped rather than
    // returned half filled.
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
        return QByteArray();
    return data;
}

// A HEIF Exif item: four bytes big-endian, the offset of the TIFF header
// after them (usually past "Exif\0\0").
QByteArray TiffOfExifItem(const QByteArray& item)
{
    if (item.size() < 4)
        return QByteArray();
    const auto* b = reinterpret_cast<const unsigned char*>(item.constData());
    const quint64 offset = quint64(b[0]) << 24 | quint64(b[1]) << 16 | quint64(b[2]) << 8 | b[3];
    // The tail after the four bytes must hold the offset: for an item of 20 bytes, an offset up to
    // 16 is kept and 17 or more is refused. The check also keeps 4 + offset within qsizetype.
    if (offset > static_cast<quint64>(item.size() - 4))
        return QByteArray();
    QByteArray tiff = item.mid(4 + static_cast<qsizetype>(offset));
    // The prefix is stripped when it is still present after the offset, whatever the offset
    // skipped.
    if (tiff.startsWith(QByteArrayView("Exif\0\0", 6)))
        tiff.remove(0, 6);
    return tiff;
}

void ReadMetadata(const heif_image_handle* handle, TPictureHeader& h)
{
    // A nullptr filter counts blocks of every type; a negative count is clamped to an empty list,
    // and only the IDs actually listed are visited.
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        const heif_item_id id = ids[static_cast<std::size_t>(i)];
        const char* type = heif_image_handle_get_metadata_type(handle, id);
        const char* content = heif_image_handle_get_metadata_content_type(handle, id);
        // Only the first Exif block and the first XMP packet are kept. A first Exif block that
        // yields no TIFF leaves exif empty, so a later one may still fill it.
        if (type && std::strcmp(type, "Exif") == 0 && h.exif.isEmpty())
            h.exif = TiffOfExifItem(Block(handle, id));
        else if (type && std::strcmp(type, "mime") == 0 && content &&
                 std::strcmp(content, "application/rdf+xml") == 0 && h.xmp.isEmpty())
            h.xmp = Block(handle, id);
    }
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    // Only raw ICC profiles are copied; an nclx colour description has no ICC bytes.
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        QByteArray icc(static_cast<qsizetype>(size), Qt::Uninitialized);
        if (size > 0 && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            h.icc = icc;
    }
}

}  // namespace

// On an error from Open, the header is returned untouched with the error set. The size read is the
// one after libheif's transforms.
TPictureHeaderResult ReadHeifHeader(const QByteArray& bytes)
{
    TPictureHeaderResult result;
    Primary primary;
    result.error = Open(bytes, primary);
    if (result.error)
        return result;
    const heif_image_handle* handle = primary.handle.get();
    result.header.width = heif_image_handle_get_width(handle);
    result.header.height = heif_image_handle_get_height(handle);
    result.header.orientation = 1;
    ReadMetadata(handle, result.header);
    return result;
}

namespace {

// The pixels of an image of the file (the primary or a thumbnail), its own
// transforms applied by libheif (default options).
TJpegDecodeResult DecodeHandle(const heif_image_handle* handle)
{
    TJpegDecodeResult result;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
    const bool deep = bits > 8;
    // With alpha and 10-bit samples, for example, this asks for RRGGBBAA_LE: each sample in two
    // little-endian bytes.
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, nullptr);
    // The image is owned as soon as decoding returns, so it is released also when decoding failed
    // but still handed back an image.
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    if (error.code != heif_error_Ok) {
        result.error = ErrorOf(error);
        return result;
    }
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // The row loop writes width pixels into a bitmap the handle's size, so a plane of another
    // size, or none, is refused before any row is read.
    if (!plane || width != heif_image_handle_get_width(handle) || height != heif_image_handle_get_height(handle)) {
        result.error = Damaged(TPictureFormat::Heif, QStringLiteral("the decoded image has another size"));
        return result;
    }
    TRowLayout layout;
    layout.alpha = alpha;
    if (deep) {
        const int planeBits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
        // The plane's bit range sets the largest sample value: 10 bits gives 1023 and 12 gives
        // 4095. Values outside 9..16 are clamped first.
        layout.maxValue = (1u << std::clamp(planeBits, 9, 16)) - 1;
    }
    TBitmap bitmap(width, height);
    TAlphaPlane alphaPlane = PlaneFor(layout, width, height);
    // The stride may be larger than a row's bytes, so each row is addressed by stride; the
    // ptrdiff_t product keeps y * stride from overflowing int.
    for (int y = 0; y < height; ++y)
        RowToBgr(plane + static_cast<std::ptrdiff_t>(y) * stride, bitmap.ScanLine(y), width, layout,
                 RowOf(alphaPlane, y));
    result.bitmap = std::move(bitmap);
    result.alpha = std::move(alphaPlane);
    return result;
}

}  // namespace

TJpegDecodeResult DecodeHeif(const QByteArray& bytes, const std::atomic<bool>* cancel)
{
    TJpegDecodeResult result;
    Primary primary;
    result.error = Open(bytes, primary);
    if (result.error)
        return result;
    // Cancellation is checked only between opening and decoding; the decode itself runs to its
    // end.
    if (Cancelled(cancel)) {
        result.error = CancelledError();
        return result;
    }
    return DecodeHandle(primary.handle.get());
}

TJpegDecodeResult DecodeHeifThumbnail(const QByteArray& bytes, const std::atomic<bool>* cancel)
{
    TJpegDecodeResult result;
    Primary primary;
    result.error = Open(bytes, primary);
    if (result.error)
        return result;
    const heif_image_handle* handle = primary.handle.get();
    // At most 16 thumbnails are examined. A file with none returns a result with neither error nor
    // bitmap.
    const int count = std::min(heif_image_handle_get_number_of_thumbnails(handle), 16);
    if (count <= 0)
        return result;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(handle, ids.data(), count);
    // Sizes are held as long long so that the area products below cannot overflow.
    const long long width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    // The largest thumbnail no larger than the picture itself.
    std::unique_ptr<heif_image_handle, HandleDeleter> best;
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(handle, ids[static_cast<std::size_t>(i)], &thumbnail).code != heif_error_Ok)
            continue;
        std::unique_ptr<heif_image_handle, HandleDeleter> held(thumbnail);
        const long long w = heif_image_handle_get_width(thumbnail), h = heif_image_handle_get_height(thumbnail);
        // Skips a thumbnail with no size, one larger than the primary in either direction, or one
        // whose bit depth cannot be read.
        if (w < 1 || h < 1 || w > width || h > height || heif_image_handle_get_luma_bits_per_pixel(thumbnail) < 1)
            continue;
        // A larger area wins: 320x240 (76800) replaces 160x120 (19200). On a tie the earlier
        // thumbnail stays.
        if (!best || w * h > static_cast<long long>(heif_image_handle_get_width(best.get())) *
                                 heif_image_handle_get_height(best.get()))
            best = std::move(held);
    }
    // When no thumbnail qualifies, the result is returned empty and without error, as when the
    // file has none.
    if (!best)
        return result;
    if (Cancelled(cancel)) {
        result.error = CancelledError();
        return result;
    }
    return DecodeHandle(best.get());
}

}  // namespace lumivast::pictureformat_detail
