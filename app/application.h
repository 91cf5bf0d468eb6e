// The program as a whole: the window started the way the command line asks.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QApplication;

namespace lumivast {

struct TCommandLine;

// The reverse-DNS id that names the desktop entry, the AppStream metainfo and
// the icon; the desktop uses it to tie the window to its entry.
inline constexpr char ApplicationId[] = "io.github.lumivast.Lumivast";

// Sets the window icon and runs the program: the main window and the hidden
// viewer, until the main window closes. The options come from the per-user
// or portable settings file (SettingsLocationForThisProgram); a source
// folder or photo on the command line is opened once the window shows.
int RunApplication(QApplication& app, const TCommandLine& commandLine);

}  // namespace lumivast
