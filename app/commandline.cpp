// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandline.h"

#include "app/Unit1.h"
#include "platform/paths.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#ifndef LUMIVAST_VERSION
#error "LUMIVAST_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace lumivast {

namespace {

const QString Usage = QStringLiteral("Usage: lumivast [OPTION]... [FOLDER | PHOTO]");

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
    generated.remove(0, generated.indexOf(QLatin1Char('\n')) + 1);
    return Usage + QLatin1Char('\n') + generated +
           QStringLiteral("\n"
                          "With a FOLDER, the window opens with it as the source folder and its first\n"
                          "photo loaded; with a PHOTO (a .jpg or .jpeg file), with its folder as the\n"
                          "source folder and that photo selected and loaded.\n"
                          "\n"
                          "The window needs a graphical session (X11 or Wayland). Options are kept in\n"
                          "$XDG_CONFIG_HOME/lumivast/ (~/.config/lumivast/); see lumivast(1).\n");
}

}  // namespace

QString VersionText()
{
    return QStringLiteral("lumivast " LUMIVAST_VERSION);
}

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Resize, frame, caption, rate, turn and save JPEG photos."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FOLDER|PHOTO"),
                                 QStringLiteral("The source folder to open, or a photo in it."),
                                 QStringLiteral("[FOLDER | PHOTO]"));

    if (!parser.parse(arguments))
        return Refuse(parser.errorText());

    TCommandLine c;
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
    if (paths.size() > 1)
        return Refuse(QStringLiteral("one folder or photo at most, %1 given").arg(paths.size()));
    if (paths.isEmpty())
        return c;
    const QString& given = paths.front();
    if (given.isEmpty())
        return Refuse(QStringLiteral("an empty path names no folder or photo"));
    // Absolute but not canonical: a folder reached through a link keeps the
    // path the user gave, as the folder dialog does.
    const QFileInfo info(QDir::current(), given);
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    if (!info.exists())
        return Refuse(QStringLiteral("cannot open '%1': no such file or folder").arg(given));
    if (info.isDir()) {
        c.SourceFolder = IncludeTrailingPathDelimiter(path);
        return c;
    }
    c.SourceFolder = IncludeTrailingPathDelimiter(QFileInfo(path).path());
    // A file the list would not show (not named .jpg or .jpeg) opens its
    // folder as the folder itself would, so "Open with" on any file lands
    // somewhere useful.
    if (IsJpegFileName(path))
        c.Photo = ExtractFileName(path);
    return c;
}

}  // namespace lumivast
