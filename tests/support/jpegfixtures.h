// SPDX-License-Identifier: GPL-3.0-or-later
// Small JPEG files made in memory with libjpeg, for tests.
//
//   TBitmap b = jpegfixtures::Pattern(64, 48);           // smooth colours
//   QByteArray jpg = jpegfixtures::Encode(b);            // baseline 4:2:0, q 90
//   jpegfixtures::Options o; o.progressive = true; o.quality = 75;
//   QByteArray prog = jpegfixtures::Encode(b, o);
//   QByteArray grey = jpegfixtures::Encode(b, {.space = jpegfixtures::Space::Gray});
//   QByteArray big = jpegfixtures::WithSize(jpg, 4000, 3000);  // header only
//   o.scans = {{3, {0, 1, 2}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}, ...};  // a scan script
//
// Every function returns an empty QByteArray (and prints a warning) when
// libjpeg refuses the request. Only the frame header, quantisation tables
// and markers are parsed here (MarkerSegments, SofMarker, WithSize): enough
// to check what an encoder wrote without decoding.
#pragma once

#include "platform/bitmap.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace jpegfixtures {

// How colour is stored in the file.
enum class Space {
    YCbCr,  // the usual photo (JFIF)
    RGB,    // RGB without colour transform (Adobe marker, transform 0)
    Gray,   // one component, the luma of the bitmap
};

// How CMYK samples are stored; the samples passed in are written as given.
enum class Cmyk {
    Plain,      // CMYK, no Adobe marker: samples are ink amounts (255 = full ink)
    Adobe,      // CMYK with an Adobe marker: samples are inverted (255 = no ink)
    AdobeYcck,  // YCCK with an Adobe marker: the same inverted samples, YCC-coded
};

struct Options {
    int quality = 90;
    bool progressive = false;
    Space space = Space::YCbCr;
    // Sampling factors of the first component; the others are 1 x 1.
    // 2 x 2 is 4:2:0 (libjpeg's default), 2 x 1 is 4:2:2, 1 x 1 is 4:4:4.
    int lumaH = 2;
    int lumaV = 2;
    int restartInterval = 0;  // in MCUs; 0 = no restart markers
    bool arithmetic = false;  // arithmetic instead of Huffman coding
    // A scan script of one's own (as jpegtran -scans takes), for a
    // progression other than libjpeg's; empty: progressive's choice.
    std::vector<jpeg_scan_info> scans = {};
};

// A 24-bit bitmap of smooth gradients in all three channels, the same for
// the same size.
inline lumivast::TBitmap Pattern(int width, int height)
{
    lumivast::TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = static_cast<std::uint8_t>(255 * x / (width > 1 ? width - 1 : 1));    // blue
            p[1] = static_cast<std::uint8_t>(255 * y / (height > 1 ? height - 1 : 1));  // green
            p[2] =
                static_cast<std::uint8_t>(255 - 255 * (x + y) / (width + height > 2 ? width + height - 2 : 1));  // red
        }
    }
    return bitmap;
}

