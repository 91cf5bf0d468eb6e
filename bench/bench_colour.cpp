// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of showing a photo through its ICC profile: PHOTO is given an
// Adobe RGB profile (made here by Qt) and then, per DCT scale the preview or
// the viewer may decode at, the display decode is timed without and with
// the conversion to sRGB that the preview decoder adds on its worker
// thread; also reading the profile once per photo (DisplayTransform) and the
// conversion of a drawn frame of an edited photo, which the view makes on
// the window's thread.
//
//   bench_colour [--rounds N] PHOTO.jpg
//
// Medians of N rounds (default 5), in milliseconds.
#include "app/previewdecoder.h"
#include "platform/jpegimage.h"

#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lumivast;

namespace {

// The profile's bytes as APP2 chunks, right after the SOI marker.
QByteArray WithProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    QByteArray segments;
    const qsizetype step = 65000;
    const int count = static_cast<int>((profile.size() + step - 1) / step);
    for (int i = 0; i < count; ++i) {
        const QByteArray payload =
            QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + profile.mid(i * step, step);
        const qsizetype length = payload.size() + 2;
        segments += char(0xFF);
        segments += char(0xE2);
        segments += char(length >> 8);
        segments += char(length & 0xFF);
        segments += payload;
    }
    return jpeg.left(2) + segments + jpeg.mid(2);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Time(int rounds, const std::function<void()>& step)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return Median(ms);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int rounds = 5;
    QString path;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = args[++i].toInt();
        else
            path = args[i];
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: bench_colour [--rounds N] PHOTO.jpg\n");
        return 2;
    }
    const QByteArray profile =
        QColorSpace(QColorSpace::Primaries::AdobeRgb, QColorSpace::TransferFunction::Gamma, 2.2f).iccProfile();
    TJPEGImage picture;
    picture.LoadFromBytes(WithProfile(file.readAll(), profile));
    std::optional<QColorTransform> transform;
    const double parse = Time(rounds, [&] { transform = DisplayTransform(picture); });
    if (!transform) {
        std::fprintf(stderr, "bench_colour: the profile gave no conversion\n");
        return 1;
    }
    std::printf("%s: %d x %d, %d rounds\n", qPrintable(path), picture.Width(), picture.Height(), rounds);
    std::printf("reading the profile (once per photo): %.3f ms\n", parse);
    std::printf("%-5s %-11s %12s %12s %12s\n", "1/d", "decoded", "decode", "conversion", "share");
    for (unsigned int d : {8u, 4u, 2u, 1u}) {
        QSize size;
        const double decode = Time(rounds, [&] {
            TJpegDecodeResult r = DecodePicture(picture.HeldJpegData(), d, 1);
            size = QSize(r.bitmap.Width(), r.bitmap.Height());
        });
        // The conversion alone, on fresh decodes (it works in place).
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            TJpegDecodeResult r = DecodePicture(picture.HeldJpegData(), d, 1);
            QElapsedTimer timer;
            timer.start();
            ConvertForDisplay(r.bitmap, *transform);
            ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        const double convert = Median(ms);
        std::printf("%-5u %5d x %-5d %9.1f ms %9.1f ms %10.0f %%\n", d, size.width(), size.height(), decode, convert,
                    100.0 * convert / decode);
    }
    // An edited photo: the view converts only the frame it draws.
    for (QSize frame : {QSize(436, 290), QSize(816, 544)}) {
        QImage shown(frame, QImage::Format_RGB32);
        shown.fill(qRgb(180, 90, 70));
        const double ms = Time(rounds, [&] { shown.applyColorTransform(*transform); });
        std::printf("drawn frame %d x %d (window's thread): %.2f ms\n", frame.width(), frame.height(), ms);
    }
    return 0;
}
