// SPDX-License-Identifier: GPL-3.0-or-later
// What carrying a photo's metadata into the files SAVE writes costs: the
// same synthetic 24 MP photo (6000 x 4000, baseline, quality 90) bare and
// with a camera's metadata, through the batch's way to a 1000 px JPEG
// (load, decode at the scale chosen, fit, encode with the segments
// ForOutput makes) and to a 1000 px PNG, and the metadata steps alone.
//
// The metadata, made here:
//   camera   a 60 KB EXIF of a camera's shape (IFD0 with Orientation 6, the
//            EXIF IFD with the pixel sizes and a 50 KB makernote, IFD1 with
//            an 8 KB thumbnail at the end), an 8 KB XMP packet with the
//            pixel properties written twice (the shape Exiv2 refuses) and
//            2 KB of padding, a 1 MB ICC profile in 17 chunks, IPTC and a
//            comment;
//   exiv2    the same with the EXIF's PixelYDimension left out, so that the
//            block is rewritten by Exiv2 instead of in place;
//   huge     a 64 KB EXIF and a 12 MB ICC profile (193 chunks): for the
//            peak memory, which should grow by about one copy of the
//            profile over the bare photo's (two for a PNG: the assembled
//            profile and its compressed form).
//
//   bench_metadata [repeats, default 5]
//
// Milliseconds, medians over the repeats, the cases taking turns so that
// a change in the machine's load meets them all; peak memory is the
// resident peak of each way, above the resident size before it, in MB (the
// photo's file bytes are held before, as the batch holds them; the JPEG's
// bytes are held after, the PNG is streamed).
#include "imaging/FrameBMP.h"
#include "bench/memory.h"
#include "platform/jpegimage.h"
#include "platform/metadata.h"
#include "platform/pngimage.h"

#include <QGuiApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

using namespace lumivast;

namespace {

constexpr int Size = 1000;

// Smooth gradients and grain: a photo-like picture, the same every run.
TBitmap SyntheticPhoto(int width, int height)
{
    TBitmap bitmap(width, height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29) - 4;
            row[3 * x] = std::uint8_t(std::clamp(40 + x * 160 / width + grain, 0, 255));
            row[3 * x + 1] = std::uint8_t(std::clamp(90 + y * 120 / height + grain, 0, 255));
            row[3 * x + 2] = std::uint8_t(std::clamp(200 - (x + y) * 150 / (width + height) + grain, 0, 255));
        }
    }
    return bitmap;
}

QByteArray Noise(qsizetype size, std::uint32_t seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

// Little-endian TIFF pieces.
void Put16(QByteArray& b, std::uint32_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF));
}
void Put32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(v >> (8 * i) & 0xFF));
}
struct TEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};
void PutIfd(QByteArray& b, const std::vector<TEntry>& entries, std::uint32_t next)
{
    Put16(b, std::uint32_t(entries.size()));
    for (const TEntry& e : entries) {
        Put16(b, e.tag);
        Put16(b, e.type);
        Put32(b, e.count);
        Put32(b, e.value);
    }
    Put32(b, next);
}

