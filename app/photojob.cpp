// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/photojob.h"

#include "app/naming.h"
#include "app/photoexport.h"
#include "app/picture.h"
#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "imaging/caption.h"
#include "platform/jpegmessages.h"
#include "platform/paths.h"
#include "platform/pictureformat.h"
#include "platform/pngimage.h"
#include "platform/srgb.h"
#include "platform/stageclock.h"

#include <QHash>
#include <algorithm>
#include <new>

namespace lumivast {

namespace {

bool SavesOver(const TPhotoOptions& options)
{
    return options.NameMode == SaveNameMode::Overwrite;
}

// Compress: the picture is encoded anew at the quality, which it keeps for
// later edits until a file is loaded.
void RecompressIfAsked(TJPEGImage& picture, const TPhotoOptions& options)
{
    if (!options.Compress)
        return;
    picture.JpegQuality = options.Quality;
    picture.EnsureBitmap();
    picture.Recompress();
}

// What Process is asked beyond the fit and the frame. The conversion to
// sRGB is asked only of an RGB photo whose profile is not sRGB already,
// so that a photo without one never pays for a copy of its decode.
TProcessExtras ProcessExtrasFor(const TJPEGImage& picture, const TExportOptions& options)
{
    TProcessExtras extras;
    extras.NoEnlarge = options.NoEnlarge;
    extras.FitWhole = options.FitWhole;
    extras.Sharpen = options.Sharpen;
    if (options.ToSrgb && picture.Metadata().IccColourSpace() == TIccColourSpace::Rgb &&
        picture.SourceColour() == TSourceColour::Rgb) {
        const QByteArray profile = picture.Metadata().IccProfile();
        if (!IsSrgbProfile(profile))
            extras.ConvertFrom = profile;
    }
    return extras;
}

// The file's profile, or the compact sRGB one for pixels converted to it.
void TakeConvertedProfile(TJPEGImage& picture, TSrgbOutcome outcome)
{
    if (outcome == TSrgbOutcome::Converted)
        picture.ReplaceIccProfile(CompactSrgbProfile());
}

// "Convert to sRGB" for a photo saved without Process (SAVE on a photo as
// loaded): its pixels converted and encoded anew, its original bytes not
// written with a profile the output no longer has. Nothing for a photo
// Process converted already (it carries sRGB now) or one that needs none.
void ConvertIfAsked(TJPEGImage& picture, const TPhotoOptions& options)
{
    if (!options.Export.ToSrgb || picture.Empty())
        return;
    const TProcessExtras extras = ProcessExtrasFor(picture, options.Export);
    if (extras.ConvertFrom.isEmpty())
        return;
    picture.EnsureBitmap();
    TBitmap pixels = picture.Bitmap();
    pixels.SetPixelFormat(TPixelFormat::pf24bit);
    const TSrgbOutcome outcome = ConvertToSrgb(pixels, extras.ConvertFrom).Outcome;
    if (outcome != TSrgbOutcome::Converted)
        return;
    picture.Assign(std::move(pixels));
    TakeConvertedProfile(picture, outcome);
    picture.DeferJpegData();
}

std::shared_ptr<TPNGObject> MakePng(TJPEGImage& picture)
{
    const TBitmap& pixels = picture.Bitmap();
    auto png = std::make_shared<TPNGObject>();
    png->Assign(pixels);
    // The source's profile, EXIF and XMP, true for this file's size.
    png->SetMetadata(picture.PngMetadata(pixels.Width(), pixels.Height()));
    return png;
}

// SAVE's output, made now; the returned writer writes it (a PNG is
// compressed as it is written). The writer holds what it writes.
TFileWriter PhotoWriter(TJPEGImage& picture, const TPhotoOptions& options)
{
    ConvertIfAsked(picture, options);
    if (SavesPng(options)) {
        std::shared_ptr<TPNGObject> png = MakePng(picture);
        return [png](TWriteSink& out) { png->SaveToSink(out); };
    }
    RecompressIfAsked(picture, options);
    // Encoded here, before the write begins.
    const QByteArray bytes = picture.JpegData();
    return [bytes](TWriteSink& out) { out.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())); };
}

TFileWriter BytesWriter(const QByteArray& bytes)
{
    return [&bytes](TWriteSink& out) { out.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())); };
}

// The two refusals of SAVE, in their order; under "Overwrite original
// file", which needs no destination and names the original, only the
// refusal to put JPEG bytes under another format's name (the original of
// another format stays as it is).
void CheckSaveRefusals(const QString& name, const QString& currentPath, const TPhotoOptions& options)
{
    if (SavesOver(options)) {
        if (IsOtherFormatName(currentPath))
            throw Exception(QStringLiteral("%1 is not a JPEG file: \"Overwrite original file\" replaces only JPEG "
                                           "files. Choose another saving option to save it as a JPEG.")
                                .arg(ExtractFileName(TrimControls(currentPath))));
        return;
    }
    if (!IsAcceptedOutputName(name))
        throw Exception(InvalidNameMessage(name));
    if (!DirectoryExists(options.Destination))
        throw Exception(QStringLiteral("Select a valid destination folder"));
}

QString WritePhoto(const QString& name, const TFileWriter& writer, const TPhotoOptions& options)
{
    if (SavesOver(options)) {
        // Unless the window's user said otherwise, an original is only ever
        // replaced with its old bytes kept in the Trash; where the Trash
        // cannot take it the save stops and the original stays.
        WriteFileAtomically(name, writer, options.ReplaceMode);
        CheckLocationRemoved(name, false, options);
        return name;
    }
    QString path;
    {
        const TStageTimer timer(TStage::Write);
        path = SaveUnique(options.Destination + name, writer);
    }
    CheckLocationRemoved(path, true, options);
    return path;
}

}  // namespace

