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
// Pixels go out as they are, without gamma or any other chunk. Rows stream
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

class TPNGObject {
public:
    TPNGObject() = default;

    // The picture becomes a copy of bitmap (taken over when moved in).
    void Assign(const TBitmap& bitmap) { bitmap_ = bitmap; }
    void Assign(TBitmap&& bitmap) { bitmap_ = std::move(bitmap); }

    bool Empty() const { return bitmap_.Empty(); }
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

private:
    TBitmap bitmap_;
};

}  // namespace lumivast
