// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/floor.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>

#include <jpeglib.h>

namespace lumivast::benchfloor {

namespace {

// The platform codec's rule (platform/jpegcodec_parts.h) holds here too:
// each setjmp lives in a step function whose locals are plain data, so
// libjpeg's longjmp never skips a destructor, and a guard destroys the codec
// on every way out.

struct FloorErrors {
    jpeg_error_mgr pub;  // first member: libjpeg's err pointer is ours
    std::jmp_buf jump;
};

[[noreturn]] void FloorErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<FloorErrors*>(info->err)->jump, 1);
}

void Silent(j_common_ptr, int) {}

void InitErrors(FloorErrors& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = FloorErrorExit;
    err.pub.emit_message = Silent;
}

// Destroy can be called many times, and before create.
struct DecompressGuard {
    jpeg_decompress_struct info{};
    FloorErrors err{};

    DecompressGuard()
    {
        InitErrors(err);
        info.err = &err.pub;
    }
    ~DecompressGuard() { jpeg_destroy_decompress(&info); }
    DecompressGuard(const DecompressGuard&) = delete;
    DecompressGuard& operator=(const DecompressGuard&) = delete;
};

struct CompressGuard {
    jpeg_compress_struct info{};
    FloorErrors err{};
    // jpeg_mem_dest's buffer: the caller's, unless libjpeg outgrew it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;

    CompressGuard()
    {
        InitErrors(err);
        info.err = &err.pub;
    }
    ~CompressGuard() { jpeg_destroy_compress(&info); }
    CompressGuard(const CompressGuard&) = delete;
    CompressGuard& operator=(const CompressGuard&) = delete;
};

// Decoding, steps 1 to 5: create, source, header, parameters, start.
bool StartDecode(DecompressGuard& d, const unsigned char* data, unsigned long size, unsigned denominator)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, data, size);
    jpeg_read_header(&d.info, TRUE);
    d.info.scale_num = 1;
    d.info.scale_denom = denominator;
    d.info.do_block_smoothing = TRUE;
    d.info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    return true;
}

// Decoding, step 6, then done: the scanlines, and an abort in place of
// jpeg_finish_decompress (trailing bytes are not the floor's business).
bool ReadRows(DecompressGuard& d, JSAMPARRAY rows)
{
    if (setjmp(d.err.jump))
        return false;
    while (d.info.output_scanline < d.info.output_height)
        jpeg_read_scanlines(&d.info, rows + d.info.output_scanline, d.info.output_height - d.info.output_scanline);
    jpeg_abort_decompress(&d.info);
    return true;
}

// Encoding, steps 1 to 6: create, destination, parameters (defaults before
// the quality), start, scanlines, finish.
bool Encode(CompressGuard& c, JSAMPARRAY rows, int width, int height, bool progressive)
{
    if (setjmp(c.err.jump))
        return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = static_cast<JDIMENSION>(width);
    c.info.image_height = static_cast<JDIMENSION>(height);
    c.info.input_components = 3;
    c.info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&c.info);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height)
        jpeg_write_scanlines(&c.info, rows + c.info.next_scanline, c.info.image_height - c.info.next_scanline);
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

bool FloorDecode(const QByteArray& bytes, unsigned denominator, std::vector<unsigned char>& out)
{
    DecompressGuard d;
    if (!StartDecode(d, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()), denominator))
        return false;
    const std::size_t stride = (static_cast<std::size_t>(d.info.output_width) * 3 + 3) & ~std::size_t{3};
    if (out.size() < stride * d.info.output_height)
        out.resize(stride * d.info.output_height);
    std::vector<JSAMPROW> rows(d.info.output_height);
    for (JDIMENSION y = 0; y < d.info.output_height; ++y)
        rows[y] = out.data() + stride * y;
    return ReadRows(d, rows.data());
}

bool FloorEncode(const TBitmap& bitmap, bool progressive, std::vector<unsigned char>& out)
{
    const std::size_t needed = static_cast<std::size_t>(bitmap.BytesPerLine()) * bitmap.Height() + 65536;
    if (out.size() < needed)
        out.resize(needed);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        // libjpeg only reads the rows; its API has no const.
        rows[static_cast<std::size_t>(y)] = const_cast<JSAMPROW>(bitmap.ScanLine(y));
    CompressGuard c;
    c.buffer = out.data();
    c.size = out.size();
    const bool encoded = Encode(c, rows.data(), bitmap.Width(), bitmap.Height(), progressive);
    // libjpeg outgrew ours and allocated its own (on a failure it keeps
    // that block to itself).
    if (encoded && c.buffer != out.data())
        std::free(c.buffer);
    return encoded;
}

}  // namespace lumivast::benchfloor
