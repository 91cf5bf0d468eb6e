// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/jpegcodec.h"

#include "platform/exceptions.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace lumivast {

static_assert(JpegMaxDimension == JPEG_MAX_DIMENSION);

namespace {

// Whole-image buffers libjpeg may keep (coefficients of progressive and
// multi-scan files). 2 GiB holds a 250 MP three-component progressive file
// at full chroma; a hostile header asking for more fails instead of eating
// the machine. libjpeg has no backing store here, so over the cap it stops
// with JERR_NO_BACKING_STORE.
constexpr long kMaxCodecMemory = 2048L * 1024 * 1024;

// ---------------------------------------------------------------------------
// The C side. Everything from here to the steps is plain data and plain
// functions: libjpeg reports a fatal error by calling error_exit, which
// longjmps back into the step that called it. Nothing with a destructor may
// live in the frames it jumps over, and no exception may cross libjpeg.

// libjpeg's error manager, extended (as my_error_mgr in libjpeg's example.c).
struct ErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg's err pointer is ours
    std::jmp_buf jump;
    int code;                    // libjpeg's msg_code when it gave up
    char text[JMSG_LENGTH_MAX];  // and its message for it
    bool tooManyScans;           // our own refusal from the progress monitor
    bool cancelled;              // the caller's cancel flag, seen by the monitor
    bool hitEnd;                 // the data ran out (JWRN_JPEG_EOF) at least once
    const std::atomic<bool>* cancel;
};

ErrorManager* ErrorsOf(j_common_ptr info)
{
    return reinterpret_cast<ErrorManager*>(info->err);
}

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    ErrorManager* err = ErrorsOf(info);
    err->code = info->err->msg_code;
    info->err->format_message(info, err->text);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt data, premature end) are not fatal: libjpeg fills what
// it cannot read and goes on. We only remember that the data ended early;
// nothing is printed.
void EmitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    if (info->err->msg_code == JWRN_JPEG_EOF)
        ErrorsOf(info)->hitEnd = true;
}

void OutputMessage(j_common_ptr) {}

// Every iMCU row of every buffered scan, and every call for output rows,
// passes here, so a file made of thousands of empty scans is stopped before
// it costs minutes, and a cancelled decode stops within a row of blocks.
void CheckScanCount(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    ErrorManager* err = ErrorsOf(info);
    if (err->cancel && err->cancel->load(std::memory_order_relaxed)) {
        err->cancelled = true;
        std::longjmp(err->jump, 1);
    }
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > JpegMaxScans) {
        err->tooManyScans = true;
        std::longjmp(err->jump, 1);
    }
}

void InitErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.code = 0;
    err.text[0] = '\0';
    err.tooManyScans = false;
    err.cancelled = false;
    err.hitEnd = false;
    err.cancel = nullptr;
}

// A growing malloc block we own, so a failure part way through an encode
// frees exactly what was allocated (jpeg_mem_dest forgets its newer blocks
// when it stops early).
struct Destination {
    jpeg_destination_mgr pub;  // first member, as for the error manager
    unsigned char* buffer;
    std::size_t capacity;
    std::size_t used;
};

Destination* DestinationOf(j_compress_ptr info)
{
    return reinterpret_cast<Destination*>(info->dest);
}

[[noreturn]] void FailOutOfMemory(j_compress_ptr info)
{
    info->err->msg_code = JERR_OUT_OF_MEMORY;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    std::abort();  // error_exit never returns
}

void InitDestination(j_compress_ptr info)
{
    Destination* dest = DestinationOf(info);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean GrowDestination(j_compress_ptr info)
{
    // Called when the buffer is full, so every byte of it is in use.
    Destination* dest = DestinationOf(info);
    const std::size_t capacity = dest->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, capacity));
    if (!grown)
        FailOutOfMemory(info);
    dest->pub.next_output_byte = grown + dest->capacity;
    dest->pub.free_in_buffer = capacity - dest->capacity;
    dest->buffer = grown;
    dest->capacity = capacity;
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    Destination* dest = DestinationOf(info);
    dest->used = dest->capacity - dest->pub.free_in_buffer;
}

// Guards: each holds a libjpeg struct with its error manager and destroys
// them on every way out. Destroy can be called many times, and on a codec
// that was never created: libjpeg's destroy does nothing once the memory
// manager is gone, and that is how it leaves it.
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

struct CompressGuard {
    jpeg_compress_struct info{};
    ErrorManager err{};
    Destination dest{};

    explicit CompressGuard(std::size_t initialCapacity)
    {
        InitErrors(err);
        info.err = &err.pub;
        dest.pub.init_destination = InitDestination;
        dest.pub.empty_output_buffer = GrowDestination;
        dest.pub.term_destination = TermDestination;
        dest.buffer = static_cast<unsigned char*>(std::malloc(initialCapacity));
        if (!dest.buffer)
            throw std::bad_alloc();
        dest.capacity = initialCapacity;
    }
    ~CompressGuard() { Destroy(); }
    CompressGuard(const CompressGuard&) = delete;
    CompressGuard& operator=(const CompressGuard&) = delete;

