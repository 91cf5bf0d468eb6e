// SPDX-License-Identifier: GPL-3.0-or-later
// TTiff: an EXIF block read just far enough to find the entries of its
// directories and change their values where they are. Shared by the two
// files that read EXIF without Exiv2 (metadata_exif.cpp for the orientation,
// metadata_patch.cpp for the in-place patch) and included by nothing else.
// Every read is bounds-checked: a check that fails tells the caller to give
// up (and hand the block to Exiv2), never to read outside the block.
#pragma once

#include "platform/metadata_parts.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lumivast::metadata_detail {

constexpr std::uint16_t kTypeByte = 1, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5, kTypeSShort = 8,
                        kTypeSLong = 9, kTypeIfd = 13;
constexpr std::uint16_t kTagFocalPlaneX = 0xA20E, kTagFocalPlaneY = 0xA20F;
constexpr std::uint16_t kTagImageWidth = 0x0100, kTagImageLength = 0x0101, kTagOrientation = 0x0112,
                        kTagExifIfd = 0x8769, kTagPixelX = 0xA002, kTagPixelY = 0xA003, kTagThumbnailOffset = 0x0201,
                        kTagThumbnailLength = 0x0202, kTagGpsIfd = 0x8825, kTagInteropIfd = 0xA005;

// The bytes of one value of a TIFF type; 0 for a type TIFF does not know.
inline std::uint32_t ValueSize(std::uint32_t type)
{
    static constexpr std::array<std::uint32_t, 14> sizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizes.size() ? sizes[type] : 0;
}

// A TIFF block read just far enough to find entries and change their values
// in place. Every read is bounds-checked; a failed check makes the caller
// give up, never read outside the block.
class TTiff {
public:
    explicit TTiff(QByteArray& bytes) : b_(bytes) {}

    bool ReadHeader()
    {
        if (b_.size() < 8)
            return false;
        if (b_.startsWith(QByteArrayView("II*\0", 4)))
            little_ = true;
        else if (b_.startsWith(QByteArrayView("MM\0*", 4)))
            little_ = false;
        else
            return false;
        return true;
    }
    qsizetype Size() const { return b_.size(); }