// A camera's EXIF block as a file carries it ("Exif\0\0" first): IFD0, the
// EXIF IFD and its makernote, IFD1 and its thumbnail last.
QByteArray CameraExif(qsizetype note, qsizetype thumbnail, bool pixelY)
{
    const std::uint32_t ifd0 = 8, ifd0Size = 2 + 4 * 12 + 4;
    const std::uint32_t make = ifd0 + ifd0Size;  // "Lumicam\0"
    const std::uint32_t exifIfd = make + 8, exifCount = pixelY ? 3 : 2, exifSize = 2 + exifCount * 12 + 4;
    const std::uint32_t noteAt = exifIfd + exifSize;
    const std::uint32_t ifd1 = noteAt + std::uint32_t(note), ifd1Size = 2 + 2 * 12 + 4;
    const std::uint32_t thumbAt = ifd1 + ifd1Size;
    QByteArray b("II*\0", 4);
    Put32(b, ifd0);
    PutIfd(b, {{0x010F, 2, 8, make}, {0x0112, 3, 1, 6}, {0x0128, 3, 1, 2}, {0x8769, 4, 1, exifIfd}}, ifd1);
    b.append("Lumicam\0", 8);
    std::vector<TEntry> exif{{0x927C, 7, std::uint32_t(note), noteAt}, {0xA002, 4, 1, 6000}};
    if (pixelY)
        exif.push_back({0xA003, 4, 1, 4000});
    PutIfd(b, exif, 0);
    b.append(Noise(note, 7));
    PutIfd(b, {{0x0201, 4, 1, thumbAt}, {0x0202, 4, 1, std::uint32_t(thumbnail)}}, 0);
    b.append(QByteArray("\xFF\xD8", 2) + Noise(thumbnail - 4, 9) + QByteArray("\xFF\xD9", 2));
    return QByteArray("Exif\0\0", 6) + b;
}

QByteArray XmpPacket()
{
    QByteArray description = " <rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'"
                             " xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>\n";
    for (int ifd = 0; ifd < 2; ++ifd)
        description += "  <tiff:Orientation>6</tiff:Orientation>\n  <tiff:ImageWidth>6000</tiff:ImageWidth>\n"
                       "  <tiff:ImageLength>4000</tiff:ImageLength>\n"
                       "  <exif:PixelXDimension>6000</exif:PixelXDimension>\n"
                       "  <exif:PixelYDimension>4000</exif:PixelYDimension>\n";
    while (description.size() < 6000)
        description += "  <exif:UserComment>A long day at the harbour, boats coming in.</exif:UserComment>\n";
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n" +
           description + " </rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n" + QByteArray(2000, ' ') +
           "\n<?xpacket end='w'?>";
}

// A profile of `size` bytes that declares RGB; the rest is noise, which
// compresses as badly as anything a real profile holds.
std::vector<QByteArray> IccChunks(qsizetype size)
{
    QByteArray profile = Noise(size, 3);
    std::memcpy(profile.data() + 12, "mntrRGB XYZ ", 12);
    const qsizetype step = 65519;
    const int count = int((size + step - 1) / step);
    std::vector<QByteArray> chunks;
    for (int i = 0; i < count; ++i)
        chunks.push_back(QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + profile.mid(i * step, step));
    return chunks;
}

QByteArray Segment(int marker, const QByteArray& payload)
{
    const qsizetype length = payload.size() + 2;
    return QByteArray(1, '\xFF') + char(marker) + char(length >> 8) + char(length & 0xFF) + payload;
}

QByteArray WithMetadata(const QByteArray& jpeg, const QByteArray& exif, qsizetype iccSize)
{
    QByteArray segments =
        Segment(0xE1, exif) + Segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + XmpPacket());
    for (const QByteArray& chunk : IccChunks(iccSize))
        segments += Segment(0xE2, chunk);
    segments += Segment(0xED, QByteArray("Photoshop 3.0\0"
                                         "8BIM\x04\x04\0\0\0\0\0\x06\x1C\x02\x78\0\x01x",
                                         32));
    segments += Segment(0xFE, "Our own comment");
    // After the encoder's JFIF APP0 (2 + 18 bytes).
    return jpeg.left(20) + segments + jpeg.mid(20);
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

using benchmemory::StartPeak;
using benchmemory::StatusBytes;

// Counts what the PNG writer streams out, as a file would take it.
class TCountingSink : public TWriteSink {
public:
    void Write(const void*, std::size_t size) override { bytes += qsizetype(size); }
    qsizetype bytes = 0;
};

