#include "imaging/resample.h"

#include "imaging/resample_passes.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace lumivast {

namespace {

// ---- dispatchers ----------------------------------------------------------
//
// Each pixel loop comes in a plain form and, on x86, SSE2 and AVX2 forms
// (resample_passes.h); the level in force picks one per call.

std::atomic<int> simdCap{static_cast<int>(TResampleSimd::Avx2)};

TResampleSimd SupportedSimd()
{
#if defined(LUMIVAST_X86_SIMD)
    static const TResampleSimd supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? TResampleSimd::Avx2 : TResampleSimd::Sse2;
    }();
    return supported;
#else
    return TResampleSimd::Scalar;
#endif
}

bool HasSsse3()
{
#if defined(LUMIVAST_X86_SIMD)
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
    return has;
#else
    return false;
#endif
}

void InterleaveRows(const std::uint8_t* const rows[kBlockRows], int width, std::uint8_t* block, TResampleSimd simd)
{
#if defined(LUMIVAST_X86_SIMD)
    if (simd != TResampleSimd::Scalar && HasSsse3())
        return InterleaveRowsSsse3(rows, width, block);
#endif
    (void)simd;
    InterleaveRowsPlain(rows, width, block);
}

void HorizontalBlock(const TAxisTaps& taps, const std::uint8_t* block, std::uint8_t* const out[kBlockRows],
                     int rowCount, int targetWidth, TResampleSimd simd)
{
#if defined(LUMIVAST_X86_SIMD)
    if (simd == TResampleSimd::Avx2)
        return HorizontalBlockAvx2(taps, block, out, rowCount, targetWidth);
    if (simd == TResampleSimd::Sse2)
        return HorizontalBlockSse2(taps, block, out, rowCount, targetWidth);
#endif
    (void)simd;
    HorizontalBlockPlain(taps, block, out, rowCount, targetWidth);
}

void VerticalRow(const TAxisTaps& taps, int y, const std::uint8_t* work, std::ptrdiff_t workStride, std::uint8_t* out,
                 int bytes, TResampleSimd simd)
{
#if defined(LUMIVAST_X86_SIMD)
    if (simd == TResampleSimd::Avx2)
        return VerticalRowAvx2(taps, y, work, workStride, out, bytes);
    if (simd == TResampleSimd::Sse2)
        return VerticalRowSse2(taps, y, work, workStride, out, bytes);
#endif
    (void)simd;
    VerticalRowPlain(taps, y, work, workStride, out, bytes);
}

// Runs body(begin, end, slot) over [0, count) split into contiguous parts,
// one per thread, the calling thread taking the first. Joins before
// returning, also when something throws.
template <typename Body>
void SplitOverThreads(int count, int threads, Body&& body)
{
    threads = std::max(1, std::min(threads, count));
    if (threads == 1) {
        body(0, count, 0);
        return;
    }
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    const auto part = [&](int slot) {
        try {
            body(static_cast<int>(static_cast<std::int64_t>(count) * slot / threads),
                 static_cast<int>(static_cast<std::int64_t>(count) * (slot + 1) / threads), slot);
        } catch (...) {
            errors[static_cast<std::size_t>(slot)] = std::current_exception();
        }
    };
    try {
        for (int slot = 1; slot < threads; ++slot)
            pool.emplace_back(part, slot);
    } catch (...) {
        // No thread to be had: whatever did not start runs here.
        for (int slot = static_cast<int>(pool.size()) + 1; slot < threads; ++slot)
            part(slot);
    }
    part(0);
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// Threads worth starting for about `taps` multiply-adds: one per core, but
// not for work that a thread's start-up would outweigh.
int ThreadsFor(std::int64_t taps)
{
    constexpr std::int64_t kTapsPerThread = 400000;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return static_cast<int>(std::clamp<std::int64_t>(taps / kTapsPerThread, 1, std::min(cores, 16)));
}

}  // namespace

// ---- entry points --------------------------------------------------------

TResampleSimd ResampleSimd()
{
    return static_cast<TResampleSimd>(std::min(simdCap.load(), static_cast<int>(SupportedSimd())));
}

void SetResampleSimd(TResampleSimd cap)
{
    simdCap.store(static_cast<int>(cap));
}

namespace {

// sizes the scales cannot handle (a horizontal scale of 0, a vertical scale
// dividing by zero), before anything is touched.
bool CheckSizes(int sw, int sh, int dw, int dh)
{
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0)
        return false;
    if (dw == 1 && sw > 1)
        throw Exception(QStringLiteral("Cannot resize %1 x %2 to %3 x %4: a width of 1 pixel from a wider picture")
                            .arg(sw)
                            .arg(sh)
                            .arg(dw)
                            .arg(dh));
    if (sh == 1 || dh == 1)
        throw Exception(
            QStringLiteral("Cannot resize %1 x %2 to %3 x %4: a height of 1 pixel").arg(sw).arg(sh).arg(dw).arg(dh));
    return true;
}

}  // namespace

