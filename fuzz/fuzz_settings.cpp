// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as the settings file, read the way start-up
// reads it, with the caption font then put to use.
//
// Invariants checked:
//   - reading never fails, whatever the length or content;
//   - writing the record read gives back the file's first 104 bytes (short
//     files padded with zeros), except the four bytes no field owns, which
//     are written as zero, and the check-box bytes, written as 1 or 0;
//   - reading what was written gives the same record;
//   - ClampForControls lands every option inside its control's limits and
//     changes nothing the second time;
//   - a font is made exactly when the face name has its zero byte and the
//     height is within MaxLogFontHeight, and then it writes back the stored
//     LOGFONTA byte for byte and draws a caption on a small picture without
//     harm.
#include "fuzzsupport.h"

#include "app/settings.h"
#include "imaging/caption.h"
#include "platform/bitmap.h"
#include "platform/font.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace lumivast;

namespace {

bool CheckBoxOffset(int offset)
{
    namespace sf = settingsfield;
    return offset == sf::Resize || offset == sf::Frame || offset == sf::TextStrip || offset == sf::Compress;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartGuiApplication("fuzz_settings");
    InstallFontSubstitutes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TSettingsRecord record = DecodeSettings(file);

    const TSettingsBytes written = EncodeSettings(record);
    for (int i = 0; i < SettingsRecordSize; ++i) {
        const std::uint8_t original = static_cast<std::size_t>(i) < size ? data[i] : 0;
        std::uint8_t expected = original;
        if (i >= settingsfield::Unused && i < settingsfield::Unused + 4)
            expected = 0;
        else if (CheckBoxOffset(i))
            expected = original != 0;
        FUZZ_CHECK(written[static_cast<std::size_t>(i)] == expected);
    }
    FUZZ_CHECK(DecodeSettings(std::span<const std::uint8_t>(written)) == record);

    namespace ol = optionlimits;
    const TSettingsRecord shown = ClampForControls(record);
    FUZZ_CHECK(shown.Size >= ol::SizeMin && shown.Size <= ol::SizeMax);
    FUZZ_CHECK(shown.BorderWidth >= ol::BorderWidthMin && shown.BorderWidth <= ol::BorderWidthMax);
    FUZZ_CHECK(shown.Quality >= ol::QualityMin && shown.Quality <= ol::QualityMax);
    FUZZ_CHECK(shown.Fit >= -1 && shown.Fit < ol::FitItems);
    FUZZ_CHECK(shown.Border >= -1 && shown.Border < ol::BorderItems);
    FUZZ_CHECK(shown.CaptionPosition >= -1 && shown.CaptionPosition < ol::CaptionPositionItems);
    FUZZ_CHECK(shown.NameMode >= -1 && shown.NameMode < ol::NameModeItems);
    FUZZ_CHECK(ClampForControls(shown) == shown);
    FUZZ_CHECK(shown.Font == record.Font && shown.FontColor == record.FontColor &&
               shown.FrameColor == record.FrameColor);

    const std::optional<TFont> font = FontFromLogFont(record.Font, record.FontColor);
    const auto* face = record.Font.data() + logfont::FaceName;
    const bool terminated = std::find(face, face + logfont::FaceNameSize, 0) != face + logfont::FaceNameSize;
    const std::int64_t height = ReadInt32(record.Font.data() + logfont::Height);
    FUZZ_CHECK(font.has_value() == (terminated && std::llabs(height) <= MaxLogFontHeight));
    if (!font)
        return 0;
    FUZZ_CHECK(font->ToLogFont() == record.Font);
    FUZZ_CHECK(font->Color == record.FontColor);

    // The caption in this font, as Add text draws it on a small picture with
    // the stored options.
    TBitmap picture(120, 90);
    DrawCaption(picture, QStringLiteral("Evening light"), *font, shown.CaptionPosition, shown.BorderWidth,
                shown.TextStrip, shown.Frame);
    FUZZ_CHECK(picture.Width() == 120 && picture.Height() == 90);
    return 0;
}
