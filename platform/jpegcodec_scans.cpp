// SPDX-License-Identifier: GPL-3.0-or-later
// The scans of a progressive file that a reduced-size decode does not need,
// and a libjpeg source that leaves them out (ReadProgression,
// SkippingSource). Which scans may go is decided in two halves: here, from
// the bytes alone, whether the file is one libjpeg reads cleanly from end to
// end with every coefficient finally known; in jpegcodec_decode.cpp, from
// libjpeg's own output sizes, which scans carry nothing its inverse DCTs
// read at that scale.
//
// Why "cleanly" is checked so closely: the decode without those scans must
// give today's pixels exactly. libjpeg finds the next scan by the markers
// in the data, fails or warns on bad scan headers and tables, and resyncs on
// unexpected restart markers by skipping ahead; any of these in a scan left
// out would make the two decodes part ways. So every marker, table, scan
// header, restart marker and the progression itself are checked as libjpeg
// checks them, and anything else leaves the file to the whole decode.
#include "platform/jpegcodec.h"

#include "platform/jpegcodec_parts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <jerror.h>

namespace lumivast::jpegcodec_detail {

namespace {

constexpr int kTables = 4;  // NUM_HUFF_TBLS, NUM_ARITH_TBLS

int Word(const std::uint8_t* p)
{
    return p[0] << 8 | p[1];
}

// libjpeg's jpeg_make_d_derived_tbl refuses a table whose code lengths
// overflow (JERR_BAD_HUFF_TABLE), and a DC table with a symbol above 15.
bool UsableHuffmanTable(const std::uint8_t* counts, const std::uint8_t* symbols, int total, bool dc)
{
    long long code = 0;
    bool started = false;
    for (int length = 1; length <= 16; ++length) {
        code += counts[length - 1];
        started = started || counts[length - 1] > 0;
        if (started && code >= (1LL << length))
            return false;
        code <<= 1;
    }
    if (dc)
        for (int s = 0; s < total; ++s)
            if (symbols[s] > 15)
                return false;
    return true;
}

struct Walk {
    Walk(const std::uint8_t* bytes, qsizetype length, TProgression& progression)
        : data(bytes), size(length), out(progression)
    {
    }

    const std::uint8_t* data;
    qsizetype size;
    TProgression& out;
    bool arithmetic = false;
    bool frameSeen = false;
    int restartInterval = 0;
    // Per table slot: defined and usable as a DC table, as an AC table.
    bool dcTable[kTables] = {};
    bool acTable[kTables] = {};
    int maxH = 1, maxV = 1;
    int samplingH[4] = {}, samplingV[4] = {};
    // Per component and coefficient, the point transform so far (-1: none
    // yet), as libjpeg's coef_bits.
    int bits[4][64] = {};

    int ComponentIndex(int id) const
    {
        for (int c = 0; c < out.components; ++c)
            if (out.componentIds[static_cast<std::size_t>(c)] == id)
                return c;
        return -1;
    }

    bool Frame(const std::uint8_t* p, int length)
    {
        if (frameSeen || length < 8)
            return false;
        // After the marker and length: precision, height, width, count,
        // then 3 bytes a component.
        const int count = p[9];
        if (p[4] != 8 || Word(p + 5) == 0 || Word(p + 7) == 0 || count < 1 || count > 4 || length != 8 + 3 * count)
            return false;
        out.height = Word(p + 5);
        out.width = Word(p + 7);
        out.components = count;
        for (int c = 0; c < count; ++c) {
            const std::uint8_t* q = p + 10 + 3 * c;
            const int h = q[1] >> 4, v = q[1] & 0x0F;
            if (h < 1 || h > 4 || v < 1 || v > 4 || q[2] > 3)
                return false;
            for (int e = 0; e < c; ++e)
                if (out.componentIds[static_cast<std::size_t>(e)] == q[0])
                    return false;
            out.componentIds[static_cast<std::size_t>(c)] = q[0];
            samplingH[c] = h;
            samplingV[c] = v;
            maxH = std::max(maxH, h);
            maxV = std::max(maxV, v);
        }
        frameSeen = true;
        return true;
    }

    bool Tables(const std::uint8_t* p, int length)
    {
        int at = 4;
        while (at < length + 2) {
            if (at + 17 > length + 2)
                return false;
            const int index = p[at];
            const int slot = index & 0x0F;
            if ((index & ~0x1F) != 0 || slot >= kTables)
                return false;
            int total = 0;
            for (int i = 1; i <= 16; ++i)
                total += p[at + i];
            if (total > 256 || at + 17 + total > length + 2)
                return false;
            const bool dc = (index & 0x10) == 0;
            const bool usable = UsableHuffmanTable(p + at + 1, p + at + 17, total, dc);
            (dc ? dcTable : acTable)[slot] = usable;
            at += 17 + total;
        }
        return true;
    }

