// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchprogress.h"

#include <algorithm>

namespace lumivast {

// A negative total counts as 0; the clock starts here, so the elapsed time covers the whole run,
// not just the first photo onward.
TBatchProgress::TBatchProgress(int total) : total_(std::max(total, 0))
{
    clock_.start();
}

void TBatchProgress::Start(const QString& name)
{
    ++index_;
    // Total grows with the index, so more photos started than announced still show "5/5", never
    // "5/4".
    total_ = std::max(total_, index_);
    current_ = name;
}

QString TBatchProgress::ProgressText() const
{
    // One arg() call, so a "%1" in a file name stays as it is.
    return QStringLiteral("%1/%2: %3").arg(QString::number(index_), QString::number(total_), current_);
}

QString TBatchProgress::Title() const
{
    // Chained arg() is used here because both values are numbers, so no "%1" can come from a name.
    return QStringLiteral("lumivast \u2014 %1/%2").arg(index_).arg(total_);
}

QString TBatchProgress::EndText(TBatchEnd end) const
{
    return BatchEndText(end, saved_, total_, current_, clock_.elapsed(), {alreadySaved_, skipped_}, notes_);
}

QString BatchEndText(TBatchEnd end, int saved, int total, const QString& current, qint64 elapsedMs,
                     const TBatchSkips& skips, const TBatchNotes& notes)
{
    // Every note goes in tail; a non-empty tail replaces the duration in the Done text.
    QString tail;
    if (skips.AlreadySaved > 0)
        tail += QStringLiteral(", %1 already saved").arg(skips.AlreadySaved);
    if (!skips.Skipped.isEmpty())
        tail += QStringLiteral(", %1 skipped: ").arg(skips.Skipped.size()) + SkippedNamesText(skips.Skipped);
    if (!notes.LargerThanTarget.isEmpty()) {
        const qsizetype n = notes.LargerThanTarget.size();
        tail += (n == 1 ? QStringLiteral(", 1 photo larger than %1 KB: ").arg(notes.TargetKilobytes)
                        : QStringLiteral(", %1 photos larger than %2 KB: ").arg(n).arg(notes.TargetKilobytes)) +
                SkippedNamesText(notes.LargerThanTarget);
    }
    if (notes.KeptOriginals > 0)
        tail += notes.KeptOriginals == 1
                    ? QStringLiteral(", 1 original kept (smaller than re-encoded)")
                    : QStringLiteral(", %1 originals kept (smaller than re-encoded)").arg(notes.KeptOriginals);
    const QString counts = QStringLiteral("%1 of %2 saved").arg(saved).arg(total);
    switch (end) {
    case TBatchEnd::Done:
        // With no notes: "Done: 5 of 5 saved in 1:05". With a skip: "Done: 4 of 5 saved, 1
        // skipped: a.jpg" and no time.
        if (!tail.isEmpty())
            return QStringLiteral("Done: ") + counts + tail;
        return QStringLiteral("Done: ") + counts + QStringLiteral(" in ") + BatchDurationText(elapsedMs);
    case TBatchEnd::Aborted:
        return QStringLiteral("Stopped: ") + counts + tail;
    case TBatchEnd::Failed:
        // Before its first photo a run can only fail on the list itself.
        if (current.isEmpty())
            return QStringLiteral("Stopped: ") + counts + tail;
        // A failure on a named photo falls through to "Stopped at <name>: ...".
        break;
    }
    return QStringLiteral("Stopped at ") + current + QStringLiteral(": ") + counts + tail;
}

QString SkippedNamesText(const QStringList& names)
{
    // For names a, b, c, d, e this gives "a, b, c and 2 more".
    constexpr int Shown = 3;
    QString text = names.mid(0, Shown).join(QStringLiteral(", "));
    if (names.size() > Shown)
        text += QStringLiteral(" and %1 more").arg(names.size() - Shown);
    return text;
}

QString BatchDurationText(qint64 elapsedMs)
{
    // Negative times count as 0, and partial seconds are dropped. For example, 65432 ms is 65 s,
    // shown as "1:05". Minutes are not split into hours, so 2 h reads "120:00".
    const qint64 seconds = std::max<qint64>(elapsedMs, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace lumivast
