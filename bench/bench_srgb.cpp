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
#include "bench/timing.h"
#include "platform/parallel.h"
#include "platform/srgb.h"

#include <lcms2.h>

#include <cstdio>
#include <cstdlib>

using namespace lumivast;
using namespace lumivast::bench;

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
            const TBitmap original = NoisyGradient(w, h, 777, 24);
            TBitmap picture;
            const TCallTimes t = TimeCalls(
                seconds, 3, [&] { ConvertToSrgb(picture, profile.bytes); },
                [&] { picture = original; },  // the copy is not timed
                false);
            std::printf("%-24s %5dx%-5d %9.2f ms/call (median of %zu, best %.2f)  %7.1f MP/s  cpu %.2f ms/call "
                        "(copies included)\n",
                        profile.name, w, h, t.MedianMs, t.Calls, t.BestMs, MegapixelsPerSecond(w, h, t.MedianMs),
                        t.CpuMs);
        }
    return 0;
}