// The batch's way to a 1000 px picture: load, decode at the scale chosen,
// the fit; then the JPEG's bytes (encoded with the metadata ForOutput
// makes) or the PNG streamed out (its size).
qsizetype Job(const QByteArray& file, bool png)
{
    TJPEGImage picture;
    picture.LoadFromBytes(file);
    ChooseJpegScale(picture, Size);
    picture.EnsureBitmap();
    TBitmap fitted = ScaledCopy(picture, Size, FitMode::Max);
    if (png) {
        TPNGObject writer;
        const int width = fitted.Width(), height = fitted.Height();
        writer.Assign(std::move(fitted));
        writer.SetMetadata(picture.PngMetadata(width, height));
        TCountingSink sink;
        writer.SaveToSink(sink);
        return sink.bytes;
    }
    picture.Assign(std::move(fitted));
    return picture.JpegData().size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::printf("making the synthetic 6000 x 4000 photo ...\n");
    QByteArray bare;
    {
        TJPEGImage encoder;
        encoder.Assign(SyntheticPhoto(6000, 4000));
        bare = encoder.JpegData();
    }
    struct TCase {
        const char* name;
        QByteArray file;
    };
    const std::vector<TCase> cases{
        {"bare", bare},
        {"camera (60 KB EXIF, 8 KB XMP, 1 MB ICC)", WithMetadata(bare, CameraExif(50000, 8000, true), 1 << 20)},
        {"exiv2 (the same, EXIF through Exiv2)", WithMetadata(bare, CameraExif(50000, 8000, false), 1 << 20)},
        {"huge (64 KB EXIF, 12 MB ICC)", WithMetadata(bare, CameraExif(56000, 9000, true), 12 << 20)},
    };

    std::printf("median of %d (the cases interleaved), ms; peak MB above the resident size before\n", repeats);
    std::printf("%-42s %7s %7s %7s %7s %9s %9s %8s %7s %7s\n", "photo", "file MB", "walk", "ForOut", "ForPng",
                "JPEG job", "PNG job", "out KB", "JPEG pk", "PNG pk");
    struct TTimes {
        std::vector<double> walk, forOutput, forPng, jpegJob, pngJob;
        qsizetype outSize = 0;
    };
    std::vector<TTimes> times(cases.size());
    for (int r = 0; r < repeats; ++r) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const QByteArray& file = cases[i].file;
            TTimes& t = times[i];
            const auto t0 = std::chrono::steady_clock::now();
            const TJpegMetadata metadata = TJpegMetadata::FromJpeg(file);
            const auto t1 = std::chrono::steady_clock::now();
            const std::vector<TMarkerSegment> out = metadata.ForOutput(1000, 667, TSourceColour::Rgb);
            const auto t2 = std::chrono::steady_clock::now();
            const TPngMetadata png = metadata.ForPng(1000, 667, TSourceColour::Rgb);
            const auto t3 = std::chrono::steady_clock::now();
            t.outSize = Job(file, false);
            const auto t4 = std::chrono::steady_clock::now();
            (void)Job(file, true);
            const auto t5 = std::chrono::steady_clock::now();
            t.walk.push_back(Ms(t0, t1));
            t.forOutput.push_back(Ms(t1, t2));
            t.forPng.push_back(Ms(t2, t3));
            t.jpegJob.push_back(Ms(t3, t4));
            t.pngJob.push_back(Ms(t4, t5));
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        long long before = StartPeak();
        (void)Job(cases[i].file, false);
        const double jpegPeak = double(StatusBytes("VmHWM:") - before) / 1048576.0;
        before = StartPeak();
        (void)Job(cases[i].file, true);
        const double pngPeak = double(StatusBytes("VmHWM:") - before) / 1048576.0;
        const TTimes& t = times[i];
        std::printf("%-42s %7.1f %7.2f %7.2f %7.2f %9.1f %9.1f %8lld %7.1f %7.1f\n", cases[i].name,
                    double(cases[i].file.size()) / 1048576.0, Median(t.walk), Median(t.forOutput), Median(t.forPng),
                    Median(t.jpegJob), Median(t.pngJob), static_cast<long long>(t.outSize / 1024), jpegPeak, pngPeak);
    }
    return 0;
}
