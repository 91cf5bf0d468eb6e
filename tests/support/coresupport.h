// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers over the program's own types (platform/), for the tests that link
// it: comparing pixels, decoding, writing a plain photo, made-up bitmaps,
// the message of a thrown Exception, and threads: the budget held, a thread
// on fewer processors.
//
//   QVERIFY(testsupport::SameBitmap(picture.Bitmap(), testsupport::Decoded(jpeg)));
//   QCOMPARE(testsupport::MessageOf<EFOpenError>([&] { ReadSettingsFile(path); }), expected);
#pragma once

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpegimage.h"
#include "platform/parallel.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <sched.h>
#include <thread>
#include <vector>

namespace testsupport {

// Same size and the same colour in every pixel, whatever the layouts (a
// turned picture holds 32-bit pixels, a decode 24-bit ones).
inline bool SamePixels(const lumivast::TBitmap& a, const lumivast::TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return false;
    return true;
}

// Stricter than SamePixels: the same pixel format too, and the same bytes
// in every pixel (the fourth byte of 32-bit pixels included).
inline bool SameBitmap(const lumivast::TBitmap& a, const lumivast::TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width() * a.BytesPerPixel())) != 0)
            return false;
    return true;
}

// An image (a PNG read back, the clipboard's) showing exactly the bitmap's
// colours.
inline bool SamePixels(const QImage& image, const lumivast::TBitmap& bitmap)
{
    if (image.size() != QSize(bitmap.Width(), bitmap.Height()))
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            if (lumivast::RGBColor(qRed(p), qGreen(p), qBlue(p)) != bitmap.Pixel(x, y))
                return false;
        }
    return true;
}

// The pixels a decode of the file gives, at a decode scale.
inline lumivast::TBitmap Decoded(const QByteArray& jpeg, lumivast::TJPEGScale scale = lumivast::TJPEGScale::jsFullSize)
{
    lumivast::TJPEGImage picture;
    picture.LoadFromBytes(jpeg);
    picture.SetDecodeScale(scale);
    return picture.Bitmap();
}

// The size a JPEG file's frame header declares.
inline QSize SizeOfJpeg(const QByteArray& bytes)
{
    lumivast::TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    return QSize(jpeg.Width(), jpeg.Height());
}

// A JPEG file of one flat colour, written as the program writes one.
inline void MakeJpeg(const QString& path, int width, int height, lumivast::TColor color = 0x336699)
{
    lumivast::TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, color);
    lumivast::TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.SaveToFile(path);
}

enum class TNoise {
    Uniform,    // every byte drawn evenly from 0..255
    WithJumps,  // smooth noise broken by hard 0/255 jumps (see RandomBitmap)
};

// Random pixels, the same for the same seed. WithJumps makes the negative
// lobes of a resampling filter push sums out of 0..255, so the clamp gets
// exercised.
inline lumivast::TBitmap RandomBitmap(int width, int height, lumivast::TPixelFormat format, std::uint32_t seed,
                                      TNoise noise = TNoise::Uniform)
{
    std::mt19937 random(seed);
    lumivast::TBitmap b(width, height, format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int i = 0; i < width * b.BytesPerPixel(); ++i) {
            const auto r = random();
            if (noise == TNoise::Uniform)
                p[i] = static_cast<std::uint8_t>(r);
            else
                p[i] = (r % 7 == 0) ? ((r >> 8) & 1 ? 255 : 0) : static_cast<std::uint8_t>(r >> 12);
        }
    }
    return b;
}

// Runs call and returns the message of the E it throws; a null string when
// it throws nothing. Another exception goes on to the test and fails it.
template <typename E = lumivast::Exception, typename Call>
QString MessageOf(Call&& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.Message();
    }
    return QString();
}

// Holds `shares` shares of the thread budget (platform/parallel.h), each on
// a thread of its own (a thread holds one at most), as batch workers would,
// until destroyed.
class THeldShares {
public:
    explicit THeldShares(int shares)
    {
        for (int i = 0; i < shares; ++i)
            holders_.emplace_back([this] {
                const lumivast::TBusyShare share;
                std::unique_lock guard(lock_);
                ++holding_;
                changed_.notify_all();
                changed_.wait(guard, [&] { return released_; });
            });
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return holding_ == shares; });
    }
    ~THeldShares()
    {
        {
            const std::lock_guard guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : holders_)
            t.join();
    }
    THeldShares(const THeldShares&) = delete;
    THeldShares& operator=(const THeldShares&) = delete;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int holding_ = 0;
    bool released_ = false;
    std::vector<std::thread> holders_;
};

// Runs f on a thread that may run only on the first `cpus` processors of
// this thread's set, as under `taskset`, and waits for it; false (f not
// run) when the set cannot be changed.
inline bool OnFirstCpus(int cpus, const std::function<void()>& f)
{
    bool ran = false;
    std::thread t([&] {
        cpu_set_t mine, wanted;
        CPU_ZERO(&mine);
        CPU_ZERO(&wanted);
        if (sched_getaffinity(0, sizeof mine, &mine) != 0)
            return;
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &wanted);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof wanted, &wanted) != 0)
            return;
        f();
        ran = true;
    });
    t.join();
    return ran;
}

}  // namespace testsupport
