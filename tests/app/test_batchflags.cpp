// The photo options of `lumivast --batch` on the command line: each laid
// over the settings record as the window's control would set it, every bad
// value refused naming the option and what it takes, and the report's CSV.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchflags.h"
#include "app/batchreport.h"
#include "app/commandline.h"
#include "app/optionoverrides.h"
#include "app/settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumivast;

// Drives the command-line parser with photo, export and format options and checks what each
// becomes once laid over a stored record, along with the CSV the batch report writes. Every parse
// goes through Parse, which puts the program name in front and uses a temporary folder as both the
// batch source and --dest, so only the options under test vary. Settings rows give
// ApplyOptionOverrides a stored TSettingsRecord and compare the result with a copy of that record
// edited by hand; export rows do the same with ApplyExportOverrides. Refusal rows check the
// message about the bad value under --batch, and the out-of-place message without --batch.
// Output-key rows check that ApplyOutputKeys on one command line gives the same batch as parsing
// another.
Q_DECLARE_METATYPE(TSettingsRecord)
Q_DECLARE_METATYPE(TExportOptions)

namespace {

// A record a window left with every check box off and values the flags
// below all change.
TSettingsRecord AllOff()
{
    // Starting from DefaultSettings means only the four switches below differ from the "on"
    // record, so rows built on off differ from their result only in the fields the option sets.
    TSettingsRecord r = DefaultSettings();
    r.Resize = false;
    r.Frame = false;
    r.TextStrip = false;
    r.Compress = false;
    return r;
}

// The expected record goes through MakeLogFontForDialogFont, so a font row passes only if the
// option writes Font exactly as that conversion would from the given TFont.
TSettingsRecord WithFont(TSettingsRecord r, const TFont& font)
{
    r.Font = MakeLogFontForDialogFont(font);
    return r;
}

}  // namespace

// One QTemporaryDir lives as long as the test object and serves every slot; it must exist because
// Parse names it as source and destination and refused() makes it the current folder.
class TestBatchFlags : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Every case gets the same fixed prefix, so a row's args are only the options under test; the
    // last of a repeated option wins, as the overrides rows show.
    TCommandLine Parse(const QStringList& args) const
    {
        return ParseCommandLine(QStringList{"lumivast", "--batch", dir.path(), "--dest", dir.path()} + args);
    }

private slots:
    void overrides_data();
    void overrides();
    void exportOverrides_data();
    void exportOverrides();
    void refused_data();
    void refused();
    void csvFields_data();
    void csvFields();
    void reportRows();
    void formatFlags_data();
    void formatFlags();
    void outputKeysOverTheCommandLine_data();
    void outputKeysOverTheCommandLine();
};

