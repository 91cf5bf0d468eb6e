// SPDX-License-Identifier: GPL-3.0-or-later
// The encode cost of SAVE's web formats: each photo decoded once, then its
// pixels encoded as WebP (lossy at the default quality, and lossless) and
// as AVIF (at the default quality, at AvifEncoderSpeed and, with --speeds,
// at the speeds around it), with a JPEG at quality 90 for scale.
//
//   bench_webencode [--runs N] [--speeds] [--threads] photo...
//
// Per photo and encoding: the median of N runs (default 3), the file's
// size, and the peak resident memory above what the process held with the
// decoded picture. AVIF runs on one thread (a batch's worker when every
// core is busy) unless --threads lets it take the free cores as the
// window's SAVE does.
#include "app/photooptions.h"
#include "memory.h"
#include "platform/jpegimage.h"
#include "platform/parallel.h"
#include "platform/pictureencode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <functional>
#include <optional>
#include <vector>

using namespace lumivast;

namespace {

struct TResult {
    double ms = 0;
    qsizetype bytes = 0;
    long long peak = 0;
};

TResult Measure(int runs, const std::function<QByteArray()>& encode)
{
    std::vector<double> times;
    TResult result;
    for (int run = 0; run < runs; ++run) {
        const long long before = benchmemory::StartPeak();
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = encode();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        result.bytes = bytes.size();
        result.peak = std::max(result.peak, benchmemory::StatusBytes("VmHWM:") - before);
    }
    std::sort(times.begin(), times.end());
    result.ms = times[times.size() / 2];
    return result;
}

// Holds every share of the budget free when made, on idle threads of its
// own, until destroyed: what a batch worker sees when the others are busy.
class TBusyCores {
public:
    TBusyCores()
    {
        const int free = FreeBusyShares();
        for (int i = 0; i < free; ++i)
            threads_.emplace_back([this] {
                const TBusyShare share;
                ++taken_;
                while (!done_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        while (taken_ < free)
            std::this_thread::yield();
    }
    ~TBusyCores()
    {
        done_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    TBusyCores(const TBusyCores&) = delete;
    TBusyCores& operator=(const TBusyCores&) = delete;

private:
    std::vector<std::thread> threads_;
    std::atomic<bool> done_{false};
    std::atomic<int> taken_{0};
};

void Print(const char* what, const TResult& r)
{
    std::printf("  %-22s %9.0f ms %9.0f KB %8.0f MB\n", what, r.ms, static_cast<double>(r.bytes) / 1024.0,
                static_cast<double>(r.peak) / (1024 * 1024));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 3;
    bool speeds = false, threads = false;
    while (!args.isEmpty() && args[0].startsWith(QLatin1String("--"))) {
        if (args[0] == QLatin1String("--runs") && args.size() >= 2) {
            runs = std::max(1, args[1].toInt());
            args = args.mid(2);
        } else if (args[0] == QLatin1String("--speeds")) {
            speeds = true;
            args = args.mid(1);
        } else if (args[0] == QLatin1String("--threads")) {
            threads = true;
            args = args.mid(1);
        } else {
            break;
        }
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_webencode [--runs N] [--speeds] [--threads] photo...\n");
        return 2;
    }
    std::printf("cores %d, AVIF %s\n", CoreCount(), threads ? "with the free cores" : "on one thread");
    for (const QString& path : args) {
        TJPEGImage picture;
        picture.LoadFromFile(path);
        const TBitmap& pixels = picture.Bitmap();
        const TPngMetadata metadata = picture.PngMetadata(pixels.Width(), pixels.Height());
        std::printf("%s, %d x %d\n", qPrintable(QFileInfo(path).fileName()), pixels.Width(), pixels.Height());
        std::optional<TBusyCores> busy;
        if (!threads)
            busy.emplace();
        Print("JPEG q90", Measure(runs, [&] {
                  TJPEGImage jpeg;
                  jpeg.Assign(pixels);
                  jpeg.JpegQuality = 90;
                  return jpeg.JpegData();
              }));
        Print("WebP q80", Measure(runs, [&] { return EncodeWebp(pixels, DefaultWebQuality, false, metadata); }));
        Print("WebP lossless", Measure(runs, [&] { return EncodeWebp(pixels, DefaultWebQuality, true, metadata); }));
        const int first = speeds ? std::max(0, AvifEncoderSpeed - 2) : AvifEncoderSpeed;
        const int last = speeds ? std::min(9, AvifEncoderSpeed + 1) : AvifEncoderSpeed;
        for (int speed = first; speed <= last; ++speed) {
            const QByteArray label = QByteArray("AVIF q80 speed ") + QByteArray::number(speed);
            Print(label.constData(),
                  Measure(runs, [&] { return EncodeAvif(pixels, DefaultWebQuality, metadata, speed); }));
        }
    }
    return 0;
}