bool SavesPng(const TPhotoOptions& options)
{
    return options.Format == TOutputFormat::Png && options.NameMode != SaveNameMode::Overwrite;
}

std::unique_ptr<TJPEGImage> LoadPhoto(const QString& path)
{
    CheckPictureFileExtension(path);
    auto picture = std::make_unique<TJPEGImage>();
    picture->LoadFromFile(path);
    return picture;
}

void ProcessPhoto(TJPEGImage& picture, const QString& name, const TPhotoOptions& options)
{
    const auto fit = static_cast<FitMode>(ItemIndex(options.Fit));
    const TProcessExtras extras = ProcessExtrasFor(picture, options.Export);
    CheckProcessFits(picture, name, fit, options.Size, options.TextStrip, extras);
    const TSrgbOutcome outcome =
        ProcessPicture(picture, options.Size, fit, static_cast<BorderType>(ItemIndex(options.Border)),
                       options.ProcessBorder(), options.TextStrip, options.FrameColour, extras);
    TakeConvertedProfile(picture, outcome);
    picture.DeferJpegData();
}

void CheckPhotoWhole(const TJPEGImage& picture, const QString& name)
{
    if (picture.RanOut())
        throw Exception(JpegWarningMessage(name));
}

void EditPhoto(TJPEGImage& picture, const std::function<void(TBitmap&)>& draw)
{
    std::unique_ptr<TBitmap> work = GraphicToBitmap(&picture, TDrawMode::Draw);
    draw(*work);
    picture.Assign(std::move(*work));
    picture.DeferJpegData();
}

void DrawPhotoCaption(TBitmap& work, const QString& caption, const TPhotoOptions& options)
{
    DrawCaption(work, caption, options.CaptionFont, ItemIndex(options.CaptionPosition), options.BorderWidth,
                options.TextStrip, options.Frame);
}

void CaptionPhoto(TJPEGImage& picture, const QString& caption, const TPhotoOptions& options)
{
    if (caption.isEmpty())
        return;
    EditPhoto(picture, [&](TBitmap& work) { DrawPhotoCaption(work, caption, options); });
}

void DrawPhotoRating(TBitmap& work, const std::array<TBitmap, 5>& starStrips, const TPhotoOptions& options)
{
    if (options.Rating <= 0)
        return;
    const std::size_t strip = static_cast<std::size_t>(std::min(options.Rating, 5) - 1);
    StampRating(work, starStrips[strip], options.BorderWidth);
}

QString PhotoOutputName(const QString& currentPath, const TPhotoOptions& options)
{
    return BuildOutputName(ItemIndex(options.NameMode), options.Rating, TrimControls(options.Caption),
                           TrimControls(currentPath), TrimControls(options.NewName),
                           SavesPng(options) ? TOutputFormat::Png : TOutputFormat::Jpeg);
}

QString PlannedPhotoPath(const QString& currentPath, const TPhotoOptions& options, const QSet<QString>& taken,
                         bool folderToBeMade)
{
    const QString name = PhotoOutputName(currentPath, options);
    if (folderToBeMade && !SavesOver(options)) {
        if (!IsAcceptedOutputName(name))
            throw Exception(InvalidNameMessage(name));
    } else {
        CheckSaveRefusals(name, currentPath, options);
    }
    if (SavesOver(options))
        return name;
    for (int n = 0;; ++n) {
        const QString candidate = NumberedFileName(options.Destination + name, n);
        if ((folderToBeMade || !FileExists(candidate)) && !taken.contains(candidate))
            return candidate;
    }
}

QByteArray PhotoBytes(TJPEGImage& picture, const TPhotoOptions& options)
{
    ConvertIfAsked(picture, options);
    if (SavesPng(options))
        return MakePng(picture)->SaveToBytes();
    RecompressIfAsked(picture, options);
    return picture.JpegData();
}

QString SavePhoto(TJPEGImage& picture, const QString& currentPath, const TPhotoOptions& options,
                  TExportOutcome* outcome)
{
    const QString name = PhotoOutputName(currentPath, options);
    CheckSaveRefusals(name, currentPath, options);
    if (ExportChangesBytes(options.Export)) {
        const TExportedPhoto exported = ExportPhotoBytes(picture, currentPath, options);
        if (outcome)
            *outcome = exported.Outcome;
        return WritePhoto(name, BytesWriter(exported.Bytes), options);
    }
    return WritePhoto(name, PhotoWriter(picture, options), options);
}

QString SavePhotoBytes(const QString& currentPath, const QByteArray& bytes, const TPhotoOptions& options)
{
    const QString name = PhotoOutputName(currentPath, options);
    CheckSaveRefusals(name, currentPath, options);
    return WritePhoto(name, BytesWriter(bytes), options);
}

QStringList SavedOutputs(const QStringList& paths, const TPhotoOptions& options)
{
    QStringList saved;
    QHash<QString, int> seen;  // output name -> photos of the run given it so far
    for (const QString& path : paths) {
        const QString name = PhotoOutputName(path, options);
        const int place = seen[name]++;
        const QString candidate = NumberedFileName(options.Destination + name, place);
        const bool found = !SavesOver(options) && IsAcceptedOutputName(name) && !options.Destination.isEmpty() &&
                           FileExists(candidate);
        saved << (found ? candidate : QString());
    }
    return saved;
}

EJPEG PhotoCodecError(const QString& path, const EJpegFailure& failure)
{
    return EJPEG(JpegErrorMessage(ExtractFileName(path), failure.Error()));
}

QString ErrorText(const std::exception_ptr& error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace lumivast
