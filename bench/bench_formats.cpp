// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a photo of each format as Process does: the time of the decode
// and the peak memory it needs, for the photos given.
//
//   bench_formats [--runs N] [--size S] photo.heic photo.webp photo.jpg ...
//
// Without --size the whole picture is decoded; with it, at the scale
// Process takes for a fit of S pixels (ChooseJpegScale: a JPEG and a WebP
// without alpha decode smaller, the others whole).
// Per file: the median of N runs (default 5) of load plus decode, and the
// peak resident memory above what the process held before (the file's
// bytes, the decoder's own buffers and the picture). Make 12 MP test photos
// of your own with heif-enc and cwebp (bench/README.md).
#include "memory.h"
#include "imaging/FrameBMP.h"
#include "platform/jpegimage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumivast;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5, size = 0;
    for (;;) {
        if (args.size() >= 2 && args[0] == QLatin1String("--runs"))
            runs = std::max(1, args[1].toInt());
        else if (args.size() >= 2 && args[0] == QLatin1String("--size"))
            size = std::max(0, args[1].toInt());
        else
            break;
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_formats [--runs N] [--size S] photo...\n");
        return 2;
    }
    std::printf("%-28s %11s %10s %12s\n", "photo", "pixels", "decode ms", "peak MB");
    for (const QString& path : args) {
        std::vector<double> times;
        long long peak = 0;
        int width = 0, height = 0;
        for (int run = 0; run < runs; ++run) {
            const long long before = benchmemory::StartPeak();
            QElapsedTimer timer;
            timer.start();
            TJPEGImage picture;
            picture.LoadFromFile(path);
            ChooseJpegScale(picture, size);
            picture.EnsureBitmap();
            times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            width = picture.Width();
            height = picture.Height();
            peak = std::max(peak, benchmemory::StatusBytes("VmHWM:") - before);
        }
        std::sort(times.begin(), times.end());
        std::printf("%-28s %5d x %-5d %10.0f %12.0f\n", qPrintable(QFileInfo(path).fileName()), width, height,
                    times[times.size() / 2], static_cast<double>(peak) / (1024 * 1024));
    }
    return 0;
}
