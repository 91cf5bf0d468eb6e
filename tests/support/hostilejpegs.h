// SPDX-License-Identifier: GPL-3.0-or-later
// Small JPEG files whose decoding would cost out of all proportion to their
// bytes, made in memory from our own fixtures (jpegfixtures.h), for the
// tests and for measuring (tests/make_hostile.cpp writes them to a folder).
//
//   for (const hostilejpegs::Case& c : hostilejpegs::Cases())
//       ... c.name, c.bytes (a few KB each)
//
// Each starts as a real encoding of a small picture whose frame header is
// then made to declare a huge size (jpegfixtures::WithSize): libjpeg reads
// the little data there is and goes through every block of every scan all
// the same, filling what is missing. Repeating a scan makes a progressive
// file go through the whole picture once per copy.
#pragma once

#include "jpegfixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace hostilejpegs {

// The file with its last scan repeated until it has `scans` scans.
inline QByteArray WithScans(const QByteArray& jpeg, int scans)
{
    const qsizetype lastScan = jpeg.lastIndexOf("\xFF\xDA");
    const qsizetype end = jpeg.size() - 2;  // the end marker
    const QByteArray scan = jpeg.mid(lastScan, end - lastScan);
    QByteArray out = jpeg.left(end);
    for (qsizetype count = jpeg.count("\xFF\xDA"); count < scans; ++count)
        out += scan;
    return out + QByteArray("\xFF\xD9", 2);
}

// The file with `bytes` more bytes of scan data (zeros) before its end
// marker: data that pays for a large header, for files that must load
// (nothing decodes them).
inline QByteArray WithDataBytes(const QByteArray& jpeg, qsizetype bytes)
{
    return jpeg.left(jpeg.size() - 2) + QByteArray(bytes, '\0') + jpeg.right(2);
}

struct Case {
    QString name;
    QByteArray bytes;
    bool tooCostly;  // refused for its scans (else for its pixels)
};

// Each within the codec's pixel (250 MP) and scan (500) limits, which each
// of them once passed.
inline QList<Case> Cases()
{
    using jpegfixtures::Encode;
    using jpegfixtures::Pattern;
    jpegfixtures::Options progressive;
    progressive.progressive = true;
    jpegfixtures::Options arithmetic = progressive;
    arithmetic.arithmetic = true;
    const QByteArray small = Encode(Pattern(64, 48), progressive);
    return {
        {QStringLiteral("scans420.jpg"), WithScans(jpegfixtures::WithSize(small, 16000, 15000), 500), false},
        {QStringLiteral("arithmetic.jpg"),
         WithScans(jpegfixtures::WithSize(Encode(Pattern(64, 48), arithmetic), 16000, 15000), 376), false},
        {QStringLiteral("baseline.jpg"), jpegfixtures::WithSize(Encode(Pattern(64, 48)), 20000, 12500), false},
        {QStringLiteral("cmyk.jpg"),
         jpegfixtures::WithSize(
             jpegfixtures::EncodeCmykFill(64, 48, 10, 200, 30, 40, jpegfixtures::Cmyk::Adobe, progressive), 16000,
             15000),
         false},
        // Within the free pixels: refused for its scans alone.
        {QStringLiteral("scans16mp.jpg"), WithScans(jpegfixtures::WithSize(small, 4000, 4000), 500), true},
    };
}

}  // namespace hostilejpegs
