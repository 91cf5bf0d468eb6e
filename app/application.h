// The program as a whole: the window started the way the command line asks.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QApplication;

namespace lumivast {

class TForm1;
struct TCommandLine;

// The reverse-DNS id that names the desktop entry, the AppStream metainfo and
// the icon; the desktop uses it to tie the window to its entry.
inline constexpr char ApplicationId[] = "io.github.lumivast.Lumivast";

// Sets the window icon and runs the program: the main window and the hidden
// viewer, until the main window closes. The options come from the per-user
// or portable settings file (SettingsLocationForThisProgram); a source
// folder or photo on the command line is opened once the window shows.
int RunApplication(QApplication& app, const TCommandLine& commandLine);

// Opens the command line's source folder in the window the way the Source
// button does once a folder is chosen, then, for a photo, selects and loads
// that photo instead of the first one. The first photo of a folder that
// fails to load stays silent, as it does for the button; a photo named on the
// command line that cannot be loaded is reported in the standard error box,
// since the user asked for that very file. Nothing happens without a folder.
void OpenFromCommandLine(TForm1& form, const TCommandLine& commandLine);

}  // namespace lumivast
