// SPDX-License-Identifier: GPL-3.0-or-later
// WebP through libwebp: the features from the header, the EXIF, XMP and
// ICCP chunks through the demuxer, the pixels through WebPDecode (straight
// into our rows when there is no alpha) or, for an animation, the first
// frame as the animation decoder composes it on its canvas.
#include "platform/pictureformat_parts.h"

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
    return result;
}

TJpegDecodeResult DecodeWebp(const QByteArray& bytes, const std::atomic<bool>* cancel)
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
    const int width = features.width, height = features.height;
    if (features.has_animation)
        return FirstFrame(bytes, width, height);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw std::bad_alloc();
    config.options.use_threads = 0;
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
        result.alpha = std::move(alpha);
    }
    result.bitmap = std::move(bitmap);
    return result;
}

}  // namespace lumivast::pictureformat_detail
