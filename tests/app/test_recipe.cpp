// SPDX-License-Identifier: GPL-3.0-or-later
// `lumivast --batch --recipe FILE` as a user meets it, through the real
// program: every output of a recipe is the file a run of its own with the
// same options makes, byte for byte (JPEGs decoded at different scales for
// different outputs, and a PNG decoded once for all); a bad recipe is
// refused before anything is written, naming the file, the output and the
// key; the outcome counts the files of each output, and the report has a
// row for each.
#include "jpegfixtures.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Photos whose outputs decode at different scales: a thumbnail of 150 px
// decodes small.jpg at 1/4 and large.jpg at 1/8, a web size of 900 px
// small.jpg whole (as print does: one decode shared) and large.jpg at 1/2;
// a PNG decodes whole for every output, its alpha shared with its pixels.
void AddPhotos(const QString& folder)
{
    using jpegfixtures::Encode;
    using jpegfixtures::Pattern;
    QVERIFY(testsupport::WriteAll(folder + QStringLiteral("/large.jpg"), Encode(Pattern(1800, 1200))));
    QVERIFY(testsupport::WriteAll(folder + QStringLiteral("/small.jpg"), Encode(Pattern(640, 480))));
    QImage png(300, 200, QImage::Format_ARGB32);
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            png.setPixel(x, y, qRgba(x % 256, (y * 3) % 256, (x * y) % 256, x < 100 ? (x + y) % 256 : 255));
    QVERIFY(png.save(folder + QStringLiteral("/drawn.png")));
}

// name -> bytes of every file below folder, by path relative to it.
QMap<QString, QByteArray> Tree(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), testsupport::ReadAll(path));
    }
    return files;
}

struct TOutcome {
    int exitCode = -1;
    QString err;
    QString out;
};

}  // namespace

class TestRecipe : public QObject {
    Q_OBJECT
    QTemporaryDir home;

    TOutcome Run(const QString& workingDir, const QStringList& arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workingDir);
        p.start(QStringLiteral(LUMIVAST_PROGRAM), arguments);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()),
                QString::fromLocal8Bit(p.readAllStandardOutput())};
    }

private slots:
    void threeOutputsAsThreeRuns_data();
    void threeOutputsAsThreeRuns();
    void refusedBeforeAnythingIsWritten_data();
    void refusedBeforeAnythingIsWritten();
    void countsEachOutput();
};

void TestRecipe::threeOutputsAsThreeRuns_data()
{
    QTest::addColumn<QStringList>("base");       // the command line's options, for all outputs
    QTest::addColumn<QByteArray>("printKeys");   // the print output's own
    QTest::addColumn<QStringList>("printArgs");  // the same as options of its own run
    QTest::addColumn<bool>("recursive");

    QTest::newRow("workers share the pass") << QStringList{} << QByteArray("no-resize=true\nborder=40\n")
                                            << QStringList{"--no-resize", "--border", "40"} << false;
    // A ragged edge draws from RandomSeed, which each output carries on.
    QTest::newRow("ragged edges, seeds per output")
        << QStringList{"--border-type", "ragged"} << QByteArray("no-resize=true\nborder=30\ncaption=Summer\n")
        << QStringList{"--no-resize", "--border", "30", "--caption", "Summer"} << false;
    // The base's --size is replaced by the output's no-resize, and the tree
    // of each output goes below its own folder.
    QTest::newRow("over a base, recursive")
        << QStringList{"--size", "700", "--sharpen", "high", "--recursive"}
        << QByteArray("no-resize=true\nsharpen=none\n") << QStringList{"--no-resize", "--sharpen", "none"} << true;
    // The PNG's transparent part goes over the red frame in every output.
    QTest::newRow("transparency over a coloured frame")
        << QStringList{"--frame-colour", "#C02010"} << QByteArray("no-resize=true\nborder=40\n")
        << QStringList{"--no-resize", "--border", "40"} << false;
}

