// lumivast: resize, frame, caption, rate, turn and save photos.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"
#include "app/batchcommand.h"
#include "app/commandline.h"
#include "platform/heap.h"
#include "platform/parallel.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // The command line is read before any QApplication exists, so --help,
    // --version and a refused command line need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const lumivast::TCommandLine commandLine = lumivast::ParseCommandLine(arguments);
    using TAction = lumivast::TCommandLine::TAction;
    switch (commandLine.Action) {
    case TAction::ShowHelp:
    case TAction::ShowVersion:
        std::fputs(commandLine.Output.toLocal8Bit().constData(), stdout);
        return 0;
    case TAction::Refuse:
        std::fputs(commandLine.Output.toLocal8Bit().constData(), stderr);
        return commandLine.ExitCode;
    case TAction::Batch: {
        // No window: the offscreen platform draws the captions' text without
        // a display, whatever session the command runs in.
        lumivast::KeepFreedMemoryForReuse();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("lumivast"));
        return lumivast::RunBatchCommand(commandLine.Batch, stderr, ::isatty(STDERR_FILENO) != 0,
                                         lumivast::CoreCount());
    }
    case TAction::OpenWindow:
        break;
    }

    lumivast::KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumivast"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationVersion(lumivast::VersionText().section(QLatin1Char(' '), 1));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(lumivast::ApplicationId));
    return lumivast::RunApplication(app, commandLine);
}
