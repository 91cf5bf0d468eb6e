// SPDX-License-Identifier: GPL-3.0-or-later
// TJpegMetadata: what a photo says about itself, carried from the JPEG it
// was loaded from into every file SAVE writes by encoding.
//
// The value holds the source file's APPn and COM marker segments in file
// order, each as its marker code and its payload (the bytes after the two
// length bytes), exactly as libjpeg's jpeg_saved_marker list gives them.
// Fill it either straight from the file's bytes (FromJpeg, a marker walk
// that stops at the first scan and never decodes) or segment by segment
// from a saved-marker list (Append). Each payload is copied once, into its
// own implicitly shared QByteArray; everything handed out later (Segments,
// the untouched segments of ForOutput) shares those bytes, so a 12 MB
// profile is held once however often it is passed on.
//
// What it reads, and the rules for writing it again:
//   - EXIF: the first APP1 starting "Exif\0". Orientation() is its IFD0
//     Orientation tag; anything but an integer 1-8 (missing, 0, 9, 65535, a
//     text, an EXIF Exiv2 cannot read or that makes it throw) means 1, "as
//     stored". Later "Exif" APP1s are ignored and never written.
//   - XMP: the first APP1 starting "http://ns.adobe.com/xap/1.0/\0"; the
//     extended XMP chunks (APP1 "http://ns.adobe.com/xmp/extension/\0")
//     travel untouched.
//   - ICC profile: the APP2 "ICC_PROFILE\0" chunks. They assemble only when
//     every chunk names the same count N (1-255), sequence numbers 1..N each
//     occur exactly once, and the result is at least an ICC header (128
//     bytes) long; otherwise there is no profile at all (IccProfile() empty,
//     IccColourSpace() None) and none is written.
//   - APP13 (IPTC inside Photoshop resources) and COM: kept as raw bytes.
//   - Everything else (JFIF APP0, Adobe APP14, MPF APP2, other vendors'
//     APPn) is read but never written again: the encoder writes its own
//     JFIF and Adobe markers, and the rest describes bytes that re-encoding
//     does not keep.
//
// ForOutput and ForPng make the metadata tell the truth about the new file
// of width x height pixels, rewriting no more than that needs: EXIF
// Orientation 1, PixelXDimension and PixelYDimension (and IFD0
// ImageWidth/ImageLength) set to the output's size where the block has
// them (a missing Orientation already means 1; no EXIF IFD is made where
// there was none, as it would lack the tags EXIF requires), the
// FocalPlaneXResolution and FocalPlaneYResolution scaled with the pixels
// (swapped for an output turned a quarter) so that 35 mm equivalents stay
// right, the embedded thumbnail (IFD1) removed. A camera's block is changed
// where it lies, so its maker note keeps every byte and its place; only a
// block whose fields have shapes that cannot be changed in place (a tag
// with two values, a pixel size stored as a fraction) goes through Exiv2,
// which may rebuild it.
//
// The XMP packet is never dropped. Its tiff:Orientation (to 1),
// exif:PixelXDimension, exif:PixelYDimension, tiff:ImageWidth and
// tiff:ImageLength, where a top-level rdf:Description has them as an
// attribute or as an element holding only text, get the output's values in
// the packet's own text; every other byte stays (Exiv2's XMP toolkit
// refuses many real packets and reformats the rest). The packet keeps its
// size by taking from or giving to its padding (the whitespace before
// "<?xpacket end"), and grows or shrinks when it has none. A packet that is
// not well-formed XML (cut off, mismatched tags, a DTD), or whose corrected
// form would not fit one APP1, is written unchanged.
//
// The ICC profile goes along only when both the source's pixels and the
// profile are RGB: a grey or CMYK source is written as RGB, so its profile
// would be a wrong one.
//
// Errors: nothing here throws but std::bad_alloc from our own buffers.
// Exiv2 runs behind a catch-all: an EXIF block it cannot read, or that
// makes it throw, is left out of the output and the rest is kept. Exiv2's
// log is silenced once per process on first use.
#pragma once

#include "platform/pngimage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace lumivast {

// One APPn (0xE0-0xEF) or COM (0xFE) segment.
struct TMarkerSegment {
    int marker = 0;
    QByteArray data;  // the payload, without the marker and length bytes
};

