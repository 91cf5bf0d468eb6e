// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler's entry points and dispatchers: ResampleTwoPass and
// StretchBitmap, the instruction-set level and the choice of loop form.
//
// The resampler is spread over files by concern, each readable alone:
//   resample_kernels.cpp    the seven kernels, their radii, the axis scale
//   resample_taps.{h,cpp}   contributor lists, flat taps, exact divider, and
//                           the cache of recent axes behind TapsFor
//   resample_reference.cpp  the plain per-channel loops, which define the bytes
//   resample_x86.cpp        the SSSE3 / SSE2 / AVX2 forms of those loops
// This file only composes them; threads come from platform/parallel.h,
// within the process's budget of busy threads: a pass splits its rows into
// parts by the core count, and helper threads run them only on cores no
// batch worker holds. Which thread runs which rows never changes a byte.
#include "imaging/resample.h"

#include "imaging/resample_passes.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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

// Parts worth splitting about `taps` multiply-adds into: one per core, but
// not for work that a thread's start-up would outweigh.
int ThreadsFor(std::int64_t taps)
{
    constexpr std::int64_t kTapsPerThread = 400000;
    return static_cast<int>(std::clamp<std::int64_t>(taps / kTapsPerThread, 1, std::min(CoreCount(), 16)));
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

// False when a size of 0 means there is nothing to write; throws for the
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

struct TBothAxes {
    std::shared_ptr<const TAxisTaps> Columns, Rows;
};

// The taps of both axes, from the cache when the same sizes were resampled
// lately. When both must be built, the rows' are built on a second thread
// (when a core is free for one) while this one builds the columns'.
TBothAxes TapsOfBothAxes(int sw, int sh, int dw, int dh, TKernelFunction kernel, float radius)
{
    std::shared_ptr<const TAxisTaps> axes[2];
    const bool buildBoth = !TapsKept(sw, dw, kernel, radius) && !TapsKept(sh, dh, kernel, radius) &&
                           static_cast<std::int64_t>(dw) + dh > 256;
    ParallelFor(2, buildBoth ? 2 : 1, [&](int begin, int end, int) {
        for (int axis = begin; axis < end; ++axis)
            axes[axis] = axis == 0 ? TapsFor(sw, dw, kernel, radius) : TapsFor(sh, dh, kernel, radius);
    });
    return {std::move(axes[0]), std::move(axes[1])};
}

// The result of the horizontal pass: target width x source height, 8-bit
// B, G, R like a bitmap, with a spare byte for the horizontal pass's 4-byte
// stores and room for the vertical pass's 32-byte loads.
struct TWorkRows {
    int RowBytes;
    std::ptrdiff_t Stride;
    std::unique_ptr<std::uint8_t[]> Bytes;

    TWorkRows(int width, int height)
        : RowBytes(3 * width), Stride((RowBytes + 1 + 31) / 32 * 32),
          Bytes(new std::uint8_t[static_cast<std::size_t>(Stride) * height])
    {
        // Left uninitialised but for the bytes past each row, which the wide
        // loads read and whose results are dropped.
        for (int y = 0; y < height; ++y)
            std::memset(Row(y) + RowBytes, 0, static_cast<std::size_t>(Stride - RowBytes));
    }
    std::uint8_t* Row(int y) const { return Bytes.get() + y * Stride; }
};

// Source rows to work rows: blocks of eight source rows split over threads,
// each part with its own interleaving buffer. Only the work rows that the
// vertical pass reads are made (a shrink by 512 or more can leave rows out).
void HorizontalPass(const TAxisTaps& columns, const TAxisTaps& rows, const TBitmap& source, TWorkRows& work,
                    TResampleSimd simd)
{
    const int sw = source.Width(), sh = source.Height();
    const int dw = static_cast<int>(columns.Total.size());  // one list per target column
    std::vector<std::uint8_t> needed(static_cast<std::size_t>(sh), 0);
    for (const std::int32_t i : rows.Index)
        needed[static_cast<std::size_t>(i)] = 1;

    const int blocks = (sh + kBlockRows - 1) / kBlockRows;
    const int threads = ThreadsFor(static_cast<std::int64_t>(columns.Index.size()) * sh);
    std::vector<std::vector<std::uint8_t>> scratch(static_cast<std::size_t>(threads));
    for (std::vector<std::uint8_t>& s : scratch)
        s.resize(static_cast<std::size_t>(kBlockPixelBytes) * static_cast<std::size_t>(sw));
    ParallelFor(blocks, threads, [&](int begin, int end, int worker) {
        std::uint8_t* block = scratch[static_cast<std::size_t>(worker)].data();
        for (int n = begin; n < end; ++n) {
            const int y0 = n * kBlockRows, count = std::min(kBlockRows, sh - y0);
            const std::uint8_t* in[kBlockRows];
            std::uint8_t* out[kBlockRows];
            bool wanted = false;
            for (int r = 0; r < kBlockRows; ++r) {
                const int y = y0 + std::min(r, count - 1);
                in[r] = source.ScanLine(y);
                out[r] = work.Row(y);
                wanted = wanted || needed[static_cast<std::size_t>(y)];
            }
            if (!wanted)
                continue;
            if (columns.Identity) {
                for (int r = 0; r < count; ++r)
                    std::memcpy(out[r], in[r], static_cast<std::size_t>(work.RowBytes));
                continue;
            }
            InterleaveRows(in, sw, block, simd);
            HorizontalBlock(columns, block, out, count, dw, simd);
        }
    });
}

// Work rows to target rows, split over threads.
void VerticalPass(const TAxisTaps& rows, const TWorkRows& work, TBitmap& target, TResampleSimd simd)
{
    const int threads = ThreadsFor(static_cast<std::int64_t>(rows.Index.size()) * target.Width());
    ParallelFor(target.Height(), threads, [&](int begin, int end, int) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* out = target.ScanLine(y);
            if (rows.Identity)
                std::memcpy(out, work.Row(y), static_cast<std::size_t>(work.RowBytes));
            else
                VerticalRow(rows, y, work.Row(0), work.Stride, out, work.RowBytes, simd);
        }
    });
}

}  // namespace

void ResampleTwoPass(TKernelFunction kernel, const TBitmap& source, TBitmap& target, float radius)
{
    if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
        throw Exception(QStringLiteral("The resampler needs 24-bit bitmaps"));
    const int sw = source.Width(), sh = source.Height(), dw = target.Width(), dh = target.Height();
    if (!CheckSizes(sw, sh, dw, dh))
        return;
    const TBothAxes taps = TapsOfBothAxes(sw, sh, dw, dh, kernel, radius);
    TWorkRows work(dw, sh);
    const TResampleSimd simd = ResampleSimd();
    HorizontalPass(*taps.Columns, *taps.Rows, source, work, simd);
    VerticalPass(*taps.Rows, work, target, simd);
}

void StretchBitmap(int newWidth, int newHeight, ResampleFilter filter, float radius, TBitmap& source, TBitmap& target)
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
