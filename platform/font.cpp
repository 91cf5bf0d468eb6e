// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/font.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace lumivast {

std::int32_t ReadInt32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

void WriteInt32(std::uint8_t* p, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

void InstallFontSubstitutes()
{
    // Once per process: Qt's table of substitutes is not guarded, and a batch
    // started off the window's thread asks again while the window may be
    // drawing text.
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                               QStringLiteral("DejaVu Sans")};
        for (const char* face : {"Lucida Sans", "MS Sans Serif"})
            QFont::insertSubstitutions(QString::fromLatin1(face), sans);
    });
}

int TFont::PointSize(double pixelsPerInch) const
{
    if (pixelsPerInch <= 0)
        return 0;
    return static_cast<int>(std::lround(-(static_cast<double>(Height) * 72.0 / pixelsPerInch)));
}

QFont TFont::ToQFont() const
{
    QFont font(Name);
    int weight = Style.Bold ? 700 : 400;
    if (StoredLogFont) {
        const int stored = ReadInt32(StoredLogFont->data() + logfont::Weight);
        // Weight 0 asks for the default weight.
        weight = stored <= 0 ? 400 : std::min(stored, 1000);
    }
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(Style.Italic);
    font.setUnderline(Style.Underline);
    font.setStrikeOut(Style.StrikeOut);
    if (Pitch == TFontPitch::fpFixed)
        font.setFixedPitch(true);
    if (Height < 0) {
        font.setPixelSize(-Height);
    } else if (Height > 0) {
        // A positive height is the cell height: pick the character height
        // whose ascent plus descent comes to it.
        QFont probe = font;
        probe.setPixelSize(100);
        const QFontMetricsF metrics(probe);
        const double cell = metrics.ascent() + metrics.descent();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(Height * 100.0 / (cell > 0 ? cell : 100.0)))));
    }
    // Height 0 keeps the toolkit's default size, as a zero height asks for.
    return font;
}

LOGFONTA TFont::ToLogFont() const
{
    if (StoredLogFont)
        return *StoredLogFont;
    LOGFONTA lf{};
    WriteInt32(lf.data() + logfont::Height, Height);
    WriteInt32(lf.data() + logfont::Weight, Style.Bold ? 700 : 400);
    lf[logfont::Italic] = Style.Italic ? 1 : 0;
    lf[logfont::Underline] = Style.Underline ? 1 : 0;
    lf[logfont::StrikeOut] = Style.StrikeOut ? 1 : 0;
    lf[logfont::CharSet] = Charset;
    lf[logfont::PitchAndFamily] = Pitch == TFontPitch::fpFixed ? 1 : Pitch == TFontPitch::fpVariable ? 2 : 0;
    // The face goes out in Latin-1; characters it lacks become '?'.
    const QByteArray face = Name.toLatin1().left(logfont::FaceNameSize - 1);
    std::memcpy(lf.data() + logfont::FaceName, face.constData(), static_cast<std::size_t>(face.size()));
    return lf;
}

}  // namespace lumivast
