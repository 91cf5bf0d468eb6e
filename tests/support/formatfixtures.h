// SPDX-License-Identifier: GPL-3.0-or-later
// Small photos of the other formats lumivast reads, made in memory by the
// formats' own encoders (libheif, libwebp with its muxer, libtiff) and Qt's
// PNG writer, for tests:
//
//   TSamples s = formatfixtures::Gradient(24, 16, 3, 8);   // RGB, 8 bits
//   QByteArray png = formatfixtures::Png(s);
//   QByteArray tif = formatfixtures::Tiff(s, {.orientation = 6});
//   QByteArray web = formatfixtures::Webp(s, {.lossless = true, .exif = tiff});
//   QByteArray hei = formatfixtures::Heif(s, {.orientation = 6});
//
// Every function returns an empty array (and prints a warning) when the
// encoder refuses.
#pragma once

#include "platform/bitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryFile>
#include <cstdint>
#include <vector>

#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace formatfixtures {

// Samples of a picture, rows top down, each pixel's channels in order:
// 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA (CMYK for Tiff's cmyk).
struct TSamples {
    int width = 0;
    int height = 0;
    int channels = 3;
    int bits = 8;
    std::vector<std::uint16_t> v;

    std::uint16_t At(int x, int y, int c) const { return v[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
};

// Smooth ramps over the whole range of the bits, a different one per
// channel; an alpha channel runs from opaque (left) to clear (right).
inline TSamples Gradient(int width, int height, int channels, int bits)
{
    TSamples s{width, height, channels, bits, {}};
    const int top = (1 << bits) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
                long long value = alpha ? top - static_cast<long long>(top) * x / std::max(width - 1, 1)
                                        : (static_cast<long long>(top) * ((x + 2 * y + 5 * c) % (width + height))) /
                                              (width + height - 1);
                s.v.push_back(static_cast<std::uint16_t>(value));
            }
    return s;
}

// The quadrants of photofixtures as samples (RGB, 8 bits): what a file must
// store so that its orientation tag puts them upright.
inline TSamples FromBitmap(const lumivast::TBitmap& b)
{
    TSamples s{b.Width(), b.Height(), 3, 8, {}};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const auto c = b.Pixel(x, y);
            s.v.push_back(c & 0xFF);
            s.v.push_back((c >> 8) & 0xFF);
            s.v.push_back((c >> 16) & 0xFF);
        }
    return s;
}

struct TMetadata {
    int orientation = 0;  // 0: none written (HEIF: its irot/imir; others: a TIFF tag or none)
    QByteArray exif{};    // bare TIFF bytes
    QByteArray xmp{};
    QByteArray icc{};
    bool lossless = true;  // WebP and HEIF
    bool avif = false;     // HEIF: AV1 instead of HEVC
    // HEIF: a thumbnail of these samples, which may show something else
    // than the picture, scaled by libheif into a box of thumbnailBox pixels
    // (below their size).
    const TSamples* thumbnail = nullptr;
    int thumbnailBox = 0;
    // Tiff: the alpha marked associated (the colour samples given are
    // already multiplied by it) instead of unassociated.
    bool associatedAlpha = false;
};

