// SPDX-License-Identifier: GPL-3.0-or-later
// TJPEGImage: the working picture, a JPEG held as compressed data plus,
// once decoded or edited, pixels.
//
// The codec itself is platform/jpegcodec.h; this class decides when to
// decode and encode, at which scale and with what. Loading keeps the file's
// bytes, so an unedited picture saves byte for byte what was read. Assigning a
// bitmap makes the compressed data stale; EnsureJpegData (and so saving)
// re-encodes the held pixels at JpegQuality with baseline tables forced,
// progressive only when ProgressiveEncoding is set. DeferJpegData promises
// that encoding without doing it until the data is wanted. Width and Height are
// those of the held pixels, else of the header at DecodeScale (rounded up).
//
// Reading a file: the bytes up to the end-of-image marker are the picture;
// what follows (a trailer some cameras write, an appended preview) is kept
// when it is at most MaxTailBytes, so an unedited picture saves as the file
// was, and dropped whole when it is longer, so an unedited SAVE then writes
// the picture up to its end marker. Bytes past MaxTailBytes after the end
// marker are never read. A file whose bytes up to the end marker (or up to
// its end, when it has none) exceed MaxImageBytes is refused (EJPEG "JPEG
// file too large (more than 1024 MB of image data)"). LoadFromBytes applies
// the same rules to bytes in memory.
//
// Errors: codec failures throw EJPEG (JpegErrorText: "JPEG error #%d",
// libjpeg's message code); unreadable files throw EFOpenError. A failed load
// leaves the picture exactly as it was; a failed decode leaves it without
// held pixels.
//
// Loading reads only the header. A load resets JpegQuality to 90 and
// DecodeScale to FullSize, and sets ProgressiveEncoding to whether the file
// has several scans, so re-encoding a progressive photo stays progressive.
//
// Damaged data: a file cut off before its first scan is refused at load. A
// file cut off (or corrupt) later loads, and decoding shows what could be
// read; libjpeg fills the rest (grey, or the last colours smeared
// downwards), as most viewers show such a file, so the user sees the damage
// in the preview rather than losing the readable part. A progressive file
// cut off inside the tables or header of a later scan shows the scans
// before it. Bytes after the last scan are never read.
//
// Orientation: a loaded file's EXIF Orientation tag (read once, at load) is
// applied to every decode, right after libjpeg gives the pixels at the scale
// in force, so the held pixels are always the upright photo; Width and
// Height from the header are the upright sizes too (swapped for tags 5-8),
// known without decoding. Once the data is our own encoding of held pixels,
// those pixels were upright already and nothing is turned any more.
//
// Metadata: the loaded file's APPn and COM segments are kept (TJpegMetadata)
// through edits and copies, and every encoding writes them again as
// TJpegMetadata::ForOutput makes them for the encoded size (EXIF
// Orientation 1, the new pixel sizes, no thumbnail; an ICC profile only for
// an RGB source). A file without such segments encodes exactly as before.
//
// Hostile input: a header of more than MaxPixels pixels is refused at load
// (EJPEG "JPEG image too large (W x H pixels)"), so nothing downstream ever
// allocates for it; libjpeg itself refuses sides above 65500. A file of
// more than MaxScans scans is refused at load by counting its start-of-scan
// markers (EJPEG "JPEG data has more than %d scans"); decoding still stops
// at that count, and caps libjpeg's whole-image buffers at 2 GiB. A file
// whose decode would cost out of proportion to its scan data (more pixels
// or more blocks gone through by its scans than its bytes pay for,
// JpegCostError) is refused at load too, in the words of JpegErrorText, so
// a few KB never cost more than about a second and 1 GB anywhere.
//
// Other formats: a photo of HEIF, WebP, TIFF or PNG (platform/pictureformat.h)
// is held the same way, as its file's bytes (DataFormat() says which) with
// its header's size, its container's metadata and the orientation its
// format leaves to apply (EXIF's for TIFF, WebP and PNG; none for HEIF,
// whose own transforms libheif applies). Such a picture is decoded whole
// and a display decode at 1/d averages d x d blocks of the whole, except a
// WebP without alpha or animation, which libwebp decodes at 1/d itself
// (ScalesOnDecode is true; DecodeOtherPicture, platform/pictureformat.h).
// A decode of such a file with transparency lays it over white and keeps
// the alpha beside the held pixels (Alpha()) for Process, which lays it
// over the frame colour instead. Its bytes are never handed out as JPEG
// data:
// EnsureJpegData (and so JpegData and SaveToFile) encodes the decoded
// pixels first, as for an edited picture.
//
// No work twice: a decode that fails is remembered, per DecodeScale, with
// its error, until the content changes (a load, an assigned bitmap, a new
// encoding); asking again throws the same error without decoding.
#pragma once

#include "platform/bitmap.h"
#include "platform/jpegcodec.h"
#include "platform/metadata.h"
#include "platform/pictureformat.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lumivast {

enum class TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

// The d of a decode at 1/d: 1, 2, 4 or 8.
unsigned int ScaleDivisor(TJPEGScale scale);

