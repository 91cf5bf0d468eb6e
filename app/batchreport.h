// SPDX-License-Identifier: GPL-3.0-or-later
// The report of `lumivast --batch --report FILE`: one CSV record per photo
// of the run, in list order, after a header:
//
//   source,output,pixels,bytes,quality,outcome,message
//
// source and output are full paths (output empty for a photo not saved),
// pixels the saved picture's "WxH", bytes the size of the file written,
// quality the JPEG quality its data was encoded at (empty for PNG), outcome
// one of "saved", "failed", "skipped" (could not be made; the run went on
// under --keep-going), "already saved" (under --skip-existing; output the
// file found, nothing made), "not reached" (after the photo the run
// stopped at) or "dry run" (named, nothing made: no pixels, bytes or
// quality), and message the error of a failed or skipped photo.
//
// Exactness: RFC 4180: UTF-8, records ended by CRLF, a field quoted when it
// holds a comma, a double quote, CR or LF, its quotes doubled.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumivast {

struct TReportRow {
    QString Source;
    QString Output;
    int Width = 0;  // 0: no picture saved
    int Height = 0;
    qint64 Bytes = -1;  // -1: no file
    int Quality = 0;    // 0: none
    QString Outcome;
    QString Message;
};

// The outcomes a row may hold.
extern const QString ReportSaved, ReportFailed, ReportSkipped, ReportAlreadySaved, ReportNotReached, ReportDryRun;

// One field as RFC 4180 writes it.
QByteArray CsvField(const QString& text);

// The whole report: the header and one record per row.
QByteArray ReportCsv(const QList<TReportRow>& rows);

// Writes the report to path, all or nothing, over a file already there.
// EFCreateError or EFWriteError naming path when it cannot.
void WriteReport(const QString& path, const QList<TReportRow>& rows);

}  // namespace lumivast
