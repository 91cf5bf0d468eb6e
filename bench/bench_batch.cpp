// SPDX-License-Identifier: GPL-3.0-or-later
// The photographer's batch job, timed through the window's own handlers and
// set against the least libjpeg itself needs for it.
//
// The job, per photo, as AUTO runs it: TntListBox1Click (load), Process
// (ImgSize 1000, Max, border 15, None, text strip, white), Add text (a
// one-line caption) and SAVE as JPEG under "Create new file name" (quality
// 90, the picture's own). The real TForm1 runs offscreen with a scripted
// UI; the preview stays hidden, as with "Show viewer" unchecked.
//
// The floor (bench/floor.h), measured in the same process on the same
// photos, interleaved with the job: libjpeg decoding the file's bytes at the scale the job chose
// (with the job's decode settings: block smoothing, BGR output) into a
// buffer that is reused, plus libjpeg encoding the job's finished picture at
// quality 90 (progressive when the job writes progressive) into memory. Each
// round measures the floor twice and keeps the faster decode and encode.
// Anything the job spends beyond that is ours: reading and writing the
// file, resampling, composing, the caption, copies.
//
// Stages come from the stage clock (platform/stageclock.h); "other" is the
// job's time that no stage covers (handlers, status texts, copies).
// "faults" and "f.flts" are the page faults of the job and of the floor:
// fresh memory touched, which costs far more on some machines than others.
// "cpu", "f.cpu" and "c.rat" are the processor time of job and floor (all
// threads) and their ratio: steadier than wall-clock time on a busy machine,
// but blind to what a second core saves.
//
//   bench_batch [--rounds N] [--out DIR] [--no-auto] [--keep] [--borders 0|1|2] [--jobs N] FOLDER
//   bench_batch --make DIR SOURCE_FOLDER
//
// --jobs N adds the batch engine (app/batchengine.h) over the whole folder
// with the same options, with 1 worker and with N, the two interleaved
// round by round so that both see the same load from others: wall-clock
// time per photo, set against the one-core floor per photo measured above,
// the run's peak memory, and its peak threads and running threads
// (bench/threads.h; the saving thread, the workers and their resampling
// helpers); and AUTO's pass runs with N workers too. N = 0 (the default)
// skips it. For both it gives the busiest thread's processor time per
// photo (bench/threads.h), set against the floor's processor time per
// photo: on as many free cores as workers the run takes at least that
// long, so the ratio reads what the wall-clock ratio would on a quiet
// machine even while others load this one (a run that ends with one large
// photo on one worker has one thread far busier than the other).
//
// --keep leaves the files of the last pass in the output folder (to compare
// the bytes two builds write); --borders picks the frame line (default None).
//
// --make writes large test photos into DIR (6000 x 4000 and 8000 x 6000,
// baseline and progressive, quality 92), upscaled with Lanczos3 from the
// JPEGs of SOURCE_FOLDER, with grain added.
#include "app/Unit1.h"
#include "app/batchengine.h"
#include "app/photojob.h"
#include "bench/floor.h"
#include "bench/memory.h"
#include "bench/threads.h"
#include "imaging/resample.h"
#include "platform/heap.h"
#include "platform/jpegimage.h"
#include "platform/parallel.h"
#include "platform/stageclock.h"
#include "tests/support/scriptedui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

using namespace lumivast;
using benchfloor::FloorDecode;
using benchfloor::FloorEncode;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------------- memory

// Page faults of this process so far. Each one costs microseconds (tens on
// some virtual machines), so fresh memory touched per photo shows here.
long long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Processor time of this process so far (all threads, user and system), in
// milliseconds. On a machine others are using, the wall-clock times swing
// with their load; the processor time of the same work swings much less.
double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

using benchmemory::StartPeak;
using benchmemory::StatusBytes;

// ---------------------------------------------------------------- the job

struct PhotoResult {
    QString name;
    int width = 0, height = 0;
    unsigned denominator = 1;
    bool progressive = false;
    int outWidth = 0, outHeight = 0;
    std::vector<double> job, floorDecode, floorEncode, floor, jobFaults, floorFaults, jobCpu, floorCpu;
    std::array<std::vector<double>, StageCount + 1> stages;  // + other
    long long jobPeak = -1, floorPeak = -1;
    bool failed = false;
};

