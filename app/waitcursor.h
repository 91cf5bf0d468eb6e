// SPDX-License-Identifier: GPL-3.0-or-later
// The hourglass for a command that keeps the window busy; the previous
// cursor comes back however the command ends.
#pragma once

#include <QGuiApplication>

namespace lumivast {

class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace lumivast