void TestBatchFlags::overrides_data()
{
    QTest::addColumn<TSettingsRecord>("stored");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<TSettingsRecord>("expected");

    // on is the untouched default record; off is the same record with Resize, Frame, TextStrip and
    // Compress cleared, so a row can show a switch being turned on.
    const TSettingsRecord on = DefaultSettings(), off = AllOff();
    // Copies the record, applies the row's edit and returns the copy; the generic lambda lets each
    // row name just the fields its option should touch.
    const auto with = [](TSettingsRecord r, auto change) {
        change(r);
        return r;
    };
    QTest::newRow("nothing given: the record as stored") << off << QStringList{} << off;
    // A size given over a record with Resize off also switches Resize on, the way setting a value
    // in the window ticks its box.
    QTest::newRow("--size turns the resize on")
        << off << QStringList{"--size", "800"} << with(off, [](auto& r) { r.Size = 800, r.Resize = true; });
    QTest::newRow("--size at its limits")
        << on << QStringList{"--size", "3000"} << with(on, [](auto& r) { r.Size = 3000; });
    // 99 is the lowest size accepted; the refused rows show 98 and 3001 rejected.
    QTest::newRow("--size 99") << on << QStringList{"--size", "99"} << with(on, [](auto& r) { r.Size = 99; });
    QTest::newRow("--no-resize") << on << QStringList{"--no-resize"} << with(on, [](auto& r) { r.Resize = false; });
    QTest::newRow("--fit width") << on << QStringList{"--fit", "width"} << with(on, [](auto& r) { r.Fit = 0; });
    QTest::newRow("--fit height") << on << QStringList{"--fit", "height"} << with(on, [](auto& r) { r.Fit = 1; });
    // The value is matched in any case; the result is the default record, so this row holds only
    // while DefaultSettings keeps the Fit that max gives.
    QTest::newRow("--fit MAX") << with(on, [](auto& r) { r.Fit = 0; }) << QStringList{"--fit", "MAX"} << on;
    QTest::newRow("--border turns the frame on")
        << off << QStringList{"--border", "40"} << with(off, [](auto& r) { r.BorderWidth = 40, r.Frame = true; });
    // A border of 0 clears Frame even when the stored record had it on, while a width of 40 over
    // off turns Frame on.
    QTest::newRow("--border 0: no frame")
        << on << QStringList{"--border", "0"} << with(on, [](auto& r) { r.BorderWidth = 0, r.Frame = false; });
    QTest::newRow("--no-frame keeps the width")
        << on << QStringList{"--no-frame"} << with(on, [](auto& r) { r.Frame = false; });
    // --no-frame after --border keeps the new width of 30 but leaves Frame off.
    QTest::newRow("--border and --no-frame: the width without a frame")
        << off << QStringList{"--border", "30", "--no-frame"} << with(off, [](auto& r) { r.BorderWidth = 30; });
    QTest::newRow("--border-type simple")
        << on << QStringList{"--border-type", "simple"} << with(on, [](auto& r) { r.Border = 1; });
    QTest::newRow("--border-type ragged")
        << on << QStringList{"--border-type", "ragged"} << with(on, [](auto& r) { r.Border = 2; });
    QTest::newRow("--border-type none") << with(on, [](auto& r) { r.Border = 2; })
                                        << QStringList{"--border-type", "none"} << on;
    // The six hex digits are stored pair by pair in reverse: #102030 becomes 0x302010, with the
    // first pair in the lowest byte.
    QTest::newRow("--frame-colour, red in the low byte")
        << on << QStringList{"--frame-colour", "#102030"} << with(on, [](auto& r) { r.FrameColor = 0x302010; });
    // The other spelling of the option is accepted, and hex digits are read in any case: #aBcDeF
    // gives 0xEFCDAB.
    QTest::newRow("--frame-color, any case")
        << on << QStringList{"--frame-color", "#aBcDeF"} << with(on, [](auto& r) { r.FrameColor = 0xEFCDAB; });
    QTest::newRow("--strip") << off << QStringList{"--strip"} << with(off, [](auto& r) { r.TextStrip = true; });
    QTest::newRow("--no-strip") << on << QStringList{"--no-strip"} << with(on, [](auto& r) { r.TextStrip = false; });
    QTest::newRow("--caption-position center")
        << on << QStringList{"--caption-position", "center"} << with(on, [](auto& r) { r.CaptionPosition = 1; });
    QTest::newRow("--caption-position right")
        << on << QStringList{"--caption-position", "right"} << with(on, [](auto& r) { r.CaptionPosition = 2; });
    QTest::newRow("--caption-position left")
        << with(on, [](auto& r) { r.CaptionPosition = -1; }) << QStringList{"--caption-position", "left"} << on;
    TFont serif;
    serif.Name = QStringLiteral("DejaVu Serif");
    // Only Name is set on serif, so every other font field must stay as a default TFont gives it.
    QTest::newRow("--font, written as the Font dialog writes it")
        << on << QStringList{"--font", "DejaVu Serif"} << WithFont(on, serif);
    TFont big;
    big.Height = -16;  // 12 pt at 96 pixels per inch
    QTest::newRow("--font-size in points") << on << QStringList{"--font-size", "12"} << WithFont(on, big);
    TFont between;
    between.Height = -14;  // 10.5 pt
    QTest::newRow("--font-size in fractions of a point")
        << on << QStringList{"--font-size", "10.5"} << WithFont(on, between);
    TFont underlined;
    underlined.Style.Underline = true;
    TFont boldItalic = underlined;
    boldItalic.Style.Bold = boldItalic.Style.Italic = true;
    // The stored font is underlined; bold-italic adds Bold and Italic but leaves Underline alone,
    // and regular (next row) clears only those two.
    QTest::newRow("--font-style keeps the underline")
        << WithFont(on, underlined) << QStringList{"--font-style", "bold-italic"} << WithFont(on, boldItalic);
    QTest::newRow("--font-style regular")
        << WithFont(on, boldItalic) << QStringList{"--font-style", "regular"} << WithFont(on, underlined);
    TFont all = serif;
    all.Height = -40;
    all.Style.Italic = true;
    // The spaces around the family name are trimmed, and 30 pt at 96 pixels per inch gives 30 × 96
    // / 72 = 40, stored as -40.
    QTest::newRow("every font option at once")
        << on << QStringList{"--font", " DejaVu Serif ", "--font-size", "30", "--font-style", "italic"}
        << WithFont(on, all);
    // #FF0000 becomes 0x0000FF by the same byte order as the frame colour, and Font itself is left
    // as stored.
    QTest::newRow("--font-colour changes only the colour")
        << on << QStringList{"--font-colour", "#FF0000"} << with(on, [](auto& r) { r.FontColor = 0x0000FF; });
    QTest::newRow("--font-color") << on << QStringList{"--font-color", "#000000"}
                                  << with(on, [](auto& r) { r.FontColor = 0; });
    // A stored NameMode of 3 has no spelling here (the refused rows reject overwrite); source
    // replaces it with 1.
    QTest::newRow("--naming source over a stored overwrite")
        << with(on, [](auto& r) { r.NameMode = 3; }) << QStringList{"--naming", "source"}
        << with(on, [](auto& r) { r.NameMode = 1; });
    // Choosing new needs a --name alongside it, or the parse is refused.
    QTest::newRow("--naming new") << on << QStringList{"--naming", "new", "--name", "Trip"}
                                  << with(on, [](auto& r) { r.NameMode = 2; });
    // caption gives back the default record's NameMode, so this row holds only while
    // DefaultSettings uses that mode; it needs a non-blank --caption.
    QTest::newRow("--naming caption") << with(on, [](auto& r) { r.NameMode = 1; })
                                      << QStringList{"--naming", "caption", "--caption", "Dune"} << on;
    // Like --size, a quality given over Compress off turns Compress on.
    QTest::newRow("--quality turns Compress on")
        << off << QStringList{"--quality", "75"} << with(off, [](auto& r) { r.Quality = 75, r.Compress = true; });
    // 10 is the lowest quality accepted; 9 is refused.
    QTest::newRow("--quality at its limits")
        << off << QStringList{"--quality", "10"} << with(off, [](auto& r) { r.Quality = 10, r.Compress = true; });
    // The result equals the default record, so this row holds only while DefaultSettings leaves
    // Compress off.
    QTest::newRow("--no-compress") << with(on, [](auto& r) { r.Compress = true; }) << QStringList{"--no-compress"}
                                   << on;
    QTest::newRow("the last of a repeated option")
        << on << QStringList{"--size", "500", "--size", "600"} << with(on, [](auto& r) { r.Size = 600; });
}

