// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/picture.h"

#include "imaging/FrameBMP.h"
#include "platform/jpegcodec.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/pictureformat.h"

namespace lumivast {

void CheckPictureFileExtension(const QString& path)
{
    const QString ext = ExtractFileExt(path).mid(1);
    const QString lower = ext.toLower();
    if (IsOtherFormatName(path))
        return;
    if (lower != QLatin1String("jpg") && lower != QLatin1String("jpeg") && lower != QLatin1String("jpe") &&
        lower != QLatin1String("jfif"))
        throw Exception(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));
}

void TPicture::LoadFromFile(const QString& path)
{
    CheckPictureFileExtension(path);
    // The new graphic is filled apart from graphic_, so a read that throws leaves the held picture
    // and its OnChange wiring as they were.
    auto graphic = std::make_unique<TJPEGImage>();
    // The next photo may have been read (and decoded for display) ahead.
    if (!readAhead_ || !readAhead_->LoadPrefetched(path, *graphic))
        graphic->LoadFromFile(path);
    // The graphic's own changes are routed to Changed, so TPicture::OnChange fires for edits made
    // to the graphic as well as for the swap below.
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

// graphic must not be null: it is dereferenced before it is held.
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

void CheckProcessFits(const TJPEGImage& graphic, const QString& name, FitMode mode, int size, bool textTag,
                      const TProcessExtras& extras)
{
    // An empty picture has no size to fit, so nothing is refused.
    if (graphic.Empty())
        return;
    // The sides are held as long long so that adding the strip rows and comparing with the JPEG
    // limit cannot overflow an int.
    long long w = graphic.Width(), h = graphic.Height();
    const TProcessFit made = ProcessFitFor(graphic.Width(), graphic.Height(), mode, size, textTag, extras);
    // A made size of 0 keeps the photo's own size, so w and h stay as read.
    if (made.Size > 0) {
        const TRect fit = FitRect(graphic.Width(), graphic.Height(), made.Mode, made.Size);
        w = fit.Width(), h = fit.Height();
    }
    if (w <= 0 || h <= 0)
        throw Exception(QStringLiteral("%1 is too narrow to fit into %2 px").arg(name, QString::number(size)));
    // The text strip adds rows below the photo, so it counts only in the height.
    if (textTag)
        h += TextStripRows;
    if (w > JpegMaxDimension || h > JpegMaxDimension)
        throw Exception(QStringLiteral("%1 would become %2 x %3 px, more than the %4 px a JPEG side can have")
                            .arg(name, QString::number(w), QString::number(h), QString::number(JpegMaxDimension)));
}

}  // namespace lumivast
