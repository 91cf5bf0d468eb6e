// SPDX-License-Identifier: GPL-3.0-or-later
// The libjpeg glue: JPEG bytes to a TBitmap and a TBitmap to JPEG bytes,
// nothing else. TJPEGImage (platform/jpegimage.h) holds the policy: when to
// decode, at which scale, when to re-encode and with what.
//
// Only jpegcodec*.cpp include jpeglib.h (through jpegcodec_parts.h). They
// make libjpeg's calls in the library's own order, as numbered steps
// (decoding: create, source, header, parameters, start, scanlines, destroy;
// encoding: create, destination, parameters with jpeg_set_defaults before
// jpeg_set_quality(..., TRUE), start, scanlines, finish, destroy).
//
// Ownership: every result is a value the caller owns. The input bytes or
// bitmap are only read, and only during the call; nothing is kept between
// calls.
//
// Errors: a failure of the codec or of a limit below is not thrown but
// returned in the result's `error` (kind plus libjpeg's message code), so the
// caller decides how to word it; ThrowJpegError raises today's EJPEG for it.
// Exhausted memory throws std::bad_alloc. libjpeg's warnings (corrupt data,
// premature end) are not failures: libjpeg fills what it cannot read, and
// `ranOut` tells that the data ended early. Nothing is ever printed.
//
// Exact: the pixels are libjpeg's at 1/d, as BGR; CMYK and YCCK files are
// turned into BGR here, with one rounding per channel. The bytes written are
// libjpeg's for the settings named in TJpegEncodeOptions, with baseline
// quantisation tables forced.
//
// Hostile input: a header of more than JpegMaxPixels pixels is refused
// before any pixel memory is asked for; a file of more than JpegMaxScans
// scans is stopped while it is read; libjpeg's whole-image buffers are
// capped at 2 GiB; libjpeg itself refuses sides above JpegMaxDimension.
// Each of those holds alone; what a decode costs in proportion to the data
// behind the header is JpegCostError's to judge, from the markers alone.
#pragma once

#include "platform/alphaplane.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/metadata.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace lumivast {

// Far above any camera's photo (about 150 MP at most today): 250 MP.
constexpr long long JpegMaxPixels = 250'000'000;
// Real progressive files have about ten scans.
constexpr int JpegMaxScans = 500;
// libjpeg's own limit on either side (JPEG_MAX_DIMENSION).
constexpr int JpegMaxDimension = 65500;

// The cost of a decode in proportion to its data. libjpeg goes through every
// block of every scan and fills whatever data is missing, so a few KB can
// declare 240 MP and 500 scans and cost most of a minute of processor time
// and gigabytes. Whole Huffman-coded data takes at least one bit per block
// of each scan with DC coefficients, so even a flat grey picture has at
// most 512 pixels per byte of scan data; photos have 1 to 11. More is data
// that is not there (a big header over a few KB, a file cut off early).
// Any file may have JpegFreePixels pixels and JpegFreeBlockScans block
// scans whatever its data: the worst such file (64 MP of progressive CMYK,
// or 64 MP of 4:2:0 in 64 scans) takes under 3 s of processor time and
// under 600 MB through `lumivast --batch`. Beyond them, each byte of scan
// data pays for JpegPixelsPerByte pixels (1 MB: 64 MP, under 1 GB whatever
// the coding; far above a photo's 11) and JpegBlockScansPerByte block scans
// (1 MB: 128 million, under 3 s).
constexpr long long JpegFreePixels = 64'000'000;
constexpr long long JpegPixelsPerByte = 64;
// A block scan: one 8 x 8 block gone through by one scan. A 64 MP 4:4:4
// photo in libjpeg's usual ten progressive scans makes 14 million.
constexpr long long JpegFreeBlockScans = 64'000'000;
constexpr long long JpegBlockScansPerByte = 128;

// What went wrong, as data. `kind` None: nothing did.
struct TJpegError {
    enum class Kind {
        None,
        Codec,          // libjpeg gave up; code is its message code (jerror.h)
        TooManyScans,   // more than JpegMaxScans scans
        TooLarge,       // the header asks for more than JpegMaxPixels pixels
        Cancelled,      // the caller's cancel flag was raised during the decode
        TooLittleData,  // more pixels than its scan data pays for
        TooCostly,      // more block scans than its scan data pays for
        Foreign,        // a decoder of another format (platform/pictureformat.h)
                        // gave up; libraryText is the whole sentence
    };
    Kind kind = Kind::None;
    int code = 0;         // Codec: libjpeg's msg_code
    long long width = 0;  // TooLarge, TooLittleData, TooCostly: the header's size
    long long height = 0;
    int scans = 0;            // TooCostly: the file's scans
    long long dataBytes = 0;  // TooLittleData, TooCostly: bytes of scan data
    QString libraryText;      // Codec: libjpeg's own message for code; Foreign: the text