void TestRecipe::threeOutputsAsThreeRuns()
{
    QFETCH(QStringList, base);
    QFETCH(QByteArray, printKeys);
    QFETCH(QStringList, printArgs);
    QFETCH(bool, recursive);
    QTemporaryDir top;
    QDir(top.path()).mkpath(QStringLiteral("src/sub"));
    AddPhotos(top.filePath(QStringLiteral("src")));
    if (recursive)
        AddPhotos(top.filePath(QStringLiteral("src/sub")));
    const QByteArray recipe = "# three outputs\n[output web]\nsize=900\nformat=webp\nquality=80\nsharpen=standard\n"
                              "metadata=no-location\nfolder=web\n\n[output thumb]\nsize=150\nquality=85\n"
                              "suffix=_thumb\n\n[output print]\n" +
                              printKeys + "folder=print\n";
    QVERIFY(testsupport::WriteAll(top.filePath(QStringLiteral("r.ini")), recipe));
    const QStringList together{"--batch", "src", "--dest", "one", "--recipe", "r.ini"};
    QVERIFY(QDir(top.path()).mkpath(QStringLiteral("one")));
    const TOutcome one = Run(top.path(), together + base);
    QVERIFY2(one.exitCode == 0, qPrintable(one.err));

    // The base's own options stay unless an output names the same one.
    QStringList rest = base;
    for (const QString& replaced : {QStringLiteral("--size"), QStringLiteral("--sharpen")})
        if (const qsizetype at = rest.indexOf(replaced); at >= 0)
            rest.remove(at, 2);
    const QList<std::pair<QString, QStringList>> runs{
        {"web", QStringList{"--size", "900", "--format", "webp", "--quality", "80", "--sharpen", "standard",
                            "--metadata", "no-location"} +
                    rest},
        {"thumb", QStringList{"--size", "150", "--quality", "85"} + rest +
                      (base.contains("--sharpen") ? QStringList{"--sharpen", "high"} : QStringList{})},
        {"print", printArgs + rest},
    };
    for (const auto& [folder, args] : runs) {
        QVERIFY(QDir(top.path()).mkpath(QStringLiteral("apart/") + folder));
        const TOutcome apart = Run(top.path(), QStringList{"--batch", "src", "--dest", "apart/" + folder} + args);
        QVERIFY2(apart.exitCode == 0, qPrintable(apart.err));
    }
    const QMap<QString, QByteArray> separate = Tree(top.filePath(QStringLiteral("apart")));
    QMap<QString, QByteArray> recipeFiles = Tree(top.filePath(QStringLiteral("one")));
    // thumb's files carry the suffix and go to DIR itself.
    QMap<QString, QByteArray> expected;
    for (auto it = separate.begin(); it != separate.end(); ++it) {
        QString name = it.key();
        if (name.startsWith(QLatin1String("thumb/")))
            name = name.mid(6).replace(QLatin1String(".jpg"), QLatin1String("_thumb.jpg"));
        expected.insert(name, it.value());
    }
    QCOMPARE(recipeFiles.keys(), expected.keys());
    QCOMPARE(expected.size(), recursive ? 18 : 9);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(recipeFiles[it.key()] == it.value(), qPrintable(it.key()));
    QVERIFY2(one.err.contains(recursive ? "Done: 6 photos, web 6, thumb 6, print 6"
                                        : "Done: 3 photos, web 3, thumb 3, print 3"),
             qPrintable(one.err));
}

void TestRecipe::refusedBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<QString>("says");  // after "--recipe: The recipe "PATH", "

    QTest::newRow("unknown key") << QByteArray("[output web]\nsize=800\ncolour=red\n")
                                 << "line 3: output web: 'colour' is not an option a recipe's output takes";
    QTest::newRow("bad value") << QByteArray("[output web]\nsharpen=soft\n")
                               << "line 2: output web: sharpen: 'soft' is not one of none, low, standard, high";
    QTest::newRow("bad switch") << QByteArray("[output a]\nsuffix=_a\n[output b]\nno-resize=yes\n")
                                << "line 4: output b: no-resize: 'yes' is not true or false";
    QTest::newRow("folder out of DIR") << QByteArray("[output web]\nfolder=web/../../x\n")
                                       << "line 2: output web: folder: 'web/../../x' leads out of DIR";
    QTest::newRow("absolute folder") << QByteArray("[output web]\nfolder=/tmp/web\n")
                                     << "line 2: output web: folder: '/tmp/web' is an absolute path";
    QTest::newRow("no outputs") << QByteArray("# nothing\n\n") << "holds no [output NAME] group";
    QTest::newRow("a run's option") << QByteArray("[output web]\nrecursive=true\n")
                                    << "line 2: output web: 'recursive' is not an option a recipe's output takes";
    QTest::newRow("opposite options") << QByteArray("[output web]\nsize=800\nno-resize=true\n")
                                      << "line 3: output web: size cannot go with no-resize";
    QTest::newRow("the same names") << QByteArray("[output a]\nsize=800\n[output b]\nsize=400\n")
                                    << "line 3: output b writes the same names as output a";
    QTest::newRow("outside a group") << QByteArray("size=800\n[output a]\n")
                                     << "line 1: 'size=800' is outside an [output NAME] group";
}

