// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding: JPEG bytes to a TBitmap (DecodeJpeg). The guard, libjpeg's
// steps in their order, and the policy around them: the header checks, the
// DC-only pass for 1/8 of a progressive file, and the second try on a file
// cut off inside a later scan's tables. The setjmp rules the guard and the
// steps follow are in jpegcodec_parts.h.
#include "platform/jpegcodec.h"

#include "platform/jpegcodec_parts.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <jerror.h>

namespace lumivast {

// The code below calls the shared parts unqualified, as it did when all of
// it was one file.
using namespace jpegcodec_detail;

namespace {

// The guard (the rules for it and the steps are in jpegcodec_parts.h).
struct DecompressGuard {
    jpeg_decompress_struct info{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};

    DecompressGuard()
    {
        InitErrors(err);
        info.err = &err.pub;
        progress.progress_monitor = CheckScanCount;
    }
    ~DecompressGuard() { Destroy(); }
    DecompressGuard(const DecompressGuard&) = delete;
    DecompressGuard& operator=(const DecompressGuard&) = delete;

    void Destroy() { jpeg_destroy_decompress(&info); }

    // Why the last step failed.
    TJpegError Failure() const
    {
        TJpegError error;
        error.kind = err.cancelled      ? TJpegError::Kind::Cancelled
                     : err.tooManyScans ? TJpegError::Kind::TooManyScans
                                        : TJpegError::Kind::Codec;
        error.code = err.code;
        error.libraryText = QString::fromLatin1(err.text);
        return error;
    }
};

// ---------------------------------------------------------------------------
// The steps, in libjpeg's order.

// Decoding, steps 1 to 3: create, source, header.
bool OpenAndReadHeader(DecompressGuard& d, const unsigned char* data, unsigned long size, bool* multiScan)
{
    if (setjmp(d.err.jump))
        return false;
    // 1. Create, with the memory cap and the scan count watch.
    jpeg_create_decompress(&d.info);
    d.info.mem->max_memory_to_use = kMaxCodecMemory;
    d.info.progress = &d.progress;
    // 2. Source: the bytes in memory. (Markers to keep would be asked for
    //    here, with jpeg_save_markers, before the header is read.)
    jpeg_mem_src(&d.info, data, size);
    // 3. Header.
    jpeg_read_header(&d.info, TRUE);
    *multiScan = jpeg_has_multiple_scans(&d.info);
    return true;
}

// Decoding, steps 4 and 5: parameters, start.
bool StartDecompress(DecompressGuard& d, unsigned int denominator, bool smoothing, J_COLOR_SPACE output)
{
    if (setjmp(d.err.jump))
        return false;
    // 4. Parameters.
    d.info.scale_num = 1;
    d.info.scale_denom = denominator;
    d.info.do_block_smoothing = smoothing ? TRUE : FALSE;
    d.info.out_color_space = output;
    // 5. Start: sizes the output; a progressive file is read whole here.
    jpeg_start_decompress(&d.info);
    return true;
}

// Decoding, step 6: scanlines, straight into the caller's rows, as many per
// call as libjpeg will give.
bool ReadRows(DecompressGuard& d, JSAMPARRAY rows)
{
    if (setjmp(d.err.jump))
        return false;
    while (d.info.output_scanline < d.info.output_height) {
        const JDIMENSION row = d.info.output_scanline;
        if (jpeg_read_scanlines(&d.info, rows + row, d.info.output_height - row) == 0)
            break;  // only a suspending source stops early; ours never does
    }
    return true;
}

// Ink amounts to light. Files with an Adobe marker store CMYK inverted
// (255 = no ink), as Photoshop writes them, YCCK included once libjpeg has
// turned YCC back into CMY.
void CmykToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        bgr[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        bgr[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
}

// Decoding, step 6 for CMYK: one row at a time through a small buffer,
// converted into the rows.
bool ReadCmykRows(DecompressGuard& d, JSAMPROW buffer, JSAMPARRAY rows, bool inverted)
{
    if (setjmp(d.err.jump))
        return false;
    while (d.info.output_scanline < d.info.output_height) {
        const JDIMENSION row = d.info.output_scanline;
        if (jpeg_read_scanlines(&d.info, &buffer, 1) == 0)
            break;
        CmykToBgr(buffer, rows[row], d.info.output_width, inverted);
    }
    return true;
}

// Decoding, step 7, finish: jpeg_finish_decompress is never called. Every
// pixel is in after step 6, and whatever follows the last scan (trailing
// bytes, a missing end marker) must not fail a picture that decoded whole.
// Step 8, destroy, is the guard's.

// ---------------------------------------------------------------------------
// The C++ side: allocation, results, policy.

TJpegError CodecError(int code)
{
    TJpegError error;
    error.kind = TJpegError::Kind::Codec;
    error.code = code;
    // libjpeg's text for a code of ours: its message table through its own
    // formatter (the codes used here take no parameters).
    jpeg_error_mgr messages;
    jpeg_std_error(&messages);
    messages.msg_code = code;
    jpeg_common_struct info{};
    info.err = &messages;
    char text[JMSG_LENGTH_MAX];
    messages.format_message(&info, text);
    error.libraryText = QString::fromLatin1(text);
    return error;
}

// Steps 1 to 3 and the checks on the header: the size must be real and
// within JpegMaxPixels.
TJpegError ReadHeader(DecompressGuard& d, const QByteArray& bytes, TJpegHeader& header)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    bool multiScan = false;
    if (!OpenAndReadHeader(d, data, static_cast<unsigned long>(bytes.size()), &multiScan))
        return d.Failure();
    // Running out of data inside the header means libjpeg made up the rest
    // of it from its fake end marker: the size cannot be trusted.
    if (d.err.hitEnd)
        return CodecError(JWRN_JPEG_EOF);
    const JDIMENSION width = d.info.image_width;
    const JDIMENSION height = d.info.image_height;
    if (static_cast<std::uint64_t>(width) * height > static_cast<std::uint64_t>(JpegMaxPixels)) {
        TJpegError error;
        error.kind = TJpegError::Kind::TooLarge;
        error.width = width;
        error.height = height;
        return error;
    }
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    header.multiScan = multiScan;
    if (d.info.num_components == 1)
        header.colour = TSourceColour::Gray;
    else if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
        header.colour = TSourceColour::Cmyk;
    else
        header.colour = TSourceColour::Rgb;
    return {};
}

// One pass of libjpeg over the bytes. On failure, ranOut still tells whether
// the data ran out before it.
TJpegDecodeResult DecodeOnce(const QByteArray& bytes, const TJpegDecodeOptions& options)
{
    TJpegDecodeResult result;
    DecompressGuard d;
    d.err.cancel = options.cancel;
    result.error = ReadHeader(d, bytes, result.header);
    if (!result.error && options.read == TJpegRead::Pixels) {
        const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
        // libjpeg turns YCCK into CMYK but not CMYK into RGB; that is ours.
        if (!StartDecompress(d, options.scaleDenominator, options.blockSmoothing, cmyk ? JCS_CMYK : JCS_EXT_BGR))
            result.error = d.Failure();
        else if (d.info.output_components != (cmyk ? 4 : 3))
            result.error = CodecError(JERR_CONVERSION_NOTIMPL);
        if (!result.error) {
            TBitmap bitmap(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height));
            std::vector<JSAMPROW> rows(d.info.output_height);
            for (JDIMENSION y = 0; y < d.info.output_height; ++y)
                rows[y] = bitmap.ScanLine(static_cast<int>(y));
            bool read = false;
            if (cmyk) {
                std::vector<JSAMPLE> buffer(static_cast<std::size_t>(d.info.output_width) * 4);
                read = ReadCmykRows(d, buffer.data(), rows.data(), d.info.saw_Adobe_marker);
            } else {
                read = ReadRows(d, rows.data());
            }
            if (read)
                result.bitmap = std::move(bitmap);
            else
                result.error = d.Failure();
        }
    }
    result.ranOut = d.err.hitEnd;
    result.warned = d.err.pub.num_warnings > 0;
    return result;
}

// Buffered-image mode, steps 4 and 5: parameters, start. Nothing is read
// yet: the scans come in through ConsumeFirstScans.
bool StartBuffered(DecompressGuard& d, unsigned int denominator, bool smoothing)
{
    if (setjmp(d.err.jump))
        return false;
    d.info.scale_num = 1;
    d.info.scale_denom = denominator;
    d.info.do_block_smoothing = smoothing ? TRUE : FALSE;
    d.info.out_color_space = JCS_EXT_BGR;
    d.info.buffered_image = TRUE;
    jpeg_start_decompress(&d.info);
    return true;
}

// Whether every component has had a scan with its DC coefficients.
bool DcOfEveryComponent(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c)
        if (info.coef_bits[c][0] < 0)
            return false;
    return true;
}

