// SPDX-License-Identifier: GPL-3.0-or-later
// The byte side of the export options (TExportOptions, app/photooptions.h):
// what SAVE writes once the picture is finished, for the window's SAVE and
// the batch alike (app/photojob.h calls it):
//
//   - the metadata rule and the rating and caption written in
//     (platform/metadataedit.h), on the JPEG's segments or the PNG's blocks;
//   - "at most N KB" (MaxKilobytes, 1 KB = 1000 bytes, so a file that fits
//     fits by either count): when the bytes SAVE would write are larger,
//     the JPEG is encoded again at the highest quality between QualityFloor
//     and the quality it was written at (Compress's, else the picture's)
//     whose file fits (FitQuality, platform/sizetarget.h); none fits: the
//     floor's file, told as larger than the target. The target never raises
//     the quality: a photo that fits keeps today's bytes. A PNG has no
//     quality to lower and is only told when it is larger;
//   - "never bigger" (NeverBigger): when the original file is of the
//     output's format and shows exactly the output's pixels (the same size,
//     nothing drawn, turned or converted: the finished picture is compared
//     with a decode of the original), and its bytes (with the metadata rule
//     applied, which a JPEG's allow; another format's only under "Keep
//     all") are fewer than the re-encoded ones, they are written instead;
//   - after the write, under a rule that removes location, the file is read
//     back (LocationInFile) and the save fails, naming it, when location is
//     left; a new file is deleted then.
//
// With every one of them off, ExportPhotoBytes is PhotoBytes and SAVE
// writes today's bytes.
#pragma once

#include "app/photooptions.h"
#include "platform/jpegimage.h"
#include "platform/metadataedit.h"

#include <QByteArray>
#include <QString>

namespace lumivast {

// What the export options made of one photo's file.
struct TExportOutcome {
    qsizetype Bytes = 0;        // the size of the bytes written
    bool Searched = false;      // the size target chose the quality
    int Quality = 0;            // that quality (Searched only)
    int Encodes = 0;            // the encodings the search made
    bool OverTarget = false;    // larger than MaxKilobytes
    bool KeptOriginal = false;  // the original's bytes written instead
};

struct TExportedPhoto {
    QByteArray Bytes;
    TExportOutcome Outcome;
};

// Whether the options change what SAVE writes beyond the pixels: the
// metadata rule, the size target, never bigger, the rating and caption.
bool ExportChangesBytes(const TExportOptions& exportOptions);

// The metadata edit the options ask for: the rule, and under
// WriteRatingCaption the rating and the caption as the name uses it
// (trimmed).
TMetadataEdit PhotoMetadataEdit(const TPhotoOptions& options);

// MaxKilobytes in bytes; 0 for no target.
qsizetype TargetBytes(const TExportOptions& exportOptions);

// The bytes SAVE writes for the finished picture of the photo at
// sourcePath (read again only for NeverBigger), with what the export
// options made of them. Compress re-encodes the picture as PhotoBytes does.
TExportedPhoto ExportPhotoBytes(TJPEGImage& picture, const QString& sourcePath, const TPhotoOptions& options);

// After a write of path under the options: under a rule that removes
// location, the file read back must hold none; else Exception naming the
// file and where the location was found, after deleting the file when the
// save made it (newFile).
void CheckLocationRemoved(const QString& path, bool newFile, const TPhotoOptions& options);

// The notice a single SAVE leaves in panel 4: the size reached under a size
// target ("Saved 287 KB at quality 74 (at most 300 KB)", "Saved 412 KB at
// the quality floor 40: larger than 300 KB"), the original kept ("Saved the
// original's 1200 KB: re-encoded it was larger"); empty otherwise.
QString ExportNoticeText(const TExportOutcome& outcome, const TExportOptions& exportOptions);

// Bytes as whole KB of 1000, rounded up: a file shown as 300 KB fits "at
// most 300 KB".
qsizetype Kilobytes(qsizetype bytes);

}  // namespace lumivast