void TestRecipe::refusedBeforeAnythingIsWritten()
{
    QFETCH(QByteArray, recipe);
    QFETCH(QString, says);
    QTemporaryDir top;
    QDir(top.path()).mkpath(QStringLiteral("src"));
    QDir(top.path()).mkpath(QStringLiteral("out"));
    AddPhotos(top.filePath(QStringLiteral("src")));
    QVERIFY(testsupport::WriteAll(top.filePath(QStringLiteral("r.ini")), recipe));
    const TOutcome o = Run(top.path(), {"--batch", "src", "--dest", "out", "--recipe", "r.ini"});
    QCOMPARE(o.exitCode, 2);
    const QString path = QDir::cleanPath(top.filePath(QStringLiteral("r.ini")));
    QVERIFY2(o.err.contains(QStringLiteral("--recipe: The recipe \"%1\"").arg(path)), qPrintable(o.err));
    QVERIFY2(o.err.contains(says), qPrintable(o.err));
    QCOMPARE(Tree(top.filePath(QStringLiteral("out"))).size(), 0);
    QCOMPARE(QDir(top.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// One photo no thumbnail can be made of (a 150 px fit keeps no row of it):
// skipped in that output alone. A run after it makes only what is missing.
void TestRecipe::countsEachOutput()
{
    QTemporaryDir top;
    QDir(top.path()).mkpath(QStringLiteral("src"));
    QDir(top.path()).mkpath(QStringLiteral("out"));
    AddPhotos(top.filePath(QStringLiteral("src")));
    QVERIFY(testsupport::WriteAll(top.filePath(QStringLiteral("src/strip.jpg")),
                                  jpegfixtures::Encode(jpegfixtures::Pattern(2000, 4))));
    QVERIFY(testsupport::WriteAll(top.filePath(QStringLiteral("r.ini")),
                                  "[output web]\nsize=900\nfolder=web\n[output thumb]\nsize=150\nfit=width\n"
                                  "folder=thumb\n[output print]\nno-resize=true\nfolder=print\n"));
    const QStringList run{"--batch", "src", "--dest", "out", "--recipe", "r.ini", "--keep-going"};

    const TOutcome dry = Run(top.path(), run + QStringList{"--dry-run"});
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(dry.err.contains("Dry run: 4 photos, web 4, thumb 4, print 4, nothing written"), qPrintable(dry.err));
    QCOMPARE(dry.out.count(QLatin1String(" -> ")), 12);
    QCOMPARE(Tree(top.filePath(QStringLiteral("out"))).size(), 0);

    const TOutcome first = Run(top.path(), run + QStringList{"--report", "report.csv"});
    QCOMPARE(first.exitCode, 1);  // a photo skipped is one the user still lacks
    QVERIFY2(first.err.contains("Done: 4 photos, web 4, thumb 3, print 4, 1 skipped: strip.jpg"),
             qPrintable(first.err));
    QCOMPARE(Tree(top.filePath(QStringLiteral("out"))).size(), 11);
    // A row per output file: the header, 4 photos x 3 outputs.
    const QStringList rows = QString::fromUtf8(testsupport::ReadAll(top.filePath(QStringLiteral("report.csv"))))
                                 .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 13);
    QCOMPARE(rows.filter(QStringLiteral(",saved,")).size(), 11);
    const QStringList skipped = rows.filter(QStringLiteral(",skipped,"));
    QCOMPARE(skipped.size(), 1);
    QVERIFY2(skipped[0].contains(QStringLiteral("strip.jpg")), qPrintable(skipped[0]));

    QVERIFY(QFile::remove(top.filePath(QStringLiteral("out/thumb/small.jpg"))));
    const TOutcome again = Run(top.path(), run + QStringList{"--skip-existing"});
    QVERIFY2(again.err.contains("Done: 4 photos, web 0, thumb 1, print 0, 10 already saved, 1 skipped: strip.jpg"),
             qPrintable(again.err));
    QVERIFY(QFile::exists(top.filePath(QStringLiteral("out/thumb/small.jpg"))));
}

QTEST_GUILESS_MAIN(TestRecipe)
#include "test_recipe.moc"
