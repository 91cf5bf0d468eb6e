// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/photoexport.h"

#include "app/naming.h"
#include "app/photojob.h"
#include "platform/jpegcodec.h"
#include "platform/paths.h"
#include "platform/pictureencode.h"
#include "platform/pngimage.h"
#include "platform/sizetarget.h"

#include <QFile>
#include <cstring>

namespace lumivast {

namespace {

// Whether two bitmaps hold the same picture, whatever their pixel format.
bool SamePicture(const TBitmap& a, const TBitmap& b)
{
    // The sizes are compared before any row is read, since both bitmaps' rows are then walked by
    // a's width and height.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    // The two formats may differ (say 3 and 4 bytes a pixel): only the first three bytes of each
    // pixel are compared, so a fourth byte never decides.
    const int pa = a.BytesPerPixel(), pb = b.BytesPerPixel();
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint8_t* ra = a.ScanLine(y);
        const std::uint8_t* rb = b.ScanLine(y);
        // Two 24-bit rows are compared whole, 3 bytes a pixel: a row 4000 wide is one memcmp of
        // 12000 bytes.
        if (pa == pb && pa == 3) {
            if (std::memcmp(ra, rb, std::size_t(a.Width()) * 3) != 0)
                return false;
            continue;
        }
        for (int x = 0; x < a.Width(); ++x, ra += pa, rb += pb)
            if (ra[0] != rb[0] || ra[1] != rb[1] || ra[2] != rb[2])
                return false;
    }
    return true;
}

// Never bigger: the original's bytes instead of out's, when they are fewer
// and show the same pixels.
void KeepOriginalIfSmaller(TJPEGImage& picture, const QString& sourcePath, const TPhotoOptions& options,
                           const TMetadataEdit& edit, TExportedPhoto& out)
{
    TPictureFile original;
    try {
        // Any read failure leaves out as the re-encode made it.
        original = ReadPictureFile(sourcePath);
    } catch (const Exception&) {
        return;  // gone or unreadable since: the re-encoded bytes stand
    }
    // An AVIF is told from a HEIC only by its brand: AVIF outputs keep
    // their re-encoded bytes.
    TPictureFormat format = TPictureFormat::Jpeg;
    // The output's format as the read file reports it; JPEG stays the default set above.
    switch (SavedFormat(options)) {
    case TOutputFormat::Jpeg:
        break;
    case TOutputFormat::Png:
        format = TPictureFormat::Png;
        break;
    case TOutputFormat::WebP:
        format = TPictureFormat::WebP;
        break;
    case TOutputFormat::Avif:
        return;
    }
    // The original must be of the output's format, and a non-JPEG one is taken only when the edit
    // changes nothing, since only a JPEG's segments are edited here.
    if (original.format != format || (format != TPictureFormat::Jpeg && edit.Changes()))
        return;
    const QByteArray candidate = format == TPictureFormat::Jpeg ? EditJpegFile(original.bytes, edit) : original.bytes;
    // Only strictly fewer bytes replace the re-encode; an equal count keeps it.
    if (candidate.size() >= out.Bytes.size())
        return;
    TJPEGImage source;
    try {
        // The original is decoded and its pixels compared with the finished picture's, so anything
        // drawn, turned, resized or converted keeps the re-encode; a decode that throws does too.
        source.LoadFromBytes(original.bytes, original.format);
        if (source.Width() != picture.Width() || source.Height() != picture.Height())
            return;
        if (!SamePicture(source.Bitmap(), picture.Bitmap()))
            return;
    } catch (const Exception&) {
        return;
    }
    // Searched and Quality are cleared because no search chose these bytes; Encodes keeps the
    // count of any search that ran before.
    out.Bytes = candidate;
    out.Outcome.Searched = false;
    out.Outcome.Quality = 0;
    out.Outcome.KeptOriginal = true;
}

// Under a size target, the JPEG encoded again at the highest quality that
// fits, between the floor and the quality it was written at.
void FitJpeg(TJPEGImage& picture, const TPhotoOptions& options, const TMetadataEdit& edit, TExportedPhoto& out)
{
    const qsizetype target = TargetBytes(options.Export);
    // The quality the JPEG was written at: Compress's when asked, else the picture's own.
    const int ceiling = options.Compress ? options.Quality : picture.JpegQuality;
    // Nothing to search when the bytes already fit or the ceiling is not above the floor: ceiling
    // 40 and floor 40 leave the file as it is.
    if (out.Bytes.size() <= target || ceiling <= options.Export.QualityFloor)
        return;
    picture.EnsureBitmap();
    const TBitmap& pixels = picture.Bitmap();
    TJpegEncodeOptions encoding;
    encoding.progressive = picture.ProgressiveEncoding;
    // The markers are built once, true for the pixels' size and edited, and the same ones go into
    // every trial encode.
    encoding.markers =
        EditJpegSegments(picture.Metadata().ForOutput(pixels.Width(), pixels.Height(), picture.SourceColour()), edit);
    const TQualityFit fit = FitQuality(target, options.Export.QualityFloor, ceiling, [&](int quality) {
        encoding.quality = quality;
        TJpegEncodeResult encoded = EncodeJpeg(pixels, encoding);
        // An encoder error is thrown out of the search rather than returned as bytes.
        if (encoded.error)
            ThrowJpegError(encoded.error);
        return std::move(encoded.data);
    });
    out.Bytes = fit.Bytes;
    out.Outcome.Searched = true;
    out.Outcome.Quality = fit.Quality;
    out.Outcome.Encodes = fit.Encodes;
}

// A WebP or AVIF file of the picture with the metadata edited; under a
// size target encoded again at the highest quality that fits, between the
// floor and the quality asked for (lossless WebP has none to lower).
void ExportWeb(TJPEGImage& picture, TOutputFormat format, const TPhotoOptions& options, const TMetadataEdit& edit,
               TExportedPhoto& out)
{
    const qsizetype target = TargetBytes(options.Export);
    // With no edit and no target the plain bytes serve, which may be the loaded file's own.
    if (!edit.Changes() && target <= 0) {
        out.Bytes = PhotoBytes(picture, options);  // an unedited photo's own bytes where it keeps them
        return;
    }
    // Only WebP has a lossless mode; an AVIF is always searched when it is too large.
    const bool lossless = format == TOutputFormat::WebP && options.Lossless;
    picture.EnsureBitmap();
    const TBitmap& pixels = picture.Bitmap();
    const TPngMetadata metadata = EditPngMetadata(picture.PngMetadata(pixels.Width(), pixels.Height()), edit);
    const auto encode = [&](int quality) {
        return format == TOutputFormat::WebP ? EncodeWebp(pixels, quality, lossless, metadata)
                                             : EncodeAvif(pixels, quality, metadata);
    };
    // The first encode, at the quality asked for, stands unless a target exists, it is lossy, too
    // large and the quality is above the floor.
    out.Bytes = encode(options.WebQuality);
    if (target <= 0 || lossless || out.Bytes.size() <= target || options.WebQuality <= options.Export.QualityFloor)
        return;
    const TQualityFit fit = FitQuality(target, options.Export.QualityFloor, options.WebQuality, encode);
    out.Bytes = fit.Bytes;
    out.Outcome.Searched = true;
    out.Outcome.Quality = fit.Quality;
    out.Outcome.Encodes = fit.Encodes;
}

}  // namespace

