// SPDX-License-Identifier: GPL-3.0-or-later
// AVIF output through libheif with its AV1 encoder (aom): our BGR rows
// copied once into libheif's interleaved RGB picture, which libheif turns
// into YCbCr for the encoder; the metadata as items of the file.
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/pictureencode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <libheif/heif.h>

namespace lumivast {

namespace {

// These deleters let unique_ptr release each libheif object on every way out, including when Check
// throws part way through.
struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};

// libheif's threads bound by the budget: the caller's own plus the shares
// nobody holds now. aom takes 1 to 16.
constexpr int MaxEncoderThreads = 16;

// Returns on success. An allocation failure becomes std::bad_alloc so the dispatcher shows "Out of
// memory"; any other failure becomes EJPEG with libheif's message, or an empty one if there is
// none.
void Check(const heif_error& error)
{
    if (error.code == heif_error_Ok)
        return;
    if (error.code == heif_error_Memory_allocation_error)
        throw std::bad_alloc();
    throw EJPEG(QStringLiteral("Cannot save as AVIF: %1").arg(QString::fromUtf8(error.message ? error.message : "")));
}

// Callback for heif_context_write: userdata is the QByteArray passed there, and each block is
// appended to it in turn.
heif_error WriteToArray(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* out = static_cast<QByteArray*>(userdata);
    out->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The picture as libheif's 8-bit interleaved RGB.
std::unique_ptr<heif_image, ImageDeleter> RgbImage(const TBitmap& pixels)
{
    const int width = pixels.Width(), height = pixels.Height();
    heif_image* raw = nullptr;
    Check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw));
    std::unique_ptr<heif_image, ImageDeleter> image(raw);
    Check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8));
    int stride = 0;
    // The stride may be larger than width * 3, so each row's start is computed from the stride and
    // not from the width.
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        throw std::bad_alloc();
    // The source has 3 or 4 bytes per pixel; stepping by this amount skips a fourth byte when
    // there is one.
    const int step = pixels.BytesPerPixel();
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = pixels.ScanLine(y);
        uint8_t* out = plane + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, in += step, out += 3) {
            // The source stores B, G, R; libheif wants R, G, B, so the bytes are swapped.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return image;
}

}  // namespace

// The encoder is set up first, then the RGB copy and its colour profile, then the encode. The
// metadata needs the handle that the encode returns, so it is added after it, and the file is
// written last.
QByteArray EncodeAvif(const TBitmap& pixels, int quality, const TPngMetadata& metadata, int speed)
{
    if (pixels.Width() < 1 || pixels.Height() < 1)
        throw EJPEG(QStringLiteral("Cannot save as AVIF: the picture is empty"));
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    heif_encoder* rawEncoder = nullptr;
    Check(heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &rawEncoder));
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    Check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, EncoderQualityMin, EncoderQualityMax)));
    // Quality is clamped to the shared encoder range and speed to 0..9.
    Check(heif_encoder_set_parameter_integer(encoder.get(), "speed", std::clamp(speed, 0, 9)));
    // For example, 3 free shares give 4 threads, 20 are capped at 16, and a negative count still
    // gives 1.
    const int threads = std::clamp(1 + FreeBusyShares(), 1, MaxEncoderThreads);
    Check(heif_encoder_set_parameter_integer(encoder.get(), "threads", threads));

    std::unique_ptr<heif_image, ImageDeleter> image = RgbImage(pixels);
    if (!metadata.iccProfile.isEmpty()) {
        // An ICC profile is stored as is, as a "prof" profile.
        Check(heif_image_set_raw_color_profile(image.get(), "prof", metadata.iccProfile.constData(),
                                               static_cast<size_t>(metadata.iccProfile.size())));
    } else {
        // Without a profile the pixels are sRGB, as everywhere in lumivast.
        std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
        if (!nclx)
            throw std::bad_alloc();
        // sRGB as nclx: BT.709 primaries, the sRGB transfer curve, the BT.601 matrix and full
        // range.
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        Check(heif_image_set_nclx_color_profile(image.get(), nclx.get()));
    }

    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle));
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    // The RGB copy is freed once it has been encoded, before the metadata is added and the file is
    // written.
    image.reset();
    if (!metadata.exif.isEmpty())
        Check(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.exif.constData(),
                                             static_cast<int>(metadata.exif.size())));
    if (!metadata.xmp.isEmpty())
        Check(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.xmp.constData(),
                                            static_cast<int>(metadata.xmp.size())));
    QByteArray file;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = WriteToArray;
    Check(heif_context_write(context.get(), &writer, &file));
    return file;
}

// At least 16 bytes of the file's head are needed. For example, major brand "mif1" with compatible
// brands "mif1avif" gives true, but "heic" anywhere among them gives false even when "avif" is
// also present.
bool IsAvifData(QByteArrayView head)
{
    // The ftyp box: its size, "ftyp", the major brand, a minor version, then
    // the compatible brands. AVIF writers put "avif" (or "avis" for a
    // sequence) as the major brand; some put "mif1" there and "avif" among
    // the compatible ones.
    if (head.size() < 16 || head.sliced(4, 4) != "ftyp")
        return false;
    const auto isAv1 = [](QByteArrayView brand) { return brand == "avif" || brand == "avis"; };
    const QByteArrayView major = head.sliced(8, 4);
    if (isAv1(major))
        return true;
    if (major != "mif1" && major != "msf1")
        return false;
    // The box size is read big-endian. Capping it at head.size() keeps the scan inside the bytes
    // given; a size under 20 checks no compatible brands at all, which gives false.
    const qsizetype boxSize =
        (qsizetype(static_cast<uint8_t>(head[0])) << 24) | (qsizetype(static_cast<uint8_t>(head[1])) << 16) |
        (qsizetype(static_cast<uint8_t>(head[2])) << 8) | qsizetype(static_cast<uint8_t>(head[3]));
    const qsizetype end = std::min(boxSize, head.size());
    bool av1 = false;
    for (qsizetype at = 16; at + 4 <= end; at += 4) {
        const QByteArrayView brand = head.sliced(at, 4);
        if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx")
            return false;
        av1 = av1 || isAv1(brand);
    }
    return av1;
}

}  // namespace lumivast