    void Destroy()
    {
        jpeg_destroy_compress(&info);
        std::free(dest.buffer);
        dest.buffer = nullptr;
    }

    TJpegError Failure() const
    {
        TJpegError error;
        error.kind = TJpegError::Kind::Codec;
        error.code = err.code;
        error.libraryText = QString::fromLatin1(err.text);
        return error;
    }
};

// ---------------------------------------------------------------------------
// The steps, in libjpeg's order. Each sets its own jump target, makes its
// libjpeg calls and says whether they went through; its locals are plain
// data only. The caller turns a false into a TJpegError after it returns.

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

// Encoding, steps 1 and 2: create, destination.
bool CreateCompress(CompressGuard& c)
{
    if (setjmp(c.err.jump))
        return false;
    // 1. Create, with the memory cap.
    jpeg_create_compress(&c.info);
    c.info.mem->max_memory_to_use = kMaxCodecMemory;
    // 2. Destination: our growing buffer.
    c.info.dest = &c.dest.pub;
    return true;
}

// Encoding, step 3: parameters. The defaults first, then the quality with
// baseline tables forced, then the scan script.
bool SetParameters(CompressGuard& c, int width, int height, bool bgrx, int quality, bool progressive)
{
    if (setjmp(c.err.jump))
        return false;
    c.info.image_width = static_cast<JDIMENSION>(width);
    c.info.image_height = static_cast<JDIMENSION>(height);
    c.info.input_components = bgrx ? 4 : 3;
    c.info.in_color_space = bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&c.info);
    return true;
}

// Encoding, step 4: start, writing SOI and the JFIF APP0. libjpeg writes the
// tables and the frame header with the first scanline, so the metadata
// segments go in here, between the two: jpeg_write_marker is allowed only
// after jpeg_start_compress and before the first jpeg_write_scanlines.
bool StartCompress(CompressGuard& c, const TMarkerSegment* markers, std::size_t count)
{
    if (setjmp(c.err.jump))
        return false;
    jpeg_start_compress(&c.info, TRUE);
    for (std::size_t i = 0; i < count; ++i)
        jpeg_write_marker(&c.info, markers[i].marker, reinterpret_cast<const JOCTET*>(markers[i].data.constData()),
                          static_cast<unsigned int>(markers[i].data.size()));
    return true;
}

// Encoding, step 5: scanlines, as many per call as libjpeg will take.
bool WriteRows(CompressGuard& c, JSAMPARRAY rows)
{
    if (setjmp(c.err.jump))
        return false;
    while (c.info.next_scanline < c.info.image_height) {
        const JDIMENSION row = c.info.next_scanline;
        jpeg_write_scanlines(&c.info, rows + row, c.info.image_height - row);
    }
    return true;
}

// Encoding, step 6: finish, flushing the last scan and the end marker.
// Step 7, destroy, is the guard's.
bool FinishCompress(CompressGuard& c)
{
    if (setjmp(c.err.jump))
        return false;
    jpeg_finish_compress(&c.info);
    return true;
}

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
    return result;
}

// Where the last marker segment begins: the last 0xFF that is followed by a
// marker opening a segment, or ends the data. Inside scan data 0xFF is only
// ever followed by a stuffed 0 or a restart marker, so this finds the last
// table or scan header of a file cut off inside it. 0 when there is none.
qsizetype LastSegmentStart(const QByteArray& bytes)
{
    for (qsizetype i = bytes.size() - 1; i > 0; --i) {
        if (static_cast<std::uint8_t>(bytes[i]) != 0xFF)
            continue;
        if (i + 1 == bytes.size())
            return i;
        const auto marker = static_cast<std::uint8_t>(bytes[i + 1]);
        if (marker != 0x00 && marker != 0xFF && marker != 0xD8 && (marker < 0xD0 || marker > 0xD7))
            return i;
    }
    return 0;
}

// Whether every component of the frame has the same sampling factors. Only
// then is each decoded at 1/8 from its DC coefficient alone: with chroma
// subsampled, libjpeg scales the chroma with a 2 x 2 (or larger) inverse DCT
// that reads AC coefficients too.
bool SameSampling(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 2;
    while (i + 4 <= size) {
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        const std::uint8_t marker = data[i + 1];
        if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += marker == 0xFF ? 1 : 2;
            continue;
        }
        const int length = data[i + 2] << 8 | data[i + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const qsizetype p = i + 4;  // precision, height, width, count, then 3 bytes a component
            if (p + 6 > size)
                return false;
            const int components = data[p + 5];
            if (components < 1 || p + 6 + 3 * qsizetype(components) > size)
                return false;
            for (int c = 1; c < components; ++c)
                if (data[p + 6 + 3 * c + 1] != data[p + 6 + 1])
                    return false;
            return true;
        }
        if (marker == 0xDA || marker == 0xD9 || length < 2)
            return false;
        i += 2 + length;
    }
    return false;
}

}  // namespace

