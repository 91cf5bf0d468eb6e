// SPDX-License-Identifier: GPL-3.0-or-later
// The options of `lumivast --batch` that set the photo job's options one by
// one (--size, --fit, --border ...; app/optionoverrides.h says what each
// means) and how a run reports (--dry-run, --report): one row each in one
// table (batchflags.cpp), which gives the parser its option, the help its
// line and the batch its value. Adding such an option is a row there, a
// field in TCommandLine::TBatch and an entry in docs/lumivast.1.
//
// The same rows read and write presets (app/presets.h), whose keys are the
// options' names and whose values are what the command line takes
// ("size=1200", "fit=max", "no-resize=false"). A row that sets something the
// settings record holds gives a writer: the record's value as the option's
// text ("true"/"false" for a switch), so a preset says it and reading the
// preset back gives the record again. A row without one (--recursive,
// --dry-run, --report: how one run goes, not how photos look) is the
// command line's alone, and a preset naming it is refused. An option kept
// beside the record (TExtraSettings) needs no writer: its key travels in
// the preset's [options] group as app/extrasettings.h writes it.
//
// A value outside what the window's control accepts is refused, naming the
// option and the values it takes ("--fit: 'wide' is not one of width,
// height, max"); so are options that contradict each other. The refusal is
// returned as text; ParseCommandLine turns it into exit status 2 before
// anything is read or written.
#pragma once

#include "app/commandline.h"
#include "app/settings.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <utility>

namespace lumivast {

// Adds every option of the table to the parser, in the table's order.
void AddBatchFlags(QCommandLineParser& parser);

// Reads every option of the table the command line gives into batch, whose
// other fields (the caption, the name, --overwrite-originals) are read
// already. Returns why the command line is refused, empty when it is not.
QString ReadBatchFlags(const QCommandLineParser& parser, TCommandLine::TBatch& batch);

// The first option of the table the command line gives ("size"), empty when
// none: all of them go with --batch only.
QString FirstBatchFlagGiven(const QCommandLineParser& parser);

// What a row's writer reads: the record as the window's controls show it
// (ClampForControls) and the caption font made from it (the default font
// when none can be).
struct TPresetSource {
    TSettingsRecord Record;
    TFont Font;
};

// The keys and values a preset holds for record, in the table's order.
QList<std::pair<QString, QString>> PresetKeys(const TSettingsRecord& record);

// One key of a preset read into batch as its option would be: known is
// false for a key no row with a writer has; refusal says why the value is
// not taken (without the key's name). A switch's value is true or false.
// Options that contradict each other on a command line ("size" and
// "no-resize") go together here: a preset says the size kept while the
// resize is off.
struct TPresetKey {
    bool known = false;
    QString refusal;
};
TPresetKey ReadPresetKey(const QString& key, const QString& value, TCommandLine::TBatch& batch);

// A recipe's output (app/recipe.h): its keys, named as the options and
// valued as in a preset ("size"="400", "no-resize"="true"), laid over the
// options the command line gave (batch.Flags), so that batch ends as the
// command line with the output's options added would make it. An output's
// option replaces the command line's of the same name and its opposite
// ("size" the command line's --no-resize); a switch set false takes the
// command line's away. How the run goes (--recursive, --dry-run,
// --report) is the command line's alone. Returns why a key is refused
// ("sharpen: 'soft' is not one of ..."), empty when none is.
QString ApplyOutputKeys(const QList<std::pair<QString, QString>>& keys, TCommandLine::TBatch& batch);

}  // namespace lumivast
