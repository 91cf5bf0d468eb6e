// Writes the seed corpora of the fuzz targets, made here from our own
// fixtures: make_seeds <folder> fills <folder>/fuzz_jpeg and
// <folder>/fuzz_settings. Small pictures of every coding variant lumivast
// reads, each behind a few option prefixes (fuzzsupport.h), and settings
// records from the defaults to the odd ones.
#include "fuzzsupport.h"

#include "app/settings.h"
#include "jpegfixtures.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdio>

using namespace lumivast;
using jpegfixtures::Cmyk;
using jpegfixtures::Options;
using jpegfixtures::Space;

namespace {

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An application segment (APPn) right after the start marker.
QByteArray WithSegment(const QByteArray& jpeg, int marker, const QByteArray& payload)
{
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    const int length = static_cast<int>(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QList<QByteArray> Pictures()
{
    const auto with = [](auto change) {
        Options o;
        change(o);
        return o;
    };
    const lumivast::TBitmap pattern = jpegfixtures::Pattern(32, 24);
    QList<QByteArray> pictures;
    pictures << jpegfixtures::Encode(pattern);
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.lumaH = o.lumaV = 1; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.lumaV = 1; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.lumaH = 1; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.progressive = true; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.restartInterval = 2; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.arithmetic = true; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.arithmetic = o.progressive = true; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.space = Space::Gray; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) {
        o.space = Space::Gray;
        o.progressive = true;
    }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.space = Space::RGB; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.quality = 5; }));
    pictures << jpegfixtures::EncodeCmykFill(16, 16, 10, 200, 30, 40, Cmyk::Plain);
    pictures << jpegfixtures::EncodeCmykFill(16, 16, 10, 200, 30, 40, Cmyk::Adobe);
    pictures << jpegfixtures::EncodeCmykFill(16, 16, 10, 200, 30, 40, Cmyk::AdobeYcck);
    for (const auto& [w, h] : {std::pair{1, 1}, {7, 3}, {17, 9}, {3, 40}, {64, 48}, {200, 2}})
        pictures << jpegfixtures::Encode(jpegfixtures::Pattern(w, h));

    const QByteArray plain = pictures.first();
    pictures << WithSegment(plain, 0xE1, QByteArray("Exif\0\0", 6) + QByteArray(2000, 'e'));
    pictures << WithSegment(plain, 0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(1000, 'i'));
    pictures << plain + QByteArray("trailing bytes after the end");
    pictures << plain.left(plain.size() - 2);  // no end marker
    pictures << plain.left(plain.size() * 2 / 3);  // cut off in the scan
    pictures << jpegfixtures::WithSize(plain, 640, 480);  // a header bigger than its scan
    return pictures;
}

// Option prefixes that between them reach every command and option.
QList<QByteArray> Prefixes()
{
    return {
        QByteArray("\x00\x00\x00\x00\x00\x00\x00\x59\x00\x00", 10),  // load and decode only
        QByteArray("\x88\x00\x50\x3D\x09\xF3\x0B\x31\x02\x01", 10),  // Max 80, strip, simple, caption, stars, turn
        QByteArray("\x61\x00\x64\x7E\x12\x10\x1D\x4A\x03\x02", 10),  // Half, Width 100, ragged, PNG, both turns
        QByteArray("\xCE\x00\x96\x00\x1B\xE0\x05\x0A\x04\x03", 10),  // Percent 150, strip, quality 11
        QByteArray("\x14\x00\x63\x2B\x2C\x30\x14\x63\x05\x04", 10),  // Height 99, ragged, right caption
    };
}

QList<QByteArray> SettingsRecords()
{
    QList<QByteArray> records;
    const auto bytes = [](const TSettingsRecord& r) {
        const TSettingsBytes b = EncodeSettings(r);
        return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    };
    TSettingsRecord r = DefaultSettings();
    records << bytes(r);
    r.ImgSize = 5000;
    r.BorderSize = -3;
    r.CompressSize = 0;
    r.SizeTo = 7;
    r.Borders = -9;
    r.position = 3;
    r.SaveName = -1;
    r.FrameColor = clWindowText;
    records << bytes(r);
    r = DefaultSettings();
    WriteInt32(r.Font.data() + logfont::Height, 40);  // a cell height
    WriteInt32(r.Font.data() + logfont::Weight, 900);
    r.Font[logfont::Italic] = 1;
    r.Font[logfont::Underline] = 1;
    r.Font[logfont::PitchAndFamily] = 1;
    records << bytes(r);
    r = DefaultSettings();
    std::fill(r.Font.begin() + logfont::FaceName, r.Font.end(), 'A');  // face without its zero byte
    records << bytes(r);
    records << QByteArray() << QByteArray(30, '\x01') << bytes(DefaultSettings()) + QByteArray(50, '\xFF');
    return records;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    fuzzsupport::StartGuiApplication("make_seeds");
    const QString top = QString::fromLocal8Bit(argv[1]);
    const QString jpegFolder = top + "/fuzz_jpeg/", settingsFolder = top + "/fuzz_settings/";
    if (!QDir().mkpath(jpegFolder) || !QDir().mkpath(settingsFolder))
        return 1;

    const QList<QByteArray> pictures = Pictures();
    const QList<QByteArray> prefixes = Prefixes();
    int written = 0;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        if (pictures[i].isEmpty())
            return 1;  // jpegfixtures has said why
        // Each picture behind two of the prefixes, in turn.
        for (qsizetype k = 0; k < 2; ++k) {
            const QByteArray& prefix = prefixes[(i + k * 2) % prefixes.size()];
            if (!Write(jpegFolder + QStringLiteral("seed-%1-%2").arg(i).arg(k), prefix + pictures[i]))
                return 1;
            ++written;
        }
    }
    const QList<QByteArray> records = SettingsRecords();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!Write(settingsFolder + QStringLiteral("seed-%1").arg(i), records[i]))
            return 1;
        ++written;
    }
    std::printf("%d seeds in %s\n", written, argv[1]);
    return 0;
}