constexpr const char* StageNames[] = {"load", "decode", "resample", "compose", "caption", "encode", "write", "other"};

struct Bench {
    testsupport::TScriptedUi ui;
    QTemporaryDir settings;
    std::unique_ptr<TForm1> form;
    QString folder, out;

    Bench(const QString& source, const QString& destination, int borders) : folder(source), out(destination)
    {
        form = std::make_unique<TForm1>(ui, settings.filePath(QStringLiteral("lumivast.00f")));
        ui.folders.push_back(folder);
        form->Button1Click();
        ui.folders.push_back(out);
        form->Button2Click();
        // The window's defaults are the job's: 1000, Max, border 15, None,
        // text strip, white; set them anyway so the bench never drifts.
        form->ResChk->setChecked(true);
        form->ImgSize->SetValue(1000);
        form->SizeTo->SetItemIndex(2);
        form->FramChk->setChecked(true);
        form->BorderSize->SetValue(15);
        form->Borders->SetItemIndex(borders);
        form->TextTag->setChecked(true);
        form->Shape1->SetBrushColor(clWhite);
        form->TntEdit3->setText(QStringLiteral("Sunset over the bay, 2024"));
        form->SaveName->SetItemIndex(2);
        form->TntEdit5->setText(QStringLiteral("batch"));
        form->compress->setChecked(false);
        form->savepng->setChecked(false);
        form->Showit->setChecked(false);
        form->TntImage1->setVisible(false);
    }

    int Count() const { return form->TntListBox1->count(); }
    QString Name(int i) const { return form->TntListBox1->item(i)->text(); }

    void EmptyOut()
    {
        QDir dir(out);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            dir.remove(name);
    }

    // One photo through the four handlers AUTO calls, nothing else.
    void RunJob(int i)
    {
        {
            const QSignalBlocker blocker(form->TntListBox1);
            form->TntListBox1->setCurrentRow(i);
        }
        form->TntListBox1Click();
        form->TntButton1Click();
        form->TntButton2Click();
        form->TntButton5Click();
    }
};

void PrintHeader()
{
    std::printf("%-36s %11s %3s %4s | %7s %7s %7s |", "photo", "size", "1/d", "prog", "job med", "min", "max");
    for (const char* s : StageNames)
        std::printf(" %7s", s);
    std::printf(" | %7s %7s %7s | %6s | %7s %7s | %7s %7s %6s\n", "f.dec", "f.enc", "floor", "ratio", "faults",
                "f.flts", "cpu", "f.cpu", "c.rat");
}

void PrintPhoto(const PhotoResult& p)
{
    std::printf("%-36s %5dx%-5d %3u %4s | %7.1f %7.1f %7.1f |", qPrintable(p.name.left(36)), p.width, p.height,
                p.denominator, p.progressive ? "yes" : "no", Median(p.job),
                *std::min_element(p.job.begin(), p.job.end()), *std::max_element(p.job.begin(), p.job.end()));
    for (const auto& s : p.stages)
        std::printf(" %7.1f", Median(s));
    std::printf(" | %7.1f %7.1f %7.1f | %6.2f | %7.0f %7.0f | %7.1f %7.1f %6.2f\n", Median(p.floorDecode),
                Median(p.floorEncode), Median(p.floor), Median(p.job) / Median(p.floor), Median(p.jobFaults),
                Median(p.floorFaults), Median(p.jobCpu), Median(p.floorCpu), Median(p.jobCpu) / Median(p.floorCpu));
}