    std::optional<std::uint32_t> U16(qsizetype at) const
    {
        if (at < 0 || at + 2 > b_.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const std::uint8_t*>(b_.constData() + at);
        return little_ ? std::uint32_t(p[0] | p[1] << 8) : std::uint32_t(p[0] << 8 | p[1]);
    }
    std::optional<std::uint32_t> U32(qsizetype at) const
    {
        if (at < 0 || at + 4 > b_.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const std::uint8_t*>(b_.constData() + at);
        return little_ ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                             std::uint32_t(p[3]) << 24
                       : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                             std::uint32_t(p[3]);
    }
    void Put16(qsizetype at, std::uint32_t v)
    {
        char* p = b_.data() + at;
        p[little_ ? 0 : 1] = char(v & 0xFF);
        p[little_ ? 1 : 0] = char(v >> 8 & 0xFF);
    }
    void Put32(qsizetype at, std::uint32_t v)
    {
        char* p = b_.data() + at;
        for (int i = 0; i < 4; ++i)
            p[little_ ? i : 3 - i] = char(v >> (8 * i) & 0xFF);
    }

    // The IFD at offset: where its entries start and how many; nullopt when
    // it does not lie whole in the block (its next-IFD offset included).
    struct TIfd {
        qsizetype entries;
        int count;
        qsizetype next;  // where the next-IFD offset is
    };
    std::optional<TIfd> Ifd(std::uint32_t offset) const
    {
        const auto count = U16(offset);
        if (!count || *count == 0)
            return std::nullopt;
        const qsizetype entries = qsizetype(offset) + 2;
        const qsizetype next = entries + qsizetype(*count) * 12;
        if (next + 4 > b_.size())
            return std::nullopt;
        return TIfd{entries, int(*count), next};
    }
    // The first entry of a tag in an IFD, or -1.
    qsizetype Find(const TIfd& ifd, std::uint16_t tag) const
    {
        const std::vector<qsizetype> all = FindAll(ifd, tag);
        return all.empty() ? -1 : all.front();
    }
    // Every entry of a tag in an IFD, in table order. A tag is meant to be
    // stored once, but writers that append instead of replace store it
    // twice, and readers differ on which one counts.
    std::vector<qsizetype> FindAll(const TIfd& ifd, std::uint16_t tag) const
    {
        std::vector<qsizetype> entries;
        for (int i = 0; i < ifd.count; ++i)
            if (*U16(ifd.entries + qsizetype(i) * 12) == tag)
                entries.push_back(ifd.entries + qsizetype(i) * 12);
        return entries;
    }
    std::uint32_t Type(qsizetype entry) const { return *U16(entry + 2); }
    std::uint32_t Count(qsizetype entry) const { return *U32(entry + 4); }

    // A single BYTE, SHORT or LONG held in its entry, or a single RATIONAL
    // that is a whole number (6/1, as some writers store Orientation), read
    // as other readers read it; nullopt for anything else.
    std::optional<long> Integer(qsizetype entry) const
    {
        if (Count(entry) != 1)
            return std::nullopt;
        switch (Type(entry)) {
        case kTypeByte:
            return long(std::uint8_t(b_[entry + 8]));
        case kTypeShort:
            return long(*U16(entry + 8));
        case kTypeSShort:
            return long(std::int16_t(*U16(entry + 8)));
        case kTypeLong:
            return long(*U32(entry + 8));
        case kTypeSLong:
            return long(std::int32_t(*U32(entry + 8)));
        case kTypeRational: {
            const auto at = U32(entry + 8);
            const auto numerator = at ? U32(qsizetype(*at)) : std::nullopt;
            const auto denominator = at ? U32(qsizetype(*at) + 4) : std::nullopt;
            if (!numerator || !denominator || *denominator == 0 || *numerator % *denominator != 0)
                return std::nullopt;
            return long(*numerator / *denominator);
        }
        default:
            return std::nullopt;
        }
    }

    // Sets a single BYTE, SHORT, LONG or RATIONAL in place, in its own
    // type; false for any other shape or a value the type cannot hold.
    bool SetInline(const TIfd& table, qsizetype entry, std::uint32_t value)
    {
        if (Count(entry) != 1)
            return false;
        switch (Type(entry)) {
        case kTypeByte:
            if (value > 0xFF)
                return false;
            Put32(entry + 8, 0);
            b_[entry + 8] = char(value);
            return true;
        case kTypeShort:
            if (value > 0xFFFF)
                return false;
            Put16(entry + 8, value);
            Put16(entry + 10, 0);
            return true;
        case kTypeLong:
            Put32(entry + 8, value);
            return true;
        case kTypeRational:
            return SetRational(table, entry, {value, 1});
        default:
            return false;
        }
    }
    // A single RATIONAL, nullopt for any other shape.
    std::optional<TRational> Rational(qsizetype entry) const
    {
        if (Count(entry) != 1 || Type(entry) != kTypeRational)
            return std::nullopt;
        const auto at = U32(entry + 8);
        const auto numerator = at ? U32(qsizetype(*at)) : std::nullopt;
        const auto denominator = at ? U32(qsizetype(*at) + 4) : std::nullopt;
        if (!numerator || !denominator)
            return std::nullopt;
        return TRational{*numerator, *denominator};
    }
    // Sets a single RATIONAL in place; false for any other shape.
    bool SetRational(const TIfd& table, qsizetype entry, TRational value)
    {
        if (Count(entry) != 1 || Type(entry) != kTypeRational)
            return false;
        // Only a value of its own, after the header and clear of its table:
        // one written over the tables would rewrite them.
        const qsizetype at = *U32(entry + 8);
        if (at < 8 || at + 8 > b_.size() || (at + 8 > table.entries - 2 && at < table.next + 4))
            return false;
        Put32(at, value.numerator);
        Put32(at + 4, value.denominator);
        return true;
    }
    // Where the out-of-line values of an IFD's entries lie, [from, to),
    // those inside the block only.
    void AddValueRanges(const TIfd& ifd, std::vector<std::pair<qsizetype, qsizetype>>& ranges) const
    {
        for (int i = 0; i < ifd.count; ++i) {
            const qsizetype entry = ifd.entries + qsizetype(i) * 12;
            const qsizetype size = qsizetype(ValueSize(Type(entry))) * Count(entry);
            const qsizetype at = *U32(entry + 8);
            if (size > 4 && at < b_.size())
                ranges.emplace_back(at, std::min(at + size, b_.size()));
        }
    }
    // SetInline on every entry of a tag; false when there is none or one
    // of them cannot take the value.
    bool SetAll(const TIfd& ifd, std::uint16_t tag, std::uint32_t value)
    {
        const std::vector<qsizetype> entries = FindAll(ifd, tag);
        return !entries.empty() &&
               std::all_of(entries.begin(), entries.end(), [&](qsizetype e) { return SetInline(ifd, e, value); });
    }

private:
    QByteArray& b_;
    bool little_ = true;
};

}  // namespace lumivast::metadata_detail