bool ExportChangesBytes(const TExportOptions& exportOptions)
{
    // Any one of these alone sends SAVE through ExportPhotoBytes; with all off it writes
    // PhotoBytes.
    return exportOptions.Metadata != TMetadataRule::KeepAll || exportOptions.MaxKilobytes > 0 ||
           exportOptions.NeverBigger || exportOptions.WriteRatingCaption;
}

TMetadataEdit PhotoMetadataEdit(const TPhotoOptions& options)
{
    TMetadataEdit edit;
    edit.Rule = options.Export.Metadata;
    // Without WriteRatingCaption the edit carries only the rule.
    if (options.Export.WriteRatingCaption) {
        edit.Rating = options.Rating;
        edit.Caption = TrimControls(options.Caption);
    }
    return edit;
}

qsizetype TargetBytes(const TExportOptions& exportOptions)
{
    // Multiplied in qsizetype, not int: 300 gives 300000; zero or negative gives 0, no target.
    return exportOptions.MaxKilobytes > 0 ? qsizetype(exportOptions.MaxKilobytes) * 1000 : 0;
}

TExportedPhoto ExportPhotoBytes(TJPEGImage& picture, const QString& sourcePath, const TPhotoOptions& options)
{
    TExportedPhoto out;
    // Outcome then holds only the size: Searched, OverTarget and KeptOriginal stay false.
    if (!ExportChangesBytes(options.Export)) {
        out.Bytes = PhotoBytes(picture, options);
        out.Outcome.Bytes = out.Bytes.size();
        return out;
    }
    const TMetadataEdit edit = PhotoMetadataEdit(options);
    // The conversion comes before the format branch, so every format below encodes the converted
    // pixels.
    ConvertPhotoIfAsked(picture, options);
    const TOutputFormat format = SavedFormat(options);
    if (format == TOutputFormat::WebP || format == TOutputFormat::Avif) {
        ExportWeb(picture, format, options, edit, out);
    } else if (SavesPng(options)) {
        // A PNG has no quality to search: its size is only reported against the target below.
        const TBitmap& pixels = picture.Bitmap();
        TPNGObject png;
        png.Assign(pixels);
        png.SetMetadata(EditPngMetadata(picture.PngMetadata(pixels.Width(), pixels.Height()), edit));
        out.Bytes = png.SaveToBytes();
    } else {
        // Compress, as PhotoBytes does it: the picture keeps the quality.
        if (options.Compress) {
            // The picture keeps this quality, as PhotoBytes leaves it.
            picture.JpegQuality = options.Quality;
            picture.EnsureBitmap();
            picture.Recompress();
        }
        // The metadata edit is laid on the JPEG's segments without re-encoding the pixels.
        out.Bytes = EditJpegFile(picture.JpegData(), edit);
        // Passes the bytes just edited, so FitJpeg compares them with the target.
        if (TargetBytes(options.Export) > 0)
            FitJpeg(picture, options, edit, out);
    }
    // Never bigger runs last, so the original is weighed against the final bytes, after any size
    // search.
    if (options.Export.NeverBigger)
        KeepOriginalIfSmaller(picture, sourcePath, options, edit, out);
    out.Outcome.Bytes = out.Bytes.size();
    const qsizetype target = TargetBytes(options.Export);
    // Measured on what will be written, the original's bytes included when they were kept.
    out.Outcome.OverTarget = target > 0 && out.Bytes.size() > target;
    return out;
}