// Qt's PNG writer: 8 or 16 bits, grey, RGB or RGBA (not grey and alpha).
inline QByteArray Png(const TSamples& s)
{
    const bool deep = s.bits == 16;
    QImage::Format format = s.channels == 1   ? (deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
                            : s.channels == 3 ? (deep ? QImage::Format_RGBX64 : QImage::Format_RGB888)
                                              : (deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    QImage image(s.width, s.height, format);
    for (int y = 0; y < s.height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < s.width; ++x) {
            for (int c = 0; c < (s.channels == 3 && deep ? 4 : s.channels); ++c) {
                const std::uint16_t value = c < s.channels ? s.At(x, y, c) : 0xFFFF;
                if (deep)
                    reinterpret_cast<std::uint16_t*>(line)[x * (s.channels == 1 ? 1 : 4) + c] = value;
                else
                    line[x * s.channels + c] = static_cast<uchar>(value);
            }
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        qWarning("formatfixtures: Qt refused the PNG");
    return bytes;
}

// libtiff: grey, RGB, RGBA (unassociated alpha unless told) or, with cmyk, CMYK
// samples; 8 or 16 bits; Make, Model and the Orientation tag in IFD0, the
// profile and the XMP in their tags.
inline QByteArray Tiff(const TSamples& s, const TMetadata& m = {}, bool cmyk = false)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.close();
    TIFF* tif = TIFFOpen(QFile::encodeName(file.fileName()).constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(s.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(s.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(s.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(s.channels));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(4));
    if (cmyk) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        if (s.channels == 2 || s.channels == 4) {
            const std::uint16_t extra[] = {m.associatedAlpha ? std::uint16_t(EXTRASAMPLE_ASSOCALPHA)
                                                             : std::uint16_t(EXTRASAMPLE_UNASSALPHA)};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), extra);
        }
    }
    TIFFSetField(tif, TIFFTAG_MAKE, "Lumicam");
    TIFFSetField(tif, TIFFTAG_MODEL, "LX-TIFF");
    if (m.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(m.orientation));
    if (!m.icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(m.icc.size()), m.icc.constData());
    if (!m.xmp.isEmpty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(m.xmp.size()), m.xmp.constData());
    const std::size_t rowSamples = static_cast<std::size_t>(s.width) * s.channels;
    std::vector<std::uint8_t> row(rowSamples * (s.bits / 8));
    bool ok = true;
    for (int y = 0; y < s.height && ok; ++y) {
        for (std::size_t i = 0; i < rowSamples; ++i) {
            const std::uint16_t value = s.v[static_cast<std::size_t>(y) * rowSamples + i];
            if (s.bits == 16)
                reinterpret_cast<std::uint16_t*>(row.data())[i] = value;
            else
                row[i] = static_cast<std::uint8_t>(value);
        }
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    QFile back(file.fileName());
    if (!ok || !back.open(QIODevice::ReadOnly))
        return {};
    return back.readAll();
}

// libwebp: 8-bit RGB or RGBA, lossless or lossy (quality 95), with EXIF,
// XMP and ICCP chunks through the muxer.
inline QByteArray Webp(const TSamples& s, const TMetadata& m = {})
{
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            for (int c = 0; c < 3; ++c)
                rgba.push_back(static_cast<std::uint8_t>(s.At(x, y, c)));
            rgba.push_back(s.channels == 4 ? static_cast<std::uint8_t>(s.At(x, y, 3)) : 255);
        }
    std::uint8_t* out = nullptr;
    const std::size_t size = m.lossless ? WebPEncodeLosslessRGBA(rgba.data(), s.width, s.height, s.width * 4, &out)
                                        : WebPEncodeRGBA(rgba.data(), s.width, s.height, s.width * 4, 95, &out);
    QByteArray plain(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    WebPFree(out);
    if (m.exif.isEmpty() && m.xmp.isEmpty() && m.icc.isEmpty())
        return plain;
    WebPMux* mux = WebPMuxNew();
    const WebPData image{reinterpret_cast<const std::uint8_t*>(plain.constData()), std::size_t(plain.size())};
    WebPMuxSetImage(mux, &image, 1);
    const auto chunk = [&](const char* fourcc, const QByteArray& data) {
        if (data.isEmpty())
            return;
        const WebPData d{reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
        WebPMuxSetChunk(mux, fourcc, &d, 1);
    };
    chunk("EXIF", m.exif);
    chunk("XMP ", m.xmp);
    chunk("ICCP", m.icc);
    WebPData assembled;
    WebPDataInit(&assembled);
    QByteArray bytes;
    if (WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        bytes = QByteArray(reinterpret_cast<const char*>(assembled.bytes), static_cast<qsizetype>(assembled.size));
    else
        qWarning("formatfixtures: the WebP muxer refused");
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}

namespace detail {
inline heif_error Write(heif_context*, const void* data, size_t size, void* user)
{
    static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}
}  // namespace detail

// libheif: 8-bit RGB or RGBA, HEVC (or AV1 with avif), lossless 4:4:4 or
// lossy; the orientation as libheif's irot/imir boxes, EXIF, XMP and an ICC
// profile as the file's items and colour profile.
inline QByteArray Heif(const TSamples& s, const TMetadata& m = {})
{
    const bool alpha = s.channels == 4;
    heif_image* image = nullptr;
    heif_image_create(s.width, s.height, heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, s.width, s.height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < s.channels; ++c)
                plane[y * stride + x * s.channels + c] = static_cast<std::uint8_t>(s.At(x, y, c));
    if (!m.icc.isEmpty())
        heif_image_set_raw_color_profile(image, "prof", m.icc.constData(), std::size_t(m.icc.size()));
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, m.avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder);
    if (m.lossless) {
        heif_encoder_set_lossless(encoder, 1);
        heif_encoder_set_parameter_string(encoder, "chroma", "444");
    } else {
        heif_encoder_set_lossy_quality(encoder, 90);
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    if (m.orientation)
        options->image_orientation = static_cast<heif_orientation>(m.orientation);
    heif_image_handle* handle = nullptr;
    const heif_error encoded = heif_context_encode_image(context, image, encoder, options, &handle);
    QByteArray bytes;
    if (encoded.code == heif_error_Ok) {
        if (!m.exif.isEmpty())
            heif_context_add_exif_metadata(context, handle, m.exif.constData(), int(m.exif.size()));
        if (!m.xmp.isEmpty())
            heif_context_add_XMP_metadata(context, handle, m.xmp.constData(), int(m.xmp.size()));
        if (m.thumbnail) {
            heif_image* small = nullptr;
            const TSamples& t = *m.thumbnail;
            heif_image_create(t.width, t.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &small);
            heif_image_add_plane(small, heif_channel_interleaved, t.width, t.height, 8);
            int smallStride = 0;
            std::uint8_t* smallPlane = heif_image_get_plane(small, heif_channel_interleaved, &smallStride);
            for (int y = 0; y < t.height; ++y)
                for (int x = 0; x < t.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        smallPlane[y * smallStride + x * 3 + c] = static_cast<std::uint8_t>(t.At(x, y, c));
            heif_image_handle* thumb = nullptr;
            const heif_error made =
                heif_context_encode_thumbnail(context, small, handle, encoder, options, m.thumbnailBox, &thumb);
            if (made.code != heif_error_Ok)
                qWarning("formatfixtures: libheif refused the thumbnail: %s", made.message);
            heif_image_handle_release(thumb);
            heif_image_release(small);
        }
        heif_writer writer{1, &detail::Write};
        heif_context_write(context, &writer, &bytes);
    } else {
        qWarning("formatfixtures: libheif refused: %s", encoded.message);
    }
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_image_release(image);
    return bytes;
}

}  // namespace formatfixtures
