// SPDX-License-Identifier: GPL-3.0-or-later
// The hostile files of hostilejpegs.h, for measuring what they cost:
//
//   make_hostile DIR            writes each case into DIR
//   make_hostile --preview FILE does what the preview does for FILE: reads
//                               and loads it, then decodes it at 1/8
//
// Run under /usr/bin/time -v for processor time and peak memory; the
// program itself (`lumivast --batch DIR --dest OUT`) shows Process's cost.
#include "hostilejpegs.h"
#include "platform/exceptions.h"
#include "platform/jpegimage.h"

#include <QDir>
#include <QFile>
#include <cstdio>

using namespace lumivast;

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--preview") {
        try {
            TJPEGImage picture;
            picture.LoadFromFile(QString::fromLocal8Bit(argv[2]));
            const TJpegDecodeResult decoded = DecodePicture(picture.HeldJpegData(), 8, picture.Orientation());
            std::printf("%s\n", decoded.error ? qPrintable(JpegErrorText(decoded.error)) : "decoded");
        } catch (const Exception& e) {
            std::printf("refused: %s\n", qPrintable(e.Message()));
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile DIR | make_hostile --preview FILE\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (const hostilejpegs::Case& c : hostilejpegs::Cases()) {
        QFile file(dir.filePath(c.name));
        if (!file.open(QIODevice::WriteOnly) || file.write(c.bytes) != c.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        std::printf("%s %lld bytes\n", qPrintable(c.name), static_cast<long long>(c.bytes.size()));
    }
    return 0;
}
