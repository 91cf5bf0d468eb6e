// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion to sRGB for the web: a decoded picture and the ICC profile its
// file carried in, sRGB pixels and a compact sRGB profile out (LittleCMS).
//
//   TSrgbConversion c = ConvertToSrgb(picture, metadata.IccProfile());
//   if (c.Outcome == TSrgbOutcome::Converted) embed c.Profile instead;
//
// Only Converted touches the pixels. No profile, a profile that already
// describes sRGB, and one that cannot be used (unreadable, not RGB, a device
// link or abstract profile) leave every byte alone; the caller keeps the
// file's own profile with them.
//
// Intent: perceptual where the profile has a perceptual table for reading
// (cmsIsCLUT), else relative colorimetric; matrix profiles (Adobe RGB,
// Display P3, ProPhoto as cameras and editors write them) have no table, so
// they convert colorimetrically: colours inside sRGB stay exact, colours
// beyond it are clipped channel by channel. Black-point compensation is on:
// it changes nothing for profiles whose black is 0 (all matrix profiles),
// and for table profiles with a lighter or deeper black it maps that black
// to sRGB's instead of greying or crushing the shadows. Matrix profiles go
// LittleCMS's fast matrix-shaper way; table profiles are evaluated per
// pixel without its precalculated grid, which is slower (see the figures in
// bench/README.md) but within a level of an exact conversion where the grid
// was up to 10 levels off at the edge of sRGB's gamut.
//
// "Already sRGB" is decided on the profile's tags, not its name (a
// description says "sRGB" whatever the content, and the MD5 differs between
// makers' copies): an RGB matrix profile whose three colorants (rXYZ, gXYZ,
// bXYZ, as stored, D50) are each within 0.002 of sRGB's, and whose three
// tone curves are within 0.5/255 of sRGB's at every one of 256 evenly
// spread inputs. HP's, Apple's, LittleCMS's and our own sRGB pass; Display
// P3 (sRGB's curve, other colorants) and gamma 2.2 "sRGB-like" curves fail
// and are converted.
//
// The profile embedded after a conversion, CompactSrgbProfile(): ICC
// version 2.1 for the widest support, sRGB's primaries and D65 white
// (adapted to D50), one 256-entry tone curve shared by the three channels,
// description "sRGB"; about 1.1 KB. The pixels are converted to exactly
// this profile.
//
// Threads: rows are split over ParallelFor within the process's budget;
// the result does not depend on the split. Exhausted memory throws
// std::bad_alloc.
#pragma once

#include "platform/bitmap.h"

#include <QByteArray>

namespace lumivast {

enum class TSrgbOutcome {
    NoProfile,    // no profile: untouched
    AlreadySrgb,  // untouched
    Unsupported,  // the profile cannot be used: untouched
    Converted,    // the pixels are sRGB now
};
enum class TSrgbIntent { Perceptual, RelativeColorimetric };

struct TSrgbConversion {
    TSrgbOutcome Outcome = TSrgbOutcome::NoProfile;
    TSrgbIntent Intent = TSrgbIntent::RelativeColorimetric;  // the one used, when Converted
    QByteArray Profile;                                      // CompactSrgbProfile() when Converted, else empty
};

// Converts picture (24 or 32 bits; the fourth byte is kept) from the colours
// iccProfile describes to sRGB, in place.
TSrgbConversion ConvertToSrgb(TBitmap& picture, const QByteArray& iccProfile);
// True when iccProfile describes sRGB by the rule above.
bool IsSrgbProfile(const QByteArray& iccProfile);
// The profile to embed in a converted picture's file (made once).
QByteArray CompactSrgbProfile();

}  // namespace lumivast
