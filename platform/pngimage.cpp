// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pngimage.h"

#include "platform/exceptions.h"

#include <QByteArrayView>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

namespace lumivast {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Length and type in front of a chunk's data, CRC behind it.
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkTail = 4;
constexpr std::uint8_t kFilterSub = 1;

void PutBigEndian32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// buffer holds room for the head, length data bytes (already in place at
// buffer + kChunkHead) and the tail; fills head and tail and sends the chunk
// out in one piece.
void EmitChunk(TWriteSink& out, std::uint8_t* buffer, const char (&type)[5], std::uint32_t length)
{
    PutBigEndian32(buffer, length);
    std::memcpy(buffer + 4, type, 4);
    // The CRC covers type and data, not the length.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), buffer + 4, 4 + length);
    PutBigEndian32(buffer + kChunkHead + length, static_cast<std::uint32_t>(crc));
    out.Write(buffer, kChunkHead + length + kChunkTail);
}

// A chunk whose data lies elsewhere, in pieces: head, each piece, then the
// CRC over type and all pieces. Large data (a 12 MB profile) goes out from
// where it is, never copied into a chunk buffer.
void EmitChunkFrom(TWriteSink& out, const char (&type)[5], std::initializer_list<QByteArrayView> pieces)
{
    qsizetype length = 0;
    for (const QByteArrayView piece : pieces)
        length += piece.size();
    // PNG lengths are 31-bit.
    if (length > 0x7FFFFFFF)
        throw Exception(QStringLiteral("PNG %1 chunk too large").arg(QLatin1String(type)));
    std::uint8_t head[kChunkHead];
    PutBigEndian32(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    out.Write(head, kChunkHead);
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
    for (const QByteArrayView piece : pieces) {
        if (piece.isEmpty())
            continue;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<z_size_t>(piece.size()));
        out.Write(piece.data(), static_cast<std::size_t>(piece.size()));
    }
    std::uint8_t tail[kChunkTail];
    PutBigEndian32(tail, static_cast<std::uint32_t>(crc));
    out.Write(tail, kChunkTail);
}

class TDeflater {
public:
    TDeflater()
    {
        const int rc = deflateInit2(&stream_, TPNGObject::CompressionLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != Z_OK)
            throw Exception(QStringLiteral("PNG compression failed (zlib error %1)").arg(rc));
    }
    ~TDeflater() { deflateEnd(&stream_); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    z_stream* operator->() { return &stream_; }

    // Z_OK, Z_STREAM_END or Z_BUF_ERROR (no progress possible, harmless);
    // anything else is a fault.
    int Deflate(int flush)
    {
        const int rc = deflate(&stream_, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw Exception(QStringLiteral("PNG compression failed (zlib error %1)").arg(rc));
        return rc;
    }

private:
    z_stream stream_{};
};

// Collects the compressor's output in one IDAT-sized buffer and sends it
// out as a chunk each time it is full.
class TIdatWriter {
public:
    explicit TIdatWriter(TWriteSink& out) : out_(out), buffer_(kChunkHead + TPNGObject::IdatChunkSize + kChunkTail) {}

    void Point(TDeflater& z)
    {
        z->next_out = buffer_.data() + kChunkHead;
        z->avail_out = TPNGObject::IdatChunkSize;
    }

    // After every deflate call: a full buffer goes out at once.
    void EmitIfFull(TDeflater& z)
    {
        if (z->avail_out == 0) {
            EmitChunk(out_, buffer_.data(), "IDAT", TPNGObject::IdatChunkSize);
            Point(z);
        }
    }

    void EmitRest(TDeflater& z)
    {
        const std::uint32_t used = TPNGObject::IdatChunkSize - z->avail_out;
        if (used > 0)
            EmitChunk(out_, buffer_.data(), "IDAT", used);
    }

private:
    TWriteSink& out_;
    std::vector<std::uint8_t> buffer_;
};

// One row as PNG wants it: filter byte, then R, G, B differences to the
// pixel on the left (Sub), modulo 256.
void FilterRowSub(const std::uint8_t* src, int width, int bytesPerPixel, std::uint8_t* row)
{
    row[0] = kFilterSub;
    std::uint8_t* dst = row + 1;
    std::uint8_t prevR = 0, prevG = 0, prevB = 0;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t b = src[0], g = src[1], r = src[2];
        dst[0] = static_cast<std::uint8_t>(r - prevR);
        dst[1] = static_cast<std::uint8_t>(g - prevG);
        dst[2] = static_cast<std::uint8_t>(b - prevB);
        prevR = r;
        prevG = g;
        prevB = b;
        src += bytesPerPixel;
        dst += 3;
    }
}

// The profile as one zlib stream in one buffer of compressBound's size.
QByteArray CompressProfile(const QByteArray& profile)
{
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    QByteArray packed(static_cast<qsizetype>(size), Qt::Uninitialized);
    const int rc =
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(profile.constData()),
                  static_cast<uLong>(profile.size()), TPNGObject::IccCompressionLevel);
    if (rc == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (rc != Z_OK)
        throw Exception(QStringLiteral("PNG compression failed (zlib error %1)").arg(rc));
    packed.truncate(static_cast<qsizetype>(size));
    return packed;
}

// iCCP, eXIf and iTXt, each only when given; they must precede IDAT.
void EmitMetadata(TWriteSink& out, const TPngMetadata& metadata)
{
    if (!metadata.iccProfile.isEmpty()) {
        // Name (1-79 Latin-1 characters), its terminator, compression method 0.
        static constexpr char kName[] = "ICC profile\0\0";
        EmitChunkFrom(out, "iCCP", {QByteArrayView(kName, sizeof kName - 1), CompressProfile(metadata.iccProfile)});
    }
    if (!metadata.exif.isEmpty())
        EmitChunkFrom(out, "eXIf", {metadata.exif});
    if (!metadata.xmp.isEmpty()) {
        // Keyword and its terminator, compression flag 0, method 0, then an
        // empty language tag and an empty translated keyword, each ended.
        static constexpr char kHead[] = "XML:com.adobe.xmp\0\0\0\0\0";
        EmitChunkFrom(out, "iTXt", {QByteArrayView(kHead, sizeof kHead - 1), metadata.xmp});
    }
}

class TByteArraySink : public TWriteSink {
public:
    void Write(const void* data, std::size_t size) override
    {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    QByteArray bytes;
};

}  // namespace

void TPNGObject::SaveToSink(TWriteSink& out) const
{
    if (bitmap_.Empty())
        throw Exception(QStringLiteral("Cannot save an empty picture as PNG"));
    const int width = bitmap_.Width();
    const int height = bitmap_.Height();

    out.Write(kSignature, sizeof kSignature);

    std::uint8_t ihdr[kChunkHead + 13 + kChunkTail];
    std::uint8_t* d = ihdr + kChunkHead;
    PutBigEndian32(d, static_cast<std::uint32_t>(width));
    PutBigEndian32(d + 4, static_cast<std::uint32_t>(height));
    d[8] = 8;   // bit depth
    d[9] = 2;   // colour type: truecolour
    d[10] = 0;  // compression: deflate
    d[11] = 0;  // filter method: adaptive (here always Sub)
    d[12] = 0;  // no interlace
    EmitChunk(out, ihdr, "IHDR", 13);
    EmitMetadata(out, metadata_);

    TDeflater z;
    TIdatWriter idat(out);
    idat.Point(z);
    std::vector<std::uint8_t> row(1 + std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        FilterRowSub(bitmap_.ScanLine(y), width, bitmap_.BytesPerPixel(), row.data());
        z->next_in = row.data();
        z->avail_in = static_cast<uInt>(row.size());
        while (z->avail_in > 0) {
            z.Deflate(Z_NO_FLUSH);
            idat.EmitIfFull(z);
        }
    }
    for (;;) {
        const int rc = z.Deflate(Z_FINISH);
        idat.EmitIfFull(z);
        if (rc == Z_STREAM_END)
            break;
    }
    idat.EmitRest(z);

    std::uint8_t iend[kChunkHead + kChunkTail];
    EmitChunk(out, iend, "IEND", 0);
}

QByteArray TPNGObject::SaveToBytes() const
{
    TByteArraySink sink;
    SaveToSink(sink);
    return std::move(sink.bytes);
}

void TPNGObject::SaveToFile(const QString& path) const
{
    WriteFileAtomically(
        path, [this](TWriteSink& out) { SaveToSink(out); }, TWriteMode::Replace);
}

}  // namespace lumivast
