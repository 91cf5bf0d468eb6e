// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchreport.h"

#include "platform/safefile.h"

namespace lumivast {

// The outcome texts a TReportRow holds and the CSV's outcome column shows, word for word: one for
// each way a photo of the run can end.
const QString ReportSaved = QStringLiteral("saved");
const QString ReportFailed = QStringLiteral("failed");
const QString ReportSkipped = QStringLiteral("skipped");
const QString ReportAlreadySaved = QStringLiteral("already saved");
const QString ReportNotReached = QStringLiteral("not reached");
const QString ReportDryRun = QStringLiteral("dry run");

// The text is converted to UTF-8 and left bare unless it holds a comma, a double quote, CR or LF.
// In that case each quote is doubled and the whole field is wrapped in quotes, so a,b becomes
// "a,b" and say "hi" becomes "say ""hi""".
QByteArray CsvField(const QString& text)
{
    QByteArray field = text.toUtf8();
    if (!field.contains(',') && !field.contains('"') && !field.contains('\r') && !field.contains('\n'))
        return field;
    field.replace('"', "\"\"");
    return '"' + field + '"';
}

QByteArray ReportCsv(const QList<TReportRow>& rows)
{
    QByteArray csv = "source,output,pixels,bytes,quality,outcome,message\r\n";
    for (const TReportRow& row : rows) {
        // Unset numbers become empty fields: a Width of 0 leaves pixels empty, a Bytes of -1
        // leaves bytes empty and a Quality of 0 leaves quality empty. A 4000 by 3000 picture reads
        // 4000x3000.
        const QString pixels = row.Width > 0 ? QStringLiteral("%1x%2").arg(row.Width).arg(row.Height) : QString();
        const QString bytes = row.Bytes >= 0 ? QString::number(row.Bytes) : QString();
        const QString quality = row.Quality > 0 ? QString::number(row.Quality) : QString();
        QList<QByteArray> fields;
        for (const QString& field : {row.Source, row.Output, pixels, bytes, quality, row.Outcome, row.Message})
            fields << CsvField(field);
        csv += fields.join(',') + "\r\n";
    }
    return csv;
}

// The whole report is built in memory before anything is written, so the write only copies
// finished bytes and replaces the file at path in one piece.
void WriteReport(const QString& path, const QList<TReportRow>& rows)
{
    const QByteArray csv = ReportCsv(rows);
    WriteFileAtomically(
        path, [&csv](TWriteSink& out) { out.Write(csv.constData(), static_cast<std::size_t>(csv.size())); },
        TWriteMode::Replace);
}

}  // namespace lumivast
