// SPDX-License-Identifier: GPL-3.0-or-later
// What the install tests share: running a program to its end, and
// `cmake --install` of this build tree into a temporary DESTDIR under /usr.
// LUMIVAST_CMAKE_COMMAND is defined for these tests by tests/CMakeLists.txt.
#pragma once

#include "testsupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace installsupport {

struct TRun {
    int exitCode = -1;  // -1: it did not end normally within five minutes
    QByteArray out;
    QByteArray err;
};

inline TRun Run(const QString& program, const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                const QString& workingFolder = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingFolder);
    p.start(program, args);
    TRun r;
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The program as a package would install it, into destdir (prefix /usr).
inline TRun InstallInto(const QString& destdir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), destdir);
    return Run(QStringLiteral(LUMIVAST_CMAKE_COMMAND), {"--install", testsupport::BinaryDir(), "--prefix", "/usr"},
               env);
}

}  // namespace installsupport
