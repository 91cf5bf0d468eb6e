// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF through libtiff, from memory: the first directory only. Strips of 8
// or 16-bit grey, RGB or CMYK samples (with or without alpha) are read row
// by row and converted here (RowToBgr: rounding, CMYK as the JPEG codec,
// alpha over white); everything else libtiff can read (tiles, palettes,
// YCbCr, 1-bit, separate planes) goes through its RGBA reader. The EXIF is
// the file's own descriptive tags (ExifOfTiffFile, platform/metadata.h).
//
// Errors and warnings come to handlers of this file's own per TIFF handle
// (TIFFOpenOptions), so nothing is printed and threads do not share them;
// no single allocation of libtiff's may exceed kMaxDecoderMemory.
#include "platform/pictureformat_parts.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace lumivast::pictureformat_detail {

namespace {

// The in-memory file that libtiff reads through the procs below. The data and size fields are the
// caller's bytes, and the bytes must outlive the handle. The at field is the read position that
// ReadProc and SeekProc share. The message field keeps the first error text libtiff reports, which
// Failure turns into the error's words; it starts empty because OpenTiff value-initialises the
// struct.
struct MemoryFile {
    const char* data;
    toff_t size;
    toff_t at;
    char message[200];
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count)
{
    auto* f = static_cast<MemoryFile*>(handle);
    if (count < 0)
        return -1;
    // Copies what is left past the position, and nothing when a seek has put the position at or
    // past the end, so the subtraction cannot wrap. Example: size 100, at 90, count 16 gives n =
    // 10.
    const toff_t n = std::min<toff_t>(static_cast<toff_t>(count), f->at < f->size ? f->size - f->at : 0);
    if (n > 0)
        std::memcpy(out, f->data + f->at, n);
    // The position advances only by the bytes actually copied, so a short read leaves it at the
    // end.
    f->at += n;
    return static_cast<tmsize_t>(n);
}

// The handle is opened read-only, so a write always fails.
tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return -1;
}

// Moves the position without checking bounds; ReadProc copes with positions past the end. The new
// position is returned, and an unknown whence returns -1 cast to toff_t.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(handle);
    switch (whence) {
    case SEEK_SET:
        f->at = offset;
        break;
    case SEEK_CUR:
        f->at += offset;
        break;
    case SEEK_END:
        f->at = f->size + offset;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    return f->at;
}

int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->size;
}

// Lets libtiff read strips straight out of the caller's bytes instead of copying them through
// ReadProc. Nothing is allocated here, so UnmapProc has nothing to release.
int MapProc(thandle_t handle, void** base, toff_t* size)
{
    auto* f = static_cast<MemoryFile*>(handle);
    *base = const_cast<char*>(f->data);  // read only: the file is opened "r"
    *size = f->size;
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps only the first message, which names the failure that later errors tend to follow from, cut
// to the buffer's 200 bytes. Returning nonzero tells libtiff the message is handled.
int ErrorHandler(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* f = static_cast<MemoryFile*>(user);
    if (f->message[0] == '\0')
        std::vsnprintf(f->message, sizeof f->message, format, args);
    return 1;
}

// Warnings are dropped.
int WarningHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// libtiff keeps the address of file as its client handle and as the handlers' user data. OpenTiff
// therefore lives on the heap and is never moved. Because tif is declared after file, it is
// destroyed first, so TIFFClose runs while file still exists.
struct OpenTiff {
    MemoryFile file{};
    std::unique_ptr<TIFF, TiffCloser> tif;
};

// Returns an OpenTiff even when libtiff cannot open the bytes. In that case tif is null and
// file.message may hold the reason.
std::unique_ptr<OpenTiff> Open(const QByteArray& bytes)
{
    auto open = std::make_unique<OpenTiff>();
    open->file.data = bytes.constData();
    open->file.size = static_cast<toff_t>(bytes.size());
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        throw std::bad_alloc();
    // Caps each single allocation libtiff makes, so a header that declares huge strips fails here
    // rather than exhausting memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecoderMemory));
    TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, &open->file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, &open->file);
    open->tif.reset(TIFFClientOpenExt("photo", "r", &open->file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                      MapProc, UnmapProc, options));
    // The options are freed whether or not the open succeeded.
    TIFFOpenOptionsFree(options);
    return open;
}

// The first directory's fields that the decode paths need. orientation starts at 1 for files
// without the tag.
struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, format = 0, orientation = 1, inkset = 0;
    std::uint16_t extraCount = 0;
    // Points into libtiff's own storage, so it is valid only while tif is open.
    const std::uint16_t* extraTypes = nullptr;
};

