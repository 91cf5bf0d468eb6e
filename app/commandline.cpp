// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandline.h"

#include "app/batchflags.h"
#include "app/folderlist.h"
#include "app/settings.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#ifndef LUMIVAST_VERSION
#error "LUMIVAST_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace lumivast {

namespace {

// The usage lines open both the help text and every refusal, so a change here shows in both
// places.
const QString Usage =
    QStringLiteral("Usage: lumivast [OPTION]... [FOLDER | PHOTO]\n"
                   "   or: lumivast --batch SOURCE --dest DIR [OPTION]... [--files NAME...]\n"
                   "   or: lumivast --batch SOURCE --overwrite-originals [OPTION]... [--files NAME...]");

// Builds the outcome for a command line that cannot be followed: exit code 2, with Output holding
// the reason after the program name, then Usage, then a pointer to --help. Each check below
// returns through here, so the first problem found is the only one reported.
TCommandLine Refuse(const QString& why)
{
    TCommandLine c;
    c.Action = TCommandLine::TAction::Refuse;
    c.ExitCode = 2;
    c.Output = QStringLiteral("lumivast: %1\n%2\nTry 'lumivast --help' for more information.\n").arg(why, Usage);
    return c;
}

// Qt's generated text starts with a usage line naming the executable as it
// was started; ours names the program and says what the operand is.
QString HelpText(const QCommandLineParser& parser)
{
    QString generated = parser.helpText();
    // Drops everything up to and including the first newline, which is Qt's own usage line.
    // Without a newline, indexOf gives -1 and nothing is removed.
    generated.remove(0, generated.indexOf(QLatin1Char('\n')) + 1);
    return Usage + QLatin1Char('\n') + generated +
           QStringLiteral("\n"
                          "With a FOLDER, the window opens with it as the source folder and its first\n"
                          "photo loaded; with a PHOTO (a .jpg, .jpeg, .heic, .heif, .hif, .avif, .webp,\n"
                          ".png, .tif or .tiff file), with its folder as the source folder and that\n"
                          "photo selected and loaded.\n"
                          "\n"
                          "With --batch, the photos of SOURCE (or the NAMEs after --files) go through\n"
                          "AUTO's job without a window, in the order the window lists them, with the\n"
                          "options of the settings file (or of the --preset), each option given here in\n"
                          "its place, into DIR\n"
                          "(a value the window would not take is refused). When those name files by the\n"
                          "caption (\"Use added text\", as on a fresh install) and no --caption is\n"
                          "given, the photos keep their source names.\n"
                          "\n"
                          "--batch replaces an original only with --overwrite-originals: each photo of\n"
                          "SOURCE is then replaced where it is, as JPEG under its own name, its original\n"
                          "kept in the Trash (where the Trash cannot take one, the run stops there and\n"
                          "that original stays). A photo in another format than the one saved (a HEIC\n"
                          "saved as JPEG, any photo with --format webp) is saved beside its original,\n"
                          "under its name with the format's extension (\" [1]\" added when that name is\n"
                          "taken), and only then is the original moved to the Trash; only --format, not\n"
                          "the window's last choice, saves originals in another format than JPEG. It\n"
                          "takes no --dest, --name, --naming, --rating, --png or\n"
                          "--skip-existing. Settings that say \"Overwrite original file\" are refused\n"
                          "without it.\n"
                          "\n"
                          "With --recipe FILE, each photo is read once and saved once per [output NAME]\n"
                          "group of FILE, whose keys are the options above without the dashes\n"
                          "(size=400, no-resize=true) over those given here, plus folder= (a folder of\n"
                          "DIR), suffix= (added to the names) and caption=; each output is the file a run\n"
                          "with its options would write.\n"
                          "\n"
                          "Photos are saved as JPEG unless --format (or the format last chosen in the\n"
                          "window) says png, webp or avif; --quality is then the WebP or AVIF quality,\n"
                          "and --lossless saves WebP without loss.\n"
                          "\n"
                          "A photo that cannot be read or made stops the run there; with --keep-going\n"
                          "it is skipped, the others are saved, and the end names it. With\n"
                          "--skip-existing a photo is left out when DIR holds a file under the name it\n"
                          "would be saved under (before \" [1]\", \" [2]\"... are added; photos that\n"
                          "share a name are matched in list order), so a run after a stopped one saves\n"
                          "what is missing. Ticked in the window (and so kept beside the settings\n"
                          "file), \"Skip damaged photos and go on\" and \"Skip photos already saved\" turn\n"
                          "them on here too.\n"
                          "\n"
                          "Progress goes to stderr. Exit status: 0 when every photo was saved (or was\n"
                          "in DIR already), 1 when the run stopped at a photo, skipped one, or SOURCE\n"
                          "holds none, 2 for a command line (or settings) that cannot be followed;\n"
                          "nothing is written then.\n"
                          "\n"
                          "The window needs a graphical session (X11 or Wayland); --batch does not.\n"
                          "Options are kept in $XDG_CONFIG_HOME/lumivast/ (~/.config/lumivast/); see\n"
                          "lumivast(1).\n");
}

// An existing folder given on the command line, absolute, ending in a
// separator; empty when there is none at that path.
QString ExistingFolder(const QString& given)
{
    // A relative path is taken from the current folder, and isDir follows links, so a link to a
    // folder counts as a folder.
    const QFileInfo info(QDir::current(), given);
    // An empty given is refused on its own rather than left to whatever QFileInfo makes of an
    // empty name.
    if (given.isEmpty() || !info.isDir())
        return QString();
    // cleanPath drops . and .. segments and doubled separators. The trailing separator lets
    // callers append a file name or a relative folder directly, so dir/./photos becomes
    // /work/dir/photos/.
    return IncludeTrailingPathDelimiter(QDir::cleanPath(info.absoluteFilePath()));
}

// The options that go with --batch.
struct TBatchOptionSet {
    // Gathers the option objects ParseCommandLine made, so ParseBatch can ask the same parser
    // which of them were given. They live as locals of that function and must outlive the call.
    const QCommandLineOption& batch;
    const QCommandLineOption* dest;
    const QCommandLineOption* overwrite;
    const QCommandLineOption* settings;
    const QCommandLineOption* preset;
    const QCommandLineOption* recipe;
    const QCommandLineOption* caption;
    const QCommandLineOption* name;
    const QCommandLineOption* rating;
    const QCommandLineOption* png;
    const QCommandLineOption* files;
    const QCommandLineOption* keepGoing;
    const QCommandLineOption* skipExisting;
};

// The checks run in a fixed order: source, then where photos go, then settings, preset and recipe,
// then the plain values and names, then the batch flags. The first check that fails becomes the
// whole answer; an Action of Batch comes back only when every check passes.
TCommandLine ParseBatch(const QCommandLineParser& parser, const TBatchOptionSet& o)
{
    const QCommandLineOption &batch = o.batch, *dest = o.dest, *overwrite = o.overwrite, *settings = o.settings,
                             *caption = o.caption, *name = o.name, *rating = o.rating, *png = o.png, *files = o.files,
                             *skipExisting = o.skipExisting;
    TCommandLine c;
    c.Action = TCommandLine::TAction::Batch;
    TCommandLine::TBatch& b = c.Batch;
    // SourceGiven keeps the text as typed, for messages; Source holds the resolved folder with a
    // trailing separator.
    b.SourceGiven = parser.value(batch);
    b.Source = ExistingFolder(b.SourceGiven);
    if (b.Source.isEmpty())
        return Refuse(QStringLiteral("--batch: '%1' is not a folder").arg(b.SourceGiven));
    // With --overwrite-originals, --dest is among the options refused below. Without it, --dest is
    // required and must name an existing folder.
    b.OverwriteOriginals = parser.isSet(*overwrite);
    if (b.OverwriteOriginals) {
        // Each photo is replaced where it is, under its own name, as JPEG.
        // An option that says where else, under which name or in which
        // format to save could only be ignored; refused, the user learns
        // that before any original is touched.
        // --skip-existing looks for photos saved into DIR before; here
        // there is no DIR, and each original is there by definition.
        for (const QCommandLineOption* option : {dest, name, rating, png, skipExisting})
            if (parser.isSet(*option))
                return Refuse(QStringLiteral("--%1 cannot go with --overwrite-originals, which replaces each photo "
                                             "of SOURCE where it is, as JPEG under its own name")
                                  .arg(option->names().first()));
    } else {
        if (!parser.isSet(*dest))
            return Refuse(QStringLiteral("--batch needs --dest DIR (or --overwrite-originals)"));
        // Like SOURCE, DIR must exist already; nothing here creates it.
        b.Destination = ExistingFolder(parser.value(*dest));
        if (b.Destination.isEmpty())
            return Refuse(QStringLiteral("--dest: '%1' is not a folder").arg(parser.value(*dest)));
    }
    if (parser.isSet(*settings)) {
        // The file is read once here, so a FIFO, a device, a folder or a
        // link loop is refused at once and named with the reason.
        const QFileInfo info(QDir::current(), parser.value(*settings));
        try {
            // What is read here is discarded. Only a path that read without error is kept in
            // b.Settings, and it is absolute, so it no longer depends on the current folder.
            ReadSettingsFile(info.absoluteFilePath());
        } catch (const Exception& e) {
            return Refuse(QStringLiteral("--settings: %1").arg(e.Message()));
        }
        b.Settings = info.absoluteFilePath();
    }
    if (parser.isSet(*o.preset)) {
        // Complete, a preset leaves nothing of a settings file to use.
        if (parser.isSet(*settings))
            return Refuse(QStringLiteral("--preset cannot go with --settings: a preset holds every option"));
        // The given text decides how the preset is found: as a file path, or as the name of one of
        // the user's presets.
        const QString given = parser.value(*o.preset);
        QString path;
        // A path (a preset copied from elsewhere) or the name of one of the
        // user's own.
        if (given.contains(QLatin1Char('/')) || given.endsWith(QStringLiteral(".ini"))) {
            // A path is resolved from the current folder, so mine.ini (it ends in .ini) and
            // sub/mine are both read as files here, never as preset names.
            path = QDir::cleanPath(QFileInfo(QDir::current(), given).absoluteFilePath());
        } else {
            // A bare name is checked as a preset name first; a non-empty reason refuses it, quoted
            // together with the name.
            if (const QString why = PresetNameRefusal(given); !why.isEmpty())
                return Refuse(QStringLiteral("--preset: '%1': %2").arg(given, why));
            // The user's presets are looked up in the folder that goes with this program's
            // settings record. The file must exist there, and the refusal shows the full path that
            // was tried.
            path = PresetFolderFor(SettingsLocationForThisProgram().RecordPath) + PresetFileName(given);
            if (!QFileInfo::exists(path))
                return Refuse(QStringLiteral("--preset: there is no preset '%1' (%2)").arg(given, path));
        }
        try {
            // Reading can throw Exception for a file that is not a usable preset; its message is
            // passed on after --preset:. PresetPath is set only once the read has worked.
            b.Preset = ReadPreset(path);
        } catch (const Exception& e) {
            return Refuse(QStringLiteral("--preset: %1").arg(e.Message()));
        }
        b.PresetPath = path;
    }
    if (parser.isSet(*o.recipe)) {
        // Several outputs cannot all replace one original.
        if (b.OverwriteOriginals)
            return Refuse(QStringLiteral("--recipe cannot go with --overwrite-originals: a recipe's outputs go "
                                         "into --dest DIR"));
        // Resolved from the current folder like a preset path, and read here, so a broken recipe
        // is a refusal with exit code 2 rather than a failure during the run.
        const QString path = QDir::cleanPath(QFileInfo(QDir::current(), parser.value(*o.recipe)).absoluteFilePath());
        try {
            b.Recipe = ReadRecipe(path);
        } catch (const Exception& e) {
            return Refuse(QStringLiteral("--recipe: %1").arg(e.Message()));
        }
    }
    // An unset --caption or --name gives an empty string; neither is checked here.
    b.Caption = parser.value(*caption);
    b.Name = parser.value(*name);
    if (parser.isSet(*rating)) {
        bool ok = false;
        // toInt accepts only a whole number, so three and 2.5 set ok to false and are refused, and
        // -1 and 6 are refused by the range check.
        b.Rating = parser.value(*rating).toInt(&ok);
        if (!ok || b.Rating < 0 || b.Rating > 5)
            return Refuse(QStringLiteral("--rating: '%1' is not a number from 0 to 5").arg(parser.value(*rating)));
    }
    // The switches are stored as given. Under --overwrite-originals, --png and --skip-existing
    // were already refused above, so both are false there.
    b.Png = parser.isSet(*png);
    b.KeepGoing = parser.isSet(*o.keepGoing);
    b.SkipExisting = parser.isSet(*skipExisting);
    // Under --batch the positional arguments can only be the NAMEs of --files. Without --files,
    // any positional argument is refused, since the photos then come from SOURCE.
    const QStringList names = parser.positionalArguments();
    // Each NAME keeps only its last component, so /x/SOURCE/a.jpg and a.jpg both name a.jpg. Names
    // stay in the order given, duplicates included.
    if (parser.isSet(*files)) {
        if (names.isEmpty())
            return Refuse(QStringLiteral("--files needs at least one NAME"));
        // A path names the photo of that name in SOURCE, so a shell's
        // SOURCE/*.jpg can be passed on as it is.
        for (const QString& n : names)
            b.Files << QFileInfo(n).fileName();
    } else if (!names.isEmpty()) {
        return Refuse(QStringLiteral("--batch takes no FOLDER or PHOTO; name photos after --files"));
    }
    // The remaining batch flags are read into b last; a non-empty text from ReadBatchFlags is the
    // reason for refusing.
    if (const QString why = ReadBatchFlags(parser, b); !why.isEmpty())
        return Refuse(why);
    return c;
}

}  // namespace

