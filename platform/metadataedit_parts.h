// SPDX-License-Identifier: GPL-3.0-or-later
// What the files behind platform/metadataedit.h share, and nothing more:
// which Exiv2 entries are location, copyright and creator, the XMP
// toolkit's set-up, and the test for a block that cannot be read. Only
// metadataedit*.cpp include it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <exiv2/exiv2.hpp>

namespace lumivast::metadataedit_detail {

// Exiv2 quiet, and its XMP toolkit set up with a lock (once per process),
// before any Exiv2 call here.
void EnsureExiv2Ready();

// Location, by the rules of platform/metadataedit.h.
bool IsExifLocation(const Exiv2::Exifdatum& datum);
bool IsXmpLocation(const Exiv2::Xmpdatum& datum);
bool IsIptcLocation(const Exiv2::Iptcdatum& datum);

// Whether text that cannot be parsed names a location field anywhere.
bool MentionsLocation(QByteArrayView text);

// The XMP packet as Exiv2 reads it (trailing NULs, which some writers add,
// left out); false when the toolkit refuses it.
bool DecodeXmp(const QByteArray& packet, Exiv2::XmpData& xmp);

// The IPTC-IIM datasets of a Photoshop image resource block (the 0x0404
// resource), or a null array when it has none.
QByteArray IptcOfIrb(const QByteArray& irb);

// The JPEG APP13 signature in front of a Photoshop image resource block.
inline constexpr QByteArrayView kPhotoshopSignature("Photoshop 3.0\0", 14);

}  // namespace lumivast::metadataedit_detail
