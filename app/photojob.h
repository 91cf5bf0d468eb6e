// SPDX-License-Identifier: GPL-3.0-or-later
// The photo job: what happens to one photo, written once for the window's
// commands and for the batch engine (app/batchengine.h), so that both make
// the same bytes and say the same words.
//
// The steps, in the order a batch runs them (the window runs each on its
// button, on its working picture):
//
//     LoadPhoto(path)                         read (the header only)
//     ProcessPhoto(picture, name, options)    refusals, fit, border, strip
//     CaptionPhoto(picture, caption, options) Add text
//     PhotoBytes(picture, options)            what SAVE writes
//     SavePhotoBytes(path, bytes, options)    SAVE's refusals and the write
//
// The window draws through its own door (TForm1::EditPicture, which also
// repaints) with DrawPhotoCaption and DrawPhotoRating, and saves with
// SavePhoto, which makes the output as it writes (a PNG streams into the
// file). The stamp is the window's alone: no batch stamps.
//
// Ownership: the picture is the caller's; every step changes it in place and
// keeps nothing. Nothing here touches a widget, the window's read-ahead or
// RandomSeed beyond what the frame's ragged edge draws.
//
// Errors are exceptions. The steps let a codec failure (EJpegFailure) pass;
// ForPhotoFile words it once for the user, naming the file (PhotoCodecError),
// and ErrorText is the one text any error box or report shows for an error.
#pragma once

#include "app/photooptions.h"
#include "imaging/bitmapstuff.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpegcodec.h"
#include "platform/jpegimage.h"
#include "platform/safefile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <array>
#include <exception>
#include <functional>
#include <memory>

