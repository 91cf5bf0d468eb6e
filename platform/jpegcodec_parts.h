// SPDX-License-Identifier: GPL-3.0-or-later
// What the files behind jpegcodec.h share; only they include it, and so
// only they see jpeglib.h. jpegcodec.cpp holds libjpeg's error manager and
// the error texts; jpegcodec_decode.cpp and jpegcodec_encode.cpp the two
// directions, each with its guard and its steps; jpegcodec_layout.cpp the
// scans over the raw bytes that need no libjpeg at all. Split by concern so
// that the decoder, with its fallbacks for cut and damaged files, is read
// without the encoder in the way, and the setjmp rules below hold in every
// file alike.
#pragma once

#include "platform/jpegcodec.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <vector>

#include <jpeglib.h>

namespace lumivast::jpegcodec_detail {

// Whole-image buffers libjpeg may keep (coefficients of progressive and
// multi-scan files). 2 GiB holds a 250 MP three-component progressive file
// at full chroma; a hostile header asking for more fails instead of eating
// the machine. libjpeg has no backing store here, so over the cap it stops
// with JERR_NO_BACKING_STORE.
constexpr long kMaxCodecMemory = 2048L * 1024 * 1024;

// ---------------------------------------------------------------------------
// The C side. Everything here and in jpegcodec.cpp is plain data and plain
// functions: libjpeg reports a fatal error by calling error_exit, which
// longjmps back into the step that called it. Nothing with a destructor may
// live in the frames it jumps over, and no exception may cross libjpeg.

// libjpeg's error manager, extended (as my_error_mgr in libjpeg's example.c).
struct ErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg's err pointer is ours
    std::jmp_buf jump;
    int code;                    // libjpeg's msg_code when it gave up
    char text[JMSG_LENGTH_MAX];  // and its message for it
    bool tooManyScans;           // our own refusal from the progress monitor
    bool cancelled;              // the caller's cancel flag, seen by the monitor
    bool hitEnd;                 // the data ran out (JWRN_JPEG_EOF) at least once
    const std::atomic<bool>* cancel;
};

// The guards and the steps of jpegcodec_decode.cpp and jpegcodec_encode.cpp
// follow these rules.
//
// Guards: each holds a libjpeg struct with its error manager and destroys
// them on every way out. Destroy can be called many times, and on a codec
// that was never created: libjpeg's destroy does nothing once the memory
// manager is gone, and that is how it leaves it.
//
// The steps, in libjpeg's order. Each sets its own jump target, makes its
// libjpeg calls and says whether they went through; its locals are plain
// data only. The caller turns a false into a TJpegError after it returns.

// Sets libjpeg's standard error manager up with our callbacks: errors
// longjmp to err.jump, warnings are only counted (jpegcodec.cpp).
void InitErrors(ErrorManager& err);

// The decoder's progress monitor: stops a cancelled decode and a file of
// too many scans (jpegcodec.cpp).
void CheckScanCount(j_common_ptr info);

// Scans of the raw bytes (jpegcodec_layout.cpp).
qsizetype LastSegmentStart(const QByteArray& bytes);

// A progressive file read cleanly from its start to its end marker, as
// libjpeg would read it (jpegcodec_scans.cpp).
struct TScanInfo {
    qsizetype start = 0;    // its start-of-scan marker
    qsizetype dataEnd = 0;  // where the marker after its data begins
    int components = 0;
    std::array<int, 4> componentIndex{};  // in the frame's order
    int ss = 0, se = 0, ah = 0, al = 0;   // spectral band and point transform
    long long mcus = 0;
};
// The file cut into consecutive ranges: each scan (header and data) alone,
// and the markers between them (scan -1), up to and with the end marker.
struct TScanPart {
    qsizetype start = 0;
    qsizetype end = 0;
    int scan = -1;
};
struct TProgression {
    int width = 0, height = 0, components = 0;
    std::array<int, 4> componentIds{};
    std::vector<TScanInfo> scans;
    std::vector<TScanPart> parts;
    qsizetype end = 0;  // just past the end marker
};

// Whether bytes are a progressive file (Huffman or arithmetic) that libjpeg
// reads with no error, warning or resync from its start marker to its end
// marker: one frame of at most four components, tables and scan headers as
// libjpeg accepts them, the restart markers each scan is due and no others,
// at most JpegMaxScans scans in an order libjpeg does not warn about, and a
// complete progression (every coefficient of every component refined down
// to a point transform of 0, so that libjpeg's block smoothing changes
// nothing in the whole decode). Fills progression when it is.
bool ReadProgression(const QByteArray& bytes, TProgression& progression);

// A libjpeg source over a file's parts that feeds every part but the scans
// marked in leaveOut (by scan index), so that libjpeg reads the file as if
// those scans were never in it. The bytes are read in place, never copied.
// leaveOut may be changed until libjpeg asks for the first part after the
// first scan's header.
struct SkippingSource {
    jpeg_source_mgr pub;  // first member: libjpeg's src pointer is ours
    const JOCTET* data;
    const TProgression* plan;
    std::vector<char> leaveOut;
    std::size_t nextPart;
};
void InitSkippingSource(SkippingSource& source, const QByteArray& bytes, const TProgression& plan);

}  // namespace lumivast::jpegcodec_detail
