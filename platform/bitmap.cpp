// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bitmap.h"

#include "platform/canvas.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lumivast {

void TBitmap::FreeDeleter::operator()(std::uint8_t* p) const noexcept
{
    // The buffer comes from calloc, so it must go back through free rather than delete[].
    std::free(p);
}

int TBitmap::StrideFor(int width, TPixelFormat format)
{
    // Computed in 64 bits so a huge width cannot overflow, then rounded up to a multiple of 4:
    // width 5 at 24 bits is 15 bytes, stored as 16.
    const std::int64_t bytes = static_cast<std::int64_t>(width) * (format == TPixelFormat::pf24bit ? 3 : 4);
    const std::int64_t padded = (bytes + 3) & ~std::int64_t{3};
    if (padded > 0x7FFFFFFF)
        throw std::bad_alloc();
    return static_cast<int>(padded);
}

TBitmap::Buffer TBitmap::Allocate(int stride, int height)
{
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // A zero-sized bitmap holds no block at all, which is why the copy constructor checks data_
    // before copying.
    if (bytes == 0)
        return Buffer();
    // Refused before the system is asked (see MaxBytes).
    if (bytes > static_cast<std::size_t>(MaxBytes))
        throw std::bad_alloc();
    // calloc: big blocks come straight from the kernel already zeroed, so a
    // fresh bitmap costs nothing until it is written.
    auto* p = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (!p)
        throw std::bad_alloc();
    return Buffer(p);
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) : format_(format)
{
    SetSize(width, height);
}

TBitmap::TBitmap(const TBitmap& other)
    : width_(other.width_), height_(other.height_), stride_(other.stride_), format_(other.format_),
      transparent_(other.transparent_), data_(Allocate(other.stride_, other.height_))
{
    // data_ is null when other is empty; then there is nothing to copy.
    if (data_)
        std::memcpy(data_.get(), other.data_.get(), static_cast<std::size_t>(stride_) * height_);
}

// The source is left 0 x 0 with no buffer but keeps its format and transparency; canvas_ is not
// handed over.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)), format_(other.format_), transparent_(other.transparent_),
      data_(std::move(other.data_))
{
}

TBitmap& TBitmap::operator=(const TBitmap& other)
{
    if (this != &other) {
        // Copying first means a failed allocation throws before *this is touched.
        TBitmap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept
{
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        stride_ = std::exchange(other.stride_, 0);
        format_ = other.format_;
        transparent_ = other.transparent_;
        data_ = std::move(other.data_);
        // The canvas stays: it draws into whatever buffer we hold when used.
    }
    return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw Exception(QStringLiteral("Invalid bitmap size %1 x %2").arg(width).arg(height));
    // Same size: the buffer and pixels stay as they are.
    if (width == width_ && height == height_)
        return;
    // The new buffer is made before any member changes, so a throw here leaves the bitmap as it
    // was.
    const int stride = StrideFor(width, format_);
    Buffer data = Allocate(stride, height);
    // Only the shared area is copied, e.g. 4 x 3 to 2 x 5 copies 3 rows of 6 bytes; the rest stays
    // zeroed by calloc, i.e. black. From an empty bitmap rows is 0.
    const int rows = std::min(height, height_);
    const int bytes = std::min(width, width_) * BytesPerPixel();
    for (int y = 0; y < rows; ++y)
        std::memcpy(data.get() + static_cast<std::ptrdiff_t>(y) * stride, ScanLine(y), bytes);
    width_ = width;
    height_ = height;
    stride_ = stride;
    data_ = std::move(data);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == format_)
        return;
    const int stride = StrideFor(width_, format);
    Buffer data = Allocate(stride, height_);
    // ScanLine still reads the old buffer through the old stride_, which is why stride_ and
    // format_ change only after this loop.
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* s = ScanLine(y);
        std::uint8_t* d = data.get() + static_cast<std::ptrdiff_t>(y) * stride;
        if (format == TPixelFormat::pf32bit) {
            for (int x = 0; x < width_; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
        } else {
            for (int x = 0; x < width_; ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    }
    format_ = format;
    stride_ = stride;
    data_ = std::move(data);
}

void TBitmap::Clear()
{
    // format_ and transparent_ stay, so a later SetSize uses the same layout.
    width_ = height_ = stride_ = 0;
    data_.reset();
}

TColor TBitmap::Pixel(int x, int y) const
{
    // No bounds check: the caller keeps (x, y) inside; the bytes stored B, G, R are handed over as
    // red, green, blue.
    const std::uint8_t* p = ScanLine(y) + x * BytesPerPixel();
    return RGBColor(p[2], p[1], p[0]);
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    std::uint8_t* p = ScanLine(y) + x * BytesPerPixel();
    p[0] = static_cast<std::uint8_t>(GetBValue(color));
    p[1] = static_cast<std::uint8_t>(GetGValue(color));
    p[2] = static_cast<std::uint8_t>(GetRValue(color));
}

TColor TBitmap::TransparentColor() const
{
    // The bottom-left pixel is column 0 of the last row.
    return Empty() ? clBlack : Pixel(0, height_ - 1);
}

QImage TBitmap::WrapImage()
{
    if (Empty())
        return QImage();
    // The QImage neither owns nor frees the buffer.
    return QImage(data_.get(), width_, height_, stride_,
                  format_ == TPixelFormat::pf24bit ? QImage::Format_BGR888 : QImage::Format_RGB32);
}

QImage TBitmap::ToImage() const
{
    // const_cast only reaches WrapImage; copy() gives an image that owns its pixels, so this
    // bitmap is never written.
    return const_cast<TBitmap*>(this)->WrapImage().copy();
}

void TBitmap::FromImage(const QImage& image)
{
    const QImage converted =
        image.convertToFormat(format_ == TPixelFormat::pf24bit ? QImage::Format_BGR888 : QImage::Format_RGB32);
    TBitmap result(converted.width(), converted.height(), format_);
    const int bytes = result.width_ * result.BytesPerPixel();
    // Row by row, copying width x bytes per pixel, so the two strides need not agree.
    for (int y = 0; y < result.height_; ++y)
        std::memcpy(result.ScanLine(y), converted.constScanLine(y), bytes);
    // The result is built apart and moved in, keeping transparency and the canvas; a failure
    // before this point leaves the bitmap unchanged.
    result.transparent_ = transparent_;
    *this = std::move(result);
}

}  // namespace lumivast