namespace lumivast {

struct TExportOutcome;

// ---- load

// The photo at path, read as TPicture reads it (the extension first:
// CheckPictureFileExtension) but never through the window's read-ahead, so
// any thread may call it.
std::unique_ptr<TJPEGImage> LoadPhoto(const QString& path);

// ---- Process and Add text

// Process: refused before anything changes when the fit keeps no row or
// column, or makes a side no JPEG can hold (CheckProcessFits, which names
// the photo by name); then fit, border and strip (ProcessPicture), the
// encoding deferred to when the bytes are wanted.
void ProcessPhoto(TJPEGImage& picture, const QString& name, const TPhotoOptions& options);

// A batch's rule after Process, which decodes: a photo whose data ended
// early (libjpeg filled the rest grey) is refused with JpegWarningMessage,
// so a half-grey photo is never saved unnoticed. The window tells the same
// in its status bar instead.
void CheckPhotoWhole(const TJPEGImage& picture, const QString& name);

// A quarter turn of the picture (the window's turn buttons): its pixels
// and their alpha plane alike, so a transparent photo turned before Process
// is still laid over the frame colour where it is see-through. The
// encoding is deferred.
void TurnPhoto(TJPEGImage& picture, TTurn turn);

// The door for drawing on a picture: draw changes a 24-bit copy of it, which
// the picture then takes, its encoding deferred. If draw throws, the picture
// stays as it was.
void EditPhoto(TJPEGImage& picture, const std::function<void(TBitmap&)>& draw);

// Add text's drawing: caption in the caption font at the caption position,
// kept clear of the border and the strip as the options set them.
void DrawPhotoCaption(TBitmap& work, const QString& caption, const TPhotoOptions& options);

// Add text on a picture: nothing at all for an empty caption (the picture
// keeps its encoding), else DrawPhotoCaption through EditPhoto.
void CaptionPhoto(TJPEGImage& picture, const QString& caption, const TPhotoOptions& options);

// The stamp's drawing: the strip of options.Rating stars (starStrips[0] has
// one star) near the top-left corner, inside the border; nothing for no
// rating.
void DrawPhotoRating(TBitmap& work, const std::array<TBitmap, 5>& starStrips, const TPhotoOptions& options);

// ---- SAVE

// The name SAVE gives the photo at currentPath (not a path, except under
// "Overwrite original file", where it is currentPath). The caption, the new
// name and currentPath are used trimmed (TrimControls), as SAVE trims its
// edits.
QString PhotoOutputName(const QString& currentPath, const TPhotoOptions& options);

// The format SAVE writes: the one asked for, except that "Save as PNG" does
// not apply to "Overwrite original file" (a JPEG then, as always).
TOutputFormat SavedFormat(const TPhotoOptions& options);
// Whether SAVE writes a PNG.
bool SavesPng(const TPhotoOptions& options);

// Where SAVE would write the photo at currentPath, with SAVE's refusals
// (thrown as SAVE throws them), writing nothing: under "Overwrite original
// file" currentPath, or in another format the first free name beside it as
// below; else the destination + the first of "x", "x [1]" ...
// that is no file and not in taken (the paths earlier photos of a dry run
// would have written), as SavePhotoBytes would pick it after them. With
// folderToBeMade the destination is a folder the run makes before it saves
// there: it holds no file yet and is not refused for being missing.
QString PlannedPhotoPath(const QString& currentPath, const TPhotoOptions& options, const QSet<QString>& taken,
                         bool folderToBeMade = false);

// "Convert to sRGB" for a photo saved without Process (SAVE on a photo as
// loaded): its pixels converted and encoded anew, its original bytes not
// written with a profile the output no longer has. Nothing for a photo
// Process converted already (it carries sRGB now) or one that needs none.
void ConvertPhotoIfAsked(TJPEGImage& picture, const TPhotoOptions& options);

// The bytes SAVE writes for a finished picture: its JPEG data, encoded anew
// at the quality first under Compress (which the picture keeps); a PNG of
// its pixels with the source's profile, EXIF and XMP; a WebP or AVIF of them
// at options.WebQuality (WebP lossless under options.Lossless) with the same
// metadata, or the loaded file's own bytes when the picture is unedited and
// of that format already (an AVIF saved as AVIF, not a HEIC).
QByteArray PhotoBytes(TJPEGImage& picture, const TPhotoOptions& options);

// SAVE for the picture of the photo at currentPath: the two refusals in
// their order (the name, then the destination folder; none under
// "Overwrite original file"), so that a refused SAVE changes nothing; then
// the output is made and written, a PNG streamed into the file as it is
// compressed. Returns the path written.
//
// The write: into the destination under a name no file has yet (SaveUnique:
// "x", "x [1]", ...), or over the original (WriteFileAtomically with
// options.ReplaceMode). "Overwrite original file" in another format than
// the original's (its name's: OutputFormatOfName) writes beside it instead:
// the original's name with the format's extension, under SaveUnique's rule,
// and only then sends the original to the Trash (options.ReplaceMode
// ReplaceToTrash; Replace deletes it). Where the Trash cannot take it
// (ETrashUnavailable) nothing is written.
//
// Export options that change the bytes (app/photoexport.h) make them in
// memory first (ExportPhotoBytes), and outcome, when given, receives what
// they made of them. Under a rule that removes location the written file is
// read back (CheckLocationRemoved).
QString SavePhoto(TJPEGImage& picture, const QString& currentPath, const TPhotoOptions& options,
                  TExportOutcome* outcome = nullptr);

// The same for bytes made earlier (PhotoBytes, ExportPhotoBytes) by
// whatever thread.
QString SavePhotoBytes(const QString& currentPath, const QByteArray& bytes, const TPhotoOptions& options);

// "Skip photos already saved": for each photo of paths (a run's, in its
// order), the file of the destination that holds it already, or an empty
// string. A photo counts as saved when the name a run into an empty
// destination would give it is taken by a file: its output name, and for
// photos that share one (a caption, a new name) the one their place among
// them gives, "x", "x [1]", "x [2]"... (NumberedFileName), so that a run
// after a stopped one finds the photos the first run saved. A name SAVE
// refuses finds nothing (the save says why), and neither does "Overwrite
// original file", which makes no new file to find.
QStringList SavedOutputs(const QStringList& paths, const TPhotoOptions& options);

// ---- errors

// The one wording of a codec failure for the user: the sentence of
// JpegErrorMessage, which names the file of path.
EJPEG PhotoCodecError(const QString& path, const EJpegFailure& failure);

// Runs step on the photo at path: a codec failure comes out as
// PhotoCodecError, anything else as it was thrown.
template <typename F>
void ForPhotoFile(const QString& path, F&& step)
{
    try {
        step();
    } catch (const EJpegFailure& failure) {
        throw PhotoCodecError(path, failure);
    }
}

// The text an error box shows for an error: the message of an Exception,
// "Out of memory", the description of any other std::exception, "Unknown
// error" for anything else; empty for no error.
QString ErrorText(const std::exception_ptr& error);

}  // namespace lumivast