// Buffered-image mode: the scans up to the one that completes the DC
// coefficients of every component; *allIn when the data ended first (or
// right there). The cancel flag and the scan count are looked at after
// every row of blocks, as the progress monitor does for a whole decode.
bool ConsumeFirstScans(DecompressGuard& d, bool* allIn)
{
    if (setjmp(d.err.jump))
        return false;
    for (;;) {
        const int status = jpeg_consume_input(&d.info);
        if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED) {
            *allIn = true;
            return true;
        }
        CheckScanCount(reinterpret_cast<j_common_ptr>(&d.info));
        if (status == JPEG_SCAN_COMPLETED && DcOfEveryComponent(d.info))
            return true;
    }
}

// Buffered-image mode: one output pass of what the scans so far hold. With
// finish, the pass is ended (which reads on to the next scan's header), as
// it must be before the decoder reads on; without, nothing more is read.
bool OutputScans(DecompressGuard& d, JSAMPARRAY rows, bool finish)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_start_output(&d.info, d.info.input_scan_number);
    while (d.info.output_scanline < d.info.output_height) {
        const JDIMENSION row = d.info.output_scanline;
        if (jpeg_read_scanlines(&d.info, rows + row, d.info.output_height - row) == 0)
            break;
    }
    if (finish)
        jpeg_finish_output(&d.info);
    return true;
}

