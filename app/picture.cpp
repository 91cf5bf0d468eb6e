// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/picture.h"

#include "app/previewdecoder.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

namespace lumivast {

void CheckPictureFileExtension(const QString& path)
{
    const QString ext = ExtractFileExt(path).mid(1);
    const QString lower = ext.toLower();
    if (lower != QLatin1String("jpg") && lower != QLatin1String("jpeg") && lower != QLatin1String("jpe") &&
        lower != QLatin1String("jfif"))
        throw Exception(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));
}

void TPicture::LoadFromFile(const QString& path)
{
    CheckPictureFileExtension(path);
    auto graphic = std::make_unique<TJPEGImage>();
    // The next photo may have been read (and decoded for display) ahead.
    if (!TPreviewDecoder::Instance().LoadPrefetched(path, *graphic))
        graphic->LoadFromFile(path);
    graphic->OnChange = [this] { Changed(); };
    graphic_ = std::move(graphic);
    Changed();
}

void TPicture::Assign(TJPEGImage& other)
{
    auto graphic = std::make_unique<TJPEGImage>();
    graphic->Assign(other);
    graphic->OnChange = [this] { Changed(); };
    graphic_ = std::move(graphic);
    Changed();
}

void TPicture::Take(std::unique_ptr<TJPEGImage> graphic)
{
    graphic->OnChange = [this] { Changed(); };
    graphic_ = std::move(graphic);
    Changed();
}

void TPicture::Changed()
{
    if (OnChange)
        OnChange();
}

}  // namespace lumivast