// The engine over the folder with 1 and with `jobs` workers, interleaved.
// floorMs: the one-core floor per photo (mean of the per-photo medians).
void RunEngine(Bench& bench, int jobs, int rounds, double floorMs, double floorCpuMs)
{
    const int n = bench.Count();
    QStringList paths;
    for (int i = 0; i < n; ++i)
        paths << bench.folder + bench.Name(i);
    const TPhotoOptions options = bench.form->PhotoOptions();
    const int counts[] = {1, jobs};
    std::vector<double> perPhoto[2], cpu[2], busiest[2];
    long long peak[2] = {0, 0};
    benchthreads::TPeak threads[2];
    int saved[2] = {0, 0};
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            bench.EmptyOut();
            const long long before = StartPeak();
            const double cpu0 = CpuMs();
            benchthreads::TThreadPeak sampler;
            const auto t0 = Clock::now();
            const TBatchResult result = RunBatch(paths, options, {}, counts[k]);
            const auto t1 = Clock::now();
            const benchthreads::TPeak seen = sampler.Stop();
            threads[k].Threads = std::max(threads[k].Threads, seen.Threads);
            threads[k].Running = std::max(threads[k].Running, seen.Running);
            threads[k].Samples += seen.Samples;
            if (result.Error)
                std::printf("engine, %d jobs: %s\n", counts[k], qPrintable(ErrorText(result.Error)));
            saved[k] = result.Saved;
            perPhoto[k].push_back(Ms(t0, t1) / n);
            cpu[k].push_back((CpuMs() - cpu0 - seen.CpuMs) / n);
            busiest[k].push_back(seen.BusiestCpuMs / n);
            peak[k] = std::max(peak[k], StatusBytes("VmHWM:") - before);
        }
    }
    std::printf(
        "\nbatch engine over the folder (median of %d rounds, 1 and %d workers interleaved), ms per photo; "
        "floor = the one-core floor per photo above; busiest = the busiest thread's processor time, bus/f.cpu = "
        "that over the floor's processor time per photo (%.1f ms): the run on free cores against the floor, "
        "whatever the load\n",
        rounds, jobs, floorCpuMs);
    std::printf("%7s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "workers", "job", "floor", "job/floor", "cpu",
                "busiest", "bus/f.cpu", "peak MB", "threads", "running", "saved");
    for (int k = 0; k < 2; ++k)
        std::printf("%7d %9.1f %9.1f %9.3f %9.1f %9.1f %9.3f %9.1f %9d %9d %9d\n", counts[k], Median(perPhoto[k]),
                    floorMs, Median(perPhoto[k]) / floorMs, Median(cpu[k]), Median(busiest[k]),
                    Median(busiest[k]) / floorCpuMs, peak[k] / 1e6, threads[k].Threads, threads[k].Running, saved[k]);
    std::printf("engine summary: jobs=%d job1_ms=%.2f jobN_ms=%.2f floor_ms=%.2f ratio1=%.3f ratioN=%.3f speedup=%.2f "
                "peak1_mb=%.1f peakN_mb=%.1f threads1=%d threadsN=%d running1=%d runningN=%d cpu1_ms=%.2f cpuN_ms=%.2f "
                "busiest1_ms=%.2f busiestN_ms=%.2f\n",
                jobs, Median(perPhoto[0]), Median(perPhoto[1]), floorMs, Median(perPhoto[0]) / floorMs,
                Median(perPhoto[1]) / floorMs, Median(perPhoto[0]) / Median(perPhoto[1]), peak[0] / 1e6, peak[1] / 1e6,
                threads[0].Threads, threads[1].Threads, threads[0].Running, threads[1].Running, Median(cpu[0]),
                Median(cpu[1]), Median(busiest[0]), Median(busiest[1]));
}