    explicit operator bool() const { return kind != Kind::None; }
};

// The message EJPEG carries for an error: "JPEG error #%d", "JPEG data has
// more than %d scans", "JPEG image too large (W x H pixels)", "JPEG image
// too large for its data (W x H pixels from N bytes of image data)", "JPEG
// data has too many scans for its size (S scans of W x H pixels from N
// bytes of image data)"; for another format's decoder its own text ("PNG
// image too large (W x H pixels)").
QString JpegErrorText(const TJpegError& error);
// EJPEG that also carries the failure as data, so that a caller who knows
// the file can word it for the user (JpegErrorMessage).
class EJpegFailure : public EJPEG {
public:
    explicit EJpegFailure(const TJpegError& error);
    const TJpegError& Error() const { return error_; }

private:
    TJpegError error_;
};

// Throws EJpegFailure with JpegErrorText(error) as its message.
[[noreturn]] void ThrowJpegError(const TJpegError& error);

// The file's own description, from its header.
struct TJpegHeader {
    int width = 0;  // at full size
    int height = 0;
    bool multiScan = false;  // several scans (a progressive file)
    // How the pixels are stored: one component Gray, CMYK or YCCK Cmyk,
    // anything else Rgb. Decoding always gives RGB; this says which ICC
    // profile can still describe the result.
    TSourceColour colour = TSourceColour::Rgb;
};

// How far a decode goes.
enum class TJpegRead {
    HeaderOnly,  // the header and the limits on it; no pixel memory
    Pixels,      // the whole picture
};

struct TJpegDecodeOptions {
    TJpegRead read = TJpegRead::Pixels;
    unsigned int scaleDenominator = 1;  // decode at 1/d: 1, 2, 4 or 8
    bool blockSmoothing = true;         // libjpeg's do_block_smoothing
    // Raised by another thread: the decode stops at its next row or scan
    // with Kind::Cancelled. Read only, never written.
    const std::atomic<bool>* cancel = nullptr;
};

struct TJpegDecodeResult {
    TJpegError error;  // when set, the rest is not to be used
    TJpegHeader header;
    // 24-bit, the header's size divided by the denominator, rounded up
    // (empty for HeaderOnly).
    TBitmap bitmap;
    // The picture's transparency at the bitmap's size, when its file has
    // any that is not opaque (platform/alphaplane.h; the bitmap is then laid
    // over white). Never for a JPEG.
    TAlphaPlane alpha;
    // The data ended before libjpeg was done with it; the pixels it could
    // not read are libjpeg's fill (grey, or the last colours smeared down).
    bool ranOut = false;
    // libjpeg warned at least once: corrupt data, or the data's end.
    bool warned = false;
    // Scans of the file libjpeg was not given, because nothing at this
    // scale reads them (DecodeJpeg); 0 when it read the whole file.
    int scansLeftOut = 0;
};

// Reads the header, then (TJpegRead::Pixels) decodes the picture. A
// progressive file that libjpeg reads cleanly to its end, with every
// coefficient refined to the end, is decoded without the scans nothing at
// this scale reads (scansLeftOut): at 1/8 libjpeg gives most components
// the 1 x 1 inverse DCT, which reads the DC coefficient alone (all of them
// in greyscale, 4:4:4 and 4:2:2; in 4:2:0 the luma, while the chroma gets
// the 2 x 2 one, which reads AC coefficients), so the AC scans of those
// components are left out, and with them block
// smoothing, which changes nothing in a complete file. The pixels are the
// same as from every scan, for a fraction of the work (the coefficient
// buffer is libjpeg's all the same). Refused
// with JWRN_JPEG_EOF: a file that ends inside its header (libjpeg would make
// up the rest). A multi-scan file that ends inside the tables or header of
// a later scan decodes as the scans before it. Bytes after the last scan
// are never read.
TJpegDecodeResult DecodeJpeg(const QByteArray& bytes, const TJpegDecodeOptions& options);