// Width and height must be present. The other fields take libtiff's defaults when the tag is
// absent.
TJpegError ReadLayout(OpenTiff& open, Layout& l)
{
    TIFF* tif = open.tif.get();
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        return Damaged(TPictureFormat::Tiff, QStringLiteral("no image size"));
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkset);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &l.extraCount, &l.extraTypes);
    // Without a photometric tag, three or more samples are taken as RGB and fewer as grey.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // An orientation outside 1..8 means nothing, so the picture is shown as stored.
    if (l.orientation < 1 || l.orientation > 8)
        l.orientation = 1;
    // The RGBA reader holds four bytes a pixel.
    return CheckLimits(TPictureFormat::Tiff, l.width, l.height, 4);
}

// Counts the colour samples per pixel that RowToBgr converts. It returns 0 for palettes, YCbCr and
// other kinds, and for separated inks other than CMYK. OwnRows uses that 0 to send those files to
// the RGBA reader. Example: SEPARATED with INKSET_CMYK gives 4.
int Colours(const Layout& l)
{
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        return 1;
    case PHOTOMETRIC_RGB:
        return 3;
    case PHOTOMETRIC_SEPARATED:
        return l.inkset == INKSET_CMYK ? 4 : 0;
    default:
        return 0;
    }
}

// Whether the rows are ours to convert (see the file's head).
bool OwnRows(TIFF* tif, const Layout& l)
{
    // Every condition must hold: a colour count, strips, interleaved samples, 8 or 16 unsigned
    // bits, and at least as many samples as colours.
    const int colours = Colours(l);
    return colours > 0 && !TIFFIsTiled(tif) && l.planar == PLANARCONFIG_CONTIG && (l.bits == 8 || l.bits == 16) &&
           l.format == SAMPLEFORMAT_UINT && l.samples >= colours;
}

TJpegError Failure(const OpenTiff& open)
{
    return Damaged(TPictureFormat::Tiff, QString::fromLatin1(open.file.message));
}

// Reads each strip row, then converts it with RowToBgr into the bitmap, plus an alpha plane when
// the file declares one.
TJpegDecodeResult ReadOwnRows(OpenTiff& open, const Layout& l, const std::atomic<bool>* cancel)
{
    TJpegDecodeResult result;
    TIFF* tif = open.tif.get();
    TRowLayout layout;
    layout.colours = Colours(l);
    // Only the first extra sample can be the alpha; the rest are skipped. Example: RGB plus two
    // extras, the first unassociated alpha: samples 5, colours 3, extra 2, so alpha is true and
    // layout.extra is 1, and RowToBgr still steps 5 samples a pixel.
    const int extra = l.samples - layout.colours;
    if (extra > 0 && l.extraCount > 0 &&
        (l.extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || l.extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
        layout.alpha = true;
        layout.premultiplied = l.extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
        layout.extra = extra - 1;
    } else {
        layout.extra = extra;
    }
    layout.maxValue = l.bits == 16 ? 65535 : 255;
    layout.bigEndian = std::endian::native == std::endian::big;  // libtiff gives words in the machine's order
    layout.whiteIsZero = l.photometric == PHOTOMETRIC_MINISWHITE;
    // RowToBgr reads width × samples × bytes per sample from each row. A row that libtiff says is
    // shorter is refused. Example: 1000 pixels of 4 samples at 16 bits need 8000 bytes.
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    const std::size_t needed = static_cast<std::size_t>(l.width) * l.samples * (l.bits / 8);
    // libtiff may have left no message; Damaged then gives the plain damaged text.
    if (rowBytes <= 0 || static_cast<std::size_t>(rowBytes) < needed) {
        result.error = Failure(open);
        return result;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    TBitmap bitmap(static_cast<int>(l.width), static_cast<int>(l.height));
    TAlphaPlane alpha = PlaneFor(layout, bitmap.Width(), bitmap.Height());
    for (std::uint32_t y = 0; y < l.height; ++y) {
        // Cancellation is checked once per row.
        if (Cancelled(cancel)) {
            result.error = CancelledError();
            return result;
        }
        // Rows are read in increasing y, the order libtiff's scanline reading needs for compressed
        // strips.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
            result.error = Failure(open);
            return result;
        }
        RowToBgr(row.data(), bitmap.ScanLine(static_cast<int>(y)), static_cast<int>(l.width), layout,
                 RowOf(alpha, static_cast<int>(y)));
    }
    result.bitmap = std::move(bitmap);
    result.alpha = std::move(alpha);
    return result;
}

// Decodes any kind libtiff's RGBA reader supports into one raster of 32-bit words, four bytes a
// pixel. ReadLayout's limit check already counted those four bytes.
TJpegDecodeResult ReadRgba(OpenTiff& open, const Layout& l)
{
    TJpegDecodeResult result;
    TIFF* tif = open.tif.get();
    char message[1024] = {};
    TIFFRGBAImage image{};
    // TIFFRGBAImageOK and TIFFRGBAImageBegin write the reason for refusing into message. That
    // reason becomes the refusal text.
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message)) {
        result.error = Refusal(QStringLiteral("TIFF image of a kind lumivast cannot read: %1")
                                   .arg(QString::fromLatin1(message).trimmed()));
        return result;
    }
    // Rows as stored, top first; the orientation is the caller's to apply.
    image.req_orientation = image.orientation;
    // One word per pixel, width × height words.
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(l.width) * l.height);
    const int got = TIFFRGBAImageGet(&image, raster.data(), l.width, l.height);
    TIFFRGBAImageEnd(&image);
    // After TIFFRGBAImageEnd, only libtiff's recorded message is left to explain a failure.
    if (!got) {
        result.error = Failure(open);
        return result;
    }
    // Each pixel is R, G, B, A in memory order (TIFFGetR and the rest), the
    // colours multiplied by the alpha.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(l.width) * 4);
    TRowLayout layout;
    layout.alpha = true;
    layout.premultiplied = true;
    TBitmap bitmap(static_cast<int>(l.width), static_cast<int>(l.height));
    // Opaque everywhere for a picture without alpha: DecodeOtherPicture drops it.
    TAlphaPlane alpha = PlaneFor(layout, bitmap.Width(), bitmap.Height());
    // Each raster row is unpacked into the bytes R, G, B, A, then laid over white by RowToBgr as
    // premultiplied colour.
    for (std::uint32_t y = 0; y < l.height; ++y) {
        const std::uint32_t* pixel = raster.data() + static_cast<std::size_t>(y) * l.width;
        for (std::uint32_t x = 0; x < l.width; ++x) {
            bytes[x * 4] = static_cast<std::uint8_t>(TIFFGetR(pixel[x]));
            bytes[x * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel[x]));
            bytes[x * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel[x]));
            bytes[x * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(pixel[x]));
        }
        RowToBgr(bytes.data(), bitmap.ScanLine(static_cast<int>(y)), static_cast<int>(l.width), layout,
                 RowOf(alpha, static_cast<int>(y)));
    }
    result.bitmap = std::move(bitmap);
    result.alpha = std::move(alpha);
    return result;
}

