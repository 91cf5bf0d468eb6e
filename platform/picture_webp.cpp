// SPDX-License-Identifier: GPL-3.0-or-later
// WebP through libwebp: the features from the header, the EXIF, XMP and
// ICCP chunks through the demuxer, the pixels through WebPDecode (straight
// into our rows when there is no alpha, at 1/d by libwebp's own scaling) or,
// for an animation, the first frame as the animation decoder composes it
// on its canvas.
//
// Why scale while decoding: a reduced decode skips the whole picture's
// upsampling of the colour planes, its conversion to BGR and its memory,
// which are about a third of a whole decode (the VP8 decode of the
// planes stays), so a photo fitted to a tenth of its side costs about half.
// libwebp averages areas (in YCbCr for a lossy file, then converts), and
// the job asks for no less than twice the fitted size (DecodeScaleFor,
// imaging/FrameBMP.h), so the resampler still makes the last step. A
// picture with alpha is decoded whole, its alpha laid over white and then
// reduced: libwebp would scale its colours without weighing them by alpha.
#include "platform/pictureformat_parts.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace lumivast::pictureformat_detail {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

WebPData DataOf(const QByteArray& bytes)
{
    return WebPData{reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

QByteArray Chunk(WebPDemuxer* demux, const char* fourcc)
{
    WebPChunkIterator it;
    QByteArray data;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it))
        data = QByteArray(reinterpret_cast<const char*>(it.chunk.bytes), static_cast<qsizetype>(it.chunk.size));
    WebPDemuxReleaseChunkIterator(&it);
    return data;
}

QString StatusText(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return QStringLiteral("out of memory");
    case VP8_STATUS_INVALID_PARAM:
        return QStringLiteral("invalid parameter");
    case VP8_STATUS_BITSTREAM_ERROR:
        return QStringLiteral("bitstream error");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return QStringLiteral("unsupported feature");
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return QStringLiteral("the data ends early");
    default:
        return QString();
    }
}

// What libwebp holds per pixel besides our picture: an RGBA picture with
// alpha, two canvases for an animation.
int HeldBytes(const WebPBitstreamFeatures& features)
{
    return features.has_animation ? 8 : features.has_alpha ? 4 : 0;
}

TJpegError Features(const QByteArray& bytes, WebPBitstreamFeatures& features)
{
    const VP8StatusCode status = WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                 static_cast<size_t>(bytes.size()), &features);
    if (status != VP8_STATUS_OK) {
        if (!SniffPictureFormat(bytes).has_value() || *SniffPictureFormat(bytes) != TPictureFormat::WebP)
            return Refusal(QStringLiteral("not a WebP file"));
        return Damaged(TPictureFormat::WebP, StatusText(status));
    }
    return CheckLimits(TPictureFormat::WebP, features.width, features.height, HeldBytes(features));
}

TJpegDecodeResult FirstFrame(const QByteArray& bytes, int width, int height)
{
    TJpegDecodeResult result;
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data = DataOf(bytes);
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
        result.error = Damaged(TPictureFormat::WebP, QString());
        return result;
    }
    TRowLayout layout;
    layout.alpha = true;
    layout.bgrOrder = true;
    TBitmap bitmap(width, height);
    // The canvas's alpha leaves with the pixels (dropped when opaque).
    TAlphaPlane alpha = PlaneFor(layout, width, height);
    for (int y = 0; y < height; ++y)
        RowToBgr(canvas + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4, bitmap.ScanLine(y), width,
                 layout, RowOf(alpha, y));
    result.bitmap = std::move(bitmap);
    result.alpha = std::move(alpha);
    return result;
}

}  // namespace

TPictureHeaderResult ReadWebpHeader(const QByteArray& bytes)
{
    TPictureHeaderResult result;
    WebPBitstreamFeatures features;
    result.error = Features(bytes, features);
    if (result.error)
        return result;
    const WebPData data = DataOf(bytes);
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) {
        result.error = Damaged(TPictureFormat::WebP, QString());
        return result;
    }
    result.header.width = features.width;
    result.header.height = features.height;
    result.header.orientation = 0;
    result.header.icc = Chunk(demux.get(), "ICCP");
    result.header.exif = Chunk(demux.get(), "EXIF");
    // Some writers put the JPEG APP1's signature in front of the TIFF bytes.
    if (result.header.exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        result.header.exif.remove(0, 6);
    result.header.xmp = Chunk(demux.get(), "XMP ");
    result.header.scalesOnDecode = !features.has_alpha && !features.has_animation;
    return result;
}

TJpegDecodeResult DecodeWebp(const QByteArray& bytes, unsigned int d, const std::atomic<bool>* cancel)
{
    TJpegDecodeResult result;
    WebPBitstreamFeatures features;
    result.error = Features(bytes, features);
    if (result.error)
        return result;
    if (Cancelled(cancel)) {
        result.error = CancelledError();
        return result;
    }
    const int fullWidth = features.width, fullHeight = features.height;
    const int divisor = std::max(1, static_cast<int>(d));
    if (features.has_animation) {
        result = FirstFrame(bytes, fullWidth, fullHeight);
        if (!result.error && divisor > 1)
            result.bitmap = Reduced(result.bitmap, divisor);
        return result;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw std::bad_alloc();
    config.options.use_threads = 0;
    const bool scaled = divisor > 1 && !features.has_alpha;
    int width = fullWidth, height = fullHeight;
    if (scaled) {
        width = (fullWidth + divisor - 1) / divisor;
        height = (fullHeight + divisor - 1) / divisor;
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    TBitmap bitmap(width, height);
    std::vector<uint8_t> bgra;
    WebPRGBABuffer& out = config.output.u.RGBA;
    config.output.is_external_memory = 1;
    if (features.has_alpha) {
        config.output.colorspace = MODE_BGRA;
        bgra.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        out.rgba = bgra.data();
        out.stride = width * 4;
        out.size = bgra.size();
    } else {
        // Straight into the bitmap's rows, which are one block of rows padded
        // to four bytes.
        config.output.colorspace = MODE_BGR;
        out.rgba = bitmap.ScanLine(0);
        out.stride = (width * 3 + 3) / 4 * 4;
        out.size = static_cast<size_t>(out.stride) * static_cast<size_t>(height);
    }
    const VP8StatusCode status =
        WebPDecode(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        if (status == VP8_STATUS_OUT_OF_MEMORY)
            throw std::bad_alloc();
        result.error = Damaged(TPictureFormat::WebP, StatusText(status));
        return result;
    }
    if (features.has_alpha) {
        TRowLayout layout;
        layout.alpha = true;
        layout.bgrOrder = true;
        // The alpha leaves beside the pixels laid over white.
        TAlphaPlane alpha = PlaneFor(layout, width, height);
        for (int y = 0; y < height; ++y)
            RowToBgr(bgra.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                     bitmap.ScanLine(y), width, layout, RowOf(alpha, y));
        bgra = {};
        result.alpha = std::move(alpha);
    }
    result.bitmap = scaled || divisor == 1 ? std::move(bitmap) : Reduced(bitmap, divisor);
    return result;
}

}  // namespace lumivast::pictureformat_detail
