// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchcommand.h"

#include "app/batchengine.h"
#include "app/folderlist.h"
#include "app/settings.h"
#include "platform/exceptions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>

namespace lumivast {

namespace {

void Print(std::FILE* err, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), err);
    std::fflush(err);
}

// "m:ss", as the window reports a finished run.
QString Duration(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The options as the window would start with them from this settings file:
// its record when a font can be made from it, else the window's defaults.
std::optional<TBatchOptions> OptionsFrom(const QString& path, std::FILE* err, bool named)
{
    TSettingsRecord record = DefaultSettings();
    try {
        record = DecodeSettings(ReadSettingsFile(path));
    } catch (const Exception& e) {
        // The window starts with its defaults when there is no settings
        // file; a file the user named must be there.
        if (named) {
            Print(err, QStringLiteral("lumivast: %1\n").arg(e.Message()));
            return std::nullopt;
        }
    }
    std::optional<TBatchOptions> options = BatchOptionsFromSettings(record);
    if (!options)
        options = BatchOptionsFromSettings(DefaultSettings());
    return options;
}

}  // namespace

int RunBatchCommand(const TCommandLine::TBatch& batch, std::FILE* err, bool terminal, int jobs)
{
    const bool named = !batch.Settings.isEmpty();
    const QString settingsPath = named ? batch.Settings : SettingsLocationForThisProgram().RecordPath;
    std::optional<TBatchOptions> options = OptionsFrom(settingsPath, err, named);
    if (!options)
        return BatchUsage;
    options->Caption = batch.Caption;
    options->NewName = batch.Name;
    options->Rating = batch.Rating;
    options->Png = batch.Png;
    options->Destination = batch.Destination;

    QStringList names = ListedJpegNames(batch.Source);
    if (!batch.Files.isEmpty()) {
        const QSet<QString> listed(names.begin(), names.end());
        for (const QString& name : batch.Files)
            if (!listed.contains(name)) {
                Print(err, QStringLiteral("lumivast: '%1' is not a JPEG photo of %2\n").arg(name, batch.Source));
                return BatchUsage;
            }
        const QSet<QString> wanted(batch.Files.begin(), batch.Files.end());
        names.removeIf([&](const QString& name) { return !wanted.contains(name); });
    }
    QStringList paths;
    for (const QString& name : names)
        paths << batch.Source + name;
    const int n = static_cast<int>(paths.size());

    QElapsedTimer clock;
    clock.start();
    TBatchCallbacks callbacks;
    callbacks.Saved = [&](int index, const QString& savedPath) {
        if (terminal) {
            constexpr int Width = 30;
            const int filled = n > 0 ? (index + 1) * Width / n : Width;
            Print(err, QStringLiteral("\r[%1%2] %3/%4 %5\x1b[K")
                           .arg(QString(filled, QLatin1Char('#')), QString(Width - filled, QLatin1Char(' ')))
                           .arg(index + 1)
                           .arg(n)
                           .arg(names[index]));
        } else {
            Print(err, QStringLiteral("%1/%2: %3 -> %4\n").arg(index + 1).arg(n).arg(names[index], savedPath));
        }
    };
    const TBatchResult result = RunBatch(paths, *options, callbacks, jobs);
    if (terminal && result.Saved > 0)
        Print(err, QStringLiteral("\n"));
    if (result.Error) {
        Print(err, QStringLiteral("Stopped at %1: %2 of %3 saved\n%4\n")
                       .arg(names[result.FailedIndex])
                       .arg(result.Saved)
                       .arg(n)
                       // The window's messages may break a line with a
                       // carriage return alone, which a terminal would
                       // overwrite the line with.
                       .arg(BatchErrorText(result.Error).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return BatchStopped;
    }
    Print(err, QStringLiteral("Done: %1 of %2 saved in %3\n").arg(result.Saved).arg(n).arg(Duration(clock.elapsed())));
    return BatchAllSaved;
}

}  // namespace lumivast