void ResampleTwoPass(TKernelFunction kernel, const TBitmap& source, TBitmap& target, float radius)
{
    if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
        throw Exception(QStringLiteral("The resampler needs 24-bit bitmaps"));
    const int sw = source.Width(), sh = source.Height(), dw = target.Width(), dh = target.Height();
    if (!CheckSizes(sw, sh, dw, dh))
        return;

    // The taps come from the cache when the same sizes were resampled
    // lately; when both axes must be built, the rows' are built on a second
    // thread while this one builds the columns'.
    std::shared_ptr<const TAxisTaps> columnTaps, rowTaps;
    if (!TapsKept(sw, dw, kernel, radius) && !TapsKept(sh, dh, kernel, radius) &&
        std::thread::hardware_concurrency() > 1 && static_cast<std::int64_t>(dw) + dh > 256) {
        std::exception_ptr rowsError;
        std::thread rowBuilder;
        const auto buildRows = [&] {
            try {
                rowTaps = TapsFor(sh, dh, kernel, radius);
            } catch (...) {
                rowsError = std::current_exception();
            }
        };
        try {
            rowBuilder = std::thread(buildRows);
        } catch (...) {
            buildRows();
        }
        try {
            columnTaps = TapsFor(sw, dw, kernel, radius);
        } catch (...) {
            if (rowBuilder.joinable())
                rowBuilder.join();
            throw;
        }
        if (rowBuilder.joinable())
            rowBuilder.join();
        if (rowsError)
            std::rethrow_exception(rowsError);
    } else {
        columnTaps = TapsFor(sw, dw, kernel, radius);
        rowTaps = TapsFor(sh, dh, kernel, radius);
    }
    const TAxisTaps& columns = *columnTaps;
    const TAxisTaps& rows = *rowTaps;

    const TResampleSimd simd = ResampleSimd();

    // Work rows: 8-bit B, G, R like a bitmap, with a spare byte for the
    // horizontal pass's 4-byte stores and room for the vertical pass's
    // 32-byte loads.
    const int rowBytes = 3 * dw;
    const std::ptrdiff_t workStride = (rowBytes + 1 + 31) / 32 * 32;
    // Left uninitialised but for the bytes past each row, which the wide
    // loads read and whose results are dropped.
    std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[static_cast<std::size_t>(workStride) * sh]);
    for (int y = 0; y < sh; ++y)
        std::memset(work.get() + y * workStride + rowBytes, 0, static_cast<std::size_t>(workStride - rowBytes));

    // Work rows no target row reads need not be made (a shrink by 512 or
    // more can leave rows out).
    std::vector<std::uint8_t> needed(static_cast<std::size_t>(sh), 0);
    for (const std::int32_t i : rows.Index)
        needed[static_cast<std::size_t>(i)] = 1;

    // Horizontal pass: blocks of source rows split over threads, each
    // thread with its own interleaving buffer.
    const int blocks = (sh + kBlockRows - 1) / kBlockRows;
    const int horizontalThreads = ThreadsFor(static_cast<std::int64_t>(columns.Index.size()) * sh);
    std::vector<std::vector<std::uint8_t>> scratch(static_cast<std::size_t>(horizontalThreads));
    for (std::vector<std::uint8_t>& s : scratch)
        s.resize(static_cast<std::size_t>(kBlockPixelBytes) * static_cast<std::size_t>(sw));
    SplitOverThreads(blocks, horizontalThreads, [&](int begin, int end, int slot) {
        std::uint8_t* block = scratch[static_cast<std::size_t>(slot)].data();
        for (int n = begin; n < end; ++n) {
            const int y0 = n * kBlockRows, count = std::min(kBlockRows, sh - y0);
            const std::uint8_t* in[kBlockRows];
            std::uint8_t* out[kBlockRows];
            bool wanted = false;
            for (int r = 0; r < kBlockRows; ++r) {
                const int y = y0 + std::min(r, count - 1);
                in[r] = source.ScanLine(y);
                out[r] = work.get() + y * workStride;
                wanted = wanted || needed[static_cast<std::size_t>(y)];
            }
            if (!wanted)
                continue;
            if (columns.Identity) {
                for (int r = 0; r < count; ++r)
                    std::memcpy(out[r], in[r], static_cast<std::size_t>(rowBytes));
                continue;
            }
            InterleaveRows(in, sw, block, simd);
            HorizontalBlock(columns, block, out, count, dw, simd);
        }
    });

    // Vertical pass: target rows split over threads.
    const int verticalThreads = ThreadsFor(static_cast<std::int64_t>(rows.Index.size()) * dw);
    SplitOverThreads(dh, verticalThreads, [&](int begin, int end, int) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* out = target.ScanLine(y);
            if (rows.Identity)
                std::memcpy(out, work.get() + y * workStride, static_cast<std::size_t>(rowBytes));
            else
                VerticalRow(rows, y, work.get(), workStride, out,
                            rowBytes, simd);
        }
    });
}

void StretchBitmap(int newWidth, int newHeight, ResampleFilter filter, float radius, TBitmap& source,
                   TBitmap& target)
{
    const auto index = static_cast<std::size_t>(filter);
    if (index >= KernelTable.size())
        throw Exception(QStringLiteral("Unknown resampling filter %1").arg(index));
    if (newWidth < 0 || newHeight < 0)
        throw Exception(QStringLiteral("Cannot resize to %1 x %2").arg(newWidth).arg(newHeight));
    CheckSizes(source.Width(), source.Height(), newWidth, newHeight);
    if (radius == 0.0f)
        radius = KernelRadius[index];
    TBitmap fresh(newWidth, newHeight, TPixelFormat::pf24bit);
    source.SetPixelFormat(TPixelFormat::pf24bit);
    ResampleTwoPass(KernelTable[index], source, fresh, radius);
    target = std::move(fresh);
}

}  // namespace lumivast
