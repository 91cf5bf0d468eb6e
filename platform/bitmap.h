// SPDX-License-Identifier: GPL-3.0-or-later
// TBitmap: the raster every image routine works on.
//
// Pixels are ours, not Qt's: 24 bits per pixel (bytes B, G, R) or 32 bits
// (B, G, R and a fourth byte that drawing ignores), rows top-down, each row
// padded to a multiple of 4 bytes. ScanLine(row) is the address of a row's
// first pixel; the buffer is one block, so ScanLine(r + 1) - ScanLine(r) ==
// BytesPerLine().
//
// Copying a TBitmap (copy constructor, operator=, Assign) is a deep copy of
// size, layout, pixels and transparency. Moving hands the buffer over.
// Changing the size keeps the pixels of the area both sizes share; new pixels
// start black. Sizes must not be negative: a negative size throws Exception
// and leaves the bitmap unchanged. Exhausted memory throws std::bad_alloc,
// and so does a buffer above MaxBytes, without asking the system at all.
//
// Drawing goes through Canvas(), which paints straight into this buffer.
#pragma once

#include "platform/colors.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace lumivast {

enum class TPixelFormat { pf24bit, pf32bit };

class TCanvas;

class TBitmap {
public:
    // The largest pixel buffer: 2 GiB, about 715 MP at 24 bits, nearly three
    // times the largest JPEG a picture loads (TJPEGImage::MaxPixels). Larger
    // requests (a 3000 % fit of a big photo) are refused outright: overcommit
    // may grant them, and filling them would then exhaust the machine.
    static constexpr long long MaxBytes = 2LL * 1024 * 1024 * 1024;

    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit);
    TBitmap(const TBitmap& other);
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(const TBitmap& other);
    TBitmap& operator=(TBitmap&& other) noexcept;
    ~TBitmap();

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    void SetWidth(int width) { SetSize(width, height_); }
    void SetHeight(int height) { SetSize(width_, height); }
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels in place; going to 32 bits sets the fourth byte to 0.
    void SetPixelFormat(TPixelFormat format);
    int BytesPerPixel() const { return format_ == TPixelFormat::pf24bit ? 3 : 4; }
    int BytesPerLine() const { return stride_; }

    std::uint8_t* ScanLine(int row) { return data_.get() + static_cast<std::ptrdiff_t>(row) * stride_; }
    const std::uint8_t* ScanLine(int row) const { return data_.get() + static_cast<std::ptrdiff_t>(row) * stride_; }

    void Assign(const TBitmap& other) { *this = other; }
    // Drops the pixels: the bitmap becomes 0 x 0, layout kept.
    void Clear();

    // The pixel at (x, y) as 0x00BBGGRR; (x, y) must lie inside.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Transparency for drawing this bitmap onto another: the transparent
    // colour is that of the bottom-left pixel (clBlack for an empty bitmap).
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent) { transparent_ = transparent; }
    TColor TransparentColor() const;

    // A QImage over this bitmap's own buffer (no copy): Format_BGR888 for 24
    // bits, Format_RGB32 for 32. Valid until the size or layout changes.
    QImage WrapImage();
    // A deep copy as a QImage in the same layout, for display and the clipboard.
    QImage ToImage() const;
    // Copies a QImage of any format into this bitmap in the current layout.
    void FromImage(const QImage& image);

    TCanvas& Canvas();

private:
    struct FreeDeleter {
        void operator()(std::uint8_t* p) const noexcept;
    };
    using Buffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

    static int StrideFor(int width, TPixelFormat format);
    static Buffer Allocate(int stride, int height);

    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    TPixelFormat format_ = TPixelFormat::pf24bit;
    bool transparent_ = false;
    Buffer data_;
    std::unique_ptr<TCanvas> canvas_;
};

}  // namespace lumivast
