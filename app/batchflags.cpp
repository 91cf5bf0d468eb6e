// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchflags.h"

#include "app/extrasettings.h"
#include "app/naming.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace lumivast {

namespace {

using TBatch = TCommandLine::TBatch;

// Reads an option's value into the batch; returns why the value is refused
// (without the option's name, which the caller puts in front), empty when it
// is taken. A switch is read with an empty value.
using TReader = QString (*)(const QString& value, TBatch& batch);

// What a preset holds for the option: its value written as the command line
// takes it, "true" or "false" for a switch; a null text leaves the key out.
using TWriter = QString (*)(const TPresetSource& source);

// One row of the option table: every other function here walks this table, so adding a row is
// enough to make an option parsed, listed in help, and (with a writer) kept in presets and
// accepted in a recipe's output.
struct TBatchFlag {
    // Any name here matches in FlagNamed and ReadPresetKey, but batch.Flags and every message
    // record only the first, so "frame-color" is stored and reported as "frame-colour".
    QStringList names;  // the first is the one messages use, and a preset's key
    QString valueName;  // empty for a switch
    QString help;
    TReader read;
    // A row without a writer is skipped by PresetKeys and not recognised by ReadPresetKey;
    // ApplyOutputKeys still accepts it unless RunFlag names it.
    TWriter write = nullptr;  // none: the option is the command line's alone
};

// Wraps a value in single quotes for refusal messages; quotes inside the value are not escaped.
QString Quoted(const QString& value)
{
    return QStringLiteral("'%1'").arg(value);
}

// The only texts a switch's preset value or recipe key may hold; readers compare them trimmed and
// lower-cased, so "True" is taken as well.
QString Switch(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// A whole number within a control's limits.
QString ReadNumber(const QString& value, int min, int max, std::optional<std::int32_t>& into)
{
    // The value is trimmed but toInt takes no fraction or sign-only text, so "10.5" and "" are
    // refused; the bounds are inclusive.
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    // E.g. with limits 99 to 3000, "50" gives "'50' is not a whole number from 99 to 3000"; the
    // message quotes the value untrimmed, and `into` keeps what it held.
    if (!ok || n < min || n > max)
        return QStringLiteral("%1 is not a whole number from %2 to %3").arg(Quoted(value)).arg(min).arg(max);
    // " 200 " becomes 200.
    into = n;
    return QString();
}

// A view over one of the constexpr name tables below; callers name E explicitly, so the plain
// array converts to the span without deduction.
template <typename E>
using TChoices = std::span<const std::pair<const char*, E>>;

// One of a radio group's items, by its name on the command line.
template <typename E>
QString ReadChoice(const QString& value, TChoices<E> choices, std::optional<E>& into)
{
    // Names are gathered only for the message; on a match the loop returns before the list is
    // used.
    QStringList names;
    for (const auto& [name, choice] : choices) {
        // The comparison ignores case but not spaces: "MAX" gives FitMode::Max, while " max" is
        // refused unless the caller trimmed it (ReadPresetKey does, the command-line path does
        // not).
        if (value.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            into = choice;
            return QString();
        }
        names << QString::fromLatin1(name);
    }
    // E.g. "widest" for --fit gives "'widest' is not one of width, height, max", the names in
    // table order.
    return QStringLiteral("%1 is not one of %2").arg(Quoted(value), names.join(QStringLiteral(", ")));
}

// One of an export option's words (app/extrasettings.h).
template <typename E, std::size_t N>
QString ReadWord(const QString& value, const std::array<std::pair<const char*, E>, N>& words, std::optional<E>& into)
{
    // The same matching as ReadChoice, but over the std::array word tables, whose size is deduced
    // so no span is needed.
    QStringList names;
    for (const auto& [name, choice] : words) {
        if (value.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            into = choice;
            return QString();
        }
        names << QString::fromLatin1(name);
    }
    return QStringLiteral("%1 is not one of %2").arg(Quoted(value), names.join(QStringLiteral(", ")));
}

// The name of a radio group's item; null for an index that names none.
template <typename E>
QString ChoiceName(TChoices<E> choices, std::int32_t index)
{
    // The reverse of ReadChoice for writing presets: a record index matching no entry yields a
    // null text, which PresetKeys treats as "leave the key out".
    for (const auto& [name, choice] : choices)
        if (static_cast<std::int32_t>(choice) == index)
            return QString::fromLatin1(name);
    return QString();
}

// Each table's order is the order the names are listed in refusal messages and help-like errors.
constexpr std::pair<const char*, FitMode> FitNames[]{
    {"width", FitMode::Width}, {"height", FitMode::Height}, {"max", FitMode::Max}};
constexpr std::pair<const char*, BorderType> BorderNames[]{
    {"none", BorderType::None}, {"simple", BorderType::Simple}, {"ragged", BorderType::Ragged}};
constexpr std::pair<const char*, TextPosition> PositionNames[]{
    {"left", TextPosition::Left}, {"center", TextPosition::Center}, {"right", TextPosition::Right}};
// Only these three modes have a name, so any other NameMode index in a record gets no naming key
// from ChoiceName.
constexpr std::pair<const char*, SaveNameMode> NamingNames[]{
    {"caption", SaveNameMode::UseAddedText}, {"source", SaveNameMode::UseSourceName}, {"new", SaveNameMode::NewName}};
// Bold and italic only: what the Font dialog's style list offers.
constexpr std::pair<const char*, TFontStyles> StyleNames[]{{"regular", TFontStyles{}},
                                                           {"bold", TFontStyles{.Bold = true}},
                                                           {"italic", TFontStyles{.Italic = true}},
                                                           {"bold-italic", TFontStyles{.Bold = true, .Italic = true}}};

// "#RRGGBB" as a colour value (red in the low byte).
QString ReadColour(const QString& value, std::optional<TColor>& into)
{
    // Compiled once; anchored to exactly '#' and six hex digits, so "#FFF", "FFFFFF" and a value
    // with spaces are all refused.
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!rgb.match(value).hasMatch())
        return QStringLiteral("%1 is not a colour written #RRGGBB (hexadecimal, e.g. #FFFFFF for white)")
            .arg(Quoted(value));
    // The regex already guarantees six hex digits, so the conversion cannot fail and its flag is
    // not asked.
    const uint v = value.mid(1).toUInt(nullptr, 16);
    // Swaps the outer bytes: "#FF8000" reads as 0xFF8000 and is stored as 0x0080FF, red 0xFF in
    // the low byte, green 0x80 in the middle, blue 0x00 on top.
    into = static_cast<TColor>(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
    return QString();
}

// "#RRGGBB"; null for a system colour (clWindowText, the default caption
// colour), which has no such text: left out of a preset, it is the
// default again.
QString ColourText(TColor colour)
{
    // Values above 0xFFFFFF have bits beyond the three colour bytes and so get no "#RRGGBB" text.
    const auto c = static_cast<std::uint32_t>(colour);
    if (c > 0xFFFFFF)
        return QString();
    // The inverse of ReadColour: 0x0080FF gives "#ff8000" from arg, upper-cased to "#FF8000".
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// A height in points at CommandLinePixelsPerInch, in as many decimals as
// give the height back (a pixel is three quarters of a point); null for a
// height that is no character height (0 or positive: the font's defaults
// or a cell height).
QString PointsText(std::int32_t height)
{
    // Only negative heights are character heights; 0 and positive ones give a null text and no
    // font-size key.
    if (height >= 0)
        return QString();
    // At 96 pixels per inch a height of -14 gives 10.50, and the trailing-zero pattern trims it to
    // "10.5"; -16 gives "12.00" and then "12".
    return QString::number(-height * 72.0 / CommandLinePixelsPerInch, 'f', 2)
        .remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

namespace ol = optionlimits;

// Built once, on the first call; its row order is the order options are read, checked for
// FirstBatchFlagGiven and written into presets.
const std::vector<TBatchFlag>& Table()
{
    static const std::vector<TBatchFlag> table{
        {{QStringLiteral("size")},
         QStringLiteral("N"),
         QStringLiteral("With --batch: resize to N pixels (99 to 3000) on the side --fit names."),
         [](const QString& v, TBatch& b) { return ReadNumber(v, ol::SizeMin, ol::SizeMax, b.Options.Size); },
         [](const TPresetSource& s) { return QString::number(s.Record.Size); }},
        {{QStringLiteral("fit")},
         QStringLiteral("width|height|max"),
         QStringLiteral("With --batch: the side that gets the size (max: the longer one)."),
         [](const QString& v, TBatch& b) { return ReadChoice<FitMode>(v, FitNames, b.Options.Fit); },
         [](const TPresetSource& s) { return ChoiceName<FitMode>(FitNames, s.Record.Fit); }},
        {{QStringLiteral("no-resize")},
         QString(),
         QStringLiteral("With --batch: keep the photo's size."),
         [](const QString&, TBatch& b) {
             // The preset writes "true" for this switch only when the record does not resize;
             // "false" is read back as no change.
             b.Options.NoResize = true;
             return QString();
         },
         [](const TPresetSource& s) { return Switch(!s.Record.Resize); }},
        {{QStringLiteral("border")},
         QStringLiteral("N"),
         QStringLiteral("With --batch: shrink the photo into a border N pixels wide (0 to 40; 0: no frame)."),
         [](const QString& v, TBatch& b) {
             // Bounds come from the control limits, so a preset value the window could not show is
             // refused here too.
             return ReadNumber(v, ol::BorderWidthMin, ol::BorderWidthMax, b.Options.BorderWidth);
         },
         [](const TPresetSource& s) { return QString::number(s.Record.BorderWidth); }},
        {{QStringLiteral("no-frame")},
         QString(),
         QStringLiteral("With --batch: draw no border; the caption keeps the border's width from the edge."),
         [](const QString&, TBatch& b) {
             // Written as the opposite of the record's Frame flag, as no-resize is of Resize.
             b.Options.NoFrame = true;
             return QString();
         },
         [](const TPresetSource& s) { return Switch(!s.Record.Frame); }},
        {{QStringLiteral("border-type")},
         QStringLiteral("none|simple|ragged"),
         QStringLiteral("With --batch: the border's edge: plain, a silver line, or ragged."),
         [](const QString& v, TBatch& b) { return ReadChoice<BorderType>(v, BorderNames, b.Options.Border); },
         [](const TPresetSource& s) { return ChoiceName<BorderType>(BorderNames, s.Record.Border); }},
        {{QStringLiteral("frame-colour"), QStringLiteral("frame-color")},
         QStringLiteral("#RRGGBB"),
         QStringLiteral("With --batch: the colour of the border and the text strip."),
         [](const QString& v, TBatch& b) { return ReadColour(v, b.Options.FrameColour); },
         [](const TPresetSource& s) { return ColourText(s.Record.FrameColor); }},
        {{QStringLiteral("strip")},
         QString(),
         QStringLiteral("With --batch: add the strip for the caption below the photo."),
         [](const QString&, TBatch& b) {
             // strip and no-strip set the same field; Contradictions refuses both together, so
             // table order never decides between them.
             b.Options.TextStrip = true;
             return QString();
         },
         [](const TPresetSource& s) { return Switch(s.Record.TextStrip); }},
        {{QStringLiteral("no-strip")},
         QString(),
         QStringLiteral("With --batch: add no strip below the photo."),
         [](const QString&, TBatch& b) {
             // PresetKeys writes both strip and no-strip, one "true" and one "false"; reading
             // back, only the "true" one changes TextStrip.
             b.Options.TextStrip = false;
             return QString();
         },
         [](const TPresetSource& s) { return Switch(!s.Record.TextStrip); }},
        {{QStringLiteral("caption-position")},
         QStringLiteral("left|center|right"),
         QStringLiteral("With --batch: where the caption sits."),
         [](const QString& v, TBatch& b) {
             // The caption's placement from PositionNames, matched without regard to case.
             return ReadChoice<TextPosition>(v, PositionNames, b.Options.CaptionPosition);
         },
         [](const TPresetSource& s) { return ChoiceName<TextPosition>(PositionNames, s.Record.CaptionPosition); }},
        {{QStringLiteral("font")},
         QStringLiteral("FAMILY"),
         QStringLiteral("With --batch: the caption's font family."),
         [](const QString& v, TBatch& b) {
             // The settings record keeps the face in 31 Latin-1 characters;
             // a longer or other name could not be kept as given.
             constexpr int MaxFace = 31;
             // Trimmed before the checks and stored trimmed; the size counts UTF-16 units.
             const QString face = v.trimmed();
             bool latin1 = true;
             // Any character above U+00FF makes the whole name refused.
             for (const QChar c : face)
                 latin1 = latin1 && c.unicode() <= 0xFF;
             // A name that is only spaces is empty after trimming and refused like a missing one.
             if (face.isEmpty() || face.size() > MaxFace || !latin1)
                 return QStringLiteral("%1 is not a font family of 1 to %2 Latin-1 characters")
                     .arg(Quoted(v))
                     .arg(MaxFace);
             // The trimmed family is what later reaches the options.
             b.Options.FontName = face;
             return QString();
         },
         [](const TPresetSource& s) { return s.Font.Name.trimmed().isEmpty() ? QString() : s.Font.Name; }},
        {{QStringLiteral("font-size")},
         QStringLiteral("N"),
         QStringLiteral("With --batch: the caption's size in points (1 to 500, such as 10 or 10.5; 96 pixels per "
                        "inch)."),
         [](const QString& v, TBatch& b) {
             bool ok = false;
             const double points = v.trimmed().toDouble(&ok);
             // Written as a negated range so that a NaN, for which both comparisons are false, is
             // refused too.
             if (!ok || !(points >= FontPointsMin && points <= FontPointsMax))
                 return QStringLiteral("%1 is not a number from %2 to %3")
                     .arg(Quoted(v))
                     .arg(FontPointsMin)
                     .arg(FontPointsMax);
             // Kept in points; the preset side turns the record's pixel height back into points
             // with PointsText.
             b.Options.FontPoints = points;
             return QString();
         },
         [](const TPresetSource& s) { return PointsText(s.Font.Height); }},
        {{QStringLiteral("font-style")},
         QStringLiteral("regular|bold|italic|bold-italic"),
         QStringLiteral("With --batch: the caption's style."),
         [](const QString& v, TBatch& b) { return ReadChoice<TFontStyles>(v, StyleNames, b.Options.FontStyle); },
         [](const TPresetSource& s) {
             // Only Bold and Italic are compared, so other style bits of the record's font do not
             // change the name written.
             for (const auto& [name, style] : StyleNames)
                 if (style.Bold == s.Font.Style.Bold && style.Italic == s.Font.Style.Italic)
                     return QString::fromLatin1(name);
             return QString();
         }},
        {{QStringLiteral("font-colour"), QStringLiteral("font-color")},
         QStringLiteral("#RRGGBB"),
         QStringLiteral("With --batch: the caption's colour."),
         [](const QString& v, TBatch& b) { return ReadColour(v, b.Options.FontColour); },
         [](const TPresetSource& s) { return ColourText(s.Record.FontColor); }},
        {{QStringLiteral("naming")},
         QStringLiteral("caption|source|new"),
         QStringLiteral("With --batch: name files by the caption, the source name, or --name."),
         [](const QString& v, TBatch& b) { return ReadChoice<SaveNameMode>(v, NamingNames, b.Options.NameMode); },
         // "Overwrite original file" is never kept: a preset must not turn
         // a run into one that replaces the originals.
         [](const TPresetSource& s) { return ChoiceName<SaveNameMode>(NamingNames, s.Record.NameMode); }},
        {{QStringLiteral("quality")},
         QStringLiteral("N"),
         QStringLiteral("With --batch: compress JPEG files again at quality N (10 to 100); with --format webp or "
                        "avif, their quality."),
         [](const QString& v, TBatch& b) { return ReadNumber(v, ol::QualityMin, ol::QualityMax, b.Options.Quality); },
         [](const TPresetSource& s) { return QString::number(s.Record.Quality); }},
        {{QStringLiteral("no-compress")},
         QString(),
         QStringLiteral("With --batch: save JPEG files as made, without compressing them again."),
         [](const QString&, TBatch& b) {
             // Contradicts quality: both together are refused after reading.
             b.Options.NoCompress = true;
             return QString();
         },
         [](const TPresetSource& s) { return Switch(!s.Record.Compress); }},
        {{QStringLiteral("format")},
         QStringLiteral("jpeg|png|webp|avif"),
         QStringLiteral("With --batch: the format the photos are saved in."),
         [](const QString& v, TBatch& b) {
             // An unknown key leaves Format empty, which is what turns into the refusal.
             b.Format = OutputFormatFromKey(v);
             if (b.Format)
                 return QString();
             // Format has no writer, so it never appears in a preset and ReadPresetKey does not
             // recognise it.
             return QStringLiteral("%1 is not one of jpeg, png, webp, avif").arg(Quoted(v));
         }},
        {{QStringLiteral("lossless")},
         QString(),
         QStringLiteral("With --batch: save WebP files without loss (the quality is then unused)."),
         [](const QString&, TBatch& b) {
             // A switch with no writer, so it never enters a preset.
             b.Lossless = true;
             return QString();
         }},
        // The export options, over those kept beside the settings file.
        {{QStringLiteral("sharpen")},
         QStringLiteral("none|low|standard|high"),
         QStringLiteral("With --batch: sharpen the resized photo, before the border and the caption."),
         [](const QString& v, TBatch& b) { return ReadWord(v, SharpenWords, b.Export.Sharpen); }},
        {{QStringLiteral("srgb")},
         QString(),
         QStringLiteral("With --batch: convert photos with a colour profile other than sRGB to sRGB."),
         [](const QString&, TBatch& b) {
             // The export switches below set fields of batch.Export, which ApplyOutputKeys resets
             // and reads again.
             b.Export.ToSrgb = true;
             return QString();
         }},
        {{QStringLiteral("metadata")},
         QStringLiteral("keep|no-location|minimal"),
         QStringLiteral("With --batch: the metadata saved: all, all but the location, or only the colour profile "
                        "and the copyright and creator."),
         [](const QString& v, TBatch& b) { return ReadWord(v, MetadataWords, b.Export.Metadata); }},
        {{QStringLiteral("max-kb")},
         QStringLiteral("N"),
         QStringLiteral("With --batch: save each photo at the highest quality whose file is at most N KB "
                        "(1 to 1000000)."),
         [](const QString& v, TBatch& b) {
             // Limits come from exportlimits rather than the window's control limits.
             return ReadNumber(v, exportlimits::MaxKilobytesMin, exportlimits::MaxKilobytesMax, b.Export.MaxKilobytes);
         }},
        {{QStringLiteral("quality-floor")},
         QStringLiteral("N"),
         QStringLiteral("With --batch: the lowest quality --max-kb goes down to (1 to 100; default 40)."),
         [](const QString& v, TBatch& b) {
             // Same reading as max-kb, with its own inclusive bounds.
             return ReadNumber(v, exportlimits::QualityFloorMin, exportlimits::QualityFloorMax, b.Export.QualityFloor);
         }},
        {{QStringLiteral("never-bigger")},
         QString(),
         QStringLiteral("With --batch: keep the original's bytes when the saved photo would be larger than it."),
         [](const QString&, TBatch& b) {
             // A switch kept only on the command line or in a recipe's output, never in a preset.
             b.Export.NeverBigger = true;
             return QString();
         }},
        {{QStringLiteral("no-enlarge")},
         QString(),
         QStringLiteral("With --batch: a photo smaller than --size keeps its own size."),
         [](const QString&, TBatch& b) {
             // Read by ReplayRaggedDraws and Process through the export options.
             b.Export.NoEnlarge = true;
             return QString();
         }},
        {{QStringLiteral("fit-whole")},
         QString(),
         QStringLiteral("With --batch: fit the whole output, text strip included, within --size."),
         [](const QString&, TBatch& b) {
             // Like no-enlarge, it feeds the fit computed for each photo.
             b.Export.FitWhole = true;
             return QString();
         }},
        {{QStringLiteral("write-rating-caption")},
         QString(),
         QStringLiteral("With --batch: write the rating and the caption into the saved photo's metadata."),
         [](const QString&, TBatch& b) {
             // A switch with no writer, like the other export switches.
             b.Export.WriteRatingCaption = true;
             return QString();
         }},
        {{QStringLiteral("recursive")},
         QString(),
         QStringLiteral("With --batch: also the photos in the folders below SOURCE, saved in the same folders "
                        "below DIR."),
         [](const QString&, TBatch& b) {
             // One of the options RunFlag names, so a recipe's output may not set it.
             b.Recursive = true;
             return QString();
         }},
        {{QStringLiteral("dry-run")},
         QString(),
         QStringLiteral("With --batch: print the file each photo would be saved as; write nothing."),
         [](const QString&, TBatch& b) {
             // Also a RunFlag option: it describes the run, not the photos.
             b.DryRun = true;
             return QString();
         }},
        {{QStringLiteral("report")},
         QStringLiteral("FILE"),
         QStringLiteral("With --batch: write a CSV line for every photo to FILE."),
         [](const QString& v, TBatch& b) {
             // A relative value resolves against the current folder, an absolute one as given.
             const QFileInfo info(QDir::current(), v);
             // Refused when empty, when it names an existing folder, or when its parent folder
             // does not exist; the file itself need not exist yet.
             if (v.isEmpty() || info.isDir() || !QFileInfo(info.absolutePath()).isDir())
                 return QStringLiteral("%1 is not a file in an existing folder").arg(Quoted(v));
             // cleanPath drops "." and ".." segments, so "out/../r.csv" is stored as the current
             // folder's "r.csv".
             b.Report = QDir::cleanPath(info.absoluteFilePath());
             return QString();
         }},
    };
    // Returned by reference to the single static, so the pointers FlagNamed hands out stay valid.
    return table;
}

// Options that say opposite things, refused rather than one silently
// winning.
constexpr std::pair<const char*, const char*> Contradictions[] = {
    {"size", "no-resize"},
    {"strip", "no-strip"},
    {"quality", "no-compress"},
};

// How one run goes, not how its photos look: the command line's alone, for
// every output of a recipe at once.
bool RunFlag(const QString& name)
{
    // Compared with canonical names, which is what ApplyOutputKeys passes.
    return name == QLatin1String("recursive") || name == QLatin1String("dry-run") || name == QLatin1String("report");
}

// Linear search over every name of every row; null for a key no row knows.
const TBatchFlag* FlagNamed(const QString& key)
{
    // Aliases count, so "font-color" finds the font-colour row.
    for (const TBatchFlag& flag : Table())
        if (flag.names.contains(key))
            return &flag;
    return nullptr;
}

}  // namespace

// Registers one option per row with all its names; an empty valueName makes it a switch.
void AddBatchFlags(QCommandLineParser& parser)
{
    // The help text shown is the row's text as written.
    for (const TBatchFlag& flag : Table())
        parser.addOption(QCommandLineOption(flag.names, flag.help, flag.valueName));
}

QString ReadBatchFlags(const QCommandLineParser& parser, TBatch& batch)
{
    // Rows are read in table order and the first refused value ends the whole read, with the rows
    // before it already applied to batch.
    for (const TBatchFlag& flag : Table()) {
        const QString& name = flag.names.first();
        if (!parser.isSet(name))
            continue;
        // Switches are read with a null value; valued options get the raw text, untrimmed.
        const QString value = flag.valueName.isEmpty() ? QString() : parser.value(name);
        // For a switch given twice nothing changes, since only isSet is asked.
        const QString why = flag.read(value, batch);
        // E.g. "--size: '50' is not a whole number from 99 to 3000".
        if (!why.isEmpty())
            return QStringLiteral("--%1: %2").arg(name, why);
        // The canonical name and raw value are kept so ApplyOutputKeys can replay the command line
        // later.
        batch.Flags.append({name, value});
    }
    // Checked only after every row was read, so a value error in either option is reported first.
    for (const auto& [one, other] : Contradictions)
        if (parser.isSet(QLatin1String(one)) && parser.isSet(QLatin1String(other)))
            return QStringLiteral("--%1 cannot go with --%2").arg(QLatin1String(one), QLatin1String(other));
    // --png is --format png; with another format it could only be ignored.
    if (parser.isSet(QStringLiteral("png")) && batch.Format && *batch.Format != TOutputFormat::Png)
        return QStringLiteral("--png cannot go with --format %1").arg(OutputFormatKey(*batch.Format));
    // --files names photos of SOURCE itself.
    if (batch.Recursive && !batch.Files.isEmpty())
        return QStringLiteral("--recursive cannot go with --files");
    // NameMode holds a value only when --naming was given, so the window's saved naming never
    // triggers these checks.
    if (const std::optional<SaveNameMode> naming = batch.Options.NameMode) {
        // Each original is replaced under its own name.
        if (batch.OverwriteOriginals)
            return QStringLiteral("--naming cannot go with --overwrite-originals, which replaces each photo of "
                                  "SOURCE where it is, as JPEG under its own name");
        // Asked for by name, a naming with nothing to name by would refuse
        // every photo; better said before the run.
        if (*naming == SaveNameMode::UseAddedText && TrimControls(batch.Caption).isEmpty())
            return QStringLiteral("--naming caption needs a --caption to name the files by");
        if (*naming == SaveNameMode::NewName && TrimControls(batch.Name).isEmpty())
            return QStringLiteral("--naming new needs a --name to name the files by");
    }
    return QString();
}

// Table order, not command-line order: with --size and --fit both given, "size" is returned. Empty
// when none is set.
QString FirstBatchFlagGiven(const QCommandLineParser& parser)
{
    // Only the first name of a row is asked of the parser.
    for (const TBatchFlag& flag : Table())
        if (parser.isSet(flag.names.first()))
            return flag.names.first();
    return QString();
}

// Produces name/value pairs in table order for every row with a writer.
QList<std::pair<QString, QString>> PresetKeys(const TSettingsRecord& record)
{
    // As the window shows the record: the controls crop and clamp it.
    TPresetSource source{ClampForControls(record), FontFromLogFont(record.Font, record.FontColor).value_or(TFont{})};
    // Pairs are kept as a list, not a map, so the table order survives.
    QList<std::pair<QString, QString>> keys;
    for (const TBatchFlag& flag : Table())
        if (flag.write)
            if (const QString value = flag.write(source); !value.isNull())
                keys.append({flag.names.first(), value});
    return keys;
}

// Returns whether the key belongs in a preset and, if so, why its value is refused (empty when
// taken).
TPresetKey ReadPresetKey(const QString& key, const QString& value, TBatch& batch)
{
    for (const TBatchFlag& flag : Table()) {
        // Rows without a writer are unknown to presets even though the command line accepts them,
        // e.g. "format" gives {false, ""}.
        if (!flag.write || !flag.names.contains(key))
            continue;
        // Values are trimmed here before reading, unlike on the command line.
        if (!flag.valueName.isEmpty())
            return {true, flag.read(value.trimmed(), batch)};
        // A switch's value must be true or false in any case and spacing.
        const QString on = value.trimmed().toLower();
        // "false" is known and accepted but sets nothing, so the field keeps what the batch held
        // before.
        if (on == QLatin1String("false"))
            return {true, QString()};
        // E.g. "yes" gives "'yes' is not true or false".
        if (on != QLatin1String("true"))
            return {true, QStringLiteral("%1 is not true or false").arg(Quoted(value))};
        // "true" reads the switch exactly as the command line would.
        return {true, flag.read(QString(), batch)};
    }
    return {false, QString()};
}

// Lays a recipe output's keys over the command line's options and rebuilds the batch's look
// options from the merged list.
QString ApplyOutputKeys(const QList<std::pair<QString, QString>>& keys, TBatch& batch)
{
    // The output's options, canonical names and values as the command line
    // reads them ("" for a switch); a switch set false is only left out.
    QList<std::pair<QString, QString>> own;
    // The canonical names whose command-line entries are dropped: those the output names, plus
    // their opposites.
    QSet<QString> overridden;
    for (const auto& [key, value] : keys) {
        // Aliases map to their row, so "frame-color" is taken as frame-colour.
        const TBatchFlag* flag = FlagNamed(key);
        // Unknown keys and the run-wide options are refused alike.
        if (!flag || RunFlag(flag->names.first()))
            return QStringLiteral("'%1' is not an option a recipe's output takes").arg(key);
        const QString name = flag->names.first();
        // Two aliases of one row count as the same key: "frame-colour" and "frame-color" together
        // give "frame-colour is given twice".
        if (overridden.contains(name))
            return QStringLiteral("%1 is given twice").arg(name);
        overridden.insert(name);
        // A switch set "false" adds nothing to own, but its name still overrides the command
        // line's entry.
        if (flag->valueName.isEmpty()) {
            const QString on = value.trimmed().toLower();
            // The same true/false test as ReadPresetKey, but here the message names the option.
            if (on != QLatin1String("true") && on != QLatin1String("false"))
                return QStringLiteral("%1: %2 is not true or false").arg(name, Quoted(value));
            if (on == QLatin1String("true"))
                own.append({name, QString()});
        } else {
            // Stored trimmed but not yet checked; the replay below reads and may refuse it.
            own.append({name, value.trimmed()});
        }
    }
    // Only the output's own "true"/valued entries count as given, so strip=true with
    // no-strip=false is taken.
    for (const auto& [one, other] : Contradictions) {
        const QString a = QLatin1String(one), b = QLatin1String(other);
        const auto given = [&](const QString& n) {
            return std::any_of(own.begin(), own.end(), [&](const auto& kv) { return kv.first == n; });
        };
        // Both sides given by the output itself is refused outright.
        if (given(a) && given(b))
            return QStringLiteral("%1 cannot go with %2").arg(a, b);
        // The output's word wins over the command line's opposite one.
        if (overridden.contains(a))
            overridden.insert(b);
        else if (overridden.contains(b))
            overridden.insert(a);
    }
    // Surviving command-line entries come first and the output's after them, each in its own
    // order.
    QList<std::pair<QString, QString>> flags;
    for (const auto& kv : batch.Flags)
        if (!overridden.contains(kv.first))
            flags.append(kv);
    // No name appears twice in the merged list, since own names are all in overridden.
    flags.append(own);
    // Read again from nothing, as ParseCommandLine reads a command line
    // that gives these options.
    batch.Options = {};
    batch.Export = {};
    batch.Format.reset();
    batch.Lossless = false;
    // Rebuilt as the replay goes, so it again lists exactly what was read.
    batch.Flags.clear();
    // Replays in merged order through the same readers the command line uses.
    for (const auto& [name, value] : flags) {
        // Every name here is a canonical name from the table, so FlagNamed finds it; a refusal has
        // no "--" before the name.
        if (const QString why = FlagNamed(name)->read(value, batch); !why.isEmpty())
            return QStringLiteral("%1: %2").arg(name, why);
        // Raw value as replayed, so a later merge can replay this list again.
        batch.Flags.append({name, value});
    }
    return QString();
}

}  // namespace lumivast