void TestBatchFlags::overrides()
{
    QFETCH(TSettingsRecord, stored);
    QFETCH(QStringList, args);
    QFETCH(TSettingsRecord, expected);
    // A refused parse would fail here with its message printed, rather than comparing against an
    // unset Options.
    const TCommandLine c = Parse(args);
    QVERIFY2(c.Action == TCommandLine::TAction::Batch, qPrintable(c.Output));
    // Only the options given are laid over stored; everything else in the record must come through
    // unchanged for the equality to hold.
    const TSettingsRecord applied = ApplyOptionOverrides(stored, c.Batch.Options);
    QVERIFY(applied == expected);
    // Each applied record must also convert into photo options, so no row can produce a record
    // that conversion rejects.
    QVERIFY(PhotoOptionsFromSettings(applied));
}

void TestBatchFlags::exportOverrides_data()
{
    QTest::addColumn<TExportOptions>("stored");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<TExportOptions>("expected");

    // A default-constructed TExportOptions is the base for the single-option rows; each expects
    // just one field to differ from it.
    const TExportOptions off;
    const auto with = [](TExportOptions o, auto change) {
        change(o);
        return o;
    };
    // Every export field moved from its default, used both as stored options that nothing given
    // must leave alone and as the target of the "all of them" row.
    TExportOptions allOn;
    allOn.Sharpen = TSharpenLevel::High;
    allOn.ToSrgb = allOn.NeverBigger = allOn.NoEnlarge = allOn.FitWhole = allOn.WriteRatingCaption = true;
    allOn.Metadata = TMetadataRule::Minimal;
    allOn.MaxKilobytes = 250;
    allOn.QualityFloor = 55;

    QTest::newRow("nothing given: the options as kept") << allOn << QStringList{} << allOn;
    QTest::newRow("--sharpen low") << off << QStringList{"--sharpen", "low"}
                                   << with(off, [](auto& o) { o.Sharpen = TSharpenLevel::Low; });
    // Level names are matched in any case.
    QTest::newRow("--sharpen Standard") << off << QStringList{"--sharpen", "Standard"}
                                        << with(off, [](auto& o) { o.Sharpen = TSharpenLevel::Standard; });
    QTest::newRow("--sharpen high") << off << QStringList{"--sharpen", "high"}
                                    << with(off, [](auto& o) { o.Sharpen = TSharpenLevel::High; });
    // none replaces a kept High, so an explicit none is not the same as leaving the option out.
    QTest::newRow("--sharpen none over a kept level")
        << allOn << QStringList{"--sharpen", "none"} << with(allOn, [](auto& o) { o.Sharpen = TSharpenLevel::None; });
    QTest::newRow("--srgb") << off << QStringList{"--srgb"} << with(off, [](auto& o) { o.ToSrgb = true; });
    QTest::newRow("--metadata no-location") << off << QStringList{"--metadata", "no-location"}
                                            << with(off, [](auto& o) { o.Metadata = TMetadataRule::NoLocation; });
    QTest::newRow("--metadata minimal") << off << QStringList{"--metadata", "minimal"}
                                        << with(off, [](auto& o) { o.Metadata = TMetadataRule::Minimal; });
    // keep replaces a kept Minimal rule with KeepAll.
    QTest::newRow("--metadata keep over a kept rule")
        << allOn << QStringList{"--metadata", "keep"}
        << with(allOn, [](auto& o) { o.Metadata = TMetadataRule::KeepAll; });
    QTest::newRow("--max-kb") << off << QStringList{"--max-kb", "300"}
                              << with(off, [](auto& o) { o.MaxKilobytes = 300; });
    // 1000000 is the highest size limit accepted; 1000001 is refused.
    QTest::newRow("--max-kb at its limits")
        << off << QStringList{"--max-kb", "1000000"} << with(off, [](auto& o) { o.MaxKilobytes = 1000000; });
    // 1 is the lowest floor accepted; 0 is refused.
    QTest::newRow("--quality-floor") << off << QStringList{"--quality-floor", "1"}
                                     << with(off, [](auto& o) { o.QualityFloor = 1; });
    QTest::newRow("--never-bigger") << off << QStringList{"--never-bigger"}
                                    << with(off, [](auto& o) { o.NeverBigger = true; });
    QTest::newRow("--no-enlarge") << off << QStringList{"--no-enlarge"}
                                  << with(off, [](auto& o) { o.NoEnlarge = true; });
    QTest::newRow("--fit-whole") << off << QStringList{"--fit-whole"} << with(off, [](auto& o) { o.FitWhole = true; });
    QTest::newRow("--write-rating-caption")
        << off << QStringList{"--write-rating-caption"} << with(off, [](auto& o) { o.WriteRatingCaption = true; });
    // Reaching allOn from off means each option sets exactly the fields listed for allOn and
    // nothing else.
    QTest::newRow("all of them") << off
                                 << QStringList{"--sharpen",
                                                "high",
                                                "--srgb",
                                                "--metadata",
                                                "minimal",
                                                "--max-kb",
                                                "250",
                                                "--quality-floor",
                                                "55",
                                                "--never-bigger",
                                                "--no-enlarge",
                                                "--fit-whole",
                                                "--write-rating-caption"}
                                 << allOn;
}