namespace detail {

struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

inline void Fail(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    qWarning("jpegfixtures: %s", text);
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

inline void Quiet(j_common_ptr, int) {}

struct Compressor {
    jpeg_compress_struct info{};
    Errors err{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Compressor()
    {
        info.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = Fail;
        err.pub.emit_message = Quiet;
    }
    ~Compressor()
    {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

// Plain data only between setjmp and the end (see longjmp rules).
inline bool Run(Compressor& c, int width, int height, int components, J_COLOR_SPACE input, J_COLOR_SPACE stored,
                bool adobe, const Options& o, JSAMPARRAY rows)
{
    if (setjmp(c.err.jump))
        return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = static_cast<JDIMENSION>(width);
    c.info.image_height = static_cast<JDIMENSION>(height);
    c.info.input_components = components;
    c.info.in_color_space = input;
    jpeg_set_defaults(&c.info);
    jpeg_set_colorspace(&c.info, stored);
    c.info.write_Adobe_marker = adobe;
    jpeg_set_quality(&c.info, o.quality, TRUE);
    if (stored == JCS_YCbCr) {
        c.info.comp_info[0].h_samp_factor = o.lumaH;
        c.info.comp_info[0].v_samp_factor = o.lumaV;
    }
    c.info.restart_interval = static_cast<unsigned int>(o.restartInterval);
    c.info.arith_code = o.arithmetic;
    if (o.progressive)
        jpeg_simple_progression(&c.info);
    if (!o.scans.empty()) {
        c.info.scan_info = o.scans.data();
        c.info.num_scans = static_cast<int>(o.scans.size());
    }
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height)
        jpeg_write_scanlines(&c.info, rows + c.info.next_scanline, c.info.image_height - c.info.next_scanline);
    jpeg_finish_compress(&c.info);
    return true;
}

inline QByteArray Finish(Compressor& c, bool ok)
{
    // jpeg_mem_dest hands back its final buffer only on success.
    if (!ok) {
        c.buffer = nullptr;
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(c.buffer), static_cast<qsizetype>(c.size));
}

}  // namespace detail

// The bitmap (24- or 32-bit) as a JPEG file.
inline QByteArray Encode(const lumivast::TBitmap& bitmap, const Options& options = {})
{
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<JSAMPROW>(bitmap.ScanLine(y));
    const bool bgrx = bitmap.PixelFormat() == lumivast::TPixelFormat::pf32bit;
    const J_COLOR_SPACE stored = options.space == Space::Gray  ? JCS_GRAYSCALE
                                 : options.space == Space::RGB ? JCS_RGB
                                                               : JCS_YCbCr;
    detail::Compressor c;
    const bool ok = detail::Run(c, bitmap.Width(), bitmap.Height(), bgrx ? 4 : 3, bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR,
                                stored, options.space == Space::RGB, options, rows.data());
    return detail::Finish(c, ok);
}

// samples: width * height * 4 bytes, C M Y K per pixel, rows top down,
// stored exactly as given (see Cmyk for what the values mean).
inline QByteArray EncodeCmyk(const std::vector<std::uint8_t>& samples, int width, int height, Cmyk form,
                             const Options& options = {})
{
    if (samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        qWarning("jpegfixtures: EncodeCmyk needs width * height * 4 samples");
        return QByteArray();
    }
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
    detail::Compressor c;
    const bool ok = detail::Run(c, width, height, 4, JCS_CMYK, form == Cmyk::AdobeYcck ? JCS_YCCK : JCS_CMYK,
                                form != Cmyk::Plain, options, rows.data());
    return detail::Finish(c, ok);
}

// A flat CMYK picture of one stored sample value.
inline QByteArray EncodeCmykFill(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k,
                                 Cmyk form, const Options& options = {})
{
    std::vector<std::uint8_t> samples;
    samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int i = 0; i < width * height; ++i)
        samples.insert(samples.end(), {c, m, y, k});
    return EncodeCmyk(samples, width, height, form, options);
}

// One marker segment before the first scan: its marker (0xC0, 0xDB, ...),
// where its length field starts, and its payload (after the length).
struct Segment {
    int marker = 0;
    qsizetype offset = 0;
    QByteArray payload;
};

// The segments from SOI up to and including the first SOS.
inline QList<Segment> MarkerSegments(const QByteArray& jpeg)
{
    QList<Segment> segments;
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(jpeg.at(i)); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return segments;
    qsizetype i = 2;
    while (i + 4 <= jpeg.size()) {
        if (byte(i) != 0xFF)
            break;
        const int marker = byte(i + 1);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        const int length = byte(i + 2) << 8 | byte(i + 3);
        if (length < 2 || i + 2 + length > jpeg.size())
            break;
        segments.append({marker, i + 2, jpeg.mid(i + 4, length - 2)});
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return segments;
}

// The frame marker: 0xC0 baseline, 0xC1 extended, 0xC2 progressive, 0xC9
// arithmetic sequential, ...; -1 when there is none.
inline int SofMarker(const QByteArray& jpeg)
{
    for (const Segment& s : MarkerSegments(jpeg))
        if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 && s.marker != 0xCC)
            return s.marker;
    return -1;
}

// The quantisation tables of a file (every DQT payload in order), which
// tell the quality it was encoded at.
inline QByteArray QuantTables(const QByteArray& jpeg)
{
    QByteArray tables;
    for (const Segment& s : MarkerSegments(jpeg))
        if (s.marker == 0xDB)
            tables += s.payload;
    return tables;
}

// The tables our encoder writes at a quality.
inline QByteArray QuantTablesAt(int quality)
{
    return QuantTables(Encode(Pattern(16, 16), {.quality = quality}));
}

// A copy whose frame header declares width x height; the scan data stays,
// so only the header is truthful (for size checks that never decode, and
// for hostile-header tests).
inline QByteArray WithSize(QByteArray jpeg, int width, int height)
{
    const int sof = SofMarker(jpeg);
    for (const Segment& s : MarkerSegments(jpeg)) {
        if (s.marker != sof)
            continue;
        // Length (2), precision (1), height (2), width (2).
        const qsizetype at = s.offset + 3;
        jpeg[at] = static_cast<char>(height >> 8);
        jpeg[at + 1] = static_cast<char>(height & 0xFF);
        jpeg[at + 2] = static_cast<char>(width >> 8);
        jpeg[at + 3] = static_cast<char>(width & 0xFF);
        break;
    }
    return jpeg;
}

}  // namespace jpegfixtures
