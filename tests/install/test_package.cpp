// The Debian package as `scripts/package.sh` makes it (cpack over this build
// tree) and as lintian, Debian's package checker, reads it: no error. Its
// warnings and notes are printed, not failed on.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "installsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using installsupport::Run;
using installsupport::TRun;

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void lintianFindsNoError();
};

void TestPackage::lintianFindsNoError()
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (scripts/setup.sh installs it)");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    TRun r = Run(QStringLiteral(LUMIVAST_CPACK_COMMAND),
                 {"-G", "DEB", "--config", testsupport::BinaryDir() + "/CPackConfig.cmake", "-B", work.path()});
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    const QStringList debs = QDir(work.path()).entryList({QStringLiteral("lumivast_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);

    // Lintian's own notes on how it was run (as root, say) are no finding of
    // the package: only its tagged lines count.
    r = Run(lintian, {"--no-cfg", "--display-info", work.filePath(debs.front())});
    QStringList errors;
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.startsWith("E: "))
            errors << QString::fromUtf8(line);
        else if (!line.isEmpty())
            qInfo("%s", line.constData());
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY2(r.exitCode == 0, r.err.constData());
}

QTEST_MAIN(TestPackage)
#include "test_package.moc"
