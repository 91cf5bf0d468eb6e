// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/firstpicture.h"

#include "platform/jpegcodec.h"
#include "platform/jpegimage.h"
#include "platform/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace lumivast {

namespace {

// A TIFF structure (EXIF's, MPF's) read just far enough to find a tag's
// value; every read is bounds-checked and a failed one reads as nothing.
class TTiffReader {
public:
    // The byte order comes from the first four bytes, one of the two TIFF byte-order marks.
    // Anything else, or fewer than 8 bytes (the header plus the first IFD's offset), leaves the
    // reader invalid, and every caller stops there.
    explicit TTiffReader(QByteArrayView bytes) : b_(bytes)
    {
        if (b_.size() >= 8 && b_.first(4) == QByteArrayView("II*\0", 4))
            little_ = true, valid_ = true;
        else if (b_.size() >= 8 && b_.first(4) == QByteArrayView("MM\0*", 4))
            little_ = false, valid_ = true;
    }
    bool Valid() const { return valid_; }

    // A read that would pass either end gives nullopt, so a truncated table reads as nothing. For
    // example, at = size - 1 fails because at + 2 > size.
    std::optional<std::uint32_t> U16(qsizetype at) const
    {
        if (at < 0 || at + 2 > b_.size())
            return std::nullopt;
        const auto p = [&](int i) { return std::uint32_t(std::uint8_t(b_[at + i])); };
        // Little-endian bytes 0x34 0x12 give 0x1234; big-endian reads the same bytes as 0x3412.
        return little_ ? p(0) | p(1) << 8 : p(0) << 8 | p(1);
    }
    std::optional<std::uint32_t> U32(qsizetype at) const
    {
        if (at < 0 || at + 4 > b_.size())
            return std::nullopt;
        const auto p = [&](int i) { return std::uint32_t(std::uint8_t(b_[at + i])); };
        return little_ ? p(0) | p(1) << 8 | p(2) << 16 | p(3) << 24 : p(0) << 24 | p(1) << 16 | p(2) << 8 | p(3);
    }

