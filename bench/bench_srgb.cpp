// SPDX-License-Identifier: GPL-3.0-or-later
// Times the conversion to sRGB for saving (platform/srgb.h) on a fitted
// 1000 x 667 picture and a 6000 x 4000 photo, from a matrix profile (Adobe
// RGB-like, the common case) and from a profile with only a perceptual
// table (evaluated per pixel). Profiles are made here with LittleCMS.
//
//   bench_srgb [seconds per case, default 2]
//
// Prints the median wall-clock milliseconds per call, megapixels per second
// and the processor time per call summed over all threads.
#include "platform/parallel.h"
#include "platform/srgb.h"

#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

using namespace lumivast;

namespace {

QByteArray Saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray AdobeLike()
{
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const QByteArray bytes = Saved(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return bytes;
}

cmsInt32Number SampleThrough(const cmsUInt16Number in[], cmsUInt16Number out[], void* transform)
{
    cmsDoTransform(transform, in, out, 1);
    return TRUE;
}

// The Adobe RGB-like colours as a 17-point perceptual table (A2B0, Lab).
QByteArray PerceptualTable()
{
    const QByteArray adobe = AdobeLike();
    const cmsHPROFILE rgb = cmsOpenProfileFromMem(adobe.constData(), static_cast<cmsUInt32Number>(adobe.size()));
    const cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    const cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    const cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(grid, SampleThrough, t, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, grid);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
    return Saved(p);
}

TBitmap MakePicture(int width, int height)
{
    TBitmap b(width, height);
    std::mt19937 random(777);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const int noise = static_cast<int>(random() % 24);
            p[0] = static_cast<std::uint8_t>((x * 255 / width + noise) & 255);
            p[1] = static_cast<std::uint8_t>((y * 255 / height + noise) & 255);
            p[2] = static_cast<std::uint8_t>(((x + y) * 127 / (width + height) + 2 * noise) & 255);
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    struct Profile {
        const char* name;
        QByteArray bytes;
    };
    const Profile profiles[] = {{"matrix (Adobe RGB-like)", AdobeLike()}, {"perceptual table", PerceptualTable()}};
    std::printf("%.1f s per case, %d cores\n", seconds, CoreCount());
    for (const Profile& profile : profiles)
        for (const auto& [w, h] : {std::pair{1000, 667}, std::pair{6000, 4000}}) {
            const TBitmap original = MakePicture(w, h);
            std::vector<double> times;
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpuStart = std::clock();
            do {
                TBitmap picture(original);  // the copy is not timed
                const auto t0 = std::chrono::steady_clock::now();
                ConvertToSrgb(picture, profile.bytes);
                const auto t1 = std::chrono::steady_clock::now();
                times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            } while (times.size() < 3 ||
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);
            const double cpu = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / times.size();
            std::sort(times.begin(), times.end());
            const double median = times[times.size() / 2];
            std::printf("%-24s %5dx%-5d %9.2f ms/call (median of %zu, best %.2f)  %7.1f MP/s  cpu %.2f ms/call "
                        "(copies included)\n",
                        profile.name, w, h, median, times.size(), times.front(),
                        static_cast<double>(w) * h / 1e6 / (median / 1000.0), cpu);
        }
    return 0;
}
