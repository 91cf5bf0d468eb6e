#include "platform/jpegimage.h"

#include "platform/exceptions.h"
#include "platform/fileio.h"
#include "platform/stageclock.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace lumivast {

struct TJPEGImage::Header {
    int width = 0;
    int height = 0;
};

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

struct ErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg's err pointer is ours
    std::jmp_buf jump;
    int code;            // libjpeg's msg_code when it gave up
    bool tooManyScans;   // our own refusal from the progress monitor
    bool hitEnd;         // the data ran out (JWRN_JPEG_EOF) at least once
};

ErrorManager* ErrorsOf(j_common_ptr info)
{
    return reinterpret_cast<ErrorManager*>(info->err);
}

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    ErrorManager* err = ErrorsOf(info);
    err->code = info->err->msg_code;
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

// Every iMCU row of every buffered scan passes here, so a file made of
// thousands of empty scans is stopped before it costs minutes.
void CheckScanCount(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > TJPEGImage::MaxScans) {
        ErrorManager* err = ErrorsOf(info);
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
    err.tooManyScans = false;
    err.hitEnd = false;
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

// Guards: destroy the codec (and free our buffer) on every way out. Both
// destroy calls are harmless on a codec that was never created.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};

    Decompressor()
    {
        InitErrors(err);
        info.err = &err.pub;
        progress.progress_monitor = CheckScanCount;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

struct Compressor {
    jpeg_compress_struct info{};
    ErrorManager err{};
    Destination dest{};

    explicit Compressor(std::size_t initialCapacity)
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
    ~Compressor()
    {
        jpeg_destroy_compress(&info);
        std::free(dest.buffer);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// The steps: each sets its own jump target, makes its libjpeg calls and
// says whether they went through. Their locals are plain data only.

bool CreateAndReadHeader(Decompressor& d, const unsigned char* data, unsigned long size, bool* multiScan)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.info.mem->max_memory_to_use = kMaxCodecMemory;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, data, size);
    jpeg_read_header(&d.info, TRUE);
    *multiScan = jpeg_has_multiple_scans(&d.info);
    return true;
}

bool StartDecompress(Decompressor& d, unsigned int denominator, J_COLOR_SPACE output)
{
    if (setjmp(d.err.jump))
        return false;
    d.info.scale_num = 1;
    d.info.scale_denom = denominator;
    d.info.do_block_smoothing = TRUE;
    d.info.out_color_space = output;
    jpeg_start_decompress(&d.info);
    return true;
}

// Straight into the caller's rows, as many per call as libjpeg will give.
bool ReadRows(Decompressor& d, JSAMPARRAY rows)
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

// One row at a time through a small CMYK buffer, converted into the rows.
bool ReadCmykRows(Decompressor& d, JSAMPROW buffer, JSAMPARRAY rows, bool inverted)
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

bool Compress(Compressor& c, JSAMPARRAY rows, int width, int height, bool bgrx, int quality, bool progressive)
{
    if (setjmp(c.err.jump))
        return false;
    jpeg_create_compress(&c.info);
    c.info.mem->max_memory_to_use = kMaxCodecMemory;
    c.info.dest = &c.dest.pub;
    c.info.image_width = static_cast<JDIMENSION>(width);
    c.info.image_height = static_cast<JDIMENSION>(height);
    c.info.input_components = bgrx ? 4 : 3;
    c.info.in_color_space = bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&c.info);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        const JDIMENSION row = c.info.next_scanline;
        jpeg_write_scanlines(&c.info, rows + row, c.info.image_height - row);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

// ---------------------------------------------------------------------------
// The C++ side: allocation, exceptions, policy.

[[noreturn]] void ThrowCodecError(const ErrorManager& err)
{
    if (err.tooManyScans)
        throw EJPEG(QStringLiteral("JPEG data has more than %1 scans").arg(TJPEGImage::MaxScans));
    throw EJPEG(QStringLiteral("JPEG error #%1").arg(err.code));
}

void CheckPixelCount(JDIMENSION width, JDIMENSION height)
{
    if (static_cast<std::uint64_t>(width) * height > static_cast<std::uint64_t>(TJPEGImage::MaxPixels))
        throw EJPEG(QStringLiteral("JPEG image too large (%1 x %2 pixels)").arg(width).arg(height));
}

void ReadHeader(Decompressor& d, const QByteArray& bytes, bool* multiScan)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (!CreateAndReadHeader(d, data, static_cast<unsigned long>(bytes.size()), multiScan))
        ThrowCodecError(d.err);
    // Running out of data inside the header means libjpeg made up the rest
    // of it from its fake end marker: the size cannot be trusted.
    if (d.err.hitEnd)
        throw EJPEG(QStringLiteral("JPEG error #%1").arg(static_cast<int>(JWRN_JPEG_EOF)));
    CheckPixelCount(d.info.image_width, d.info.image_height);
}


// ranOut: set when the data ended before libjpeg was done with it.
TBitmap DecodeOnce(const QByteArray& bytes, unsigned int denominator, bool* ranOut)
{
    Decompressor d;
    // Read by the caller after an exception, when d is gone.
    struct TReportEnd {
        const ErrorManager& err;
        bool* ranOut;
        ~TReportEnd() { *ranOut = err.hitEnd; }
    } reportEnd{d.err, ranOut};
    bool multiScan = false;
    ReadHeader(d, bytes, &multiScan);

    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    // libjpeg turns YCCK into CMYK but not CMYK into RGB; that is ours.
    if (!StartDecompress(d, denominator, cmyk ? JCS_CMYK : JCS_EXT_BGR))
        ThrowCodecError(d.err);
    if (d.info.output_components != (cmyk ? 4 : 3))
        throw EJPEG(QStringLiteral("JPEG error #%1").arg(static_cast<int>(JERR_CONVERSION_NOTIMPL)));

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
    if (!read)
        ThrowCodecError(d.err);
    // No jpeg_finish_decompress: every pixel is in, and whatever follows the
    // last scan (trailing bytes, a missing end marker) must not fail a
    // picture that decoded whole.
    return bitmap;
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

TBitmap Decode(const QByteArray& bytes, unsigned int denominator)
{
    bool ranOut = false;
    try {
        return DecodeOnce(bytes, denominator, &ranOut);
    } catch (const EJPEG&) {
        // A multi-scan file cut off inside the tables or the header of a
        // later scan: libjpeg cannot get past the broken segment, but every
        // scan before it is whole. Ending the data where that segment starts
        // shows them, as a file cut off inside scan data shows its head.
        const qsizetype cut = ranOut ? LastSegmentStart(bytes) : 0;
        if (cut == 0)
            throw;
        try {
            bool again = false;
            return DecodeOnce(bytes.left(cut) + QByteArray("\xFF\xD9", 2), denominator, &again);
        } catch (const EJPEG&) {
        }
        throw;
    }
}

QByteArray Encode(const TBitmap& bitmap, int quality, bool progressive)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    // A first guess at the size; the buffer doubles when it runs out.
    const std::size_t guess = 65536 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 4;
    Compressor c(guess);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        // libjpeg only reads the rows; its API has no const.
        rows[static_cast<std::size_t>(y)] = const_cast<JSAMPROW>(bitmap.ScanLine(y));
    const bool bgrx = bitmap.PixelFormat() == TPixelFormat::pf32bit;
    if (!Compress(c, rows.data(), width, height, bgrx, quality, progressive))
        ThrowCodecError(c.err);
    return QByteArray(reinterpret_cast<const char*>(c.dest.buffer), static_cast<qsizetype>(c.dest.used));
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::LoadFromFile(const QString& path)
{
    const TStageTimer timer(TStage::Load);
    LoadFromBytes(ReadWholeFile(path));
}

void TJPEGImage::LoadFromBytes(const QByteArray& bytes)
{
    // Everything that can fail happens before the first member changes.
    bool multiScan = false;
    auto header = std::make_unique<Header>();
    {
        Decompressor d;
        ReadHeader(d, bytes, &multiScan);
        header->width = static_cast<int>(d.info.image_width);
        header->height = static_cast<int>(d.info.image_height);
    }

    data_ = bytes;
    dataStale_ = false;
    pending_.reset();
    bitmap_.reset();
    header_ = std::move(header);
    scale_ = TJPEGScale::jsFullSize;
    JpegQuality = 90;
    progressiveSource_ = multiScan;
    ProgressiveEncoding = multiScan;
    Changed();
}

void TJPEGImage::SaveToFile(const QString& path)
{
    EnsureJpegData();
    WriteWholeFile(path, data_);
}

const QByteArray& TJPEGImage::JpegData()
{
    EnsureJpegData();
    return data_;
}

bool TJPEGImage::Empty() const
{
    return Width() == 0 || Height() == 0;
}

int TJPEGImage::Width() const
{
    if (bitmap_)
        return bitmap_->Width();
    if (!header_)
        return 0;
    const int d = static_cast<int>(ScaleDivisor(scale_));
    return (header_->width + d - 1) / d;
}

int TJPEGImage::Height() const
{
    if (bitmap_)
        return bitmap_->Height();
    if (!header_)
        return 0;
    const int d = static_cast<int>(ScaleDivisor(scale_));
    return (header_->height + d - 1) / d;
}

void TJPEGImage::SetWidth(int)
{
    throw Exception(QStringLiteral("Cannot change the size of a JPEG image"));
}

void TJPEGImage::SetHeight(int)
{
    throw Exception(QStringLiteral("Cannot change the size of a JPEG image"));
}

void TJPEGImage::SetDecodeScale(TJPEGScale scale)
{
    if (scale == scale_)
        return;
    // Edited pixels not yet encoded would be lost with the bitmap; the next
    // decode reads their encoding instead.
    EnsureJpegData();
    bitmap_.reset();
    scale_ = scale;
    Changed();
}

void TJPEGImage::EnsureBitmap()
{
    if (bitmap_ || !header_ || data_.isEmpty())
        return;
    const TStageTimer timer(TStage::Decode);
    bitmap_ = std::make_unique<TBitmap>(Decode(data_, ScaleDivisor(scale_)));
}

const TBitmap& TJPEGImage::Bitmap()
{
    EnsureBitmap();
    if (!bitmap_) {
        static const TBitmap none;
        return none;
    }
    return *bitmap_;
}

void TJPEGImage::Assign(const TBitmap& bitmap)
{
    Assign(TBitmap(bitmap));
}

void TJPEGImage::Assign(TBitmap&& bitmap)
{
    bitmap_ = std::make_unique<TBitmap>(std::move(bitmap));
    data_.clear();
    dataStale_ = true;
    pending_.reset();
}

void TJPEGImage::Assign(const TJPEGImage& other)
{
    if (&other == this)
        return;
    auto bitmap = other.bitmap_ ? std::make_unique<TBitmap>(*other.bitmap_) : nullptr;
    auto header = other.header_ ? std::make_unique<Header>(*other.header_) : nullptr;
    data_ = other.data_;  // implicitly shared, not copied
    dataStale_ = other.dataStale_;
    pending_ = other.pending_;
    bitmap_ = std::move(bitmap);
    header_ = std::move(header);
    scale_ = other.scale_;
    JpegQuality = other.JpegQuality;
    ProgressiveEncoding = other.ProgressiveEncoding;
    progressiveSource_ = other.progressiveSource_;
}

void TJPEGImage::EnsureJpegData()
{
    if (!dataStale_)
        return;
    if (pending_)
        EncodeHeld(pending_->quality, pending_->progressive);
    else
        Recompress();
}

void TJPEGImage::DeferJpegData()
{
    if (!dataStale_)
        return;
    const bool encodable = bitmap_ && bitmap_->Width() > 0 && bitmap_->Height() > 0 &&
                           bitmap_->Width() <= JPEG_MAX_DIMENSION && bitmap_->Height() <= JPEG_MAX_DIMENSION;
    if (!encodable) {
        Recompress();
        return;
    }
    // The held pixels cannot change before the encoding is made: every way
    // to new pixels (Assign, a DecodeScale change, a load) either encodes
    // first or drops this.
    pending_ = PendingEncoding{JpegQuality, ProgressiveEncoding};
}

void TJPEGImage::Recompress()
{
    EncodeHeld(JpegQuality, ProgressiveEncoding);
}

void TJPEGImage::EncodeHeld(int quality, bool progressive)
{
    // Held pixels of no area (a fit that rounded a side to 0) go to the codec
    // like any others and are refused there (JERR_EMPTY_IMAGE): empty data
    // would be saved as an empty file.
    if (!bitmap_) {
        data_.clear();
        header_.reset();
        dataStale_ = false;
        pending_.reset();
        return;
    }
    const TStageTimer timer(TStage::Encode);
    QByteArray data = Encode(*bitmap_, quality, progressive);
    auto header = std::make_unique<Header>();
    header->width = bitmap_->Width();
    header->height = bitmap_->Height();
    data_ = std::move(data);
    header_ = std::move(header);
    dataStale_ = false;
    pending_.reset();
}

void TJPEGImage::Changed()
{
    if (OnChange)
        OnChange();
}

unsigned int ScaleDivisor(TJPEGScale scale)
{
    switch (scale) {
    case TJPEGScale::jsFullSize:
        break;
    case TJPEGScale::jsHalf:
        return 2;
    case TJPEGScale::jsQuarter:
        return 4;
    case TJPEGScale::jsEighth:
        return 8;
    }
    return 1;
}

}  // namespace lumivast