int RunBench(const QString& folder, int rounds, QString out, bool autoCheck, bool keep, int borders, int jobs)
{
    QTemporaryDir scratch(QDir::temp().filePath(QStringLiteral("lumivast-bench-XXXXXX")));
    if (out.isEmpty())
        out = scratch.path();
    QDir().mkpath(out);
    Bench bench(QDir(folder).absolutePath() + QLatin1Char('/'), QDir(out).absolutePath() + QLatin1Char('/'), borders);
    const int n = bench.Count();
    if (n == 0) {
        std::fprintf(stderr, "no JPEG files in %s\n", qPrintable(folder));
        return 1;
    }
    std::vector<PhotoResult> photos(static_cast<std::size_t>(n));
    std::vector<QByteArray> bytes(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        photos[i].name = bench.Name(i);
        QFile f(bench.folder + bench.Name(i));
        if (f.open(QIODevice::ReadOnly))
            bytes[i] = f.readAll();
    }

    std::printf("lumivast batch benchmark, %s, %s, %d cores, %s\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)), qPrintable(QSysInfo::machineHostName()),
                CoreCount(), qPrintable(QSysInfo::prettyProductName()));
    std::printf("folder %s: %d photos, %d rounds; output to %s\n", qPrintable(folder), n, rounds, qPrintable(out));
    std::printf("job: load; Process 1000 Max, border 15 None, text strip, white; Add text; SAVE new name, JPEG q90\n");
    std::printf("floor: libjpeg decode at the job's scale + libjpeg encode of the job's output at q90\n");
    std::printf("ms per photo; stages and floor are medians over the rounds\n\n");

    std::vector<unsigned char> decodeBuffer, encodeBuffer;
    StageClockOn = true;
    for (int r = 0; r < rounds; ++r) {
        bench.EmptyOut();
        for (int i = 0; i < n; ++i) {
            PhotoResult& p = photos[i];
            if (p.failed)
                continue;
            ResetStageClock();
            const long long faults0 = MinorFaults();
            const double cpu0 = CpuMs();
            const auto t0 = Clock::now();
            try {
                bench.RunJob(i);
            } catch (const Exception& e) {
                std::printf("%s: %s\n", qPrintable(p.name), qPrintable(e.Message()));
                p.failed = true;
                continue;
            }
            const auto t1 = Clock::now();
            p.jobFaults.push_back(static_cast<double>(MinorFaults() - faults0));
            p.jobCpu.push_back(CpuMs() - cpu0);
            const double job = Ms(t0, t1);
            const TStageTimes times = StageClockTimes();
            double covered = 0;
            for (int s = 0; s < StageCount; ++s) {
                p.stages[s].push_back(times[s] / 1e6);
                covered += times[s] / 1e6;
            }
            p.stages[StageCount].push_back(job - covered);
            p.job.push_back(job);

            TJPEGImage* graphic = bench.form->Picture().Graphic();
            const TBitmap& finished = graphic->Bitmap();
            p.denominator = ScaleDivisor(graphic->DecodeScale());
            p.progressive = graphic->ProgressiveEncoding;
            p.outWidth = finished.Width();
            p.outHeight = finished.Height();
            {
                TJPEGImage header;
                header.LoadFromBytes(bytes[i]);
                p.width = header.Width();
                p.height = header.Height();
            }

            // Twice, keeping the faster: whether libjpeg's big buffers come
            // back from the allocator warm or as fresh pages (see "f.flts")
            // depends on what ran before, and the floor is the least.
            double bestDecode = 0, bestEncode = 0, bestFaults = 0, bestCpu = 0;
            bool ok = true;
            for (int attempt = 0; attempt < 2 && ok; ++attempt) {
                const long long faults1 = MinorFaults();
                const double cpu1 = CpuMs();
                const auto f0 = Clock::now();
                ok = FloorDecode(bytes[i], p.denominator, decodeBuffer);
                const auto f1 = Clock::now();
                ok = ok && FloorEncode(finished, p.progressive, encodeBuffer);
                const auto f2 = Clock::now();
                const double faults = static_cast<double>(MinorFaults() - faults1);
                const double cpu = CpuMs() - cpu1;
                if (attempt == 0 || cpu < bestCpu)
                    bestCpu = cpu;
                if (attempt == 0 || Ms(f0, f1) < bestDecode) {
                    bestDecode = Ms(f0, f1);
                    bestFaults = faults;
                }
                if (attempt == 0 || Ms(f1, f2) < bestEncode)
                    bestEncode = Ms(f1, f2);
            }
            if (!ok) {
                std::printf("%s: libjpeg failed on the floor\n", qPrintable(p.name));
                p.failed = true;
                continue;
            }
            p.floorFaults.push_back(bestFaults);
            p.floorCpu.push_back(bestCpu);
            p.floorDecode.push_back(bestDecode);
            p.floorEncode.push_back(bestEncode);
            p.floor.push_back(bestDecode + bestEncode);
        }
    }
    StageClockOn = false;

    // Peak memory: one more pass, each piece of work on its own, with the
    // freed memory handed back before it.
    for (int i = 0; i < n; ++i) {
        PhotoResult& p = photos[i];
        if (p.failed)
            continue;
        long long before = StartPeak();
        bench.RunJob(i);
        p.jobPeak = StatusBytes("VmHWM:") - before;
        const TBitmap finished = bench.form->Picture().Graphic()->Bitmap();
        std::vector<unsigned char> fresh, freshOut;
        before = StartPeak();
        FloorDecode(bytes[i], p.denominator, fresh);
        FloorEncode(finished, p.progressive, freshOut);
        p.floorPeak = StatusBytes("VmHWM:") - before;
    }

    PrintHeader();
    std::vector<double> ratios, cpuRatios;
    double jobSum = 0, floorSum = 0, floorCpuSum = 0;
    for (const PhotoResult& p : photos) {
        if (p.failed || p.job.empty())
            continue;
        PrintPhoto(p);
        ratios.push_back(Median(p.job) / Median(p.floor));
        cpuRatios.push_back(Median(p.jobCpu) / Median(p.floorCpu));
        jobSum += Median(p.job);
        floorSum += Median(p.floor);
        floorCpuSum += Median(p.floorCpu);
    }
    if (ratios.empty())
        return 1;
    const double count = static_cast<double>(ratios.size());
    std::printf("\nper photo over the folder: job %.1f ms, floor %.1f ms (means of the medians); ratio job/floor: "
                "median %.3f, min %.3f, max %.3f; processor time job/floor: median %.3f\n",
                jobSum / count, floorSum / count, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), Median(cpuRatios));

    std::printf("\npeak memory above the resident size before the work, MB (decoded = the picture at the job's "
                "scale, 24-bit)\n");
    std::printf("%-36s %9s %9s %9s %9s %9s\n", "photo", "decoded", "job", "floor", "job/dec", "(j-f)/dec");
    for (const PhotoResult& p : photos) {
        if (p.failed || p.jobPeak < 0)
            continue;
        const double decoded = static_cast<double>((p.width + p.denominator - 1) / p.denominator) *
                               ((p.height + p.denominator - 1) / p.denominator) * 3;
        std::printf("%-36s %9.1f %9.1f %9.1f %9.2f %9.2f\n", qPrintable(p.name.left(36)), decoded / 1e6,
                    p.jobPeak / 1e6, p.floorPeak / 1e6, p.jobPeak / decoded, (p.jobPeak - p.floorPeak) / decoded);
    }

    double autoMs = 0;
    if (autoCheck) {
        // The same photos through AUTO itself, all checked, once per round,
        // with the window shown (offscreen) as a user has it: the per-photo
        // figures above must add up to what the window's run costs with one
        // worker, which adds the repaints of the list and the status bar
        // between files. With --jobs N, AUTO with N workers too, the two
        // interleaved.
        const std::vector<int> workers = jobs > 0 ? std::vector<int>{1, jobs} : std::vector<int>{1};
        std::vector<std::vector<double>> passes(workers.size()), busiest(workers.size());
        bench.form->show();
        QCoreApplication::processEvents();
        bench.form->Selectall1Click();
        int written = 0;
        for (int r = 0; r < rounds; ++r)
            for (std::size_t k = 0; k < workers.size(); ++k) {
                bench.EmptyOut();
                bench.form->BatchJobs = workers[k];
                benchthreads::TThreadPeak sampler;
                const auto a0 = Clock::now();
                {
                    // AUTO works on a thread of its own; the pass ends
                    // when the window shows the outcome.
                    QEventLoop ended;
                    QObject::connect(&*bench.form, &TForm1::RunEnded, &ended, &QEventLoop::quit);
                    bench.form->TntButton7Click();
                    if (bench.form->BatchRunning())
                        ended.exec();
                }
                passes[k].push_back(Ms(a0, Clock::now()) / n);
                busiest[k].push_back(sampler.Stop().BusiestCpuMs / n);
                written = static_cast<int>(QDir(out).entryList(QDir::Files).size());
            }
        bench.form->BatchJobs = 0;
        bench.form->Deselect1Click();
        bench.form->hide();
        autoMs = Median(passes[0]);
        std::printf("\nAUTO over the folder (all checked; median of %d passes): %.1f ms per photo with 1 worker, "
                    "%d files written per pass; the job medians above give %.1f ms per photo\n",
                    rounds, autoMs, written, jobSum / count);
        if (workers.size() > 1)
            std::printf("AUTO with %d workers: %.1f ms per photo, %.3f x the one-core floor (%.1f ms); busiest "
                        "thread %.1f ms per photo (%.3f x the floor's processor time)\n",
                        jobs, Median(passes[1]), Median(passes[1]) / (floorSum / count), floorSum / count,
                        Median(busiest[1]), Median(busiest[1]) / (floorCpuSum / count));
    }
    if (jobs > 0)
        RunEngine(bench, jobs, rounds, floorSum / count, floorCpuSum / count);
    long long peak = 0;
    for (const PhotoResult& p : photos)
        peak = std::max(peak, p.jobPeak);
    // One line for bench/peers.sh.
    std::printf("\nsummary: photos=%d job_ms=%.2f floor_ms=%.2f auto_ms=%.2f ratio_median=%.3f cpu_ratio_median=%.3f "
                "peak_mb=%.1f\n",
                static_cast<int>(ratios.size()), jobSum / count, floorSum / count, autoMs, Median(ratios),
                Median(cpuRatios), peak / 1e6);
    if (!keep)
        bench.EmptyOut();
    return 0;
}