QString VersionText()
{
    // LUMIVAST_VERSION must expand to a string literal, which is joined to the program name at
    // compile time; the #error above stops a build that lacks it.
    return QStringLiteral("lumivast " LUMIVAST_VERSION);
}

// Turns the arguments into one action: help, version, a batch, a refusal, or the window with an
// optional folder and photo. The caller acts on the returned TCommandLine; this function only
// decides what it is.
TCommandLine ParseCommandLine(const QStringList& arguments)
{
    // The parser and the options are locals; ParseBatch gets them by reference and returns before
    // they go out of scope.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Resize, frame, caption, rate, turn and save photos as JPEG, PNG, WebP or AVIF."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption batch(QStringLiteral("batch"),
                                   QStringLiteral("Run AUTO's job over the photos of SOURCE without a window."),
                                   QStringLiteral("SOURCE"));
    const QCommandLineOption dest(QStringLiteral("dest"),
                                  QStringLiteral("With --batch: the destination folder (required unless "
                                                 "--overwrite-originals)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption overwrite(QStringLiteral("overwrite-originals"),
                                       QStringLiteral("With --batch, instead of --dest: replace each photo of SOURCE, "
                                                      "its original kept in the Trash."));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("With --batch: the settings file to take the options from "
                                                     "(default: the user's own)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption preset(QStringLiteral("preset"),
                                    QStringLiteral("With --batch: the options of a preset saved in the window (a "
                                                   "NAME), or of a preset file (a path, or a name ending in .ini)."),
                                    QStringLiteral("NAME|FILE"));
    const QCommandLineOption recipe(QStringLiteral("recipe"),
                                    QStringLiteral("With --batch: write every output of a recipe file for each "
                                                   "photo in one pass, each output's options over these (see "
                                                   "RECIPES in lumivast(1))."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption caption(QStringLiteral("caption"), QStringLiteral("With --batch: the caption."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("With --batch: the new name (\"Create new file name\")."),
                                  QStringLiteral("TEXT"));
    const QCommandLineOption rating(QStringLiteral("rating"),
                                    QStringLiteral("With --batch: the rating, 0 (none) to 5 stars."),
                                    QStringLiteral("0-5"));
    const QCommandLineOption png(QStringLiteral("png"), QStringLiteral("With --batch: save as PNG."));
    const QCommandLineOption files(QStringLiteral("files"),
                                   QStringLiteral("With --batch: only the photos of SOURCE named after it."));
    const QCommandLineOption keepGoing(QStringLiteral("keep-going"),
                                       QStringLiteral("With --batch: skip a photo that cannot be read or made "
                                                      "(damaged, unreadable) and go on with the others."));
    const QCommandLineOption skipExisting(QStringLiteral("skip-existing"),
                                          QStringLiteral("With --batch: skip the photos DIR holds already (a name "
                                                         "the photo would be saved under is taken)."));
    parser.addOption(help);
    parser.addOption(version);
    // The options are registered one by one, and AddBatchFlags adds the rest. The ParseBatch call
    // and the refusal loop below name these same objects.
    for (const QCommandLineOption* option : {&batch, &dest, &overwrite, &settings, &preset, &recipe, &caption, &name,
                                             &rating, &png, &keepGoing, &skipExisting, &files})
        parser.addOption(*option);
    AddBatchFlags(parser);
    parser.addPositionalArgument(QStringLiteral("FOLDER|PHOTO"),
                                 QStringLiteral("The source folder to open, or a photo in it."),
                                 QStringLiteral("[FOLDER | PHOTO]"));

    // parse fails on an unknown option or on an option missing its value; Qt's message becomes the
    // refusal.
    if (!parser.parse(arguments))
        return Refuse(parser.errorText());

    TCommandLine c;
    // --help wins over every other option, then --version, so neither is refused because of what
    // else was given.
    if (parser.isSet(help)) {
        c.Action = TCommandLine::TAction::ShowHelp;
        c.Output = HelpText(parser);
        return c;
    }
    if (parser.isSet(version)) {
        c.Action = TCommandLine::TAction::ShowVersion;
        c.Output = VersionText() + QLatin1Char('\n');
        return c;
    }

    const QStringList paths = parser.positionalArguments();
    // With --batch set, the positional arguments and every other option are left to ParseBatch.
    if (parser.isSet(batch))
        return ParseBatch(parser, {batch, &dest, &overwrite, &settings, &preset, &recipe, &caption, &name, &rating,
                                   &png, &files, &keepGoing, &skipExisting});
    // Without --batch these options have no meaning, so each is refused, naming the first one set
    // in this list order. FirstBatchFlagGiven does the same for the flags AddBatchFlags added.
    for (const QCommandLineOption* option : {&dest, &overwrite, &settings, &preset, &recipe, &caption, &name, &rating,
                                             &png, &files, &keepGoing, &skipExisting})
        if (parser.isSet(*option))
            return Refuse(QStringLiteral("--%1 goes with --batch").arg(option->names().first()));
    if (const QString flag = FirstBatchFlagGiven(parser); !flag.isEmpty())
        return Refuse(QStringLiteral("--%1 goes with --batch").arg(flag));
    // The window opens at most one folder or photo, so two operands give "one folder or photo at
    // most, 2 given".
    if (paths.size() > 1)
        return Refuse(QStringLiteral("one folder or photo at most, %1 given").arg(paths.size()));
    // With no operand, c comes back with its default action and no folder or photo set.
    if (paths.isEmpty())
        return c;
    const QString& given = paths.front();
    // An empty argument is refused by itself, since it names nothing to open.
    if (given.isEmpty())
        return Refuse(QStringLiteral("an empty path names no folder or photo"));
    // Absolute but not canonical: a folder reached through a link keeps the
    // path the user gave, as the folder dialog does.
    const QFileInfo info(QDir::current(), given);
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    // Only existence is required here; a file that is neither a folder nor a photo is still
    // accepted below.
    if (!info.exists())
        return Refuse(QStringLiteral("cannot open '%1': no such file or folder").arg(given));
    // A folder becomes the source folder, with a trailing separator and no photo.
    if (info.isDir()) {
        c.SourceFolder = IncludeTrailingPathDelimiter(path);
        return c;
    }
    // A file opens its containing folder; Photo, when set, is just the bare file name taken from
    // the cleaned absolute path.
    c.SourceFolder = IncludeTrailingPathDelimiter(QFileInfo(path).path());
    // A file the list would not show (not named as a photo) opens its
    // folder as the folder itself would, so "Open with" on any file lands
    // somewhere useful.
    if (IsPhotoFileName(path))
        c.Photo = ExtractFileName(path);
    return c;
}

}  // namespace lumivast
