// SPDX-License-Identifier: GPL-3.0-or-later
// What the user reads when libjpeg cannot read a picture, or reads it only in
// part: one sentence that names the file and says what is wrong with it, in
// words rather than a bare code. The code stays at the end, "(JPEG error
// #53)", so a report quoting the message still identifies the exact failure.
//
// Pure functions: the loader catches libjpeg's failure, formats libjpeg's own
// message for it (format_message) and asks here for the sentence.
#pragma once

#include "platform/jpegcodec.h"

#include <QString>

namespace lumivast {

// The message for a picture libjpeg gave up on. fileName is the name as the
// user should see it (normally without its folder); code is libjpeg's message
// code (msg_code) and libraryText its own formatted message for it.
//   not a JPEG file     "a.jpg is not a JPEG file (JPEG error #53)"
//   empty file          "a.jpg is empty (JPEG error #42)"
//   damaged structure   "a.jpg is damaged: Bogus marker length (JPEG error #11)"
//   other precisions    "a.jpg uses 12-bit samples, which lumivast cannot read (JPEG error #15)"
//   unsupported kinds   "a.jpg uses a kind of JPEG lumivast cannot read: <libjpeg's text> (JPEG error #60)"
//   allocation failure  "Out of memory." (the same words as any other)
//   any other code      "a.jpg: <libjpeg's text> (JPEG error #n)", or
//                       "a.jpg: JPEG error #n" when libjpeg gave no text
QString JpegErrorMessage(const QString& fileName, int code, const QString& libraryText);

// The same for a failure of the codec (platform/jpegcodec.h): libjpeg's
// failures as above; our own limits as "a.jpg: <JpegErrorText>".
QString JpegErrorMessage(const QString& fileName, const TJpegError& error);

// The message for a picture libjpeg read to the end with warnings only (bad
// or missing data that it filled in grey): "a.jpg is damaged: part of the
// picture is missing".
QString JpegWarningMessage(const QString& fileName);

}  // namespace lumivast
