// SPDX-License-Identifier: GPL-3.0-or-later
// The in-place patch of the EXIF block (PatchedExif), and the focal-plane
// resolutions that follow the pixels (ScaledFocalPlane), which the Exiv2
// fallback in metadata_exif.cpp uses too.
//
// The common case without Exiv2. Decoding a camera's EXIF with Exiv2 costs
// from milliseconds to a second (a block of 7000 makernote entries: 0.4 s to
// read, 0.8 s to rebuild), far more than decoding and encoding the photo. A
// camera's block has every field we change, each a single SHORT or LONG held
// in its entry, so the new values fit in place; the thumbnail goes by
// unlinking IFD1 and clearing its bytes. Everything else, makernotes
// included, stays byte for byte. Only a block that does not have that shape
// goes through Exiv2.
#include "platform/metadata_parts.h"
#include "platform/metadata_tiff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace lumivast::metadata_detail {

namespace {

// A resolution for `to` pixels where it was for `from`. The denominator is
// kept where the new numerator comes out whole: cameras store the pixels
// (times 1000) over the sensor's size, and readers take the sensor's size
// from the denominator. Otherwise the exact fraction, lowest terms, halved
// until it fits.
std::optional<TRational> Scaled(std::optional<TRational> r, std::uint64_t to, std::uint64_t from)
{
    if (!r || r->numerator == 0 || r->denominator == 0)
        return r;  // no resolution to scale
    constexpr std::uint64_t most = 0xFFFFFFFF;
    std::uint64_t numerator = std::uint64_t(r->numerator) * to;
    if (numerator % from == 0 && numerator / from <= most)
        return TRational{std::uint32_t(numerator / from), r->denominator};
    std::uint64_t denominator = std::uint64_t(r->denominator) * from;
    const std::uint64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
    while (numerator > most || denominator > most) {
        numerator = (numerator + 1) / 2;
        denominator = (denominator + 1) / 2;
    }
    return TRational{std::uint32_t(numerator), std::uint32_t(denominator)};
}

std::uint64_t Difference(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : b - a;
}

// The EXIF IFD's focal-plane resolutions for the output, scaled by the
// EXIF's own pixel sizes (the ones readers divide by them), read before
// those change. One stored in another shape than a single RATIONAL stays as
// it is (nullopt): not worth sending the block, maker note and all, through
// Exiv2.
TFocalPlane FocalPlaneFor(const TTiff& tiff, const TTiff::TIfd& exif, int width, int height)
{
    const qsizetype x = tiff.Find(exif, kTagFocalPlaneX), y = tiff.Find(exif, kTagFocalPlaneY);
    const qsizetype pixelX = tiff.Find(exif, kTagPixelX), pixelY = tiff.Find(exif, kTagPixelY);
    if ((x < 0 && y < 0) || pixelX < 0 || pixelY < 0)
        return {};
    const long sourceWidth = tiff.Integer(pixelX).value_or(0), sourceHeight = tiff.Integer(pixelY).value_or(0);
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return {};
    return ScaledFocalPlane({x >= 0 ? tiff.Rational(x) : std::nullopt, y >= 0 ? tiff.Rational(y) : std::nullopt},
                            std::uint32_t(sourceWidth), std::uint32_t(sourceHeight), width, height);
}

// Writes a resolution where it is, or, where its eight bytes are shared
// with another value (writers have laid them inside a maker note's stated
// length), into eight new bytes at the end of the block, so that the other
// value keeps every byte. Left as it was when the block has no room.
void WriteFocalPlane(TTiff& tiff, QByteArray& bytes, const std::vector<TTiff::TIfd>& ifds, const TTiff::TIfd& exif,
                     std::uint16_t tag, std::optional<TRational> value)
{
    const qsizetype entry = tiff.Find(exif, tag);
    if (entry < 0 || !value || !tiff.Rational(entry))
        return;
    const qsizetype at = *tiff.U32(entry + 8);
    std::vector<std::pair<qsizetype, qsizetype>> values;
    for (const TTiff::TIfd& ifd : ifds)
        tiff.AddValueRanges(ifd, values);
    const bool shared = std::any_of(values.begin(), values.end(), [&](const std::pair<qsizetype, qsizetype>& v) {
        return v != std::pair{at, at + 8} && v.first < at + 8 && at < v.second;
    });
    if (!shared) {
        tiff.SetRational(exif, entry, *value);
        return;
    }
    const qsizetype end = bytes.size() + bytes.size() % 2;  // values start on a word boundary
    if (end + 8 > TJpegMetadata::MaxPayload - kExifHeader)
        return;
    bytes.resize(end + 8, '\0');
    tiff.Put32(entry + 8, std::uint32_t(end));
    tiff.SetRational(exif, entry, *value);
}

}  // namespace

TFocalPlane ScaledFocalPlane(TFocalPlane source, std::uint32_t sourceWidth, std::uint32_t sourceHeight, int width,
                             int height)
{
    if (sourceWidth == 0 || sourceHeight == 0 || width <= 0 || height <= 0)
        return source;
    const auto w = std::uint64_t(width), h = std::uint64_t(height);
    // An output turned a quarter from the source (its orientation applied,
    // or turned by hand) has its width along the sensor's height: the two
    // resolutions change places. Whichever aspect is nearer tells.
    const std::uint64_t straight = Difference(w * sourceHeight, h * sourceWidth);
    const std::uint64_t turned = Difference(w * sourceWidth, h * sourceHeight);
    if (turned < straight && source.x && source.y)
        return {Scaled(source.y, w, sourceHeight), Scaled(source.x, h, sourceWidth)};
    return {Scaled(source.x, w, sourceWidth), Scaled(source.y, h, sourceHeight)};
}