// The colour space an ICC profile declares (header bytes 16-19).
enum class TIccColourSpace {
    None,   // no profile, or chunks that do not assemble
    Rgb,    // "RGB "
    Gray,   // "GRAY"
    Cmyk,   // "CMYK"
    Other,  // Lab, multi-colour, ...
};

// How the source JPEG stored its pixels (the picture always holds RGB).
enum class TSourceColour {
    Rgb,   // three components: YCbCr or RGB
    Gray,  // one component
    Cmyk,  // four components: CMYK or YCCK
};

class TJpegMetadata {
public:
    // The JPEG markers this value holds.
    static constexpr int MarkerApp0 = 0xE0;
    static constexpr int MarkerApp1 = 0xE1;
    static constexpr int MarkerApp2 = 0xE2;
    static constexpr int MarkerApp13 = 0xED;
    static constexpr int MarkerApp15 = 0xEF;
    static constexpr int MarkerCom = 0xFE;
    // The largest payload one segment can carry (length field 65535 minus
    // its own two bytes).
    static constexpr int MaxPayload = 65533;

    TJpegMetadata() = default;

    // Walks the markers of a JPEG file from SOI to the first SOS (or EOI,
    // or the first segment that runs past the end) and keeps every APPn and
    // COM payload. Stray bytes between segments are skipped as libjpeg
    // skips them. Anything that is not a JPEG gives an empty value.
    static TJpegMetadata FromJpeg(QByteArrayView file);

    // The same value for a photo of another format, from the blocks its
    // container holds (platform/pictureformat.h), each optional: the EXIF
    // as bare TIFF bytes into an APP1 "Exif\0\0", the XMP packet into an
    // APP1 of its own, the ICC profile cut into APP2 "ICC_PROFILE\0"
    // chunks, so that every rule above holds for it as for a JPEG's. An
    // EXIF or XMP block too big for one segment is left out.
    static TJpegMetadata FromBlocks(const QByteArray& exif, const QByteArray& xmp, const QByteArray& icc);

    // Adds one segment at the end, as jpeg_saved_marker lists it (save the
    // markers with a length limit of 0xFFFF so nothing is cut). Markers
    // other than APPn and COM, and payloads over MaxPayload, are ignored.
    void Append(int marker, QByteArray data);

    const std::vector<TMarkerSegment>& Segments() const { return segments_; }
    bool Empty() const { return segments_.empty(); }

    // The EXIF Orientation, 1-8; 1 for anything else (see above).
    int Orientation() const;

    // The assembled ICC profile (one new buffer), empty when there is none
    // or its chunks do not assemble.
    QByteArray IccProfile() const;
    TIccColourSpace IccColourSpace() const;
    // The ICC chunks replaced by those of profile (cut as FromBlocks cuts
    // them), where the first of them stood, else at the end; an empty
    // profile removes them. For pixels converted to another profile.
    void ReplaceIccProfile(const QByteArray& profile);

    // The segments to write into a JPEG encoded from this source at width x
    // height, in source order, for the encoder to put after its own JFIF
    // APP0 (jpeg_write_marker(marker, data) for each): the EXIF rewritten,
    // the XMP corrected or kept, extended XMP, APP13 and COM as they were,
    // the ICC chunks as they were when kept. Untouched payloads share this
    // value's bytes.
    std::vector<TMarkerSegment> ForOutput(int width, int height, TSourceColour source) const;

    // The same rules for a PNG of width x height: the ICC profile, the EXIF
    // as bare TIFF bytes (no "Exif\0\0" in front) and the XMP packet; each
    // empty when it is not to be written (the XMP without the NUL bytes
    // some writers end it with). Extended XMP has no place in a PNG and is
    // left out.
    TPngMetadata ForPng(int width, int height, TSourceColour source) const;

private:
    std::vector<TMarkerSegment> segments_;
};

// The EXIF a TIFF file carries in its own first directory, as bare TIFF
// bytes for an "Exif" block: the descriptive tags of IFD0 (camera, date,
// orientation, author, resolution) with the EXIF, GPS and interoperability
// directories, without the tags that describe the file's own pixels
// (sizes, strips, samples, profile, XMP). Empty when none is left or Exiv2
// cannot read the file.
QByteArray ExifOfTiffFile(const QByteArray& file);

}  // namespace lumivast
