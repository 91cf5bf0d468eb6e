// SPDX-License-Identifier: GPL-3.0-or-later
// What the byte side of the export options costs on top of SAVE's bytes
// (app/photoexport.h), per photo fitted to 1000 px (Max) by the photo job:
//   plain    PhotoBytes: the one encoding at quality 90 SAVE makes today;
//   150 KB   ExportPhotoBytes under "at most 150 KB" (floor 40);
//   60 KB    the same at 60 KB, which real photos reach only low down;
//   location ExportPhotoBytes under "Remove location" (the photo's EXIF,
//            XMP and IPTC with GPS added here, so that there is some);
//   check    LocationInFile on the file the last way wrote.
//
//   bench_export [--repeats N] PHOTO...
//
// Milliseconds, medians over the repeats (default 5), the ways taking turns
// so that a change in the machine's load meets them all; for the size
// targets also the quality reached, the encodings made and the KB written.
#include "app/photoexport.h"
#include "app/photojob.h"
#include "platform/metadata.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <vector>

using namespace lumivast;

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
double Millis(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The photo's file with GPS in its EXIF, XMP and IPTC, written by Exiv2.
QByteArray WithLocation(const QString& path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    image->exifData()["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    image->exifData()["Exif.GPSInfo.GPSLatitude"] = std::string("59/1 54/1 3012/100");
    image->xmpData()["Xmp.exif.GPSLatitude"] = std::string("59,54.502N");
    image->xmpData()["Xmp.photoshop.City"] = std::string("Oslo");
    image->iptcData()["Iptc.Application2.City"] = std::string("Oslo");
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    const Exiv2::DataBuf buffer = io.read(long(io.size()));
    io.close();
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int repeats = 5;
    QStringList photos;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--repeats") && i + 1 < args.size())
            repeats = std::max(1, args[++i].toInt());
        else
            photos << args[i];
    }
    if (photos.isEmpty()) {
        std::fprintf(stderr, "usage: bench_export [--repeats N] PHOTO...\n");
        return 2;
    }
    LocationIn({});  // lumivast's Exiv2 set-up, the XMP toolkit's lock with it
    QTemporaryDir dir;
    std::printf("%-40s %8s %8s %22s %22s %9s\n", "photo", "plain", "location", "150 KB (q/n/KB)", "60 KB (q/n/KB)",
                "check");
    for (const QString& photo : photos) {
        const QString located = dir.filePath(QStringLiteral("located.jpg"));
        QFile file(located);
        QByteArray bytes;
        try {
            bytes = WithLocation(photo);
        } catch (...) {
            std::fprintf(stderr, "%s: Exiv2 cannot write it\n", qPrintable(photo));
            continue;
        }
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        file.close();
        TPhotoOptions options;
        options.Size = 1000;
        options.Fit = FitMode::Max;
        options.NameMode = SaveNameMode::UseSourceName;
        options.Destination = dir.path() + QLatin1Char('/');
        // Each way gets the fitted picture fresh: Process's own encoding is
        // deferred, so the way under test makes the first one.
        const auto fitted = [&] {
            std::unique_ptr<TJPEGImage> picture = LoadPhoto(located);
            ProcessPhoto(*picture, QStringLiteral("x.jpg"), options);
            return picture;
        };
        std::vector<double> plain, location, small, tiny, check;
        TExportOutcome small150, small60;
        const QString written = dir.filePath(QStringLiteral("out.jpg"));
        for (int r = 0; r < repeats; ++r) {
            auto p = fitted();
            plain.push_back(Millis([&] { PhotoBytes(*p, options); }));
            TPhotoOptions o = options;
            o.Export.Metadata = TMetadataRule::NoLocation;
            p = fitted();
            QByteArray out;
            location.push_back(Millis([&] { out = ExportPhotoBytes(*p, located, o).Bytes; }));
            QFile w(written);
            if (!w.open(QIODevice::WriteOnly) || w.write(out) != out.size())
                return 1;
            w.close();
            check.push_back(Millis([&] { LocationInFile(written); }));
            o = options;
            o.Export.MaxKilobytes = 150;
            p = fitted();
            small.push_back(Millis([&] { small150 = ExportPhotoBytes(*p, located, o).Outcome; }));
            o.Export.MaxKilobytes = 60;
            p = fitted();
            tiny.push_back(Millis([&] { small60 = ExportPhotoBytes(*p, located, o).Outcome; }));
        }
        const auto fit = [](double ms, const TExportOutcome& o) {
            return QStringLiteral("%1 (%2/%3/%4)")
                .arg(ms, 0, 'f', 1)
                .arg(o.Searched ? QString::number(o.Quality) : QStringLiteral("-"))
                .arg(o.Encodes)
                .arg(Kilobytes(o.Bytes));
        };
        std::printf("%-40s %8.1f %8.1f %22s %22s %9.1f\n", qPrintable(QFileInfo(photo).fileName().left(40)),
                    Median(plain), Median(location), qPrintable(fit(Median(small), small150)),
                    qPrintable(fit(Median(tiny), small60)), Median(check));
    }
    return 0;
}
