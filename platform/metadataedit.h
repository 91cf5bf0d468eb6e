// SPDX-License-Identifier: GPL-3.0-or-later
// What an export does to a photo's metadata before it goes into a file: the
// rule for what is kept (TMetadataRule) and, when asked, the rating and the
// caption written in. One function works on the bare blocks (EXIF as TIFF
// bytes, the XMP packet, IPTC-IIM datasets), so that every writer (JPEG,
// PNG, the formats to come) gets the same result; the JPEG and PNG forms
// below only take the blocks out of their container and put them back.
//
//   TMetadataEdit edit;
//   edit.Rule = TMetadataRule::NoLocation;
//   QByteArray jpeg = EditJpegFile(bytes, edit);         // a whole file
//   std::vector<TMarkerSegment> out = EditJpegSegments(  // an encoder's markers
//       picture.Metadata().ForOutput(w, h, colour), edit);
//   QStringList left = LocationInFile(path);              // read back
//
// The rules:
//   - KeepAll: every block as it was (the bytes untouched).
//   - NoLocation: the EXIF GPS directory, the XMP exif:GPS* properties and
//     the location fields (photoshop:City, State, Country; Iptc4xmpCore:
//     Location, CountryCode; Iptc4xmpExt:LocationCreated, LocationShown) and
//     the IPTC location datasets (Content location code and name, City,
//     Sub-location, Province-State, Country code and name) are removed; every
//     other tag is kept. A block without location stays byte for byte.
//   - Minimal: only the colour profile and the copyright and creator fields:
//     EXIF Copyright and Artist, XMP dc:rights and dc:creator, IPTC By-line
//     and Copyright notice (with the character set that says how to read
//     them). Comments, extended XMP and other vendors' segments go.
// A block that cannot be read is dropped under NoLocation and Minimal when
// it could hold location (never passed on unseen), and kept under KeepAll.
//
// The rating (1-5) and the caption (non-empty) go, when asked, into XMP
// xmp:Rating and dc:description, EXIF Rating (0x4746) and ImageDescription,
// and IPTC Caption-Abstract (at most 2000 bytes, UTF-8 declared); a block
// that does not exist yet is made. A rating of 0 and an empty caption write
// nothing: the photo keeps what it says.
//
// Exiv2 does the reading and the writing; its XMP toolkit is set up once
// with a lock, so batch workers may edit at the same time. Nothing throws
// but std::bad_alloc from our own buffers.
#pragma once

#include "platform/metadata.h"
#include "platform/pngimage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace lumivast {

// What an export keeps of the source's metadata.
enum class TMetadataRule : std::uint8_t {
    KeepAll,     // today's rule: everything the output can carry
    NoLocation,  // GPS, XMP exif:GPS* and the IPTC/XMP location fields removed
    Minimal,     // only the colour profile and the copyright and creator fields
};

struct TMetadataEdit {
    TMetadataRule Rule = TMetadataRule::KeepAll;
    // Written in when set: a rating of 1 to 5, a caption that is not empty.
    int Rating = 0;
    QString Caption;

    // Whether the edit changes anything at all.
    bool Changes() const { return Rule != TMetadataRule::KeepAll || WritesRatingCaption(); }
    bool WritesRatingCaption() const { return (Rating >= 1 && Rating <= 5) || !Caption.isEmpty(); }
};

// The blocks a container carries, each optional (empty: none).
struct TMetadataBlocks {
    QByteArray exif;  // TIFF header and IFDs, without "Exif\0\0"
    QByteArray xmp;   // the XMP packet
    QByteArray iptc;  // IPTC-IIM datasets (inside a JPEG: the Photoshop IRB's 0x0404)
    QByteArray icc;   // the whole ICC profile

    friend bool operator==(const TMetadataBlocks&, const TMetadataBlocks&) = default;
};

// The blocks as the edit wants them; a block the edit leaves alone comes back
// as it was (shared, not copied).
TMetadataBlocks EditMetadataBlocks(const TMetadataBlocks& blocks, const TMetadataEdit& edit);

// A JPEG's APPn and COM segments, in order, edited: the first EXIF, XMP and
// Photoshop APP13 through EditMetadataBlocks (later EXIF and XMP segments,
// which some readers read, go under NoLocation and Minimal), and blocks the
// rating and caption need made after any leading APP0 segments. Segments the
// edit does not change are passed on as they were.
std::vector<TMarkerSegment> EditJpegSegments(const std::vector<TMarkerSegment>& segments, const TMetadataEdit& edit);

// A whole JPEG file with its APPn and COM segments edited
// (EditJpegSegments) and everything else (tables, frame, scans) byte for
// byte; the same bytes when the edit changes nothing. The bytes after the
// end-of-image marker (a camera's preview images) and the MPF segment that
// points at them go under NoLocation and Minimal, since they carry their
// own metadata, and under KeepAll whenever the edit moves the images they
// point at. Bytes that are no JPEG come back as they were.
QByteArray EditJpegFile(const QByteArray& jpeg, const TMetadataEdit& edit);

// A PNG's metadata edited (a PNG carries no IPTC: the caption goes into the
// EXIF and the XMP only).
TPngMetadata EditPngMetadata(const TPngMetadata& metadata, const TMetadataEdit& edit);

// Where the blocks hold location, in words ("EXIF GPS", "XMP
// exif:GPSLatitude", "IPTC City"); empty when nowhere. A block that cannot be
// read but holds the name of a location field counts as holding it.
QStringList LocationIn(const TMetadataBlocks& blocks);

// The same for a written file, read back from disk: by Exiv2 as any reader
// would, and by our own readers, every EXIF and XMP segment of a JPEG and the
// blocks the other formats' containers hold. A file that cannot be read at
// all says so ("unreadable file").
QStringList LocationInFile(const QString& path);

}  // namespace lumivast
