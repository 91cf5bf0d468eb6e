// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/photojob.h"

#include "app/naming.h"
#include "app/photoexport.h"
#include "app/picture.h"
#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "imaging/caption.h"
#include "platform/jpegmessages.h"
#include "platform/orientation.h"
#include "platform/paths.h"
#include "platform/pictureencode.h"
#include "platform/pictureformat.h"
#include "platform/pngimage.h"
#include "platform/srgb.h"
#include "platform/stageclock.h"
#include "platform/trash.h"

#include <QFile>
#include <QFileInfo>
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

}  // namespace

void ConvertPhotoIfAsked(TJPEGImage& picture, const TPhotoOptions& options)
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
    // The colours only: a Process after this SAVE still finds the alpha.
    picture.Assign(std::move(pixels), picture.SharedAlpha());
    TakeConvertedProfile(picture, outcome);
    picture.DeferJpegData();
}

namespace {

std::shared_ptr<TPNGObject> MakePng(TJPEGImage& picture)
{
    const TBitmap& pixels = picture.Bitmap();
    auto png = std::make_shared<TPNGObject>();
    png->Assign(pixels);
    // The source's profile, EXIF and XMP, true for this file's size.
    png->SetMetadata(picture.PngMetadata(pixels.Width(), pixels.Height()));
    return png;
}

// Whether the picture still holds its loaded file's bytes in the format
// SAVE writes (nothing drawn, turned or processed since the load): they are
// then written as they are, as an unedited JPEG's are.
bool KeepsOwnBytes(const TJPEGImage& picture, TOutputFormat format)
{
    if (!picture.HasCurrentJpegData())
        return false;
    switch (format) {
    case TOutputFormat::WebP:
        return picture.DataFormat() == TPictureFormat::WebP;
    case TOutputFormat::Avif:
        return picture.DataFormat() == TPictureFormat::Heif && IsAvifData(picture.HeldJpegData());
    case TOutputFormat::Jpeg:
    case TOutputFormat::Png:
        break;
    }
    return false;
}

// A WebP or AVIF file of the picture: its loaded bytes when it keeps them,
// else its pixels encoded with the source's profile, EXIF and XMP made true
// for the output (as a PNG's are).
QByteArray WebBytes(TJPEGImage& picture, TOutputFormat format, const TPhotoOptions& options)
{
    if (KeepsOwnBytes(picture, format))
        return picture.HeldJpegData();
    const TBitmap& pixels = picture.Bitmap();
    const TPngMetadata metadata = picture.PngMetadata(pixels.Width(), pixels.Height());
    const TStageTimer timer(TStage::Encode);
    return format == TOutputFormat::WebP ? EncodeWebp(pixels, options.WebQuality, options.Lossless, metadata)
                                         : EncodeAvif(pixels, options.WebQuality, metadata);
}

bool IsWebFormat(TOutputFormat format)
{
    return format == TOutputFormat::WebP || format == TOutputFormat::Avif;
}

// SAVE's output, made now; the returned writer writes it (a PNG is
// compressed as it is written). The writer holds what it writes.
TFileWriter PhotoWriter(TJPEGImage& picture, const TPhotoOptions& options)
{
    ConvertPhotoIfAsked(picture, options);
    if (SavesPng(options)) {
        std::shared_ptr<TPNGObject> png = MakePng(picture);
        return [png](TWriteSink& out) { png->SaveToSink(out); };
    }
    const TOutputFormat format = SavedFormat(options);
    QByteArray bytes;
    if (IsWebFormat(format)) {
        bytes = WebBytes(picture, format, options);
    } else {
        RecompressIfAsked(picture, options);
        // Encoded here, before the write begins.
        bytes = picture.JpegData();
    }
    return [bytes](TWriteSink& out) { out.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())); };
}

TFileWriter BytesWriter(const QByteArray& bytes)
{
    return [&bytes](TWriteSink& out) { out.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())); };
}

// The two refusals of SAVE, in their order; under "Overwrite original
// file", which needs no destination and names the original, none.
void CheckSaveRefusals(const QString& name, const TPhotoOptions& options)
{
    if (SavesOver(options))
        return;
    if (!IsAcceptedOutputName(name))
        throw Exception(InvalidNameMessage(name));
    if (!DirectoryExists(options.Destination))
        throw Exception(QStringLiteral("Select a valid destination folder"));
}

