// SPDX-License-Identifier: GPL-3.0-or-later
// libjpeg's error manager as this codec sets it up (errors longjmp back into
// the step that called libjpeg, warnings are only counted, the progress
// monitor stops cancelled and hostile decodes), and the error texts. The
// decoder, the encoder and the byte scans have files of their own
// (jpegcodec_decode.cpp, jpegcodec_encode.cpp, jpegcodec_layout.cpp);
// jpegcodec_parts.h is what they share.
#include "platform/jpegcodec.h"

#include "platform/exceptions.h"
#include "platform/jpegcodec_parts.h"

#include <csetjmp>

#include <jerror.h>

namespace lumivast {

static_assert(JpegMaxDimension == JPEG_MAX_DIMENSION);

namespace jpegcodec_detail {

namespace {

ErrorManager* ErrorsOf(j_common_ptr info)
{
    return reinterpret_cast<ErrorManager*>(info->err);
}

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    ErrorManager* err = ErrorsOf(info);
    err->code = info->err->msg_code;
    info->err->format_message(info, err->text);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt data, premature end) are not fatal: libjpeg fills what
// it cannot read and goes on. We only remember that the data ended early;
// nothing is printed.
void EmitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    if (info->err->msg_code == JWRN_JPEG_EOF)
        ErrorsOf(info)->hitEnd = true;
}

void OutputMessage(j_common_ptr) {}

}  // namespace

// Every iMCU row of every buffered scan, and every call for output rows,
// passes here, so a file made of thousands of empty scans is stopped before
// it costs minutes, and a cancelled decode stops within a row of blocks.
void CheckScanCount(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    ErrorManager* err = ErrorsOf(info);
    if (err->cancel && err->cancel->load(std::memory_order_relaxed)) {
        err->cancelled = true;
        std::longjmp(err->jump, 1);
    }
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > JpegMaxScans) {
        err->tooManyScans = true;
        std::longjmp(err->jump, 1);
    }
}

void InitErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.code = 0;
    err.text[0] = '\0';
    err.tooManyScans = false;
    err.cancelled = false;
    err.hitEnd = false;
    err.cancel = nullptr;
}

}  // namespace jpegcodec_detail

QString JpegErrorText(const TJpegError& error)
{
    switch (error.kind) {
    case TJpegError::Kind::None:
        break;
    case TJpegError::Kind::Codec:
        return QStringLiteral("JPEG error #%1").arg(error.code);
    case TJpegError::Kind::TooManyScans:
        return QStringLiteral("JPEG data has more than %1 scans").arg(JpegMaxScans);
    case TJpegError::Kind::TooLarge:
        return QStringLiteral("JPEG image too large (%1 x %2 pixels)").arg(error.width).arg(error.height);
    case TJpegError::Kind::Cancelled:
        return QStringLiteral("JPEG decoding cancelled");
    case TJpegError::Kind::TooLittleData:
        return QStringLiteral("JPEG image too large for its data (%1 x %2 pixels from %3 bytes of image data)")
            .arg(error.width)
            .arg(error.height)
            .arg(error.dataBytes);
    case TJpegError::Kind::TooCostly:
        return QStringLiteral("JPEG data has too many scans for its size (%1 scans of %2 x %3 pixels from %4 bytes "
                              "of image data)")
            .arg(error.scans)
            .arg(error.width)
            .arg(error.height)
            .arg(error.dataBytes);
    case TJpegError::Kind::Foreign:
        return error.libraryText;
    }
    return QString();
}

EJpegFailure::EJpegFailure(const TJpegError& error) : EJPEG(JpegErrorText(error)), error_(error) {}

void ThrowJpegError(const TJpegError& error)
{
    throw EJpegFailure(error);
}

}  // namespace lumivast
