// The command line: what `lumivast [OPTION]... [FOLDER | PHOTO]` asks for,
// or `lumivast --batch SOURCE --dest DIR [OPTION]... [--files NAME...]`, or
// `lumivast --batch SOURCE --overwrite-originals [OPTION]... [--files NAME...]`.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// ParseCommandLine is pure apart from looking at the file system to tell a
// folder from a photo: it needs no QCoreApplication and no display, so main()
// answers --help and --version, and refuses a bad command line, before any
// window exists. Adding an option is one QCommandLineOption in
// ParseCommandLine (or, for one of --batch's photo options, a row in
// app/batchflags.cpp), a field here, and a line in docs/lumivast.1.
//
// Exit codes: 0 after --help and --version, 2 for a command line that cannot
// be followed (unknown option, more than one path, a path that does not
// exist); the message then goes to stderr.
#pragma once

#include "app/naming.h"
#include "app/optionoverrides.h"
#include "app/presets.h"
#include "app/recipe.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <optional>

namespace lumivast {

struct TCommandLine {
    enum class TAction {
        OpenWindow,   // start the window, with SourceFolder when one was given
        ShowHelp,     // print Output on stdout, exit 0
        ShowVersion,  // print Output on stdout, exit 0
        Refuse,       // print Output on stderr, exit ExitCode
        Batch,        // AUTO's job without a window (app/batchcommand.h)
    };
    TAction Action = TAction::OpenWindow;
    QString Output;
    int ExitCode = 0;
    // The source folder to open, absolute, ending in a separator; empty when
    // the window starts without one.
    QString SourceFolder;
    // The file name (no folder) to select and load in that folder; empty for
    // a folder, and for a file the list does not show (not a photo's name),
    // which opens its folder as the folder would.
    QString Photo;

    // --batch: the source folder as given and as found (absolute, ending in
    // a separator, existing), the destination folder (likewise; empty with
    // OverwriteOriginals, which replaces the photos of Source where they
    // are), the settings file to take the options from (empty: the user's
    // own), the caption, the new name and the rating as typed, PNG, the
    // photos named after --files (file names only; empty: every photo the
    // list shows), the photo options given (app/batchflags.h), whether the
    // run only names its files, and the report to write (absolute; empty:
    // none).
    struct TBatch {
        QString SourceGiven;
        QString Source;
        QString Destination;
        bool OverwriteOriginals = false;
        QString Settings;
        // --preset: the preset read (app/presets.h), in place of the
        // settings file and the options beside it; PresetPath its file.
        std::optional<TPreset> Preset;
        QString PresetPath;
        // --recipe: its outputs (app/recipe.h), each over the options here.
        std::optional<TRecipe> Recipe;
        QString Caption;
        QString Name;
        int Rating = 0;
        bool Png = false;
        // --format, and --lossless for WebP; none: the format kept beside
        // the settings (or PNG under --png).
        std::optional<TOutputFormat> Format;
        bool Lossless = false;
        QStringList Files;
        TOptionOverrides Options;
        // The options of app/batchflags.cpp's table as given (the first of
        // their names, "" for a switch), in the table's order.
        QList<std::pair<QString, QString>> Flags;
        TExportOverrides Export;  // over the options kept beside the settings
        bool Recursive = false;   // SOURCE's subfolders too (ListedJpegTree)
        bool DryRun = false;
        QString Report;
        // --keep-going: skip a photo that cannot be made and go on;
        // --skip-existing: leave out the photos DIR holds already. Either
        // is also on when the options beside the settings file say so.
        bool KeepGoing = false;
        bool SkipExisting = false;
    } Batch;
};

// arguments as main() receives them, the program's name first.
TCommandLine ParseCommandLine(const QStringList& arguments);

// "lumivast 0.1.0".
QString VersionText();

}  // namespace lumivast