// Each export option on the command line lands on its field, over the
// options kept beside the settings; nothing given keeps those.
void TestBatchFlags::exportOverrides()
{
    QFETCH(TExportOptions, stored);
    QFETCH(QStringList, args);
    QFETCH(TExportOptions, expected);
    const TCommandLine c = Parse(args);
    QVERIFY2(c.Action == TCommandLine::TAction::Batch, qPrintable(c.Output));
    // Unlike the settings, export options are kept in their own record and applied with their own
    // function.
    QVERIFY(ApplyExportOverrides(stored, c.Batch.Export) == expected);
    // Like every photo option, they go with --batch only.
    if (!args.isEmpty()) {
        // The same options without --batch must be refused as out of place; the empty row is
        // skipped because a bare program name is not a refusal.
        const TCommandLine alone = ParseCommandLine(QStringList{"lumivast"} + args);
        QCOMPARE(alone.Action, TCommandLine::TAction::Refuse);
        QVERIFY2(alone.Output.contains(QStringLiteral(" goes with --batch")), qPrintable(alone.Output));
    }
}

void TestBatchFlags::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");

    // Shared tail of every --size message; the rows check that the option and the quoted value
    // come first.
    const QString size = QStringLiteral("is not a whole number from 99 to 3000");
    QTest::newRow("--size below") << QStringList{"--size", "98"} << "--size: '98' " + size;
    QTest::newRow("--size above") << QStringList{"--size", "3001"} << "--size: '3001' " + size;
    // The value uses the letter O, not zero, so it fails as a whole number.
    QTest::newRow("--size not a number") << QStringList{"--size", "8OO"} << "--size: '8OO' " + size;
    QTest::newRow("--fit") << QStringList{"--fit", "wide"} << "--fit: 'wide' is not one of width, height, max";
    // Some rows check only the tail of the message, which is enough to show the right rule fired.
    QTest::newRow("--fit percent") << QStringList{"--fit", "percent"} << "is not one of width, height, max";
    QTest::newRow("--border below") << QStringList{"--border", "-1"}
                                    << "--border: '-1' is not a whole number from 0 to 40";
    QTest::newRow("--border above") << QStringList{"--border", "41"} << "from 0 to 40";
    QTest::newRow("--border-type") << QStringList{"--border-type", "dotted"}
                                   << "--border-type: 'dotted' is not one of none, simple, ragged";
    const QString colour = QStringLiteral("is not a colour written #RRGGBB");
    QTest::newRow("--frame-colour by name")
        << QStringList{"--frame-colour", "red"} << "--frame-colour: 'red' " + colour;
    QTest::newRow("--frame-colour short") << QStringList{"--frame-colour", "#12345"} << colour;
    QTest::newRow("--frame-colour long") << QStringList{"--frame-colour", "#1234567"} << colour;
    // The message uses the --frame-colour spelling even when --frame-color was typed.
    QTest::newRow("--frame-color without #")
        << QStringList{"--frame-color", "123456"} << "--frame-colour: '123456' " + colour;
    QTest::newRow("--caption-position") << QStringList{"--caption-position", "middle"}
                                        << "--caption-position: 'middle' is not one of left, center, right";
    const QString face = QStringLiteral("is not a font family of 1 to 31 Latin-1 characters");
    // A family of only a space is blank once trimmed, yet the message quotes it as typed.
    QTest::newRow("--font empty") << QStringList{"--font", " "} << "--font: ' ' " + face;
    // 32 characters, one more than the 31 allowed.
    QTest::newRow("--font too long") << QStringList{"--font", QString(32, QLatin1Char('F'))} << face;
    // Characters outside Latin-1 are refused even though the count is within 31.
    QTest::newRow("--font beyond Latin-1") << QStringList{"--font", QStringLiteral("\u5B8B\u4F53")} << face;
    QTest::newRow("--font-size 0") << QStringList{"--font-size", "0"}
                                   << "--font-size: '0' is not a number from 1 to 500";
    // The size is "a number", not "a whole number", since 10.5 is accepted above.
    QTest::newRow("--font-size in words") << QStringList{"--font-size", "ten"} << "'ten' is not a number";
    QTest::newRow("--font-size above") << QStringList{"--font-size", "501"} << "from 1 to 500";
    QTest::newRow("--font-style") << QStringList{"--font-style", "heavy"}
                                  << "--font-style: 'heavy' is not one of regular, bold, italic, bold-italic";
    QTest::newRow("--font-colour") << QStringList{"--font-colour", "blue"} << "--font-colour: 'blue' " + colour;
    QTest::newRow("--naming overwrite") << QStringList{"--naming", "overwrite"}
                                        << "--naming: 'overwrite' is not one of caption, source, new";
    QTest::newRow("--quality below") << QStringList{"--quality", "9"}
                                     << "--quality: '9' is not a whole number from 10 to 100";
    QTest::newRow("--quality above") << QStringList{"--quality", "101"} << "from 10 to 100";
    QTest::newRow("--sharpen") << QStringList{"--sharpen", "max"}
                               << "--sharpen: 'max' is not one of none, low, standard, high";
    // An empty value is still quoted, as ''.
    QTest::newRow("--sharpen empty") << QStringList{"--sharpen", ""}
                                     << "--sharpen: '' is not one of none, low, standard, high";
    QTest::newRow("--metadata") << QStringList{"--metadata", "strip"}
                                << "--metadata: 'strip' is not one of keep, no-location, minimal";
    QTest::newRow("--max-kb 0") << QStringList{"--max-kb", "0"}
                                << "--max-kb: '0' is not a whole number from 1 to 1000000";
    // A unit after the digits makes the value not a whole number.
    QTest::newRow("--max-kb with a unit")
        << QStringList{"--max-kb", "300KB"} << "--max-kb: '300KB' is not a whole number from 1 to 1000000";
    QTest::newRow("--max-kb above") << QStringList{"--max-kb", "1000001"} << "from 1 to 1000000";
    QTest::newRow("--quality-floor 0") << QStringList{"--quality-floor", "0"}
                                       << "--quality-floor: '0' is not a whole number from 1 to 100";
    QTest::newRow("--quality-floor above") << QStringList{"--quality-floor", "101"} << "from 1 to 100";
    // These paths are relative, so they are judged against the temporary folder refused() makes
    // current: "." is a folder, and "gone" does not exist there.
    QTest::newRow("--report a folder") << QStringList{"--report", "."}
                                       << "--report: '.' is not a file in an existing folder";
    QTest::newRow("--report in no folder") << QStringList{"--report", "gone/r.csv"} << "is not a file in an existing";
    // The message names --size first even though --no-resize came first on the line.
    QTest::newRow("--size and --no-resize")
        << QStringList{"--no-resize", "--size", "800"} << "--size cannot go with --no-resize";
    QTest::newRow("--strip and --no-strip")
        << QStringList{"--strip", "--no-strip"} << "--strip cannot go with --no-strip";
    QTest::newRow("--quality and --no-compress")
        << QStringList{"--quality", "80", "--no-compress"} << "--quality cannot go with --no-compress";
    // A caption of only a space counts as no caption.
    QTest::newRow("--naming caption, no caption")
        << QStringList{"--naming", "caption", "--caption", " "} << "--naming caption needs a --caption";
    // --recursive and --files together are refused, like the option pairs above.
    QTest::newRow("--recursive and --files")
        << QStringList{"--recursive", "--files", "a.jpg"} << "--recursive cannot go with --files";
    QTest::newRow("--naming new, no name") << QStringList{"--naming", "new"} << "--naming new needs a --name";
    QTest::newRow("--format") << QStringList{"--format", "gif"}
                              << "--format: 'gif' is not one of jpeg, png, webp, avif";
    QTest::newRow("--format empty") << QStringList{"--format", ""} << "--format: '' is not one of";
    // --png is refused only beside another format; the formatFlags rows accept it with --format
    // png.
    QTest::newRow("--png and --format webp")
        << QStringList{"--png", "--format", "webp"} << "--png cannot go with --format webp";
}

