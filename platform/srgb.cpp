// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion to sRGB with LittleCMS; see srgb.h for the rules.
#include "platform/srgb.h"

#include "platform/parallel.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace lumivast {

namespace {

// Each handle type frees its LittleCMS object when it goes out of scope, so every early return and
// every thrown std::bad_alloc below releases profiles, transforms and curves without explicit
// clean-up.
struct TProfileCloser {
    void operator()(void* p) const noexcept { cmsCloseProfile(p); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;
struct TTransformDeleter {
    void operator()(void* t) const noexcept { cmsDeleteTransform(t); }
};
using TTransform = std::unique_ptr<void, TTransformDeleter>;
struct TCurveFreer {
    void operator()(cmsToneCurve* c) const noexcept { cmsFreeToneCurve(c); }
};
using TCurve = std::unique_ptr<cmsToneCurve, TCurveFreer>;

TProfile OpenProfile(const QByteArray& bytes)
{
    // An empty profile gives nullptr without calling LittleCMS, and callers treat nullptr as an
    // unusable profile.
    if (bytes.isEmpty())
        return nullptr;
    return TProfile(cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size())));
}

// IEC 61966-2-1: the power 2.4 segment above 0.04045, linear below.
TCurve SrgbCurve()
{
    // Parametric type 4 takes gamma, a, b, c, d: Y = (aX + b)^gamma for X >= d, and Y = cX below
    // d.
    const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return TCurve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

QByteArray MakeCompactSrgbProfile()
{
    // The curve sampled at the 256 8-bit inputs, so the 8-bit values fall
    // on table entries rather than between them.
    const TCurve exact = SrgbCurve();
    cmsUInt16Number table[256];
    // i * 257 spreads the 8-bit inputs over the full 16-bit range: 0 gives 0 and 255 gives 65535.
    for (int i = 0; i < 256; ++i)
        table[i] = cmsEvalToneCurve16(exact.get(), static_cast<cmsUInt16Number>(i * 257));
    const TCurve tabulated(cmsBuildTabulatedToneCurve16(nullptr, 256, table));
    // One curve serves all three channels and stays owned here, freed when the function returns.
    cmsToneCurve* curves[3] = {tabulated.get(), tabulated.get(), tabulated.get()};
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const TProfile profile(cmsCreateRGBProfile(&d65, &primaries, curves));
    // A null profile or table curve is treated as exhausted memory.
    if (!profile || !tabulated)
        throw std::bad_alloc();
    cmsSetProfileVersion(profile.get(), 2.1);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "sRGB");
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    // The profile is saved twice: first with no buffer to learn its size, then into a buffer of
    // exactly that size.
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size))
        throw std::bad_alloc();
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
        throw std::bad_alloc();
    return bytes;
}

// A colorant tag as stored (D50), or nullptr.
const cmsCIEXYZ* Colorant(cmsHPROFILE profile, cmsTagSignature tag)
{
    return static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
}

bool IsSrgb(cmsHPROFILE profile)
{
    // Only RGB matrix-shaper profiles can count as sRGB, so a table-only profile is always
    // converted.
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile))
        return false;
    const TProfile reference(cmsCreate_sRGBProfile());
    const TCurve srgb = SrgbCurve();
    if (!reference || !srgb)
        throw std::bad_alloc();
    // 0.002 is compared in stored D50 XYZ units; 0.5/255 is half an 8-bit level, about 0.00196.
    constexpr double kColorantSlack = 0.002, kCurveSlack = 0.5 / 255;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const cmsCIEXYZ* mine = Colorant(profile, colorants[c]);
        const cmsCIEXYZ* theirs = Colorant(reference.get(), colorants[c]);
        if (!mine || !theirs || std::abs(mine->X - theirs->X) > kColorantSlack ||
            std::abs(mine->Y - theirs->Y) > kColorantSlack || std::abs(mine->Z - theirs->Z) > kColorantSlack)
            return false;
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        if (!curve)
            return false;
        // The curves are compared at x = i/255, so i = 128 tests about 0.502.
        for (int i = 0; i < 256; ++i) {
            const float x = static_cast<float>(i) / 255.0f;
            if (std::abs(cmsEvalToneCurveFloat(curve, x) - cmsEvalToneCurveFloat(srgb.get(), x)) > kCurveSlack)
                return false;
        }
    }
    return true;
}