// Buffered-image mode: every scan left, up to the end of the data.
bool ConsumeRest(DecompressGuard& d)
{
    if (setjmp(d.err.jump))
        return false;
    for (;;) {
        const int status = jpeg_consume_input(&d.info);
        if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED)
            return true;
        CheckScanCount(reinterpret_cast<j_common_ptr>(&d.info));
    }
}

// Rows of a new bitmap of the decoder's output size.
std::vector<JSAMPROW> RowsOf(TBitmap& bitmap)
{
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        rows[static_cast<std::size_t>(y)] = bitmap.ScanLine(y);
    return rows;
}

}  // namespace

TJpegDecodeResult DecodeJpeg(const QByteArray& bytes, const TJpegDecodeOptions& options)
{
    if (options.read == TJpegRead::Pixels && options.scaleDenominator == 8) {
        TJpegLayout layout;
        WalkJpegLayout(bytes, layout);
        // Complete (an end marker), several scans, scans after the last DC
        // one to leave out, and one sampling for all components. Without them every coefficient is known, so
        // libjpeg would not smooth; it must not smooth the cut data either.
        if (layout.end >= 0 && layout.dcEnd > 0 && layout.scans > layout.dcScans && SameSampling(bytes)) {
            TJpegDecodeOptions dcOnly = options;
            dcOnly.blockSmoothing = false;
            TJpegDecodeResult result = DecodeOnce(bytes.left(layout.dcEnd) + QByteArray("\xFF\xD9", 2), dcOnly);
            if (!result.error || result.error.kind == TJpegError::Kind::Cancelled)
                return result;
            // Otherwise the whole file gives the error to report.
        }
    }
    TJpegDecodeResult result = DecodeOnce(bytes, options);
    if (!result.error || options.read != TJpegRead::Pixels || !result.ranOut)
        return result;
    // A multi-scan file cut off inside the tables or the header of a later
    // scan: libjpeg cannot get past the broken segment, but every scan
    // before it is whole. Ending the data where that segment starts shows
    // them, as a file cut off inside scan data shows its head.
    const qsizetype cut = LastSegmentStart(bytes);
    if (cut == 0)
        return result;
    TJpegDecodeResult again = DecodeOnce(bytes.left(cut) + QByteArray("\xFF\xD9", 2), options);
    if (again.error)
        return result;  // the first failure is the one to report
    again.ranOut = true;
    return again;
}

TJpegDecodeResult DecodeJpegFirstScans(const QByteArray& bytes, const TJpegDecodeOptions& options)
{
    TJpegDecodeResult result;
    DecompressGuard d;
    d.err.cancel = options.cancel;
    result.error = ReadHeader(d, bytes, result.header);
    if (result.error || !result.header.multiScan || result.header.colour == TSourceColour::Cmyk)
        return result;
    bool allIn = false;
    if (!StartBuffered(d, options.scaleDenominator, options.blockSmoothing) || !ConsumeFirstScans(d, &allIn)) {
        result.error = d.Failure();
        return result;
    }
    // A file that ends at its first scans has no later picture to wait for:
    // the whole decode shows what there is, and tells that it ran out.
    if (allIn || d.err.hitEnd || d.info.output_components != 3)
        return result;
    TBitmap bitmap(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height));
    if (!OutputScans(d, RowsOf(bitmap).data(), false))
        result.error = d.Failure();
    else
        result.bitmap = std::move(bitmap);
    return result;
}

TJpegDecodeResult DecodeJpegShowingFirst(const QByteArray& bytes, const TJpegDecodeOptions& options,
                                         const std::function<void(TBitmap&&)>& onFirst)
{
    if (options.read == TJpegRead::Pixels) {
        TJpegDecodeResult result;
        DecompressGuard d;
        d.err.cancel = options.cancel;
        result.error = ReadHeader(d, bytes, result.header);
        bool allIn = false;
        if (!result.error && result.header.multiScan && result.header.colour != TSourceColour::Cmyk &&
            StartBuffered(d, options.scaleDenominator, options.blockSmoothing) && ConsumeFirstScans(d, &allIn) &&
            !allIn && !d.err.hitEnd && d.info.output_components == 3) {
            TBitmap first(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height));
            if (OutputScans(d, RowsOf(first).data(), true) && d.err.pub.num_warnings == 0) {
                onFirst(std::move(first));
                TBitmap bitmap(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height));
                // Once every scan is in, the last output pass is libjpeg's
                // one-pass decode of the file; a file it warns about goes
                // DecodeJpeg's way, with its fallbacks.
                if (ConsumeRest(d) && d.err.pub.num_warnings == 0 && OutputScans(d, RowsOf(bitmap).data(), false) &&
                    d.err.pub.num_warnings == 0) {
                    result.bitmap = std::move(bitmap);
                    return result;
                }
            }
        }
        if (d.err.cancelled) {
            result.error = d.Failure();
            return result;
        }
    }
    return DecodeJpeg(bytes, options);
}

}  // namespace lumivast