    // The IFD at offset: its entry count and where its entries start; the
    // table must lie whole in the bytes.
    struct TIfd {
        // The offset of the first 12-byte entry, just past the IFD's 2-byte entry count.
        qsizetype entries = 0;
        int count = 0;
    };
    std::optional<TIfd> Ifd(std::uint32_t offset) const
    {
        const auto count = U16(offset);
        // Rejects an empty IFD and any table whose count, entries and 4-byte next-IFD offset do
        // not all fit. For example, 3 entries at offset 8 need 8 + 2 + 36 + 4 = 50 bytes.
        if (!count || *count == 0 || qsizetype(offset) + 2 + qsizetype(*count) * 12 + 4 > b_.size())
            return std::nullopt;
        return TIfd{qsizetype(offset) + 2, int(*count)};
    }
    // The offset of the IFD after ifd (0: none).
    std::uint32_t Next(const TIfd& ifd) const { return U32(ifd.entries + qsizetype(ifd.count) * 12).value_or(0); }
    // The entry of a tag, or -1.
    qsizetype Find(const TIfd& ifd, std::uint32_t tag) const
    {
        // A linear scan that returns the first entry carrying the tag; a duplicate tag later in
        // the table is never seen.
        for (int i = 0; i < ifd.count; ++i)
            if (U16(ifd.entries + qsizetype(i) * 12) == tag)
                return ifd.entries + qsizetype(i) * 12;
        return -1;
    }
    // A single SHORT or LONG held in its entry.
    std::optional<std::uint32_t> Integer(qsizetype entry) const
    {
        // Only a count of exactly 1 is taken, so the value sits inline at entry + 8. A SHORT (type
        // 3) reads 2 bytes there and a LONG (type 4) reads 4; every other type gives nothing.
        if (entry < 0 || U32(entry + 4) != 1u)
            return std::nullopt;
        const auto type = U16(entry + 2);
        if (type == 3u)
            return U16(entry + 8);
        if (type == 4u)
            return U32(entry + 8);
        return std::nullopt;
    }

private:
    QByteArrayView b_;
    bool little_ = true;
    bool valid_ = false;
};

// bytes[at, at + size) when it lies in bytes and opens with a start-of-image
// marker.
void AddJpegAt(QByteArrayView bytes, qint64 at, qint64 size, std::vector<QByteArrayView>& found)
{
    // A size of 4 or more guarantees the two start-of-image bytes exist. Comparing size with
    // bytes.size() - at, rather than at + size with bytes.size(), cannot overflow.
    if (at < 0 || size < 4 || at > bytes.size() || size > bytes.size() - at)
        return;
    const QByteArrayView piece = bytes.sliced(at, size);
    if (std::uint8_t(piece[0]) == 0xFF && std::uint8_t(piece[1]) == 0xD8)
        found.push_back(piece);
}

// The EXIF thumbnail: IFD1's JPEGInterchangeFormat (0x0201) and
// JPEGInterchangeFormatLength (0x0202), offsets from the TIFF header.
void AddExifThumbnail(QByteArrayView tiffBytes, std::vector<QByteArrayView>& found)
{
    const TTiffReader tiff(tiffBytes);
    if (!tiff.Valid())
        return;
    // IFD0's offset is the header's second word. A missing word becomes offset 0, which Ifd then
    // judges like any other offset.
    const auto ifd0 = tiff.Ifd(tiff.U32(4).value_or(0));
    if (!ifd0)
        return;
    // The thumbnail tags are looked up only in IFD1, the IFD chained after IFD0.
    const auto ifd1 = tiff.Ifd(tiff.Next(*ifd0));
    if (!ifd1)
        return;
    const auto at = tiff.Integer(tiff.Find(*ifd1, 0x0201));
    const auto size = tiff.Integer(tiff.Find(*ifd1, 0x0202));
    // Both the offset and the length must be present as single integers. They are offsets into the
    // TIFF bytes, not into the whole file.
    if (at && size)
        AddJpegAt(tiffBytes, *at, *size, found);
}

// The MPF index's images after the first: MPEntry (0xB002), 16 bytes per
// image (attribute, size, offset from the MPF header, two dependants).
void AddMpfImages(QByteArrayView file, qsizetype header, qsizetype end, std::vector<QByteArrayView>& found)
{
    // The index lies in its segment; the images it lists anywhere in the file.
    const TTiffReader tiff(file.sliced(header, end - header));
    if (!tiff.Valid())
        return;
    const auto index = tiff.Ifd(tiff.U32(4).value_or(0));
    if (!index)
        return;
    const qsizetype entry = tiff.Find(*index, 0xB002);
    // The MPEntry tag must be of type 7 (UNDEFINED). Its count is then a byte count and its value
    // an offset from the MPF header.
    if (entry < 0 || tiff.U16(entry + 2) != 7u)
        return;
    const std::uint32_t bytes = tiff.U32(entry + 4).value_or(0);
    const std::uint32_t at = tiff.U32(entry + 8).value_or(0);
    // The whole index must lie inside the APP2 segment. The sum is taken in qint64 so two 32-bit
    // values cannot wrap.
    if (qint64(at) + bytes > end - header)
        return;
    // For example, 48 index bytes make 3 images. The loop reads entries 1 and 2 and skips entry 0,
    // the photo itself.
    const std::uint32_t images = bytes / 16;
    for (std::uint32_t i = 1; i < images; ++i) {
        const qsizetype e = qsizetype(at) + qsizetype(i) * 16;
        const auto size = tiff.U32(e + 4), offset = tiff.U32(e + 8);
        // An offset of 0 is skipped. Each other offset is counted from the MPF header, so header
        // is added to make it a file position.
        if (size && offset && *offset != 0)
            AddJpegAt(file, qint64(header) + *offset, *size, found);
    }
}

// The stored size of a candidate preview, when it is one to take: a whole
// JPEG with a header, of the photo's proportions, no larger than it, and
// a cost its data pays for.
std::optional<QSize> Acceptable(const QByteArray& preview, QSize photo)
{
    TJpegLayout layout;
    WalkJpegLayout(preview, layout);
    // The byte walk must find an end, at least one scan and a cost within limits before any
    // decoding is tried.
    if (layout.end < 0 || layout.scans < 1 || JpegCostError(layout))
        return std::nullopt;
    TJpegDecodeOptions options;
    options.read = TJpegRead::HeaderOnly;
    const TJpegDecodeResult header = DecodeJpeg(preview, options);
    if (header.error)
        return std::nullopt;
    const long long w = header.header.width, h = header.header.height;
    // A candidate is rejected if it has more pixels than the photo in either direction.
    if (w < 1 || h < 1 || w > photo.width() || h > photo.height())
        return std::nullopt;
    const double ratio = double(w) / double(h), wanted = double(photo.width()) / double(photo.height());
    // The aspect ratio must be within 2 % of the photo's. Against 6000 x 4000 (ratio 1.5), 160 x
    // 120 is 11 % off and rejected, while 160 x 107 is 0.3 % off and kept.
    if (std::abs(ratio / wanted - 1) > 0.02)
        return std::nullopt;
    return QSize(int(w), int(h));
}

// The d (8, 4, 2, 1) at which a w x h picture still covers want; 1 when
// even the whole does not.
unsigned int CoveringDivisor(QSize have, QSize want)
{
    // Tries 8, 4, then 2, with each side rounded up. For 1600 x 1200 and a want of 400 x 300, 8
    // gives 200 x 150, which is too small, and 4 gives exactly 400 x 300, so 4 is returned.
    for (unsigned int d = 8; d > 1; d /= 2)
        if ((have.width() + int(d) - 1) / int(d) >= want.width() &&
            (have.height() + int(d) - 1) / int(d) >= want.height())
            return d;
    return 1;
}

std::optional<TBitmap> EmbeddedJpegPicture(const QByteArray& data, QSize photo, QSize want,
                                           const std::atomic<bool>* cancel)
{
    struct TCandidate {
        QByteArray bytes;
        QSize size;
    };
    std::vector<TCandidate> candidates;
    for (const QByteArrayView view : EmbeddedJpegPreviews(data)) {
        // The bytes are not copied; they point into data, which outlives every candidate.
        QByteArray bytes = QByteArray::fromRawData(view.data(), view.size());
        if (const auto size = Acceptable(bytes, photo))
            candidates.push_back({bytes, *size});
    }
    // The smallest that covers the display decode first, then the rest
    // from the largest down.
    const auto covers = [&](const TCandidate& c) {
        return c.size.width() >= want.width() && c.size.height() >= want.height();
    };
    const auto area = [](const TCandidate& c) { return qint64(c.size.width()) * c.size.height(); };
    // Covering candidates sort first, smallest area first; the rest follow, largest first. With a
    // want of 750 x 500, the candidates 160 x 107, 3000 x 2000 and 1920 x 1280 are tried in the
    // order 1920 x 1280, 3000 x 2000, 160 x 107.
    std::sort(candidates.begin(), candidates.end(), [&](const TCandidate& a, const TCandidate& b) {
        if (covers(a) != covers(b))
            return covers(a);
        return covers(a) ? area(a) < area(b) : area(a) > area(b);
    });
    for (const TCandidate& candidate : candidates) {
        TJpegDecodeOptions options;
        options.scaleDenominator = CoveringDivisor(candidate.size, want);
        options.cancel = cancel;
        TJpegDecodeResult decoded = DecodeJpeg(candidate.bytes, options);
        // Cancellation ends the whole search. Any other failure, any warning or an empty bitmap
        // moves on to the next candidate.
        if (decoded.error.kind == TJpegError::Kind::Cancelled)
            return std::nullopt;
        if (!decoded.error && !decoded.warned && !decoded.bitmap.Empty())
            return std::move(decoded.bitmap);
    }
    return std::nullopt;
}

std::optional<TBitmap> HeifThumbnailPicture(const QByteArray& data, QSize photo, const std::atomic<bool>* cancel)
{
    TJpegDecodeResult decoded = DecodeOtherThumbnail(TPictureFormat::Heif, data, cancel);
    if (decoded.error || decoded.bitmap.Empty())
        return std::nullopt;
    // The HEIF thumbnail gets only the 2 % proportion check; its size is not compared with the
    // photo's.
    const double ratio = double(decoded.bitmap.Width()) / decoded.bitmap.Height();
    if (std::abs(ratio / (double(photo.width()) / photo.height()) - 1) > 0.02)
        return std::nullopt;
    return std::move(decoded.bitmap);
}

}  // namespace