// ---------------------------------------------------------------- --make

QByteArray EncodeAt(const TBitmap& bitmap, int quality, bool progressive)
{
    TJPEGImage picture;
    picture.Assign(bitmap);
    picture.JpegQuality = quality;
    picture.ProgressiveEncoding = progressive;
    return picture.JpegData();
}

// An upscaled photo is too smooth to cost what a camera's file costs to
// decode; sensor-like grain (mostly luminance, some colour) brings the
// entropy-coded data to a camera's 0.3 to 0.5 bytes per pixel at quality 92.
void AddGrain(TBitmap& bitmap)
{
    std::uint32_t state = 2463534242u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
            const std::uint32_t r = next();
            const int luma = static_cast<int>(r & 15) - 8;
            for (int c = 0; c < 3; ++c) {
                const int chroma = static_cast<int>((r >> (8 + 3 * c)) & 3) - 2;
                p[c] = static_cast<std::uint8_t>(std::clamp(p[c] + luma + chroma, 0, 255));
            }
        }
    }
}

int MakePhotos(const QString& dir, const QString& sourceFolder)
{
    QDir().mkpath(dir);
    const QStringList names = QDir(sourceFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    struct Target {
        const char* source;
        int width, height;
    };
    // Camera sizes: 24 MP (3:2) and 48 MP (4:3), from the larger real photos.
    const Target targets[] = {{"l16_sunset", 6000, 4000}, {"l16_free", 6000, 4000}, {"mate_Elephants", 8000, 6000}};
    for (const Target& t : targets) {
        const auto found = std::find_if(names.begin(), names.end(),
                                        [&](const QString& n) { return n.startsWith(QLatin1String(t.source)); });
        if (found == names.end())
            continue;
        TJPEGImage source;
        source.LoadFromFile(QDir(sourceFolder).filePath(*found));
        TBitmap pixels = source.Bitmap();
        TBitmap large;
        StretchBitmap(t.width, t.height, ResampleFilter::Lanczos3, 0, pixels, large);
        AddGrain(large);
        for (const bool progressive : {false, true}) {
            const QString name = QStringLiteral("%1_%2x%3_%4.jpg")
                                     .arg(QLatin1String(t.source))
                                     .arg(t.width)
                                     .arg(t.height)
                                     .arg(progressive ? QLatin1String("prog") : QLatin1String("base"));
            QFile f(QDir(dir).filePath(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(EncodeAt(large, 92, progressive)) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
                return 1;
            }
            std::printf("%s\n", qPrintable(f.fileName()));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // As the program starts (app/main.cpp).
    KeepFreedMemoryForReuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int rounds = 5;
    bool autoCheck = true, keep = false;
    int borders = 0, jobs = 0;
    QString out, folder, make;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else if (a == QLatin1String("--make") && i + 1 < args.size())
            make = args[++i];
        else if (a == QLatin1String("--no-auto"))
            autoCheck = false;
        else if (a == QLatin1String("--jobs") && i + 1 < args.size())
            jobs = std::max(0, args[++i].toInt());
        else if (a == QLatin1String("--keep"))
            keep = true;
        else if (a == QLatin1String("--borders") && i + 1 < args.size())
            borders = std::clamp(args[++i].toInt(), 0, 2);
        else
            folder = a;
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: bench_batch [--rounds N] [--out DIR] [--no-auto] [--keep] [--borders 0|1|2]\n"
                             "                   [--jobs N] FOLDER\n"
                             "       bench_batch --make DIR SOURCE_FOLDER\n");
        return 2;
    }
    if (!make.isEmpty())
        return MakePhotos(make, folder);
    return RunBench(folder, rounds, out, autoCheck, keep, borders, jobs);
}