// The one place where a picture's compressed data becomes pixels: the
// picture's own EnsureBitmap and the display decodes of the preview and the
// viewer (on another thread, with a cancel flag) all come here, so whatever
// is done to freshly decoded pixels is done to both. Block smoothing on; the
// pixels are turned upright by the EXIF orientation (1-8, 1 = as stored).
TJpegDecodeResult DecodePicture(const QByteArray& data, unsigned int denominator, int orientation,
                                const std::atomic<bool>* cancel = nullptr);
// The same for data in any format (see above).
TJpegDecodeResult DecodePicture(const QByteArray& data, TPictureFormat format, unsigned int denominator,
                                int orientation, const std::atomic<bool>* cancel = nullptr);

// A photo file's bytes as LoadFromFile reads them and the format to load
// them as: a JPEG's as ReadJpegFile reads them; a file named as another
// format (IsOtherFormatName) whole, up to TJPEGImage::MaxImageBytes, in the
// format its first bytes say (its name's when they say nothing known).
struct TPictureFile {
    QByteArray bytes;
    TPictureFormat format = TPictureFormat::Jpeg;
};
TPictureFile ReadPictureFile(const QString& path);

// A JPEG file's bytes as LoadFromFile reads them: up to the end-of-image
// marker, plus the tail when it is kept (see above). EFOpenError, or EJPEG
// for too much image data.
QByteArray ReadJpegFile(const QString& path);

class TJPEGImage {
public:
    // The codec's limits on hostile input (platform/jpegcodec.h).
    static constexpr long long MaxPixels = JpegMaxPixels;
    static constexpr int MaxScans = JpegMaxScans;
    // Bytes up to the end-of-image marker: far above any real photo (a
    // 250 MP photo at the highest quality is under 400 MB).
    static constexpr qsizetype MaxImageBytes = qsizetype(1024) * 1024 * 1024;
    // Bytes after the end-of-image marker kept with the picture.
    static constexpr qsizetype MaxTailBytes = qsizetype(16) * 1024 * 1024;

    TJPEGImage();
    ~TJPEGImage();
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    void LoadFromFile(const QString& path);
    // The same as LoadFromFile on bytes already in memory: a JPEG's.
    void LoadFromBytes(const QByteArray& bytes);
    // Bytes of the given format (a JPEG's as above).
    void LoadFromBytes(const QByteArray& bytes, TPictureFormat format);
    // The format of the held compressed data: the loaded file's until the
    // data is our own JPEG encoding.
    TPictureFormat DataFormat() const { return format_; }
    // Whether a decode at a reduced DecodeScale costs less than a whole one:
    // JPEG data, and a WebP whose header says so.
    bool ScalesOnDecode() const { return format_ == TPictureFormat::Jpeg || otherScalesOnDecode_; }
    // EnsureJpegData, then write the compressed data whole.
    void SaveToFile(const QString& path);
    // EnsureJpegData, then the compressed data.
    const QByteArray& JpegData();

    bool Empty() const;
    int Width() const;
    int Height() const;
    // Refused: a JPEG picture's size comes from its pixels.
    [[noreturn]] void SetWidth(int width);
    [[noreturn]] void SetHeight(int height);

    TJPEGScale DecodeScale() const { return scale_; }
    // A different scale drops the held pixels and raises OnChange.
    void SetDecodeScale(TJPEGScale scale);

    int JpegQuality = 90;
    bool ProgressiveEncoding = false;
    // Whether the loaded file has several scans.
    bool ProgressiveDisplay() const { return progressiveSource_; }

    // Decode at 1/d with block smoothing when no pixels are held, then turn
    // the pixels upright by Orientation().
    void EnsureBitmap();
    // One decode for several copies of a loaded picture (a recipe's outputs,
    // app/recipeengine.h): decoded is a copy of this picture's content (the
    // same ContentId) holding the pixels of its DecodeScale, which it gives
    // up; this picture's next decode at that scale, and that of every copy
    // made of it by Assign, takes a copy of them instead of decoding again:
    // the same pixels and RanOut. Nothing when decoded is of another
    // content or holds no pixels of its data; the offer goes with the
    // content.
    void OfferDecode(TJPEGImage& decoded);
    bool HasBitmap() const { return bitmap_ != nullptr; }
    // Whether the last decode since the load ran out of data (libjpeg's
    // premature end): the held pixels then show libjpeg's fill where the
    // picture is missing. False after a load until a decode tells.
    bool RanOut() const { return ranOut_; }
    // The held pixels (EnsureBitmap first). 24-bit, or 32-bit after a turn.
    const TBitmap& Bitmap();

    // The transparency of the held pixels (platform/alphaplane.h): that of
    // a decode of a file with an alpha channel that is not opaque, turned
    // with the pixels; nullptr for opaque pixels, for none held, and after
    // any Assign without it (a drawn picture is what it shows over white).
    const TAlphaPlane* Alpha() const { return alpha_.get(); }
    std::shared_ptr<const TAlphaPlane> SharedAlpha() const { return alpha_; }