// A first look at a multi-scan (progressive) file, in libjpeg's
// buffered-image mode: the picture its scans show once every component has
// had its first scan with DC coefficients, at 1/d with the options' block
// smoothing, the later scans left unread (at 1/8 a DC scan is nearly the
// whole picture; at 1/2 a blurred one). No error and an empty bitmap: there
// is nothing earlier to show than the whole decode (a single-scan file,
// CMYK, a file that ends at or inside those scans). Errors as DecodeJpeg's;
// the pixels are never those of DecodeJpeg and stand for them only until
// they are there.
TJpegDecodeResult DecodeJpegFirstScans(const QByteArray& bytes, const TJpegDecodeOptions& options);

// DecodeJpeg, with a first look on the way for a multi-scan file: onFirst
// gets the picture of DecodeJpegFirstScans as soon as it is made (on the
// calling thread), and the same decoder then reads on, so the look costs
// the whole decode little. The result is DecodeJpeg's, pixel for pixel:
// libjpeg's last output pass in buffered-image mode, over every scan, is
// its one-pass decode. A file libjpeg warns about on the way (cut off,
// corrupt) is decoded again by DecodeJpeg, with its fallbacks; onFirst is
// then called at most once, and not at all for a single-scan file, nor for
// a file DecodeJpeg decodes with scans left out (scansLeftOut): that
// decode takes about as long as the first look would.
TJpegDecodeResult DecodeJpegShowingFirst(const QByteArray& bytes, const TJpegDecodeOptions& options,
                                         const std::function<void(TBitmap&&)>& onFirst);

// Where a JPEG file's picture ends and how many scans it has, from its
// markers alone (no decoding): segments are skipped by their lengths and
// scan data byte by byte, so a marker inside an EXIF thumbnail or another
// segment is never counted. Bytes where a marker should be are skipped up to
// the next marker, as libjpeg skips them. Fed the bytes as they arrive, it
// picks up where it stopped.
struct TJpegLayout {
    int scans = 0;  // start-of-scan markers seen
    // From the first frame header: its size and, per component, its id and
    // the blocks a scan of it goes through (0 components while unseen).
    long long width = 0;
    long long height = 0;
    int components = 0;
    std::array<int, 4> componentIds{};
    std::array<long long, 4> componentBlocks{};
    // The blocks every scan so far goes through, added up, and the bytes of
    // scan data so far (what follows each scan header up to its end).
    long long blockScans = 0;
    long long dataBytes = 0;
    qsizetype end = -1;  // just past the end-of-image marker; -1 while unseen
    // Where the data of the last scan so far that carries DC coefficients
    // (spectral start 0) ends; -1 while none has ended.
    qsizetype dcEnd = -1;
    int dcScans = 0;      // scans up to there
    qsizetype next = 0;   // where the walk goes on
    bool inScan = false;  // next is inside scan data
    bool dcScan = false;  // that scan carries DC coefficients
};

// Walks bytes[layout.next, size) and updates layout. A marker segment cut by
// the end of the bytes is left for the next call.
void WalkJpegLayout(const QByteArray& bytes, TJpegLayout& layout);

// TooLittleData or TooCostly when a walked file's decode would cost more
// than its scan data pays for (see JpegFreePixels); none otherwise, and
// none for a file without a frame header (libjpeg's to refuse).
TJpegError JpegCostError(const TJpegLayout& layout);

struct TJpegEncodeOptions {
    int quality = 90;          // jpeg_set_quality, baseline tables forced
    bool progressive = false;  // jpeg_simple_progression
    // APPn and COM segments written in this order right after the
    // encoder's own JFIF APP0, before the tables (TJpegMetadata::ForOutput
    // makes them). Payloads over TJpegMetadata::MaxPayload are refused by
    // libjpeg (JERR_BAD_LENGTH). None: the file is byte for byte what it
    // was without this option.
    std::vector<TMarkerSegment> markers;
};

struct TJpegEncodeResult {
    TJpegError error;  // when set, data is empty
    QByteArray data;
};

// Encodes a 24-bit or 32-bit bitmap (the fourth byte ignored) as YCbCr.
// A side of 0 is refused by libjpeg (JERR_EMPTY_IMAGE), a side above
// JpegMaxDimension too (JERR_IMAGE_TOO_BIG).
TJpegEncodeResult EncodeJpeg(const TBitmap& bitmap, const TJpegEncodeOptions& options);

}  // namespace lumivast