// Opens the bytes and reads their layout. open is an out parameter so the caller keeps libtiff's
// handle and the file it reads alive.
TJpegError Opened(const QByteArray& bytes, std::unique_ptr<OpenTiff>& open, Layout& layout)
{
    open = Open(bytes);
    if (!open->tif) {
        // When libtiff cannot open the bytes, the signature decides the error. Bytes that do not
        // start like a TIFF are "not a TIFF file"; bytes that do are reported as damaged with
        // libtiff's first message.
        const std::optional<TPictureFormat> sniffed = SniffPictureFormat(bytes);
        if (!sniffed || *sniffed != TPictureFormat::Tiff)
            return Refusal(QStringLiteral("not a TIFF file"));
        return Failure(*open);
    }
    return ReadLayout(*open, layout);
}

}  // namespace

// Fills the header without decoding pixels. ICC and XMP are copied out because libtiff's storage
// goes with the handle.
TPictureHeaderResult ReadTiffHeader(const QByteArray& bytes)
{
    TPictureHeaderResult result;
    std::unique_ptr<OpenTiff> open;
    Layout l;
    result.error = Opened(bytes, open, l);
    if (result.error)
        return result;
    TIFF* tif = open->tif.get();
    TPictureHeader& h = result.header;
    h.width = static_cast<int>(l.width);
    h.height = static_cast<int>(l.height);
    // One colour sample reads as grey and four as CMYK. Anything else, including the 0 of palettes
    // or YCbCr, reads as RGB.
    h.colour = Colours(l) == 1 ? TSourceColour::Gray : Colours(l) == 4 ? TSourceColour::Cmyk : TSourceColour::Rgb;
    h.orientation = l.orientation;
    std::uint32_t count = 0;
    void* data = nullptr;
    // count and data are set only when the tag exists. They are reset before the XMP query so a
    // missing packet is not taken from the ICC.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data)
        h.icc = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(count));
    count = 0;
    data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) && data)
        h.xmp = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(count));
    // The EXIF comes from the file's own tags, read from the bytes rather than from libtiff.
    h.exif = ExifOfTiffFile(bytes);
    return result;
}

// Decodes the first directory at full size; DecodeOtherPicture reduces it afterwards.
TJpegDecodeResult DecodeTiff(const QByteArray& bytes, const std::atomic<bool>* cancel)
{
    TJpegDecodeResult result;
    std::unique_ptr<OpenTiff> open;
    Layout l;
    result.error = Opened(bytes, open, l);
    if (result.error)
        return result;
    // Row-by-row conversion when this file handles the kind, otherwise libtiff's RGBA reader.
    if (OwnRows(open->tif.get(), l))
        return ReadOwnRows(*open, l, cancel);
    // The RGBA reader decodes the whole picture in one call, so cancellation is checked once
    // before it starts.
    if (Cancelled(cancel)) {
        result.error = CancelledError();
        return result;
    }
    return ReadRgba(*open, l);
}

}  // namespace lumivast::pictureformat_detail