void TestBatchFlags::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    // Makes the relative --report paths resolve inside the temporary folder.
    QVERIFY(QDir::setCurrent(dir.path()));
    // Both forms must be refused with exit code 2 and the usage text, whatever the reason.
    for (const TCommandLine& c : {Parse(args), ParseCommandLine(QStringList{"lumivast"} + args)}) {
        QCOMPARE(c.Action, TCommandLine::TAction::Refuse);
        QCOMPARE(c.ExitCode, 2);
        QVERIFY(c.Output.contains(QStringLiteral("Usage: lumivast")));
    }
    // With --batch the value is judged; without, the option is out of place.
    QVERIFY2(Parse(args).Output.contains(says), qPrintable(Parse(args).Output));
    // Without --batch the option itself is out of place, whatever its value.
    const QString alone = ParseCommandLine(QStringList{"lumivast"} + args).Output;
    QVERIFY2(alone.contains(QStringLiteral(" goes with --batch")), qPrintable(alone));
}

void TestBatchFlags::formatFlags_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("format");  // -1: none given
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<int>("quality");  // -1: none given
    // Neither Format nor Quality is set when no option names them; the -1 in the columns stands
    // for that.
    QTest::newRow("nothing") << QStringList{} << -1 << false << -1;
    QTest::newRow("webp, quality") << QStringList{"--format", "webp", "--quality", "60"} << int(TOutputFormat::WebP)
                                   << false << 60;
    // Format names are matched in any case, and --lossless without --quality leaves Quality unset.
    QTest::newRow("WEBP lossless") << QStringList{"--format", "WEBP", "--lossless"} << int(TOutputFormat::WebP) << true
                                   << -1;
    QTest::newRow("avif") << QStringList{"--format", "avif"} << int(TOutputFormat::Avif) << false << -1;
    QTest::newRow("jpeg") << QStringList{"--format", "jpeg"} << int(TOutputFormat::Jpeg) << false << -1;
    // --png alongside --format png is accepted and gives Png.
    QTest::newRow("png with --png") << QStringList{"--png", "--format", "png"} << int(TOutputFormat::Png) << false
                                    << -1;
}

