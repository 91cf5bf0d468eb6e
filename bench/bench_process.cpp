// SPDX-License-Identifier: GPL-3.0-or-later
// Times one photo's way through Process and Add text as the batch runs it:
// ProcessPicture(size 1000, Max, None, border 15, text strip, white), then
// DrawCaption, then EnsureJpegData. The steps are timed one by one by
// calling the pieces:
//
//   decode   ChooseJpegScale + the decode at that scale
//   fit      ScaledCopy's Lanczos3 fit to 1000 on the longer side
//   frame    AddFrame: the Lanczos3 shrink into the border and the composition
//   compose  of which the composition alone (AddFrame with border 0)
//   caption  DrawCaption into the strip
//   encode   Assign + EnsureJpegData at quality 90
//   whole    the same sequence through ProcessPicture in one go, as a check
//
// Milliseconds per photo, the median of the repeats.
//
//   bench_process [repeats, default 3] [JPEG files or folders ...]
//
// Without files it makes two synthetic 6000 x 4000 photos (baseline and
// progressive, quality 90); real photos are timed when named.
#include "imaging/FrameBMP.h"
#include "imaging/caption.h"
#include "platform/jpegimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace lumivast;

namespace {

struct Photo {
    QString name;
    QByteArray jpeg;
};

// Smooth sky-to-ground gradients, a few hard-edged shapes and fine grain:
// enough structure that neither the codec nor the resampler meets a flat
// image. The same every run.
TBitmap SyntheticPhoto(int width, int height)
{
    TBitmap b(width, height);
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x, p += 3) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const double u = static_cast<double>(x) / width;
            const int grain = static_cast<int>(state & 15) - 8;
            const bool disc = (u - 0.3) * (u - 0.3) + (v - 0.4) * (v - 0.4) < 0.02;
            const bool stripe = static_cast<int>(u * 40 + v * 25) % 7 == 0 && v > 0.6;
            int r = static_cast<int>(90 + 120 * v + 30 * std::sin(u * 9));
            int g = static_cast<int>(140 - 60 * v + 40 * std::cos(v * 7 + u * 3));
            int bl = static_cast<int>(220 - 170 * v);
            if (disc)
                r = 240, g = 200, bl = 60;
            if (stripe)
                r /= 2, g /= 2, bl /= 2;
            p[0] = static_cast<std::uint8_t>(std::clamp(bl + grain, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(g + grain, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(r + grain, 0, 255));
        }
    }
    return b;
}

QByteArray Encode(const TBitmap& bitmap, bool progressive)
{
    TJPEGImage picture;
    picture.Assign(bitmap);
    picture.JpegQuality = 90;
    picture.ProgressiveEncoding = progressive;
    return picture.JpegData();
}

void AddFile(std::vector<Photo>& photos, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return;
    }
    photos.push_back({QFileInfo(path).fileName(), f.readAll()});
}

void AddPath(std::vector<Photo>& photos, const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        AddFile(photos, path);
        return;
    }
    const QStringList names = QDir(path).entryList(
        {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.JPG")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        AddFile(photos, QDir(path).filePath(name));
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int Size = 1000;
constexpr int Border = 15;

}  // namespace

int main(int argc, char** argv)
{
    // Text needs a font database; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    std::vector<Photo> photos;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i)
            AddPath(photos, QString::fromLocal8Bit(argv[i]));
    } else {
        std::printf("making the synthetic 6000 x 4000 photos ...\n");
        const TBitmap synthetic = SyntheticPhoto(6000, 4000);
        photos.push_back({QStringLiteral("synthetic 6000x4000 baseline q90"), Encode(synthetic, false)});
        photos.push_back({QStringLiteral("synthetic 6000x4000 progressive q90"), Encode(synthetic, true)});
    }

    TFont font;
    font.Height = -13;
    font.Color = clBlack;
    const QString caption = QStringLiteral("Sunset over the bay, 2024");

    std::printf("size %d, Max, border %d, None, strip, white; caption; quality 90; median of %d, ms per photo\n", Size,
                Border, repeats);
    std::printf("%-40s %11s %6s %6s %6s %7s %7s %6s %6s %6s\n", "photo", "source", "decode", "fit", "frame", "compose",
                "caption", "encode", "sum", "whole");
    for (const Photo& photo : photos) {
        std::vector<double> decode, fit, frame, compose, text, encode, whole;
        int width = 0, height = 0;
        try {
            for (int r = 0; r < repeats; ++r) {
                TJPEGImage picture;
                picture.LoadFromBytes(photo.jpeg);
                width = picture.Width();
                height = picture.Height();
                const auto t0 = std::chrono::steady_clock::now();
                ChooseJpegScale(picture, Size);
                picture.EnsureBitmap();
                const auto t1 = std::chrono::steady_clock::now();
                TBitmap work = ScaledCopy(picture, Size, FitMode::Max);
                const auto t2 = std::chrono::steady_clock::now();
                TBitmap plain = work;  // for the composition alone, outside the timing
                const auto t3 = std::chrono::steady_clock::now();
                AddFrame(work, BorderType::None, Border, true, clWhite);
                const auto t4 = std::chrono::steady_clock::now();
                AddFrame(plain, BorderType::None, 0, true, clWhite);
                const auto t5 = std::chrono::steady_clock::now();
                DrawCaption(work, caption, font, 0, Border, true, true);
                const auto t6 = std::chrono::steady_clock::now();
                picture.Assign(std::move(work));
                picture.EnsureJpegData();
                const auto t7 = std::chrono::steady_clock::now();
                decode.push_back(Ms(t0, t1));
                fit.push_back(Ms(t1, t2));
                frame.push_back(Ms(t3, t4));
                compose.push_back(Ms(t4, t5));
                text.push_back(Ms(t5, t6));
                encode.push_back(Ms(t6, t7));

                TJPEGImage again;
                again.LoadFromBytes(photo.jpeg);
                const auto w0 = std::chrono::steady_clock::now();
                ProcessPicture(again, Size, FitMode::Max, BorderType::None, Border, true, clWhite);
                TBitmap captioned = again.Bitmap();
                DrawCaption(captioned, caption, font, 0, Border, true, true);
                again.Assign(std::move(captioned));
                again.EnsureJpegData();
                whole.push_back(Ms(w0, std::chrono::steady_clock::now()));
            }
        } catch (const std::exception& e) {
            std::printf("%-40s failed: %s\n", qPrintable(photo.name.left(40)), e.what());
            continue;
        }
        const double sum = Median(decode) + Median(fit) + Median(frame) + Median(text) + Median(encode);
        std::printf("%-40s %5dx%-5d %6.1f %6.1f %6.1f %7.1f %7.1f %6.1f %6.1f %6.1f\n", qPrintable(photo.name.left(40)),
                    width, height, Median(decode), Median(fit), Median(frame), Median(compose), Median(text),
                    Median(encode), sum, Median(whole));
    }
    return 0;
}
