// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/jpegmessages.h"

#include <QRegularExpression>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace lumivast {

namespace {

enum class TKind { NotJpeg, Empty, Damaged, Precision, Unsupported, OutOfMemory, Other };

// The codes worth a sentence of their own. Codes come from the headers of the
// libjpeg we link, so the numbers always match what it reports.
TKind KindOf(int code)
{
    switch (code) {
    case JERR_NO_SOI:
        return TKind::NotJpeg;
    case JERR_INPUT_EMPTY:
        return TKind::Empty;
    case JERR_OUT_OF_MEMORY:
        return TKind::OutOfMemory;
    case JERR_BAD_PRECISION:
        return TKind::Precision;
    // Valid JPEG that this decoder does not do.
    case JERR_SOF_UNSUPPORTED:
    case JERR_ARITH_NOTIMPL:
    case JERR_EMPTY_IMAGE:
    case JERR_CONVERSION_NOTIMPL:
        return TKind::Unsupported;
    // A broken or cut-off file: markers, tables or data that make no sense.
    case JERR_BAD_LENGTH:
    case JERR_INPUT_EOF:
    case JWRN_JPEG_EOF:
    case JERR_SOS_NO_SOF:
    case JERR_SOF_NO_SOS:
    case JERR_SOF_DUPLICATE:
    case JERR_SOI_DUPLICATE:
    case JERR_NO_IMAGE:
    case JERR_EOI_EXPECTED:
    case JERR_UNKNOWN_MARKER:
    case JERR_BAD_HUFF_TABLE:
    case JERR_NO_HUFF_TABLE:
    case JERR_HUFF_CLEN_OVERFLOW:
    case JERR_HUFF_MISSING_CODE:
    case JERR_NO_QUANT_TABLE:
    case JERR_DHT_INDEX:
    case JERR_DQT_INDEX:
    case JERR_DAC_INDEX:
    case JERR_DAC_VALUE:
    case JERR_NO_ARITH_TABLE:
    case JERR_BAD_COMPONENT_ID:
    case JERR_COMPONENT_COUNT:
    case JERR_BAD_SAMPLING:
    case JERR_BAD_MCU_SIZE:
    case JERR_BAD_PROGRESSION:
    case JERR_BAD_DCT_COEF:
    case JERR_BAD_J_COLORSPACE:
        return TKind::Damaged;
    default:
        return TKind::Other;
    }
}

// The bits per sample in "Unsupported JPEG data precision 12"; 0 when the
// text names none.
int PrecisionIn(const QString& libraryText)
{
    static const QRegularExpression lastNumber(QStringLiteral("(\\d+)\\D*$"));
    const QRegularExpressionMatch match = lastNumber.match(libraryText);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace

// Every text goes in through one multi-argument arg(), so a "%1" inside a
// file name or libjpeg's text stays as it is.
QString JpegErrorMessage(const QString& fileName, int code, const QString& libraryText)
{
    const QString codeText = QStringLiteral("JPEG error #%1").arg(code);
    const QString text = libraryText.trimmed();
    switch (KindOf(code)) {
    case TKind::OutOfMemory:
        return QStringLiteral("Out of memory.");
    case TKind::NotJpeg:
        return QStringLiteral("%1 is not a JPEG file (%2)").arg(fileName, codeText);
    case TKind::Empty:
        return QStringLiteral("%1 is empty (%2)").arg(fileName, codeText);
    case TKind::Precision:
        if (const int bits = PrecisionIn(text); bits > 0)
            return QStringLiteral("%1 uses %2-bit samples, which lumivast cannot read (%3)")
                .arg(fileName, QString::number(bits), codeText);
        return QStringLiteral("%1 uses a sample precision lumivast cannot read (%2)").arg(fileName, codeText);
    case TKind::Unsupported:
        if (text.isEmpty())
            return QStringLiteral("%1 uses a kind of JPEG lumivast cannot read (%2)").arg(fileName, codeText);
        return QStringLiteral("%1 uses a kind of JPEG lumivast cannot read: %2 (%3)").arg(fileName, text, codeText);
    case TKind::Damaged:
        if (text.isEmpty())
            return QStringLiteral("%1 is damaged (%2)").arg(fileName, codeText);
        return QStringLiteral("%1 is damaged: %2 (%3)").arg(fileName, text, codeText);
    case TKind::Other:
        break;
    }
    if (text.isEmpty())
        return QStringLiteral("%1: %2").arg(fileName, codeText);
    return QStringLiteral("%1: %2 (%3)").arg(fileName, text, codeText);
}

QString JpegErrorMessage(const QString& fileName, const TJpegError& error)
{
    if (error.kind == TJpegError::Kind::Codec)
        return JpegErrorMessage(fileName, error.code, error.libraryText);
    return QStringLiteral("%1: %2").arg(fileName, JpegErrorText(error));
}

QString JpegWarningMessage(const QString& fileName)
{
    return QStringLiteral("%1 is damaged: part of the picture is missing").arg(fileName);
}

}  // namespace lumivast
