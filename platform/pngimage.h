// SPDX-License-Identifier: GPL-3.0-or-later
// TPNGObject: the PNG picture SAVE writes, with our own writer over zlib.
//
// Created empty, assigned from a 24-bit (or 32-bit, fourth byte ignored)
// TBitmap, then saved. The file is always exactly this, nothing more:
//   - the PNG signature;
//   - IHDR: width, height, bit depth 8, colour type 2 (RGB), compression 0,
//     filter 0, interlace 0;
//   - the rows top to bottom as R, G, B, each preceded by filter type 1
//     (Sub) - every row, no per-row choice - compressed as one zlib stream
//     (deflate level 7, 15-bit window, memory level 8, default strategy);
//   - that stream cut into IDAT chunks: each time 65535 compressed bytes are
//     ready they go out as one chunk, the rest as the last chunk;
//   - IEND.
// Pixels go out as they are, without gamma or any other chunk. Metadata
// given with SetMetadata (each piece optional) goes between IHDR and the
// first IDAT, in this order:
//   - iCCP: profile name "ICC profile", compression method 0, the profile
//     as one zlib stream (deflate level 9);
//   - eXIf: the EXIF as bare TIFF bytes ("II*\0" or "MM\0*" first);
//   - iTXt: keyword "XML:com.adobe.xmp", uncompressed, no language tag or
//     translated keyword, the XMP packet as its UTF-8 text.
// Without metadata the file is byte for byte what it always was. Rows stream
// through the compressor, so saving holds one filtered row and one 64 KiB
// output buffer, never the whole compressed image.
//
// Errors: saving an empty picture throws Exception; zlib failures throw
// Exception; the file errors are those of WriteFileAtomically (safefile.h).
#pragma once

#include "platform/bitmap.h"
#include "platform/safefile.h"

#include <QByteArray>
#include <QString>

namespace lumivast {

// What a PNG may carry besides its pixels; an empty array is not written.
struct TPngMetadata {
    QByteArray iccProfile;  // the whole ICC profile, uncompressed
    QByteArray exif;        // TIFF header and IFDs, without "Exif\0\0"
    QByteArray xmp;         // the XMP packet (UTF-8)

    bool Empty() const { return iccProfile.isEmpty() && exif.isEmpty() && xmp.isEmpty(); }
};

class TPNGObject {
public:
    TPNGObject() = default;

    // The picture becomes a copy of bitmap (taken over when moved in).
    void Assign(const TBitmap& bitmap) { bitmap_ = bitmap; }
    void Assign(TBitmap&& bitmap) { bitmap_ = std::move(bitmap); }

    bool Empty() const { return bitmap_.Empty(); }

    // Metadata for the next saves (shared, not copied); an empty value
    // writes none.
    void SetMetadata(TPngMetadata metadata) { metadata_ = std::move(metadata); }
    const TPngMetadata& Metadata() const { return metadata_; }
    int Width() const { return bitmap_.Width(); }
    int Height() const { return bitmap_.Height(); }

    // Writes the whole PNG file through out, piece by piece as it is made;
    // the natural writer for WriteFileAtomically and SaveUnique:
    //   SaveUnique(path, [&](TWriteSink& out) { png.SaveToSink(out); });
    void SaveToSink(TWriteSink& out) const;
    // The same file in memory.
    QByteArray SaveToBytes() const;
    // Creates the file at path or replaces the file there (keeping its
    // permissions), atomically: see WriteFileAtomically.
    void SaveToFile(const QString& path) const;

    // The largest amount of data in one IDAT chunk.
    static constexpr int IdatChunkSize = 65535;
    static constexpr int CompressionLevel = 7;
    // The iCCP profile is small beside the pixels: squeeze it hardest.
    static constexpr int IccCompressionLevel = 9;

private:
    TBitmap bitmap_;
    TPngMetadata metadata_;
};

}  // namespace lumivast