// "Overwrite original file" in another format than the original's: the new
// file under the original's name with the format's extension, "x [1]" and
// so on when another file has that name (never replaced), then the
// original sent away as the user confirmed it (to the Trash unless told
// otherwise). The original's second name in the Trash is made before the
// new file is written, so a Trash that cannot take it stops the save with
// nothing written; the original leaves its folder only once the new file is
// whole.
QString WriteBeside(const QString& original, const QString& name, const TFileWriter& writer,
                    const TPhotoOptions& options)
{
    const QString originalPath = QFileInfo(original).canonicalFilePath();
    if (originalPath.isEmpty())
        throw EFOpenError(original, QStringLiteral("The file does not exist."));
    std::optional<TTrashedCopy> trashed;
    if (options.ReplaceMode == TWriteMode::ReplaceToTrash)
        trashed.emplace(originalPath);
    const QString written = SaveUnique(name, writer);
    QFile file(originalPath);
    if (!file.remove())
        throw EFWriteError(originalPath, QStringLiteral("%1 was saved, but the original could not be removed: %2")
                                             .arg(ExtractFileName(written), file.errorString()));
    if (trashed)
        trashed->Keep();
    return written;
}

QString WritePhoto(const QString& currentPath, const QString& name, const TFileWriter& writer,
                   const TPhotoOptions& options)
{
    if (SavesOver(options)) {
        const QString original = TrimControls(currentPath);
        if (name != original) {
            const QString written = WriteBeside(original, name, writer, options);
            CheckLocationRemoved(written, true, options);
            return written;
        }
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

TOutputFormat SavedFormat(const TPhotoOptions& options)
{
    // "Save as PNG" has never applied to "Overwrite original file".
    if (options.Format == TOutputFormat::Png && SavesOver(options))
        return TOutputFormat::Jpeg;
    return options.Format;
}

bool SavesPng(const TPhotoOptions& options)
{
    return SavedFormat(options) == TOutputFormat::Png;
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

void TurnPhoto(TJPEGImage& picture, TTurn turn)
{
    picture.EnsureBitmap();  // which gives the plane
    std::shared_ptr<TAlphaPlane> alpha;
    if (const TAlphaPlane* held = picture.Alpha()) {
        alpha = std::make_shared<TAlphaPlane>(*held);
        // Orientations 6 and 8 are the quarter turns clockwise and counter-clockwise.
        ApplyOrientation(*alpha, turn == TTurn::Clockwise ? 6 : 8);
    }
    picture.Assign(TurnedBitmap(picture.Bitmap(), turn), std::move(alpha));
    picture.DeferJpegData();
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
    const QString name =
        BuildOutputName(ItemIndex(options.NameMode), options.Rating, TrimControls(options.Caption),
                        TrimControls(currentPath), TrimControls(options.NewName), SavedFormat(options));
    if (options.NameSuffix.isEmpty() || options.NameMode == SaveNameMode::Overwrite)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name + options.NameSuffix : name.left(dot) + options.NameSuffix + name.mid(dot);
}

QString PlannedPhotoPath(const QString& currentPath, const TPhotoOptions& options, const QSet<QString>& taken,
                         bool folderToBeMade)
{
    const QString name = PhotoOutputName(currentPath, options);
    if (folderToBeMade && !SavesOver(options)) {
        if (!IsAcceptedOutputName(name))
            throw Exception(InvalidNameMessage(name));
    } else {
        CheckSaveRefusals(name, options);
    }
    // In place under the original's name; beside it, like any new file.
    if (SavesOver(options) && name == TrimControls(currentPath))
        return name;
    const QString path = SavesOver(options) ? name : options.Destination + name;
    for (int n = 0;; ++n) {
        const QString candidate = NumberedFileName(path, n);
        if ((folderToBeMade || !FileExists(candidate)) && !taken.contains(candidate))
            return candidate;
    }
}

QByteArray PhotoBytes(TJPEGImage& picture, const TPhotoOptions& options)
{
    ConvertPhotoIfAsked(picture, options);
    if (SavesPng(options))
        return MakePng(picture)->SaveToBytes();
    const TOutputFormat format = SavedFormat(options);
    if (IsWebFormat(format))
        return WebBytes(picture, format, options);
    RecompressIfAsked(picture, options);
    return picture.JpegData();
}

QString SavePhoto(TJPEGImage& picture, const QString& currentPath, const TPhotoOptions& options,
                  TExportOutcome* outcome)
{
    const QString name = PhotoOutputName(currentPath, options);
    CheckSaveRefusals(name, options);
    if (ExportChangesBytes(options.Export)) {
        const TExportedPhoto exported = ExportPhotoBytes(picture, currentPath, options);
        if (outcome)
            *outcome = exported.Outcome;
        return WritePhoto(currentPath, name, BytesWriter(exported.Bytes), options);
    }
    return WritePhoto(currentPath, name, PhotoWriter(picture, options), options);
}

QString SavePhotoBytes(const QString& currentPath, const QByteArray& bytes, const TPhotoOptions& options)
{
    const QString name = PhotoOutputName(currentPath, options);
    CheckSaveRefusals(name, options);
    return WritePhoto(currentPath, name, BytesWriter(bytes), options);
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
