// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding: a TBitmap to JPEG bytes (EncodeJpeg), with the metadata
// segments written between the frame's start and its first scanline. The
// growing destination buffer, the guard and libjpeg's steps in their order;
// the setjmp rules the guard and the steps follow are in jpegcodec_parts.h.
#include "platform/jpegcodec.h"

#include "platform/jpegcodec_parts.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include <jerror.h>

namespace lumivast {

// The code below calls the shared parts unqualified, as it did when all of
// it was one file.
using namespace jpegcodec_detail;

namespace {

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

// The guard (the rules for it and the steps are in jpegcodec_parts.h).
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
// The steps, in libjpeg's order.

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

}  // namespace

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