std::vector<QByteArrayView> EmbeddedJpegPreviews(QByteArrayView file)
{
    std::vector<QByteArrayView> found;
    const auto byte = [&](qsizetype at) { return std::uint8_t(file[at]); };
    // Files that do not open with a start-of-image marker carry no previews.
    if (file.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return found;
    static constexpr QByteArrayView exif("Exif\0", 5), mpf("MPF\0", 4);
    bool exifSeen = false, mpfSeen = false;
    std::vector<QByteArrayView> fromMpf;
    qsizetype at = 2;
    // Each pass needs the marker's two bytes plus the two-byte length.
    while (at + 4 <= file.size()) {
        if (byte(at) != 0xFF) {
            ++at;  // stray bytes, skipped as libjpeg skips them
            continue;
        }
        const std::uint8_t marker = byte(at + 1);
        if (marker == 0xFF) {
            ++at;  // fill
            continue;
        }
        // Start-of-scan and end-of-image end the header segments, so nothing after the first scan
        // is searched.
        if (marker == 0xDA || marker == 0xD9)
            break;
        // Restart markers and TEM stand alone, with no length field.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        // The big-endian length counts its own two bytes, so the payload is length - 2 bytes long.
        const qsizetype length = qsizetype(byte(at + 2)) << 8 | byte(at + 3);
        if (length < 2 || at + 2 + length > file.size())
            break;
        const QByteArrayView payload = file.sliced(at + 4, length - 2);
        // Only the first EXIF APP1 is read. sliced(6) skips the five-byte identifier and the pad
        // byte before the TIFF header.
        if (marker == 0xE1 && !exifSeen && payload.startsWith(exif) && payload.size() > 6) {
            exifSeen = true;
            AddExifThumbnail(payload.sliced(6), found);
        } else if (marker == 0xE2 && !mpfSeen && payload.startsWith(mpf) && payload.size() > 4) {
            mpfSeen = true;
            // The MPF header starts 8 bytes in: the marker, the length and the four-byte
            // identifier. The segment ends at at + 2 + length.
            AddMpfImages(file, at + 8, at + 2 + length, fromMpf);
        }
        at += 2 + length;
    }
    // The EXIF thumbnail comes first, then the MPF images in index order.
    found.insert(found.end(), fromMpf.begin(), fromMpf.end());
    return found;
}

namespace {

bool WorthAFirstPicture(QSize fullSize, unsigned int d)
{
    // For example, 1920 x 1080 (2,073,600 pixels) qualifies, while 1600 x 1200 (1,920,000 pixels)
    // does not.
    return fullSize.width() >= 1 && fullSize.height() >= 1 && d >= 1 &&
           qint64(fullSize.width()) * fullSize.height() >= FirstPictureMinPixels;
}

// The size of the display decode at 1/d.
QSize DisplaySize(QSize fullSize, unsigned int d)
{
    const int di = int(d);
    // Rounds up, as the decoder does: 6000 x 4000 at d = 8 gives 750 x 500, and 6001 wide gives
    // 751.
    return QSize((fullSize.width() + di - 1) / di, (fullSize.height() + di - 1) / di);
}

// The preview the data carries, upright; nothing when it has none to take.
std::optional<TBitmap> EmbeddedPicture(const QByteArray& data, TPictureFormat format, QSize fullSize, unsigned int d,
                                       int orientation, const std::atomic<bool>* cancel)
{
    std::optional<TBitmap> picture;
    // Only JPEG and HEIF are searched for a preview; every other format gets none.
    if (format == TPictureFormat::Jpeg)
        picture = EmbeddedJpegPicture(data, fullSize, DisplaySize(fullSize, d), cancel);
    else if (format == TPictureFormat::Heif)
        picture = HeifThumbnailPicture(data, fullSize, cancel);
    // A preview finished after cancellation is dropped, not shown.
    if (!picture || (cancel && *cancel))
        return std::nullopt;
    ApplyOrientation(*picture, orientation);
    return picture;
}

}  // namespace

TJpegDecodeResult DecodePictureShowingFirst(const QByteArray& data, TPictureFormat format, QSize fullSize,
                                            unsigned int d, int orientation, const std::atomic<bool>* cancel,
                                            const std::function<void(TBitmap&&)>& onFirst)
{
    if (!WorthAFirstPicture(fullSize, d))
        return DecodePicture(data, format, d, orientation, cancel);
    // Once a preview has been handed over, the display decode runs unchanged.
    if (std::optional<TBitmap> embedded = EmbeddedPicture(data, format, fullSize, d, orientation, cancel)) {
        onFirst(std::move(*embedded));
        return DecodePicture(data, format, d, orientation, cancel);
    }
    // A HEIF without a usable thumbnail, and any other format, get no first picture here.
    if (format != TPictureFormat::Jpeg)
        return DecodePicture(data, format, d, orientation, cancel);
    // DecodePicture's options, and its turn.
    TJpegDecodeOptions options;
    // These options match DecodePicture's, so the final bitmap is the same as the display
    // decode's.
    options.scaleDenominator = d;
    options.blockSmoothing = true;
    options.cancel = cancel;
    TJpegDecodeResult decoded = DecodeJpegShowingFirst(data, options, [&](TBitmap&& first) {
        ApplyOrientation(first, orientation);
        onFirst(std::move(first));
    });
    // On error, the bitmap is returned without being turned upright.
    if (!decoded.error)
        ApplyOrientation(decoded.bitmap, orientation);
    return decoded;
}

std::optional<TBitmap> FirstPicture(const QByteArray& data, TPictureFormat format, QSize fullSize, unsigned int d,
                                    int orientation, const std::atomic<bool>* cancel)
{
    if (!WorthAFirstPicture(fullSize, d))
        return std::nullopt;
    std::optional<TBitmap> picture = EmbeddedPicture(data, format, fullSize, d, orientation, cancel);
    // A non-JPEG without a preview, or a cancelled call, stops here.
    if (picture || format != TPictureFormat::Jpeg || (cancel && *cancel))
        return picture;
    TJpegDecodeOptions options;
    options.scaleDenominator = d;
    options.cancel = cancel;
    // Only the first scans are decoded. A baseline file or a failure yields an empty bitmap or an
    // error, and then nothing is returned.
    TJpegDecodeResult first = DecodeJpegFirstScans(data, options);
    if (!first.error && !first.bitmap.Empty())
        picture = std::move(first.bitmap);
    if (!picture || (cancel && *cancel))
        return std::nullopt;
    ApplyOrientation(*picture, orientation);
    return picture;
}

}  // namespace lumivast