bool Usable(cmsHPROFILE profile)
{
    const cmsProfileClassSignature cls = cmsGetDeviceClass(profile);
    // Device-link, abstract and named-colour classes fail here, as do profiles for a colour space
    // other than RGB.
    return cmsGetColorSpace(profile) == cmsSigRgbData && (cls == cmsSigInputClass || cls == cmsSigDisplayClass ||
                                                          cls == cmsSigOutputClass || cls == cmsSigColorSpaceClass);
}

}  // namespace

QByteArray CompactSrgbProfile()
{
    // The profile is built on the first call only, and every later call returns the same bytes.
    static const QByteArray profile = MakeCompactSrgbProfile();
    return profile;
}

bool IsSrgbProfile(const QByteArray& iccProfile)
{
    const TProfile profile = OpenProfile(iccProfile);
    return profile && IsSrgb(profile.get());
}

TSrgbConversion ConvertToSrgb(TBitmap& picture, const QByteArray& iccProfile)
{
    TSrgbConversion result;
    // With no profile, the default outcome NoProfile is returned and the pixels are left
    // untouched.
    if (iccProfile.isEmpty())
        return result;
    const TProfile source = OpenProfile(iccProfile);
    if (!source || !Usable(source.get())) {
        result.Outcome = TSrgbOutcome::Unsupported;
        return result;
    }
    if (IsSrgb(source.get())) {
        result.Outcome = TSrgbOutcome::AlreadySrgb;
        return result;
    }
    const QByteArray srgbBytes = CompactSrgbProfile();
    const TProfile srgb = OpenProfile(srgbBytes);
    if (!srgb)
        throw std::bad_alloc();
    // A perceptual table for reading selects the perceptual intent; otherwise relative
    // colorimetric is used.
    const bool perceptual = cmsIsCLUT(source.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) != 0;
    const bool wide = picture.PixelFormat() == TPixelFormat::pf32bit;
    // 32-bit pictures are handled as four-byte BGRA with the fourth byte copied through unchanged,
    // and others as three-byte BGR.
    const cmsUInt32Number format = wide ? TYPE_BGRA_8 : TYPE_BGR_8;
    // No cache: the transform is shared by the threads, and its one-pixel
    // cache is not made for that. A table profile is evaluated as it is,
    // not resampled into LittleCMS's own grid first: that grid straddles
    // the edge where colours beyond sRGB are clipped and put channels up to
    // 10 levels off there. Matrix profiles keep the fast matrix-shaper path,
    // which stays within a level.
    const bool matrix = cmsIsMatrixShaper(source.get()) && !perceptual;
    const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE |
                                  (wide ? cmsFLAGS_COPY_ALPHA : 0u) | (matrix ? 0u : cmsFLAGS_NOOPTIMIZE);
    // Input and output use the same format, so each row can be transformed in place.
    const TTransform transform(cmsCreateTransform(source.get(), format, srgb.get(), format,
                                                  perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC,
                                                  flags));
    if (!transform) {
        result.Outcome = TSrgbOutcome::Unsupported;
        return result;
    }
    const int width = picture.Width(), height = picture.Height();
    // A part per core for pictures worth it: about 50 MP/s per core.
    constexpr std::int64_t kPixelsPerPart = 250000;
    // Example: 4000 x 3000 pixels is 12,000,000 / 250,000 = 48 parts, capped at the core count and
    // at 16; 400 x 300 gives 0, raised to 1.
    const int parts = static_cast<int>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(width) * height / kPixelsPerPart, 1, std::min(CoreCount(), 16)));
    // Each part converts only its own rows, so no two threads touch the same memory.
    ParallelFor(height, parts, [&](int begin, int end, int) {
        for (int y = begin; y < end; ++y)
            cmsDoTransform(transform.get(), picture.ScanLine(y), picture.ScanLine(y),
                           static_cast<cmsUInt32Number>(width));
    });
    result.Outcome = TSrgbOutcome::Converted;
    result.Intent = perceptual ? TSrgbIntent::Perceptual : TSrgbIntent::RelativeColorimetric;
    // The embedded profile is exactly the one the pixels were converted to.
    result.Profile = srgbBytes;
    return result;
}

}  // namespace lumivast