    // Pixels become a copy of bitmap; the compressed data becomes stale.
    void Assign(const TBitmap& bitmap);
    // Takes bitmap's pixels without copying.
    void Assign(TBitmap&& bitmap);
    // The same, with the transparency of those pixels (nullptr: opaque),
    // which must be of their size: an edit that only moves pixels (a turn)
    // keeps the photo's alpha for Process.
    void Assign(TBitmap&& bitmap, std::shared_ptr<const TAlphaPlane> alpha);
    // Shares the compressed data and copies the held pixels of another picture,
    // with its DecodeScale, JpegQuality and progressive flags (a true copy, as
    // the viewer needs). Like the other Assigns, raises no OnChange.
    void Assign(const TJPEGImage& other);

    void EnsureJpegData();
    // EnsureJpegData as far as anyone can tell, minus the work until the data
    // is needed: the compressed data becomes the encoding of the held pixels
    // at the JpegQuality and ProgressiveEncoding in force now, but it is made
    // only when first asked for (JpegData, SaveToFile, EnsureJpegData, a
    // DecodeScale change). A command ends with this, so an edit that the
    // next edit replaces (Process before Add text) is never encoded. Pixels
    // the codec refuses on any machine (a side of 0 or above 65500) are
    // encoded at once, so that refusal still comes from the command.
    void DeferJpegData();
    // Encode the held pixels now (none held: empty data). Held pixels of
    // width or height 0 cannot be encoded: EJPEG, and the data stays stale.
    void Recompress();

    // The EXIF Orientation (1-8) the compressed data is decoded with: the
    // loaded file's tag, 1 once the data is (or is to be) our own encoding.
    int Orientation() const { return orientation_; }
    // The loaded file's metadata, kept through edits, Assign and encodings.
    const TJpegMetadata& Metadata() const { return metadata_; }
    // Pixels converted to another profile (platform/srgb.h) carry that one
    // from now on, in every encoding of them (TJpegMetadata::ReplaceIccProfile).
    void ReplaceIccProfile(const QByteArray& profile) { metadata_.ReplaceIccProfile(profile); }
    // How the loaded file stored its pixels: which ICC profile still fits.
    TSourceColour SourceColour() const { return sourceColour_; }
    // What a PNG of width x height made from this picture carries.
    TPngMetadata PngMetadata(int width, int height) const;

    // Raised on load and on a change of DecodeScale.
    std::function<void()> OnChange;

    // For drawing without touching the picture. ContentId names the content
    // (compressed data and held pixels) and changes with it: on a load, an
    // assigned bitmap and a new encoding; a copy made by Assign(TJPEGImage)
    // has the same id. Ids are never reused in a run.
    std::uint64_t ContentId() const { return contentId_; }
    // Whether the compressed data is current (not stale), in DataFormat().
    bool HasCurrentJpegData() const { return !dataStale_ && !data_.isEmpty(); }
    // The compressed data as held, without encoding (empty or old while
    // stale), in DataFormat().
    const QByteArray& HeldJpegData() const { return data_; }
    // The header's size at full scale (0 x 0 without data).
    int FullWidth() const;
    int FullHeight() const;

private:
    struct Header;
    void Changed();
    // New content: a new id and no remembered failures.
    void NewContent();
    // Makes bytes, read and checked by a LoadFromBytes, the held content:
    // no pixels yet, the source's own quality unknown (90), Changed.
    void TakeLoaded(const QByteArray& bytes, int width, int height, TJpegMetadata metadata, TSourceColour colour,
                    int orientation, TPictureFormat format, bool multiScan, bool otherScalesOnDecode = false);

    // Runs the encoder over the held pixels; the data is current after it.
    void EncodeHeld(int quality, bool progressive);

    QByteArray data_;
    bool dataStale_ = false;
    // Set by DeferJpegData: the settings the stale data is to be encoded with.
    struct PendingEncoding {
        int quality;
        bool progressive;
    };
    std::optional<PendingEncoding> pending_;
    std::unique_ptr<TBitmap> bitmap_;
    // OfferDecode's pixels, at offeredScale_, shared by the copies offered
    // them.
    std::shared_ptr<const TBitmap> offered_;
    std::shared_ptr<const TAlphaPlane> offeredAlpha_;  // the offered pixels' alpha, if any
    TJPEGScale offeredScale_ = TJPEGScale::jsFullSize;
    bool offeredRanOut_ = false;
    // Goes and comes with bitmap_.
    std::shared_ptr<const TAlphaPlane> alpha_;
    std::unique_ptr<Header> header_;
    TJPEGScale scale_ = TJPEGScale::jsFullSize;
    bool progressiveSource_ = false;
    // Data of another format that its decoder shrinks while decoding (the
    // header's scalesOnDecode); meaningless once format_ is Jpeg.
    bool otherScalesOnDecode_ = false;
    bool ranOut_ = false;
    std::uint64_t contentId_ = 0;
    // A failed decode per DecodeScale.
    struct Failure {
        TJpegError error;
        bool outOfMemory = false;
    };
    std::array<std::optional<Failure>, 4> failures_;
    TJpegMetadata metadata_;
    TSourceColour sourceColour_ = TSourceColour::Rgb;
    int orientation_ = 1;
    TPictureFormat format_ = TPictureFormat::Jpeg;
};

}  // namespace lumivast