void CheckLocationRemoved(const QString& path, bool newFile, const TPhotoOptions& options)
{
    // Under "Keep all" location is allowed to stay, so the file is not read back.
    if (options.Export.Metadata == TMetadataRule::KeepAll)
        return;
    const QStringList found = LocationInFile(path);
    if (found.isEmpty())
        return;
    QString message = QStringLiteral("Location remains in %1 after saving (%2)")
                          .arg(ExtractFileName(path), found.join(QStringLiteral(", ")));
    // The file is deleted only when this save made it; the exception is thrown either way, naming
    // the deletion only when it succeeded.
    if (newFile && QFile::remove(path))
        message += QStringLiteral(": the file was deleted");
    throw Exception(message);
}

qsizetype Kilobytes(qsizetype bytes)
{
    // Rounded up, so 300001 bytes shows as 301 KB and 300000 as 300, and a file shown as fitting
    // does fit.
    return (bytes + 999) / 1000;
}

QString ExportNoticeText(const TExportOutcome& outcome, const TExportOptions& exportOptions)
{
    const QString size = QString::number(Kilobytes(outcome.Bytes));
    // The kept original is reported first, whether or not a target was set.
    if (outcome.KeptOriginal)
        return QStringLiteral("Saved the original's %1 KB: re-encoded it was larger").arg(size);
    if (exportOptions.MaxKilobytes <= 0)
        return QString();
    const QString target = QString::number(exportOptions.MaxKilobytes);
    // Searched tells whether the quality shown is the floor the search stopped at or no search
    // ran, as for a PNG.
    if (outcome.OverTarget)
        return outcome.Searched ? QStringLiteral("Saved %1 KB at the quality floor %2: larger than %3 KB")
                                      .arg(size, QString::number(outcome.Quality), target)
                                : QStringLiteral("Saved %1 KB: larger than %2 KB").arg(size, target);
    // Within the target: a searched JPEG or web file names its quality, others only their size.
    return outcome.Searched ? QStringLiteral("Saved %1 KB at quality %2 (at most %3 KB)")
                                  .arg(size, QString::number(outcome.Quality), target)
                            : QStringLiteral("Saved %1 KB (at most %2 KB)").arg(size, target);
}

}  // namespace lumivast
