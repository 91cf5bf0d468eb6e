// SPDX-License-Identifier: GPL-3.0-or-later
// Browsing: the time from a click on a listed photo to the preview showing
// it, through the real window (offscreen, shown, at a device pixel ratio
// of 1), for a small photo (0.3 MP, made here from the baseline one), a
// baseline photo, a progressive photo and a photo that carries a preview of
// itself (an EXIF thumbnail, an MPF preview), with reading ahead off and
// on, all interleaved in one run so the ratios compare like with like. Two
// figures per click: until the preview shows a first picture of the photo
// (its embedded preview, its first scans, or else its display decode) and
// until it shows the display decode itself.
//
// Each measurement first selects the photo before it in the list and waits
// until the window's decoder has done everything (its decode and, with
// reading ahead on, the reading ahead of the measured photo: the decoder's
// Idle signal), then selects the measured photo and waits until the preview
// has painted it. "at once" counts the clicks after which the preview
// showed the photo in the click's own repaint.
//
//   bench_browse [--rounds N] BASELINE.jpg PROGRESSIVE.jpg PREVIEWED.jpg
//
// Large photos come from `bench_batch --make DIR SOURCE_FOLDER`; bench/README.md
// says how the photo with a preview is made.
#include "app/Unit1.h"
#include "app/previewdecoder.h"
#include "imaging/resample.h"
#include "platform/heap.h"
#include "platform/jpegimage.h"
#include "tests/support/scriptedui.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace lumivast;

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// 640 x 480 (0.3 MP) from the large photo, quality 92, baseline.
QByteArray SmallPhoto(const QString& large)
{
    TJPEGImage source;
    source.LoadFromFile(large);
    source.SetDecodeScale(TJPEGScale::jsEighth);
    TBitmap pixels = source.Bitmap();
    TBitmap small;
    StretchBitmap(640, 480, ResampleFilter::Lanczos3, 0, pixels, small);
    TJPEGImage out;
    out.Assign(small);
    out.JpegQuality = 92;
    return out.JpegData();
}

// Returns once decoder has nothing left to do, by its Idle signal.
void WaitIdle(TPreviewDecoder& decoder)
{
    if (!decoder.Busy())
        return;
    QEventLoop loop;
    QObject::connect(&decoder, &TPreviewDecoder::Idle, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Browser {
    testsupport::TScriptedUi ui;
    QTemporaryDir settings;
    std::unique_ptr<TForm1> form;

    explicit Browser(const QString& folder)
    {
        form = std::make_unique<TForm1>(ui, settings.filePath(QStringLiteral("lumivast.00f")));
        form->show();
        form->TntEdit1->setText(folder);
        form->ScanSourceFolder(folder);
        form->TntListBox1->sortItems();
    }

    void WaitShown()
    {
        while (!form->TntImage1->ShowsCurrent())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Milliseconds from selecting row to the preview showing a first
    // picture of it (*first) and its display decode (the result); atOnce
    // tells whether the click's own repaint showed the display decode.
    double Click(int row, double* first, bool* atOnce)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        form->TntListBox1->setCurrentRow(row);
        *atOnce = form->TntImage1->ShowsCurrent();
        while (!form->TntImage1->ShowsCurrent() && !form->TntImage1->ShowsFirst())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        *first = since();
        WaitShown();
        return since();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    KeepFreedMemoryForReuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int rounds = 7;
    QStringList photos;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else
            photos << args[i];
    }
    if (photos.size() != 3) {
        std::fprintf(stderr, "usage: bench_browse [--rounds N] BASELINE.jpg PROGRESSIVE.jpg PREVIEWED.jpg\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Each measured photo (rows 1, 3, 5, 7) has a photo before it to start
    // from.
    const QByteArray small = SmallPhoto(photos[0]);
    const QStringList names = {QStringLiteral("0_before.jpg"), QStringLiteral("1_small.jpg"),
                               QStringLiteral("2_before.jpg"), QStringLiteral("3_baseline.jpg"),
                               QStringLiteral("4_before.jpg"), QStringLiteral("5_progressive.jpg"),
                               QStringLiteral("6_before.jpg"), QStringLiteral("7_previewed.jpg")};
    QFile::copy(photos[0], folder + names[3]);
    QFile::copy(photos[1], folder + names[5]);
    QFile::copy(photos[2], folder + names[7]);
    for (const int row : {0, 1, 2, 4, 6})
        if (!WriteFile(folder + names[row], small))
            return 1;

    Browser browser(folder);
    TPreviewDecoder& decoder = browser.form->Decoder();
    constexpr int kPhotos = 4;
    const int measured[kPhotos] = {1, 3, 5, 7};
    const char* labels[kPhotos] = {"0.3 MP", "baseline", "progressive", "with a preview"};
    // [ahead][photo]: first picture, display decode.
    std::vector<double> firsts[2][kPhotos], exacts[2][kPhotos];
    int atOnce[2][kPhotos] = {};
    for (int round = 0; round < rounds; ++round)
        for (int ahead = 0; ahead < 2; ++ahead)
            for (int k = 0; k < kPhotos; ++k) {
                decoder.SetPrefetching(ahead == 1);
                browser.form->TntListBox1->setCurrentRow(measured[k] - 1);
                browser.WaitShown();
                WaitIdle(decoder);
                bool shownAtOnce = false;
                double first = 0;
                exacts[ahead][k].push_back(browser.Click(measured[k], &first, &shownAtOnce));
                firsts[ahead][k].push_back(first);
                atOnce[ahead][k] += shownAtOnce;
                WaitIdle(decoder);
            }
    std::printf("click to preview, ms (median of %d rounds; ratio to the 0.3 MP photo's click)\n", rounds);
    std::printf("%-16s %8s %6s %8s %6s | %8s %6s %8s %6s %8s\n", "photo", "first", "ratio", "exact", "ratio",
                "ahead 1st", "ratio", "exact", "ratio", "at once");
    const double base[2] = {Median(exacts[0][0]), Median(exacts[1][0])};
    for (int k = 0; k < kPhotos; ++k) {
        const double f0 = Median(firsts[0][k]), e0 = Median(exacts[0][k]);
        const double f1 = Median(firsts[1][k]), e1 = Median(exacts[1][k]);
        std::printf("%-16s %8.1f %6.2f %8.1f %6.2f | %8.1f %6.2f %8.1f %6.2f %5d/%d\n", labels[k], f0, f0 / base[0], e0,
                    e0 / base[0], f1, f1 / base[1], e1, e1 / base[1], atOnce[1][k], rounds);
    }
    return 0;
}