void TestBatchFlags::formatFlags()
{
    QFETCH(QStringList, args);
    QFETCH(int, format);
    QFETCH(bool, lossless);
    QFETCH(int, quality);
    const TCommandLine c = Parse(args);
    QVERIFY2(c.Action == TCommandLine::TAction::Batch, qPrintable(c.Output));
    // Format is optional, so an unset one is compared as -1.
    QCOMPARE(c.Batch.Format ? int(*c.Batch.Format) : -1, format);
    QCOMPARE(c.Batch.Lossless, lossless);
    // The quality lives in Options, not in the format fields.
    QCOMPARE(c.Batch.Options.Quality ? *c.Batch.Options.Quality : -1, quality);
}

void TestBatchFlags::csvFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    // Spaces and brackets need no quoting.
    QTest::newRow("plain") << "/out/Dune [1].jpg" << QByteArray("/out/Dune [1].jpg");
    QTest::newRow("empty") << "" << QByteArray("");
    // A comma, a quote, a line feed or a carriage return puts the field in double quotes; a quote
    // inside is doubled.
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("quote") << "say \"x\"" << QByteArray("\"say \"\"x\"\"\"");
    QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
    // The non-ASCII letter comes out as its two UTF-8 bytes.
    QTest::newRow("UTF-8") << QStringLiteral("K\u00f6ln") << QByteArray("K\xc3\xb6ln");
}

