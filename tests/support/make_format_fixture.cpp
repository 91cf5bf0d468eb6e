// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a photo of another format for the real-window tests, which are
// scripts and cannot call formatfixtures.h themselves:
//
//   make_format_fixture heic OUT WIDTH HEIGHT
//
// The four quadrants of photofixtures (red, green over blue, yellow when
// upright), WIDTH x HEIGHT upright, stored turned a quarter counter-
// clockwise with the file's own rotation (irot, orientation 6) to put them
// upright, and an EXIF Orientation 6 beside it as a phone writes it.
#include "formatfixtures.h"
#include "photofixtures.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5 || QByteArray(argv[1]) != "heic") {
        std::fprintf(stderr, "usage: make_format_fixture heic OUT WIDTH HEIGHT\n");
        return 2;
    }
    photofixtures::InitExiv2();
    const int width = QByteArray(argv[3]).toInt(), height = QByteArray(argv[4]).toInt();
    const std::vector<int> order = photofixtures::StoredQuadrants(6);
    const int stored[4] = {order[0], order[1], order[2], order[3]};
    const formatfixtures::TSamples samples =
        formatfixtures::FromBitmap(photofixtures::QuadrantBitmap(height, width, stored));
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Lumicam");
    exif["Exif.Image.Orientation"] = uint16_t(6);
    const QByteArray heic =
        formatfixtures::Heif(samples, {.orientation = 6, .exif = photofixtures::ExifTiff(exif), .lossless = false});
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (heic.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(heic) != heic.size())
        return 1;
    return 0;
}
