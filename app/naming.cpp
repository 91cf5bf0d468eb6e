// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/naming.h"

#include "platform/paths.h"
#include "platform/pictureformat.h"
#include "platform/safefile.h"

namespace lumivast {

// The characters IsValidFileName refuses, and the list InvalidNameMessage appends after its rule,
// in that order.
const QString InvalidFileNameChars = QStringLiteral("<>/\\\"|:*?");

bool IsValidFileName(const QString& name)
{
    if (name.isEmpty())
        return false;
    // Each UTF-16 code unit is checked on its own, so a name of only spaces passes here.
    for (const QChar c : name) {
        if (InvalidFileNameChars.contains(c))
            return false;
    }
    return true;
}

bool IsAcceptedOutputName(const QString& name)
{
    // Length is counted in UTF-16 code units. ".jpg" and ".png" (4 each) fail on length. ".webp"
    // and ".avif" are 5 long, so they have to be refused by comparing the whole name.
    return IsValidFileName(name) && name.size() >= 5 && name != OutputExtension(TOutputFormat::WebP) &&
           name != OutputExtension(TOutputFormat::Avif);
}

QString InvalidNameMessage(const QString& name)
{
    QString shown = name;
    // Each extension is tried in turn, and only when something stays in front of it. So
    // "Paris.jpg" is shown as "Paris", while a bare ".jpg" is kept (4 is not more than 4).
    for (const QLatin1String added :
         {QLatin1String(".jpg"), QLatin1String(".png"), QLatin1String(".webp"), QLatin1String(".avif")})
        if (shown.size() > added.size() && shown.endsWith(added))
            shown.chop(added.size());
    const QString rule = QStringLiteral("\nA file name must not be blank and cannot contain any of these: ");
    // The first forbidden character picks the message. With none, the name was refused as blank or
    // too short, so the blank-name message follows.
    for (const QChar c : shown)
        if (InvalidFileNameChars.contains(c))
            return QStringLiteral("Cannot save as \"%1\": a file name cannot contain %2").arg(shown, QString(c)) +
                   rule + InvalidFileNameChars;
    return QStringLiteral("Cannot save as \"%1\": a file name must not be blank").arg(shown) + rule +
           InvalidFileNameChars;
}

int RatingFromText(const QString& text)
{
    const QString typed = text.trimmed();
    // Only 1 to 5 can match, after trimming. "0", "6", "3 *" and "three" all give 0.
    for (int stars = 1; stars <= 5; ++stars)
        if (typed == QString::number(stars) || typed == QStringLiteral("%1*").arg(stars))
            return stars;
    return 0;
}

QString TrimControls(const QString& text)
{
    // Example: "\t a \n" gives first 2 and last 2, so "a". For empty or all-blank text, last ends
    // below first and mid takes zero characters, giving an empty string.
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && text.at(first).unicode() <= 32)
        ++first;
    while (last >= first && text.at(last).unicode() <= 32)
        --last;
    return text.mid(first, last - first + 1);
}

QString MakeUniqueFileName(const QString& path)
{
    // There is no upper bound: the loop ends only when FileExists reports a candidate that is not
    // taken.
    for (int n = 0;; ++n) {
        const QString candidate = NumberedFileName(path, n);
        if (!FileExists(candidate))
            return candidate;
    }
}

QString OutputExtension(TOutputFormat format)
{
    switch (format) {
    // JPEG breaks out to the shared return below, which also answers any value outside the enum.
    case TOutputFormat::Jpeg:
        break;
    case TOutputFormat::Png:
        return QStringLiteral(".png");
    case TOutputFormat::WebP:
        return QStringLiteral(".webp");
    case TOutputFormat::Avif:
        return QStringLiteral(".avif");
    }
    return QStringLiteral(".jpg");
}

std::optional<TOutputFormat> OutputFormatOfName(const QString& path)
{
    // Only the name part is tested, without case. ".JPEG" gives Jpeg; ".tif" or no extension gives
    // none.
    const QString name = ExtractFileName(path);
    const auto ends = [&name](const char* extension) {
        return name.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
    };
    if (ends(".jpg") || ends(".jpeg"))
        return TOutputFormat::Jpeg;
    if (ends(".png"))
        return TOutputFormat::Png;
    if (ends(".webp"))
        return TOutputFormat::WebP;
    if (ends(".avif"))
        return TOutputFormat::Avif;
    return std::nullopt;
}

QString BuildOutputName(int mode, int rating, const QString& caption, const QString& currentFilePath,
                        const QString& newName, TOutputFormat format)
{
    const bool png = format == TOutputFormat::Png;
    QString tag;
    // Example: rating 3 gives "{3Star}" for PNG and "[3 Star]" for every other format. Any rating
    // outside 1..5 leaves the tag empty.
    if (rating >= 1 && rating <= 5)
        tag = png ? QStringLiteral("{%1Star}").arg(rating) : QStringLiteral("[%1 Star]").arg(rating);
    const QString extension = OutputExtension(format);

    // mode is cast unchecked; a value outside 0..3 matches no case and reaches the empty return.
    switch (static_cast<SaveNameMode>(mode)) {
    case SaveNameMode::UseAddedText:
        return tag + caption + extension;
    case SaveNameMode::UseSourceName: {
        const QString source = ExtractFileName(currentFilePath);
        // JPEG keeps the listed extension as it is, case included; a photo
        // of another format takes the extension of what is written.
        const bool keepsExtension = format == TOutputFormat::Jpeg && !IsOtherFormatName(source);
        return tag + (keepsExtension ? source : ChangeFileExt(source, extension));
    }
    case SaveNameMode::NewName:
        return tag + newName + extension;
    case SaveNameMode::Overwrite:
        // Example: "/p/a.jpg" saved as JPEG stays "/p/a.jpg". Saved as PNG, it has its extension
        // changed to ".png".
        return OutputFormatOfName(currentFilePath) == format ? currentFilePath
                                                             : ChangeFileExt(currentFilePath, extension);
    }
    return QString();
}

}  // namespace lumivast