void TestBatchFlags::csvFields()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    // CsvField returns bytes, so the comparison covers both the quoting and the encoding.
    QCOMPARE(CsvField(text), field);
}

void TestBatchFlags::reportRows()
{
    TReportRow saved;
    saved.Source = QStringLiteral("/in/a,b.jpg");
    saved.Output = QStringLiteral("/out/x.jpg");
    saved.Width = 1000;
    saved.Height = 667;
    // A byte count of 0 is still written as 0, while the failed row leaves its unset numbers
    // empty.
    saved.Bytes = 0;
    saved.Quality = 90;
    saved.Outcome = ReportSaved;
    TReportRow failed;
    failed.Source = QStringLiteral("/in/c.jpg");
    // Only Source, Outcome and Message are set, so output, pixels, bytes and quality come out as
    // empty fields.
    failed.Outcome = ReportFailed;
    failed.Message = QStringLiteral("Cannot save as \"x\"\nA file name");
    // Rows end in CRLF after a fixed header; pixels are written as width x height, the comma in
    // the source forces quotes, and the message's line feed stays raw inside its quotes.
    QCOMPARE(ReportCsv({saved, failed}),
             QByteArray("source,output,pixels,bytes,quality,outcome,message\r\n"
                        "\"/in/a,b.jpg\",/out/x.jpg,1000x667,0,90,saved,\r\n"
                        "/in/c.jpg,,,,,failed,\"Cannot save as \"\"x\"\"\nA file name\"\r\n"));
}