std::optional<QByteArray> PatchedExif(QByteArrayView source, int width, int height)
{
    QByteArray bytes = source.toByteArray();
    TTiff tiff(bytes);
    if (!tiff.ReadHeader())
        return std::nullopt;
    const auto ifd0 = tiff.Ifd(*tiff.U32(4));
    if (!ifd0)
        return std::nullopt;
    // The EXIF IFD when IFD0 points to one. A block without one gets none:
    // made to hold the pixel sizes alone, it would lack the tags EXIF
    // requires of it.
    std::optional<TTiff::TIfd> exifIfd;
    if (const qsizetype pointer = tiff.Find(*ifd0, kTagExifIfd); pointer >= 0) {
        if (tiff.Count(pointer) != 1 || (tiff.Type(pointer) != kTypeLong && tiff.Type(pointer) != kTypeIfd))
            return std::nullopt;
        exifIfd = tiff.Ifd(*tiff.U32(pointer + 8));
        if (!exifIfd)
            return std::nullopt;
    }
    // What the block says is corrected, in every entry of a tag stored
    // twice (a reader may take either); what it does not say is not added.
    // No Orientation already means 1, and a size never stated is not a
    // wrong one. So nothing moves, and a maker note whose offsets count
    // from where it lies, or from a base it was moved off, reads as before.
    const auto correct = [&](const TTiff::TIfd& ifd, std::uint16_t tag, int value) {
        return tiff.Find(ifd, tag) < 0 || tiff.SetAll(ifd, tag, std::uint32_t(value));
    };
    if (!correct(*ifd0, kTagOrientation, 1) || !correct(*ifd0, kTagImageWidth, width) ||
        !correct(*ifd0, kTagImageLength, height))
        return std::nullopt;
    // Worked out before the pixel sizes change (it scales by the old ones),
    // written once the thumbnail is gone (it may need the end of the block).
    const TFocalPlane focalPlane = exifIfd ? FocalPlaneFor(tiff, *exifIfd, width, height) : TFocalPlane{};
    if (exifIfd) {
        if (!correct(*exifIfd, kTagPixelX, width) || !correct(*exifIfd, kTagPixelY, height))
            return std::nullopt;
    }

    // The thumbnail: IFD1 is unlinked, and its table, values and JPEG bytes
    // cleared so the old picture is gone. Cameras write them in that order
    // after everything else; found so, the block ends where they began.
    // Some writers put values of IFD0 or the EXIF IFD (a comment, a maker
    // note) between IFD1's table and its JPEG: those stay where they are,
    // and then so does the end of the block.
    const std::uint32_t ifd1Offset = *tiff.U32(ifd0->next);
    tiff.Put32(ifd0->next, 0);
    const qsizetype tables = std::max(ifd0->next, exifIfd ? exifIfd->next : 0) + 4;
    const auto ifd1 = ifd1Offset >= tables ? tiff.Ifd(ifd1Offset) : std::nullopt;
    if (ifd1) {
        const qsizetype start = qsizetype(ifd1Offset);
        qsizetype end = ifd1->next + 4;
        const qsizetype at = tiff.Find(*ifd1, kTagThumbnailOffset);
        const qsizetype length = tiff.Find(*ifd1, kTagThumbnailLength);
        if (at >= 0 && length >= 0 && tiff.Count(at) == 1 && tiff.Count(length) == 1 && tiff.Type(at) == kTypeLong &&
            tiff.Type(length) == kTypeLong) {
            const qsizetype thumb = *tiff.U32(at + 8), size = *tiff.U32(length + 8);
            // IFD1's own values (the resolutions) lie between table and JPEG.
            if (thumb >= end && thumb - end <= 64 && size <= tiff.Size() - thumb)
                end = thumb + size;
        }
        std::vector<std::pair<qsizetype, qsizetype>> others;
        tiff.AddValueRanges(*ifd0, others);
        if (exifIfd)
            tiff.AddValueRanges(*exifIfd, others);
        // The GPS and interoperability IFDs, tables and values.
        for (const auto& [ifd, tag] : {std::pair{ifd0, kTagGpsIfd}, std::pair{exifIfd, kTagInteropIfd}}) {
            const qsizetype pointer = ifd ? tiff.Find(*ifd, tag) : -1;
            const auto sub = pointer >= 0 && tiff.Count(pointer) == 1 ? tiff.Ifd(*tiff.U32(pointer + 8)) : std::nullopt;
            if (sub) {
                others.emplace_back(sub->entries - 2, sub->next + 4);
                tiff.AddValueRanges(*sub, others);
            }
        }
        qsizetype from = start;
        bool kept = false;
        std::sort(others.begin(), others.end());
        for (const auto& [valueFrom, valueTo] : others) {
            if (valueTo <= from || valueFrom >= end)
                continue;
            if (valueFrom > from)
                std::memset(bytes.data() + from, 0, std::size_t(valueFrom - from));
            from = std::max(from, valueTo);
            kept = true;
        }
        if (from < end)
            std::memset(bytes.data() + from, 0, std::size_t(end - from));
        if (end == tiff.Size() && !kept)
            bytes.truncate(start);
    }
    if (exifIfd) {
        std::vector<TTiff::TIfd> ifds{*ifd0, *exifIfd};
        WriteFocalPlane(tiff, bytes, ifds, *exifIfd, kTagFocalPlaneX, focalPlane.x);
        WriteFocalPlane(tiff, bytes, ifds, *exifIfd, kTagFocalPlaneY, focalPlane.y);
    }
    return bytes;
}

}  // namespace lumivast::metadata_detail
