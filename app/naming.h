// SPDX-License-Identifier: GPL-3.0-or-later
// Output names for SAVE: pure rules, no widgets, no writing.
//
// The SAVE handler trims its three edits with TrimControls (writing the
// trimmed texts back), builds the name with BuildOutputName, refuses it
// unless IsAcceptedOutputName, checks the destination folder, and writes to
// the destination folder + name through SaveUnique (platform/safefile.h),
// which picks the same name as MakeUniqueFileName but also copes with the
// name being taken between the test and the creation. Under Overwrite the
// name is the current file path and none of the tests apply.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace lumivast {

// The item indices of the SaveName radio group.
enum class SaveNameMode {
    UseAddedText = 0,   // the caption
    UseSourceName = 1,  // the current file's own name
    NewName = 2,        // the typed new name
    Overwrite = 3,      // the current file itself
};

// What SAVE writes.
enum class TOutputFormat : std::uint8_t {
    Jpeg,  // ".jpg", the source name kept as listed
    Png,   // ".png", also replacing the source name's extension
    WebP,  // ".webp", likewise
    Avif,  // ".avif", likewise
};

// ".jpg", ".png", ".webp", ".avif".
QString OutputExtension(TOutputFormat format);

// The output format a file's name says it holds (.jpg/.jpeg, .png, .webp,
// .avif, any case); none for the formats lumivast reads but does not write
// (HEIC, HEIF, TIFF).
std::optional<TOutputFormat> OutputFormatOfName(const QString& path);

// The nine characters a name may not contain, in the order the invalid-name
// message lists them: < > / \ " | : * ?
extern const QString InvalidFileNameChars;

// True when name is not empty and holds none of InvalidFileNameChars.
// Spaces and control characters pass.
bool IsValidFileName(const QString& name);

// The name test of SAVE: valid and at least 5 UTF-16 code units long, so
// the bare extension ".jpg" of an empty caption is refused, and not the bare
// ".webp" or ".avif" of one either.
bool IsAcceptedOutputName(const QString& name);

// The message a refused output name raises: which name and what is wrong
// with it, then the rule with InvalidFileNameChars, on a line of its own:
//   Cannot save as "Paris 12/06": a file name cannot contain /
//   A file name must not be blank and cannot contain any of these: <>/\"|:*?
// The name is quoted without the extension SAVE added to it, unless
// nothing else is left: 'Cannot save as ".jpg": a file name must not be
// blank'. The character named is the name's first forbidden one.
QString InvalidNameMessage(const QString& name);

// The Rating item index for a text typed into its box: an item's text ("3*",
// any case, blanks around it ignored) or a bare number of stars ("3") selects
// that item; anything else, and a number above 5, is NO (0).
int RatingFromText(const QString& text);

// text without its leading and trailing characters of code 32 or below.
QString TrimControls(const QString& text);

// path when no file exists there, else the first "name [n].ext"
// (NumberedFileName) with no file at it. Only files count as taken: a folder
// of that name leaves the name free.
QString MakeUniqueFileName(const QString& path);

// The output name for the SaveName item index mode (not a path, except under
// Overwrite). rating is the Rating item index: 1..5 puts a tag in front
// ("{3Star}" for PNG, "[3 Star]" for the others), 0 or -1 none; a rating
// above 5 puts none either. The name ends in the format's extension
// (OutputExtension). A source name keeps its extension as listed when it is
// a JPEG's saved as JPEG; any other has it replaced by the format's.
// Overwrite gives currentFilePath whole when the format is the one its name
// says (OutputFormatOfName), else the same path with the format's extension
// in place of its own: the new file beside the original. An index outside
// 0..3 gives an empty name. The texts are used as given; trim them first.
QString BuildOutputName(int mode, int rating, const QString& caption, const QString& currentFilePath,
                        const QString& newName, TOutputFormat format);

}  // namespace lumivast