// A recipe's output over a command line is that command line with the
// output's options in place of its own of the same name and of the
// opposite one; a switch set false takes the command line's away; how the
// run goes stays the command line's.
void TestBatchFlags::outputKeysOverTheCommandLine_data()
{
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QStringList>("keys");  // key=value
    QTest::addColumn<QStringList>("same");  // the command line it amounts to

    // no-resize replaces --size as its opposite, while --srgb, not named by any key, stays.
    QTest::newRow("no-resize over --size") << QStringList{"--size", "700", "--srgb"} << QStringList{"no-resize=true"}
                                           << QStringList{"--no-resize", "--srgb"};
    // Each key replaces both its own option and its opposite: --no-resize and --quality go, --fit
    // stays.
    QTest::newRow("size and no-compress over their opposites")
        << QStringList{"--no-resize", "--quality", "80", "--fit", "width"}
        << QStringList{"size=400", "no-compress=true"}
        << QStringList{"--fit", "width", "--size", "400", "--no-compress"};
    // srgb=false removes --srgb, webp replaces png while --lossless stays, and the frame-color key
    // lands as --frame-colour.
    QTest::newRow("a switch false, a format, a colour's other spelling")
        << QStringList{"--srgb", "--format", "png", "--lossless"}
        << QStringList{"srgb=false", "format=webp", "frame-color=#00FF00"}
        << QStringList{"--lossless", "--format", "webp", "--frame-colour", "#00FF00"};
    // --recursive and --dry-run shape the run, not the output, so keys leave them as they are.
    QTest::newRow("the run's options stay")
        << QStringList{"--recursive", "--dry-run", "--sharpen", "high"} << QStringList{"sharpen=low", "border=0"}
        << QStringList{"--recursive", "--dry-run", "--sharpen", "low", "--border", "0"};
}

void TestBatchFlags::outputKeysOverTheCommandLine()
{
    QFETCH(QStringList, base);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, same);
    TCommandLine c = Parse(base);
    QVERIFY2(c.Action == TCommandLine::TAction::Batch, qPrintable(c.Output));
    QList<std::pair<QString, QString>> pairs;
    // section() splits at the first '=' only, so a value that itself holds '=' is kept whole.
    for (const QString& kv : keys)
        pairs.append({kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1)});
    // An empty string means every key was accepted; the batch is changed in place.
    QCOMPARE(ApplyOutputKeys(pairs, c.Batch), QString());
    const TCommandLine e = Parse(same);
    QVERIFY2(e.Action == TCommandLine::TAction::Batch, qPrintable(e.Output));
    // Both sides are laid over the same AllOff record, so any option the keys set, cleared or left
    // must match the plain command line's.
    QVERIFY(ApplyOptionOverrides(AllOff(), c.Batch.Options) == ApplyOptionOverrides(AllOff(), e.Batch.Options));
    // Export options are likewise compared over the same default base.
    QCOMPARE(ApplyExportOverrides({}, c.Batch.Export), ApplyExportOverrides({}, e.Batch.Export));
    QCOMPARE(c.Batch.Format, e.Batch.Format);
    QCOMPARE(c.Batch.Lossless, e.Batch.Lossless);
    // The run options must survive the keys unchanged.
    QCOMPARE(c.Batch.Recursive, e.Batch.Recursive);
    QCOMPARE(c.Batch.DryRun, e.Batch.DryRun);
}

// Runs the private slots in order, each fed the rows of its _data slot.
QTEST_MAIN(TestBatchFlags)
#include "test_batchflags.moc"
