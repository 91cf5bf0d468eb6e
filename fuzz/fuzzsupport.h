// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the fuzz targets and the seed writer: the layout of fuzz_jpeg's
// option prefix, the Qt set-up text drawing needs, and invariant checks that
// stop the run with a message libFuzzer keeps next to the crash input.
#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

// fuzz_jpeg's input: this many option bytes, then the JPEG file. Keeping the
// options in front lets the mutator change them without touching the file,
// and keeps the file's own end (trailing bytes, a missing end marker) intact.
//
//   [0] bits 0-1 decode scale, bits 2-4 fit mode (% 5: 4 names no fit),
//       bit 5 PNG output, bit 6 progressive re-encoding, bit 7 text strip
//   [1] [2] target size, big-endian, % 1601
//   [3] bits 0-1 border type (3 is none of the three), bits 2-7 border size
//   [4] bits 0-2 caption position (% 5, minus 1: -1..3), bits 3-5 caption
//   [5] caption font height as a signed byte (0: the default height)
//   [6] % 6 rating stars; bits 3-4 turns (1 left, 2 right, 3 both)
//   [7] % 100 + 1 JPEG quality
//   [8] frame colour from a small table of explicit and system colours
//   [9] spare, for seeds to differ
constexpr std::size_t OptionBytes = 10;

// fuzz_metadata's input: this many option bytes, then the body.
//
//   [0] bits 0-1 what the body is: 0 a JPEG file (the marker walk), 1 a
//       list of segments ([kind: bit 4 COM, else APP(kind & 15)]
//       [length, big-endian] [payload]), 2 one EXIF TIFF block, 3 one XMP
//       packet; bits 2-3 % 3 the source's colour (RGB, grey, CMYK)
//   [1] [2] output width - 1, big-endian
//   [3] [4] output height - 1, big-endian
constexpr std::size_t MetadataOptionBytes = 5;

// The largest picture (as the header declares it) and the largest result of
// any step the target goes on with. Geometry bugs show on small pictures as
// well as on big ones; small ones let the fuzzer try a hundred times more.
constexpr long long MaxPixels = 250'000;

// Text drawing needs the font database, which needs a GUI application; the
// offscreen platform needs no display.
inline void StartGuiApplication(const char* name)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

}  // namespace fuzzsupport