    // MCUs the scan goes through: whole MCUs of the frame when interleaved,
    // the component's own blocks when alone (libjpeg's per_scan_setup).
    long long ScanMcus(int count, int firstComponent) const
    {
        const long long w = out.width, h = out.height;
        if (count > 1)
            return ((w + 8 * maxH - 1) / (8 * maxH)) * ((h + 8 * maxV - 1) / (8 * maxV));
        const long long cw = (w * samplingH[firstComponent] + maxH - 1) / maxH;
        const long long ch = (h * samplingV[firstComponent] + maxV - 1) / maxV;
        return ((cw + 7) / 8) * ((ch + 7) / 8);
    }

    bool ScanHeader(const std::uint8_t* p, int length, TScanInfo& scan)
    {
        if (!frameSeen || length < 3)
            return false;
        const int count = p[4];
        if (count < 1 || count > 4 || length != 6 + 2 * count)
            return false;
        scan.components = count;
        const std::uint8_t* q = p + 5 + 2 * count;
        scan.ss = q[0];
        scan.se = q[1];
        scan.ah = q[2] >> 4;
        scan.al = q[2] & 0x0F;
        const bool dcBand = scan.ss == 0;
        // libjpeg's checks of a progressive scan (JERR_BAD_PROGRESSION).
        if (dcBand ? scan.se != 0 : (scan.ss > scan.se || scan.se > 63 || count != 1))
            return false;
        if ((scan.ah != 0 && scan.al != scan.ah - 1) || scan.al > 13)
            return false;
        for (int c = 0; c < count; ++c) {
            const int index = ComponentIndex(p[5 + 2 * c]);
            if (index < 0)
                return false;
            for (int e = 0; e < c; ++e)
                if (scan.componentIndex[static_cast<std::size_t>(e)] == index)
                    return false;
            scan.componentIndex[static_cast<std::size_t>(c)] = index;
            const int dcSlot = p[6 + 2 * c] >> 4, acSlot = p[6 + 2 * c] & 0x0F;
            if (dcSlot >= kTables || acSlot >= kTables)
                return false;
            if (!arithmetic && ((dcBand && scan.ah == 0 && !dcTable[dcSlot]) || (!dcBand && !acTable[acSlot])))
                return false;
            // The progression as libjpeg follows it; what it would only
            // warn about (JWRN_BOGUS_PROGRESSION) is not clean either.
            int* coefficients = bits[index];
            if (!dcBand && coefficients[0] < 0)
                return false;
            for (int k = scan.ss; k <= scan.se; ++k) {
                if (scan.ah != std::max(coefficients[k], 0))
                    return false;
                coefficients[k] = scan.al;
            }
        }
        scan.mcus = ScanMcus(count, scan.componentIndex[0]);
        return true;
    }

    // The scan's data from `i`: only stuffed bytes and the restart markers
    // due, in their order, up to a marker that opens a segment libjpeg
    // reads between scans. Returns where that marker's 0xFF (or the fill
    // bytes before it) starts; -1 when the data is not like that.
    qsizetype ScanData(qsizetype i, const TScanInfo& scan) const
    {
        const long long due = restartInterval > 0 ? (scan.mcus + restartInterval - 1) / restartInterval - 1 : 0;
        long long seen = 0;
        for (;;) {
            const void* ff = std::memchr(data + i, 0xFF, static_cast<std::size_t>(size - i));
            if (!ff)
                return -1;
            const qsizetype at = static_cast<const std::uint8_t*>(ff) - data;
            qsizetype j = at;
            while (j < size && data[j] == 0xFF)
                ++j;
            if (j >= size)
                return -1;
            const std::uint8_t b = data[j];
            if (b == 0x00) {
                i = j + 1;
                continue;
            }
            if (b >= 0xD0 && b <= 0xD7) {
                if (seen >= due || b != 0xD0 + seen % 8)
                    return -1;
                ++seen;
                i = j + 1;
                continue;
            }
            const bool between = b == 0xC4 || b == 0xCC || b == 0xD9 || b == 0xDA || b == 0xDB || b == 0xDD ||
                                 b == 0xFE || (b >= 0xE0 && b <= 0xEF);
            if (!between || seen != due)
                return -1;
            return at;
        }
    }

