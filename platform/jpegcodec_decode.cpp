// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding: JPEG bytes to a TBitmap (DecodeJpeg). The guard, libjpeg's
// steps in their order, and the policy around them: the header checks, the
// pass without the scans a reduced scale never reads (which scans those
// are, from the bytes, is jpegcodec_scans.cpp's), and the second try on a file
// cut off inside a later scan's tables. The setjmp rules the guard and the
// steps follow are in jpegcodec_parts.h.
#include "platform/jpegcodec.h"

#include "platform/jpegcodec_parts.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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
bool OpenAndReadHeader(DecompressGuard& d, const unsigned char* data, unsigned long size, jpeg_source_mgr* source,
                       bool* multiScan)
{
    if (setjmp(d.err.jump))
        return false;
    // 1. Create, with the memory cap and the scan count watch.
    jpeg_create_decompress(&d.info);
    d.info.mem->max_memory_to_use = kMaxCodecMemory;
    d.info.progress = &d.progress;
    // 2. Source: the bytes in memory, or the caller's source over them.
    //    (Markers to keep would be asked for here, with jpeg_save_markers,
    //    before the header is read.)
    if (source)
        d.info.src = source;
    else
        jpeg_mem_src(&d.info, data, size);
    // 3. Header.
    jpeg_read_header(&d.info, TRUE);
    *multiScan = jpeg_has_multiple_scans(&d.info);
    return true;
}

// Decoding, step 4 as far as libjpeg's sizes: the inverse DCT size each
// component will be decoded with at 1/denominator (DCT_scaled_size, 1 to 8).
bool ScaledSizes(DecompressGuard& d, unsigned int denominator, int* sizes)
{
    if (setjmp(d.err.jump))
        return false;
    d.info.scale_num = 1;
    d.info.scale_denom = denominator;
    jpeg_calc_output_dimensions(&d.info);
    for (int c = 0; c < d.info.num_components; ++c)
        sizes[c] = d.info.comp_info[c].DCT_scaled_size;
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
TJpegError ReadHeader(DecompressGuard& d, const QByteArray& bytes, TJpegHeader& header,
                      jpeg_source_mgr* source = nullptr)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    bool multiScan = false;
    if (!OpenAndReadHeader(d, data, static_cast<unsigned long>(bytes.size()), source, &multiScan))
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

// One pass of libjpeg over the bytes, or over what source feeds of them. On
// failure, ranOut still tells whether the data ran out before it.
TJpegDecodeResult DecodeOnce(const QByteArray& bytes, const TJpegDecodeOptions& options,
                             jpeg_source_mgr* source = nullptr)
{
    TJpegDecodeResult result;
    DecompressGuard d;
    d.err.cancel = options.cancel;
    result.error = ReadHeader(d, bytes, result.header, source);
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

// The scans of a clean, complete progressive file that libjpeg's inverse
// DCTs at 1/denominator never read: those of an AC band (spectral start
// above 0) whose components all come out of the 1 x 1 inverse DCT, which
// reads the DC coefficient alone. The sizes are libjpeg's own (a
// subsampled component gets a larger one, so that it needs no
// upsampling). No rule is made for larger sizes: libjpeg-turbo's 2 x 2 and
// 4 x 4 inverse DCTs read coefficients well beyond the block's top-left
// corner (rows and columns 3, 5 and 7 among them), which every AC band of
// a real file reaches. Marks them in leaveOut and returns how many.
int MarkScansNotRead(const QByteArray& bytes, unsigned int denominator, const TProgression& progression,
                     std::vector<char>& leaveOut)
{
    leaveOut.assign(progression.scans.size(), 0);
    DecompressGuard d;
    TJpegHeader header;
    int sizes[MAX_COMPONENTS] = {};
    if (ReadHeader(d, bytes, header) || d.info.num_components != progression.components ||
        !ScaledSizes(d, denominator, sizes))
        return 0;
    int count = 0;
    for (std::size_t i = 0; i < progression.scans.size(); ++i) {
        const TScanInfo& scan = progression.scans[i];
        bool unread = scan.ss > 0;
        for (int c = 0; c < scan.components; ++c)
            unread = unread && sizes[scan.componentIndex[static_cast<std::size_t>(c)]] == 1;
        if (unread) {
            leaveOut[i] = 1;
            ++count;
        }
    }
    return count;
}

// The decode without the scans it never reads (MarkScansNotRead), fed
// from the file in place. Taken only for a file ReadProgression finds
// clean and complete: the whole decode then knows every coefficient, so
// its block smoothing changes nothing, while the shortened one lacks AC
// coefficients and would smooth (since libjpeg-turbo 2.1 even its DC), so
// it runs without. The pixels are then the whole decode's: every
// coefficient the output reads comes from the same scans of the same bytes.
// Nothing when it does not apply, or when the shortened decode failed or
// warned (the whole decode then says what it says about the file); a
// cancelled one is returned as such.
std::optional<TJpegDecodeResult> DecodeLeavingOut(const QByteArray& bytes, const TJpegDecodeOptions& options)
{
    if (options.read != TJpegRead::Pixels)
        return std::nullopt;
    TProgression progression;
    if (!ReadProgression(bytes, progression))
        return std::nullopt;
    SkippingSource source;
    InitSkippingSource(source, bytes, progression);
    const int leftOut = MarkScansNotRead(bytes, options.scaleDenominator, progression, source.leaveOut);
    if (leftOut == 0)
        return std::nullopt;
    TJpegDecodeOptions shortened = options;
    shortened.blockSmoothing = false;
    TJpegDecodeResult result = DecodeOnce(bytes, shortened, &source.pub);
    if (result.error.kind == TJpegError::Kind::Cancelled)
        return result;
    if (result.error || result.warned)
        return std::nullopt;
    result.scansLeftOut = leftOut;
    return result;
}

}  // namespace

TJpegDecodeResult DecodeJpeg(const QByteArray& bytes, const TJpegDecodeOptions& options)
{
    if (std::optional<TJpegDecodeResult> shortened = DecodeLeavingOut(bytes, options))
        return std::move(*shortened);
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
    // Where scans can be left out, the exact picture costs about what the
    // first scans would (both are mostly libjpeg touching its coefficient
    // buffer for the first time): a first picture would only delay it.
    if (std::optional<TJpegDecodeResult> shortened = DecodeLeavingOut(bytes, options))
        return std::move(*shortened);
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
