// The command line: what `lumivast [OPTION]... [FOLDER | PHOTO]` asks for.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// ParseCommandLine is pure apart from looking at the file system to tell a
// folder from a photo: it needs no QCoreApplication and no display, so main()
// answers --help and --version, and refuses a bad command line, before any
// window exists. Adding an option is one QCommandLineOption in
// ParseCommandLine, a field here, and a line in docs/lumivast.1.
//
// Exit codes: 0 after --help and --version, 2 for a command line that cannot
// be followed (unknown option, more than one path, a path that does not
// exist); the message then goes to stderr.
#pragma once

#include <QString>
#include <QStringList>

namespace lumivast {

struct TCommandLine {
    enum class TAction {
        OpenWindow,   // start the window, with SourceFolder when one was given
        ShowHelp,     // print Output on stdout, exit 0
        ShowVersion,  // print Output on stdout, exit 0
        Refuse,       // print Output on stderr, exit ExitCode
    };
    TAction Action = TAction::OpenWindow;
    QString Output;
    int ExitCode = 0;
    // The source folder to open, absolute, ending in a separator; empty when
    // the window starts without one.
    QString SourceFolder;
    // The file name (no folder) to select and load in that folder; empty for
    // a folder, and for a file the list does not show (not .jpg or .jpeg),
    // which opens its folder as the folder would.
    QString Photo;
};

// arguments as main() receives them, the program's name first.
TCommandLine ParseCommandLine(const QStringList& arguments);

// "lumivast 0.1.0".
QString VersionText();

}  // namespace lumivast
