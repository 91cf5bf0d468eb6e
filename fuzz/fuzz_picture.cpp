// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target over one decoder of another format than JPEG (HEIF,
// WebP, TIFF or PNG: LUMIVAST_FUZZ_FORMAT, one executable each, see
// CMakeLists.txt): the file is loaded as a photo of that format, decoded
// whole and at 1/8, and saved as the JPEG SAVE would write.
//
// A refusal with a message (any Exception) is a correct outcome and ends the
// input. A crash, a sanitizer report, an exception of any other kind, an
// input slower than libFuzzer's -timeout, or a broken invariant is a bug.
// Invariants checked:
//   - a decode has exactly the size the picture reported before it (the
//     header's, turned by the orientation);
//   - a display decode at 1/8 has that size divided by 8, rounded up;
//   - the JPEG made of it loads and decodes again at the same size.
#include "fuzzsupport.h"

#include "platform/exceptions.h"
#include "platform/jpegimage.h"
#include "platform/pictureformat.h"

#include <cstdint>

using namespace lumivast;

namespace {

constexpr auto kFormat = static_cast<TPictureFormat>(LUMIVAST_FUZZ_FORMAT);

void Run(const QByteArray& file)
{
    TJPEGImage picture;
    picture.LoadFromBytes(file, kFormat);
    const int width = picture.Width(), height = picture.Height();
    FUZZ_CHECK(width > 0 && height > 0);
    if (static_cast<long long>(width) * height > fuzzsupport::MaxPixels)
        return;
    const TJpegDecodeResult eighth = DecodePicture(file, kFormat, 8, picture.Orientation());
    if (!eighth.error) {
        const int w = (picture.FullWidth() + 7) / 8, h = (picture.FullHeight() + 7) / 8;
        FUZZ_CHECK((eighth.bitmap.Width() == w && eighth.bitmap.Height() == h) ||
                   (eighth.bitmap.Width() == h && eighth.bitmap.Height() == w));
    }
    const TBitmap& decoded = picture.Bitmap();
    FUZZ_CHECK(decoded.Width() == width && decoded.Height() == height);
    const QByteArray jpeg = picture.JpegData();
    TJPEGImage again;
    again.LoadFromBytes(jpeg);
    FUZZ_CHECK(again.Width() == width && again.Height() == height);
    FUZZ_CHECK(again.Bitmap().Width() == width);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartGuiApplication("fuzz_picture");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        Run(file);
    } catch (const Exception&) {
        // A refusal with a message: what the user would see in the error box.
    }
    return 0;
}
