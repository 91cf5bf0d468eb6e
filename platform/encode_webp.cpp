// SPDX-License-Identifier: GPL-3.0-or-later
// WebP output through libwebp's advanced API (our rows imported as they
// are, no copy of our own) and libwebpmux for the metadata chunks.
#include "platform/exceptions.h"
#include "platform/pictureencode.h"

#include <algorithm>
#include <memory>
#include <new>

#include <webp/encode.h>
#include <webp/mux.h>

namespace lumivast {

namespace {

// Frees the picture on every way out; a failed init is thrown as std::bad_alloc.
struct PictureGuard {
    WebPPicture picture;
    PictureGuard()
    {
        if (!WebPPictureInit(&picture))
            throw std::bad_alloc();
    }
    ~PictureGuard() { WebPPictureFree(&picture); }
    PictureGuard(const PictureGuard&) = delete;
    PictureGuard& operator=(const PictureGuard&) = delete;
};

// Owns the encoder's output buffer. WithMetadata copies out of it before this destructor clears
// it.
struct WriterGuard {
    WebPMemoryWriter writer;
    WriterGuard() { WebPMemoryWriterInit(&writer); }
    ~WriterGuard() { WebPMemoryWriterClear(&writer); }
    WriterGuard(const WriterGuard&) = delete;
    WriterGuard& operator=(const WriterGuard&) = delete;
};

struct MuxDeleter {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

[[noreturn]] void Fail(const QString& reason)
{
    throw EJPEG(QStringLiteral("Cannot save as WebP: %1").arg(reason));
}

// Memory errors throw std::bad_alloc instead of returning text, so the dispatcher reports them as
// "Out of memory".
QString EncodingErrorText(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        throw std::bad_alloc();
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return QStringLiteral("the picture's size is not one WebP can hold");
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return QStringLiteral("the picture needs more data than a WebP file can hold");
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return QStringLiteral("the file would be larger than 4 GB");
    default:
        return QStringLiteral("libwebp's encoder failed (error %1)").arg(static_cast<int>(error));
    }
}

WebPData DataOf(const QByteArray& bytes)
{
    // Borrows the QByteArray's bytes without copying them, so the array must outlive the mux call
    // that uses them.
    return WebPData{reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

// The bare bitstream in libwebp's container, with the metadata chunks added.
QByteArray WithMetadata(const WebPMemoryWriter& written, const TPngMetadata& metadata)
{
    // With no metadata, the bare bitstream is copied out as written.
    if (metadata.Empty())
        return QByteArray(reinterpret_cast<const char*>(written.mem), static_cast<qsizetype>(written.size));
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
    if (!mux)
        throw std::bad_alloc();
    const WebPData image{written.mem, written.size};
    // The status is carried through each step: after the first failure the remaining chunks and
    // the assembly are skipped, and the failure is reported once below.
    WebPMuxError status = WebPMuxSetImage(mux.get(), &image, 0);
    // Chunk ids are four characters, hence the trailing space in "XMP ".
    const std::pair<const char*, const QByteArray*> chunks[] = {
        {"ICCP", &metadata.iccProfile}, {"EXIF", &metadata.exif}, {"XMP ", &metadata.xmp}};
    for (const auto& [fourcc, data] : chunks) {
        if (status != WEBP_MUX_OK || data->isEmpty())
            continue;
        const WebPData chunk = DataOf(*data);
        status = WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0);
    }
    WebPData assembled{nullptr, 0};
    if (status == WEBP_MUX_OK)
        status = WebPMuxAssemble(mux.get(), &assembled);
    if (status == WEBP_MUX_MEMORY_ERROR)
        throw std::bad_alloc();
    if (status != WEBP_MUX_OK)
        Fail(QStringLiteral("libwebpmux could not add the metadata (error %1)").arg(static_cast<int>(status)));
    // The mux's buffer is copied, then freed with WebPDataClear.
    QByteArray file(reinterpret_cast<const char*>(assembled.bytes), static_cast<qsizetype>(assembled.size));
    WebPDataClear(&assembled);
    return file;
}

}  // namespace

QByteArray EncodeWebp(const TBitmap& pixels, int quality, bool lossless, const TPngMetadata& metadata)
{
    const int width = pixels.Width(), height = pixels.Height();
    if (width < 1 || height < 1)
        Fail(QStringLiteral("the picture is empty"));
    // Sizes over the WebP limit are refused here with the actual numbers instead of libwebp's
    // generic dimension error.
    if (width > WebpMaxDimension || height > WebpMaxDimension)
        throw EJPEG(QStringLiteral("WebP cannot hold a picture of %1 x %2 pixels: at most %3 on a side")
                        .arg(width)
                        .arg(height)
                        .arg(WebpMaxDimension));
    WebPConfig config;
    const float q = static_cast<float>(std::clamp(quality, EncoderQualityMin, EncoderQualityMax));
    if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, q))
        Fail(QStringLiteral("libwebp is not the version lumivast was built with"));
    if (lossless) {
        // Level 6 of 9: most of the size the slowest levels reach at a
        // fraction of their time.
        constexpr int LosslessLevel = 6;
        if (!WebPConfigLosslessPreset(&config, LosslessLevel))
            Fail(QStringLiteral("libwebp is not the version lumivast was built with"));
    }
    // Single-threaded: a batch already keeps one photo per core busy.
    config.thread_level = 0;

    PictureGuard guard;
    WebPPicture& picture = guard.picture;
    picture.width = width;
    picture.height = height;
    // ARGB is kept for lossless; lossy encoding works on a YUV conversion of the picture.
    picture.use_argb = lossless ? 1 : 0;
    // The import reads from ScanLine(0) in steps of BytesPerLine, so the rows must lie at that
    // stride. With 4 bytes per pixel the BGRX import ignores the fourth byte.
    const int ok = pixels.BytesPerPixel() == 3
                       ? WebPPictureImportBGR(&picture, pixels.ScanLine(0), pixels.BytesPerLine())
                       : WebPPictureImportBGRX(&picture, pixels.ScanLine(0), pixels.BytesPerLine());
    if (!ok)
        throw std::bad_alloc();
    WriterGuard writer;
    // WebPMemoryWrite appends each block of output to the writer's buffer.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer.writer;
    if (!WebPEncode(&config, &picture))
        Fail(EncodingErrorText(picture.error_code));
    // The converted picture is not needed for the container.
    WebPPictureFree(&picture);
    return WithMetadata(writer.writer, metadata);
}

}  // namespace lumivast
