// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/exceptions.h"

#include <cstring>

namespace lumivast {

// Decodes std::strerror's text from the locale's 8-bit encoding.
QString SystemErrorText(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

}  // namespace lumivast