QString JpegErrorText(const TJpegError& error)
{
    switch (error.kind) {
    case TJpegError::Kind::None:
        break;
    case TJpegError::Kind::Codec:
        return QStringLiteral("JPEG error #%1").arg(error.code);
    case TJpegError::Kind::TooManyScans:
        return QStringLiteral("JPEG data has more than %1 scans").arg(JpegMaxScans);
    case TJpegError::Kind::TooLarge:
        return QStringLiteral("JPEG image too large (%1 x %2 pixels)").arg(error.width).arg(error.height);
    case TJpegError::Kind::Cancelled:
        return QStringLiteral("JPEG decoding cancelled");
    }
    return QString();
}

EJpegFailure::EJpegFailure(const TJpegError& error) : EJPEG(JpegErrorText(error)), error_(error) {}

void ThrowJpegError(const TJpegError& error)
{
    throw EJpegFailure(error);
}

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

void WalkJpegLayout(const QByteArray& bytes, TJpegLayout& layout)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = layout.next;
    if (layout.end >= 0)
        return;
    if (i == 0) {
        // The start marker; anything else is libjpeg's to refuse.
        if (size < 2)
            return;
        i = 2;
    }
    while (i < size) {
        if (layout.inScan) {
            // Scan data: 0xFF is a stuffed 0, a restart marker or the marker
            // that ends the scan.
            const void* ff = std::memchr(data + i, 0xFF, static_cast<std::size_t>(size - i));
            if (!ff) {
                i = size;
                break;
            }
            i = static_cast<const std::uint8_t*>(ff) - data;
            if (i + 1 >= size)
                break;
            const std::uint8_t b = data[i + 1];
            if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
                i += 2;
                continue;
            }
            if (b == 0xFF) {
                ++i;
                continue;
            }
            layout.inScan = false;
            if (layout.dcScan) {
                layout.dcEnd = i;
                layout.dcScans = layout.scans;
            }
        }
        // A marker is due here. Anything else is skipped up to the next
        // 0xFF that starts one, as libjpeg does (with a warning).
        if (data[i] != 0xFF) {
            const void* ff = std::memchr(data + i, 0xFF, static_cast<std::size_t>(size - i));
            i = ff ? static_cast<const std::uint8_t*>(ff) - data : size;
            continue;
        }
        if (i + 1 >= size)
            break;
        const std::uint8_t marker = data[i + 1];
        if (marker == 0xFF || marker == 0x00) {  // fill byte, or a stray stuffed 0
            ++i;
            continue;
        }
        if (marker == 0xD9) {
            layout.end = i + 2;
            i += 2;
            break;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;  // markers without a length
            continue;
        }
        if (i + 4 > size)
            break;
        const int length = data[i + 2] << 8 | data[i + 3];
        if (length < 2) {
            i += 2;  // not a segment libjpeg could read; look on
            continue;
        }
        if (marker == 0xDA) {
            // The spectral start follows the component list.
            if (i + 2 + length > size)
                break;  // the header whole, or wait for it
            const int components = length >= 3 ? data[i + 4] : 0;
            const qsizetype spectralStart = i + 5 + 2 * qsizetype(components);
            layout.dcScan = spectralStart < i + 2 + length && data[spectralStart] == 0;
            ++layout.scans;
            layout.inScan = true;
        }
        // Possibly beyond the bytes so far: the walk resumes there.
        i += 2 + length;
    }
    layout.next = i;
}

TJpegEncodeResult EncodeJpeg(const TBitmap& bitmap, const TJpegEncodeOptions& options)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    // A first guess at the size; the buffer doubles when it runs out.
    const std::size_t guess = 65536 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 4;
    CompressGuard c(guess);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        // libjpeg only reads the rows; its API has no const.
        rows[static_cast<std::size_t>(y)] = const_cast<JSAMPROW>(bitmap.ScanLine(y));
    const bool bgrx = bitmap.PixelFormat() == TPixelFormat::pf32bit;

    TJpegEncodeResult result;
    const bool written = CreateCompress(c) &&
                         SetParameters(c, width, height, bgrx, options.quality, options.progressive) &&
                         StartCompress(c, options.markers.data(), options.markers.size()) &&
                         WriteRows(c, rows.data()) && FinishCompress(c);
    if (!written)
        result.error = c.Failure();
    else
        result.data = QByteArray(reinterpret_cast<const char*>(c.dest.buffer), static_cast<qsizetype>(c.dest.used));
    return result;
}

}  // namespace lumivast
