// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/jpegimage.h"

#include "platform/exceptions.h"
#include "platform/fileio.h"
#include "platform/orientation.h"
#include "platform/stageclock.h"

#include <algorithm>
#include <new>

namespace lumivast {

namespace {

std::atomic<std::uint64_t> lastContentId{0};

[[noreturn]] void ThrowTooMuchData()
{
    throw EJPEG(QStringLiteral("JPEG file too large (more than %1 MB of image data)")
                    .arg(TJPEGImage::MaxImageBytes / (1024 * 1024)));
}

// The picture's part of bytes and the tail kept with it (see the header);
// throws for too many scans or too much image data. The layout it walked
// is the whole file's.
TJpegLayout KeepPicture(QByteArray& bytes)
{
    TJpegLayout layout;
    WalkJpegLayout(bytes, layout);
    const qsizetype imageBytes = layout.end >= 0 ? layout.end : bytes.size();
    if (imageBytes > TJPEGImage::MaxImageBytes)
        ThrowTooMuchData();
    if (layout.scans > TJPEGImage::MaxScans) {
        TJpegError error;
        error.kind = TJpegError::Kind::TooManyScans;
        ThrowJpegError(error);
    }
    if (layout.end >= 0 && bytes.size() - layout.end > TJPEGImage::MaxTailBytes)
        bytes.truncate(layout.end);
    return layout;
}

}  // namespace

TJpegDecodeResult DecodePicture(const QByteArray& data, unsigned int denominator, int orientation,
                                const std::atomic<bool>* cancel)
{
    TJpegDecodeOptions options;
    options.scaleDenominator = denominator;
    options.blockSmoothing = true;
    options.cancel = cancel;
    TJpegDecodeResult decoded = DecodeJpeg(data, options);
    // At the scale in force, so the turn costs one bitmap of that size.
    if (!decoded.error)
        ApplyOrientation(decoded.bitmap, orientation);
    return decoded;
}

TJpegDecodeResult DecodePicture(const QByteArray& data, TPictureFormat format, unsigned int denominator,
                                int orientation, const std::atomic<bool>* cancel)
{
    if (format == TPictureFormat::Jpeg)
        return DecodePicture(data, denominator, orientation, cancel);
    TJpegDecodeResult decoded = DecodeOtherPicture(format, data, denominator, cancel);
    if (!decoded.error) {
        ApplyOrientation(decoded.bitmap, orientation);
        ApplyOrientation(decoded.alpha, orientation);
    }
    return decoded;
}

TPictureFile ReadPictureFile(const QString& path)
{
    if (!IsOtherFormatName(path))
        return {ReadJpegFile(path), TPictureFormat::Jpeg};
    TPictureFile file;
    file.bytes = ReadOtherPictureFile(path, TJPEGImage::MaxImageBytes);
    file.format = SniffPictureFormat(file.bytes).value_or(PictureFormatOfName(path));
    return file;
}

struct TJPEGImage::Header {
    int width = 0;
    int height = 0;
};

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

QByteArray ReadJpegFile(const QString& path)
{
    // Read in pieces, walking the markers as they come, up to the end
    // marker; then the tail when it is short enough to keep. One pass, and
    // never more than MaxImageBytes plus a piece of a file without an end.
    TFileReader file(path);
    QByteArray bytes;
    // One allocation for any real photo: the file's size, up to 64 MiB.
    bytes.reserve(static_cast<qsizetype>(std::clamp<qint64>(file.Size() + 1, 4096, 64 * 1024 * 1024)));
    // What is left by the size and one more byte to see the end, in pieces
    // of at most 4 MiB (64 KiB pieces past the size: the file grew).
    const auto piece = [&] {
        const qint64 left = file.Size() - bytes.size();
        return static_cast<qsizetype>(left >= 0 ? std::min<qint64>(left + 1, 4 * 1024 * 1024) : 65536);
    };
    TJpegLayout layout;
    while (layout.end < 0) {
        if (bytes.size() > TJPEGImage::MaxImageBytes)
            ThrowTooMuchData();
        if (file.ReadInto(bytes, piece()) == 0)
            break;
        WalkJpegLayout(bytes, layout);
    }
    if (layout.end >= 0) {
        const qint64 tail = std::max<qint64>(file.Size(), bytes.size()) - layout.end;
        if (tail > TJPEGImage::MaxTailBytes) {
            bytes.truncate(layout.end);
            bytes.squeeze();  // a small copy: the piece read past the end goes
        } else {
            while (bytes.size() - layout.end <= TJPEGImage::MaxTailBytes && file.ReadInto(bytes, piece()) > 0) {
            }
        }
    }
    return bytes;
}

void TJPEGImage::LoadFromFile(const QString& path)
{
    const TStageTimer timer(TStage::Load);
    const TPictureFile file = ReadPictureFile(path);
    LoadFromBytes(file.bytes, file.format);
}

void TJPEGImage::LoadFromBytes(const QByteArray& bytes, TPictureFormat format)
{
    if (format == TPictureFormat::Jpeg) {
        LoadFromBytes(bytes);
        return;
    }
    // Everything that can fail happens before the first member changes.
    const TPictureHeaderResult read = ReadPictureHeader(format, bytes);
    if (read.error)
        ThrowJpegError(read.error);
    TJpegMetadata metadata = TJpegMetadata::FromBlocks(read.header.exif, read.header.xmp, read.header.icc);
    const int orientation = read.header.orientation != 0 ? read.header.orientation : metadata.Orientation();
    TakeLoaded(bytes, read.header.width, read.header.height, std::move(metadata), read.header.colour, orientation,
               format, false, read.header.scalesOnDecode);
}

void TJPEGImage::LoadFromBytes(const QByteArray& given)
{
    // Everything that can fail happens before the first member changes.
    QByteArray bytes = given;
    const TJpegLayout layout = KeepPicture(bytes);
    TJpegDecodeOptions options;
    options.read = TJpegRead::HeaderOnly;
    const TJpegDecodeResult read = DecodeJpeg(bytes, options);
    if (read.error)
        ThrowJpegError(read.error);
    // After the header's own checks, so a header libjpeg or the pixel cap
    // refuses is refused in their words; before anything is decoded, so
    // neither the preview nor Process ever pays for data that is not there.
    if (const TJpegError cost = JpegCostError(layout))
        ThrowJpegError(cost);
    // Exiv2 takes long over a big makernote: the tag is read here once.
    TJpegMetadata metadata = TJpegMetadata::FromJpeg(bytes);
    const int orientation = metadata.Orientation();
    TakeLoaded(bytes, read.header.width, read.header.height, std::move(metadata), read.header.colour, orientation,
               TPictureFormat::Jpeg, read.header.multiScan);
}

void TJPEGImage::TakeLoaded(const QByteArray& bytes, int width, int height, TJpegMetadata metadata,
                            TSourceColour colour, int orientation, TPictureFormat format, bool multiScan,
                            bool otherScalesOnDecode)
{
    auto header = std::make_unique<Header>();
    header->width = width;
    header->height = height;
    data_ = bytes;
    dataStale_ = false;
    pending_.reset();
    bitmap_.reset();
    alpha_.reset();
    header_ = std::move(header);
    scale_ = TJPEGScale::jsFullSize;
    ranOut_ = false;
    JpegQuality = 90;
    progressiveSource_ = multiScan;
    ProgressiveEncoding = multiScan;
    NewContent();
    metadata_ = std::move(metadata);
    sourceColour_ = colour;
    orientation_ = orientation;
    format_ = format;
    otherScalesOnDecode_ = format != TPictureFormat::Jpeg && otherScalesOnDecode;
    Changed();
}

void TJPEGImage::SaveToFile(const QString& path)
{
    EnsureJpegData();
    WriteWholeFile(path, data_);
}

const QByteArray& TJPEGImage::JpegData()
{
    EnsureJpegData();
    return data_;
}

bool TJPEGImage::Empty() const
{
    return Width() == 0 || Height() == 0;
}

int TJPEGImage::Width() const
{
    if (bitmap_)
        return bitmap_->Width();
    if (!header_)
        return 0;
    const int d = static_cast<int>(ScaleDivisor(scale_));
    return OrientedSize((header_->width + d - 1) / d, (header_->height + d - 1) / d, orientation_).width;
}

int TJPEGImage::Height() const
{
    if (bitmap_)
        return bitmap_->Height();
    if (!header_)
        return 0;
    const int d = static_cast<int>(ScaleDivisor(scale_));
    return OrientedSize((header_->width + d - 1) / d, (header_->height + d - 1) / d, orientation_).height;
}

int TJPEGImage::FullWidth() const
{
    return header_ ? header_->width : 0;
}

int TJPEGImage::FullHeight() const
{
    return header_ ? header_->height : 0;
}

void TJPEGImage::SetWidth(int)
{
    throw Exception(QStringLiteral("Cannot change the size of a JPEG image"));
}

void TJPEGImage::SetHeight(int)
{
    throw Exception(QStringLiteral("Cannot change the size of a JPEG image"));
}

void TJPEGImage::SetDecodeScale(TJPEGScale scale)
{
    if (scale == scale_)
        return;
    // Edited pixels not yet encoded would be lost with the bitmap; the next
    // decode reads their encoding instead. (Current data of another format
    // is decoded again as it is.)
    if (dataStale_)
        EnsureJpegData();
    bitmap_.reset();
    alpha_.reset();
    scale_ = scale;
    Changed();
}

void TJPEGImage::EnsureBitmap()
{
    if (bitmap_ || !header_ || data_.isEmpty())
        return;
    if (offered_ && offeredScale_ == scale_) {
        bitmap_ = std::make_unique<TBitmap>(*offered_);
        alpha_ = offeredAlpha_;
        ranOut_ = offeredRanOut_;
        return;
    }
    std::optional<Failure>& failure = failures_[static_cast<std::size_t>(scale_)];
    if (failure) {
        if (failure->outOfMemory)
            throw std::bad_alloc();
        ThrowJpegError(failure->error);
    }
    const TStageTimer timer(TStage::Decode);
    TJpegDecodeResult decoded;
    try {
        decoded = DecodePicture(data_, format_, ScaleDivisor(scale_), orientation_);
    } catch (const std::bad_alloc&) {
        failure = Failure{TJpegError{}, true};
        throw;
    }
    if (decoded.error) {
        failure = Failure{decoded.error, false};
        ThrowJpegError(decoded.error);
    }
    bitmap_ = std::make_unique<TBitmap>(std::move(decoded.bitmap));
    alpha_.reset();
    if (!decoded.alpha.Empty())
        alpha_ = std::make_shared<const TAlphaPlane>(std::move(decoded.alpha));
    ranOut_ = decoded.ranOut;
}

void TJPEGImage::OfferDecode(TJPEGImage& decoded)
{
    if (decoded.contentId_ != contentId_ || !decoded.bitmap_ || decoded.dataStale_)
        return;
    offered_ = std::shared_ptr<const TBitmap>(std::move(decoded.bitmap_));
    offeredAlpha_ = std::move(decoded.alpha_);
    offeredScale_ = decoded.scale_;
    offeredRanOut_ = decoded.ranOut_;
}

const TBitmap& TJPEGImage::Bitmap()
{
    EnsureBitmap();
    if (!bitmap_) {
        static const TBitmap none;
        return none;
    }
    return *bitmap_;
}

void TJPEGImage::Assign(const TBitmap& bitmap)
{
    Assign(TBitmap(bitmap));
}

void TJPEGImage::Assign(TBitmap&& bitmap)
{
    Assign(std::move(bitmap), nullptr);
}

void TJPEGImage::Assign(TBitmap&& bitmap, std::shared_ptr<const TAlphaPlane> alpha)
{
    if (alpha && (alpha->width != bitmap.Width() || alpha->height != bitmap.Height()))
        throw Exception(QStringLiteral("The transparency does not fit the picture"));
    bitmap_ = std::make_unique<TBitmap>(std::move(bitmap));
    alpha_ = std::move(alpha);
    data_.clear();
    dataStale_ = true;
    pending_.reset();
    NewContent();
    // The pixels are the picture as it is to be seen.
    orientation_ = 1;
    format_ = TPictureFormat::Jpeg;
}

void TJPEGImage::Assign(const TJPEGImage& other)
{
    if (&other == this)
        return;
    auto bitmap = other.bitmap_ ? std::make_unique<TBitmap>(*other.bitmap_) : nullptr;
    auto header = other.header_ ? std::make_unique<Header>(*other.header_) : nullptr;
    data_ = other.data_;  // implicitly shared, not copied
    dataStale_ = other.dataStale_;
    pending_ = other.pending_;
    bitmap_ = std::move(bitmap);
    alpha_ = other.alpha_;  // never changed, so shared
    header_ = std::move(header);
    scale_ = other.scale_;
    JpegQuality = other.JpegQuality;
    ProgressiveEncoding = other.ProgressiveEncoding;
    progressiveSource_ = other.progressiveSource_;
    ranOut_ = other.ranOut_;
    contentId_ = other.contentId_;
    offered_ = other.offered_;
    offeredAlpha_ = other.offeredAlpha_;
    offeredScale_ = other.offeredScale_;
    offeredRanOut_ = other.offeredRanOut_;
    failures_ = other.failures_;
    metadata_ = other.metadata_;  // shared segments
    sourceColour_ = other.sourceColour_;
    orientation_ = other.orientation_;
    format_ = other.format_;
    otherScalesOnDecode_ = other.otherScalesOnDecode_;
}

void TJPEGImage::EnsureJpegData()
{
    if (!dataStale_ && format_ != TPictureFormat::Jpeg) {
        // Another format's bytes: their pixels, encoded as an edit's are;
        // the whole picture's, as a JPEG's data is whatever its DecodeScale
        // (a WebP left at a reduced scale would lose its size).
        SetDecodeScale(TJPEGScale::jsFullSize);
        EnsureBitmap();
        EncodeHeld(JpegQuality, ProgressiveEncoding);
        return;
    }
    if (!dataStale_)
        return;
    if (pending_)
        EncodeHeld(pending_->quality, pending_->progressive);
    else
        Recompress();
}

void TJPEGImage::DeferJpegData()
{
    if (!dataStale_)
        return;
    const bool encodable = bitmap_ && bitmap_->Width() > 0 && bitmap_->Height() > 0 &&
                           bitmap_->Width() <= JpegMaxDimension && bitmap_->Height() <= JpegMaxDimension;
    if (!encodable) {
        Recompress();
        return;
    }
    // The held pixels cannot change before the encoding is made: every way
    // to new pixels (Assign, a DecodeScale change, a load) either encodes
    // first or drops this.
    pending_ = PendingEncoding{JpegQuality, ProgressiveEncoding};
}

void TJPEGImage::Recompress()
{
    EncodeHeld(JpegQuality, ProgressiveEncoding);
}

void TJPEGImage::EncodeHeld(int quality, bool progressive)
{
    // Held pixels of no area (a fit that rounded a side to 0) go to the codec
    // like any others and are refused there (JERR_EMPTY_IMAGE): empty data
    // would be saved as an empty file.
    if (!bitmap_) {
        data_.clear();
        header_.reset();
        dataStale_ = false;
        pending_.reset();
        NewContent();
        format_ = TPictureFormat::Jpeg;
        return;
    }
    const TStageTimer timer(TStage::Encode);
    TJpegEncodeOptions options;
    options.quality = quality;
    options.progressive = progressive;
    options.markers = metadata_.ForOutput(bitmap_->Width(), bitmap_->Height(), sourceColour_);
    TJpegEncodeResult encoded = EncodeJpeg(*bitmap_, options);
    if (encoded.error)
        ThrowJpegError(encoded.error);
    auto header = std::make_unique<Header>();
    header->width = bitmap_->Width();
    header->height = bitmap_->Height();
    data_ = std::move(encoded.data);
    header_ = std::move(header);
    dataStale_ = false;
    pending_.reset();
    NewContent();
    orientation_ = 1;
    format_ = TPictureFormat::Jpeg;
}

void TJPEGImage::NewContent()
{
    contentId_ = ++lastContentId;
    failures_ = {};
    offered_.reset();
    offeredAlpha_.reset();
}

TPngMetadata TJPEGImage::PngMetadata(int width, int height) const
{
    return metadata_.ForPng(width, height, sourceColour_);
}

void TJPEGImage::Changed()
{
    if (OnChange)
        OnChange();
}

unsigned int ScaleDivisor(TJPEGScale scale)
{
    switch (scale) {
    case TJPEGScale::jsFullSize:
        break;
    case TJPEGScale::jsHalf:
        return 2;
    case TJPEGScale::jsQuarter:
        return 4;
    case TJPEGScale::jsEighth:
        return 8;
    }
    return 1;
}

}  // namespace lumivast
