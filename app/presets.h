// SPDX-License-Identifier: GPL-3.0-or-later
// Presets: the options of Process, Add text and SAVE kept under a name, in a
// small INI file a user can read, edit and copy to another machine:
// "presets/NAME.ini" in the folder of the settings record
// (~/.config/lumivast/presets/ for an installed program).
//
//     # lumivast preset
//     [preset]
//     size=1200
//     fit=max
//     no-resize=false
//     border=15
//     border-type=ragged
//     frame-colour=#FFFFFF
//     ...
//     [options]
//     skip-damaged=false
//     skip-existing=false
//
// The [preset] keys are the names of `lumivast --batch`'s options with the
// values the command line takes: one table (app/batchflags.cpp) reads both,
// and writes the keys from a settings record. The [options] group is the
// one app/extrasettings.h keeps beside the record, read and written by it.
// A preset is complete: applying it starts from the window's defaults
// (DefaultSettings) and from all-off options, so two machines that apply it
// get the same options whatever they held before. The 104-byte record does
// not change.
//
// A preset is refused as a whole, naming the file and the key, when a line
// of [preset] is not key=value, names a key no option has, or holds a value
// the option does not take; a file without a [preset] group is no preset.
//
// Names are what the user typed, trimmed: 1 to MaxPresetNameLength
// characters, no control characters. In the file name, characters a file
// name cannot hold or that other systems refuse ('/', '\', ':', '*', '?',
// '"', '<', '>', '|', '%', and a leading '.') are written %XX.
#pragma once

#include "app/extrasettings.h"
#include "app/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumivast {

struct TPreset {
    TSettingsRecord Record = DefaultSettings();
    TExtraSettings Extra;

    friend bool operator==(const TPreset&, const TPreset&) = default;
};

constexpr int MaxPresetNameLength = 60;
constexpr qsizetype MaxPresetSize = 64 * 1024;

// "<folder of recordPath>/presets/".
QString PresetFolderFor(const QString& recordPath);

// Why name cannot name a preset ("A preset's name ..."), empty when it can.
QString PresetNameRefusal(const QString& name);
// "web.ini", "a%2Fb.ini" for a name PresetNameRefusal takes (trimmed).
QString PresetFileName(const QString& name);
// The name a preset's file name stands for; empty for a file that is no
// preset (not .ini, or not written as PresetFileName writes).
QString PresetNameOf(const QString& fileName);
// The names of the presets in folder, in the file list's name order
// (NameOrderLess); none when there is no folder.
QStringList ListPresets(const QString& folder);

QByteArray EncodePreset(const TPreset& preset);
// The preset a text holds; throws Exception naming where (a file's path,
// or a name) and what is wrong.
TPreset DecodePreset(const QByteArray& text, const QString& where);

// The preset in the file at path: EFOpenError when it cannot be read (no
// file, a folder, a FIFO...), Exception when it is no preset. Only the
// first MaxPresetSize bytes are read.
TPreset ReadPreset(const QString& path);
// Writes preset to path, all or nothing, the folder made when missing;
// EFCreateError or EFWriteError.
void WritePreset(const QString& path, const TPreset& preset);

}  // namespace lumivast
