// SPDX-License-Identifier: GPL-3.0-or-later
// Scans over a JPEG's raw bytes that need no libjpeg: where the scans and
// the end lie (WalkJpegLayout, also run on a file still being read), where
// the last segment starts. TJPEGImage walks the layout to find where the
// picture ends, the decoder uses both to choose its passes; they only read
// the bytes.
#include "platform/jpegcodec.h"

#include "platform/jpegcodec_parts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumivast {

namespace jpegcodec_detail {

// Where the last marker segment begins: the last 0xFF that is followed by a
// marker opening a segment, or ends the data. Inside scan data 0xFF is only
// ever followed by a stuffed 0 or a restart marker, so this finds the last
// table or scan header of a file cut off inside it. 0 when there is none.
qsizetype LastSegmentStart(const QByteArray& bytes)
{
    for (qsizetype i = bytes.size() - 1; i > 0; --i) {
        if (static_cast<std::uint8_t>(bytes[i]) != 0xFF)
            continue;
        if (i + 1 == bytes.size())
            return i;
        const auto marker = static_cast<std::uint8_t>(bytes[i + 1]);
        if (marker != 0x00 && marker != 0xFF && marker != 0xD8 && (marker < 0xD0 || marker > 0xD7))
            return i;
    }
    return 0;
}

}  // namespace jpegcodec_detail

namespace {

// The frame header's payload (after its length): size and components. A
// scan goes through whole MCUs, so each component counts its blocks in
// whole MCUs, as libjpeg's interleaved scans do (a scan of one component
// alone goes through a few less at the edges).
void ReadFrame(const std::uint8_t* p, int length, TJpegLayout& layout)
{
    if (length < 6)
        return;
    const int count = p[5];
    if (count < 1 || length < 6 + 3 * count)
        return;
    const auto sampling = [&](int c, int shift) {
        const int factor = p[6 + 3 * c + 1] >> shift & 0x0F;
        return factor >= 1 && factor <= 4 ? factor : 1;  // libjpeg refuses others
    };
    int maxH = 1, maxV = 1;
    for (int c = 0; c < count; ++c) {
        maxH = std::max(maxH, sampling(c, 4));
        maxV = std::max(maxV, sampling(c, 0));
    }
    layout.height = p[1] << 8 | p[2];
    layout.width = p[3] << 8 | p[4];
    const long long mcuColumns = (layout.width + 8 * maxH - 1) / (8 * maxH);
    const long long mcuRows = (layout.height + 8 * maxV - 1) / (8 * maxV);
    // libjpeg reads no more than four (it cannot turn more into colours).
    layout.components = std::min(count, int(layout.componentIds.size()));
    for (int c = 0; c < layout.components; ++c) {
        const auto at = static_cast<std::size_t>(c);
        layout.componentIds[at] = p[6 + 3 * c];
        layout.componentBlocks[at] = mcuColumns * sampling(c, 4) * mcuRows * sampling(c, 0);
    }
}

// The blocks a scan goes through for the component of id: the frame's
// largest when no component has that id (libjpeg refuses such a scan).
long long ScanBlocks(const TJpegLayout& layout, int id)
{
    long long largest = 0;
    for (int c = 0; c < layout.components; ++c) {
        const auto at = static_cast<std::size_t>(c);
        if (layout.componentIds[at] == id)
            return layout.componentBlocks[at];
        largest = std::max(largest, layout.componentBlocks[at]);
    }
    return largest;
}

}  // namespace

TJpegError JpegCostError(const TJpegLayout& layout)
{
    TJpegError error;
    if (layout.components == 0)
        return error;
    const long long pixels = layout.width * layout.height;
    if (pixels > JpegFreePixels && pixels > JpegPixelsPerByte * layout.dataBytes)
        error.kind = TJpegError::Kind::TooLittleData;
    else if (layout.blockScans > JpegFreeBlockScans && layout.blockScans > JpegBlockScansPerByte * layout.dataBytes)
        error.kind = TJpegError::Kind::TooCostly;
    else
        return error;
    error.width = layout.width;
    error.height = layout.height;
    error.scans = layout.scans;
    error.dataBytes = layout.dataBytes;
    return error;
}

void WalkJpegLayout(const QByteArray& bytes, TJpegLayout& layout)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = layout.next;
    if (layout.end >= 0)
        return;
    if (i == 0) {
        // The start marker; anything else is libjpeg's to refuse.
        if (size < 2)
            return;
        i = 2;
    }
    while (i < size) {
        if (layout.inScan) {
            // Scan data: 0xFF is a stuffed 0, a restart marker or the marker
            // that ends the scan.
            const void* ff = std::memchr(data + i, 0xFF, static_cast<std::size_t>(size - i));
            const qsizetype stop = ff ? static_cast<const std::uint8_t*>(ff) - data : size;
            layout.dataBytes += stop - i;
            i = stop;
            if (!ff || i + 1 >= size)
                break;
            const std::uint8_t b = data[i + 1];
            if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
                layout.dataBytes += 2;
                i += 2;
                continue;
            }
            if (b == 0xFF) {
                ++layout.dataBytes;
                ++i;
                continue;
            }
            layout.inScan = false;
            if (layout.dcScan) {
                layout.dcEnd = i;
                layout.dcScans = layout.scans;
            }
        }
        // A marker is due here. Anything else is skipped up to the next
        // 0xFF that starts one, as libjpeg does (with a warning).
        if (data[i] != 0xFF) {
            const void* ff = std::memchr(data + i, 0xFF, static_cast<std::size_t>(size - i));
            i = ff ? static_cast<const std::uint8_t*>(ff) - data : size;
            continue;
        }
        if (i + 1 >= size)
            break;
        const std::uint8_t marker = data[i + 1];
        if (marker == 0xFF || marker == 0x00) {  // fill byte, or a stray stuffed 0
            ++i;
            continue;
        }
        if (marker == 0xD9) {
            layout.end = i + 2;
            i += 2;
            break;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;  // markers without a length
            continue;
        }
        if (i + 4 > size)
            break;
        const int length = data[i + 2] << 8 | data[i + 3];
        if (length < 2) {
            i += 2;  // not a segment libjpeg could read; look on
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if ((frame && layout.components == 0) || marker == 0xDA) {
            if (i + 2 + length > size)
                break;  // the segment whole, or wait for it
        }
        if (frame && layout.components == 0)
            ReadFrame(data + i + 4, length - 2, layout);
        if (marker == 0xDA) {
            // The spectral start follows the component list.
            const int components = length >= 3 ? data[i + 4] : 0;
            const qsizetype spectralStart = i + 5 + 2 * qsizetype(components);
            layout.dcScan = spectralStart < i + 2 + length && data[spectralStart] == 0;
            for (int c = 0; c < components && i + 5 + 2 * c < i + 2 + length; ++c)
                layout.blockScans += ScanBlocks(layout, data[i + 5 + 2 * c]);
            ++layout.scans;
            layout.inScan = true;
        }
        // Possibly beyond the bytes so far: the walk resumes there.
        i += 2 + length;
    }
    layout.next = i;
}

}  // namespace lumivast