    bool Run()
    {
        for (auto& component : bits)
            std::fill(std::begin(component), std::end(component), -1);
        if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
            return false;
        qsizetype i = 2;
        for (;;) {
            // Fill bytes before a marker are allowed; anything else would
            // be skipped by libjpeg with a warning.
            if (i >= size || data[i] != 0xFF)
                return false;
            while (i + 1 < size && data[i + 1] == 0xFF)
                ++i;
            if (i + 1 >= size)
                return false;
            const std::uint8_t marker = data[i + 1];
            if (marker == 0xD9) {
                out.end = i + 2;
                out.parts.push_back({out.parts.empty() ? 0 : out.parts.back().end, i + 2, -1});
                break;
            }
            if (i + 4 > size)
                return false;
            const int length = Word(data + i + 2);
            if (length < 2 || i + 2 + length > size)
                return false;
            const std::uint8_t* p = data + i;
            switch (marker) {
            case 0xC2:
            case 0xCA:
                arithmetic = marker == 0xCA;
                if (!Frame(p, length))
                    return false;
                break;
            case 0xC4:
                if (!Tables(p, length))
                    return false;
                break;
            case 0xCC:  // arithmetic conditioning: libjpeg checks each value
                if (length % 2 != 0)
                    return false;
                for (int at = 4; at < length + 2; at += 2)
                    if (p[at] >= 32 || (p[at] < 16 && (p[at + 1] & 0x0F) > (p[at + 1] >> 4)) ||
                        (p[at] >= 16 && (p[at + 1] < 1 || p[at + 1] > 63)))
                        return false;
                break;
            case 0xDD:
                if (length != 4)
                    return false;
                restartInterval = Word(p + 4);
                break;
            case 0xDB:
            case 0xFE:
                break;
            case 0xDA: {
                if (int(out.scans.size()) >= JpegMaxScans)
                    return false;
                TScanInfo scan;
                if (!ScanHeader(p, length, scan))
                    return false;
                scan.start = i;
                const qsizetype end = ScanData(i + 2 + length, scan);
                if (end < 0)
                    return false;
                scan.dataEnd = end;
                out.parts.push_back({out.parts.empty() ? 0 : out.parts.back().end, i, -1});
                out.parts.push_back({i, end, int(out.scans.size())});
                out.scans.push_back(scan);
                i = end;
                continue;
            }
            default:
                if (marker < 0xE0 || marker > 0xEF)
                    return false;  // another frame type, DNL, or nothing libjpeg reads
            }
            i += 2 + length;
        }
        if (out.scans.empty())
            return false;
        // Complete: every coefficient of every component refined to the end.
        for (int c = 0; c < out.components; ++c)
            for (int k = 0; k < 64; ++k)
                if (bits[c][k] != 0)
                    return false;
        return true;
    }
};

// The source's callbacks, as jpeg_mem_src's but over the parts not left out.
SkippingSource* SourceOf(j_decompress_ptr info)
{
    return reinterpret_cast<SkippingSource*>(info->src);
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info)
{
    SkippingSource* source = SourceOf(info);
    const TProgression& plan = *source->plan;
    while (source->nextPart < plan.parts.size()) {
        const TScanPart& part = plan.parts[source->nextPart++];
        if (part.scan >= 0 && source->leaveOut[static_cast<std::size_t>(part.scan)])
            continue;
        if (part.end == part.start)
            continue;
        source->pub.next_input_byte = source->data + part.start;
        source->pub.bytes_in_buffer = static_cast<std::size_t>(part.end - part.start);
        return TRUE;
    }
    // Past the end: an end marker, with libjpeg's warning, as jpeg_mem_src.
    static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    source->pub.next_input_byte = eoi;
    source->pub.bytes_in_buffer = 2;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* src = info->src;
    if (count <= 0)
        return;
    auto left = static_cast<std::size_t>(count);
    while (left > src->bytes_in_buffer) {
        left -= src->bytes_in_buffer;
        FillInput(info);
    }
    src->next_input_byte += left;
    src->bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

}  // namespace

bool ReadProgression(const QByteArray& bytes, TProgression& progression)
{
    progression = TProgression{};
    Walk walk(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size(), progression);
    if (walk.Run())
        return true;
    progression = TProgression{};
    return false;
}

void InitSkippingSource(SkippingSource& source, const QByteArray& bytes, const TProgression& plan)
{
    source.pub = jpeg_source_mgr{};
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInput;
    source.pub.skip_input_data = SkipInput;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.data = reinterpret_cast<const JOCTET*>(bytes.constData());
    source.plan = &plan;
    source.nextPart = 0;
}

}  // namespace lumivast::jpegcodec_detail
