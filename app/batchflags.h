// SPDX-License-Identifier: GPL-3.0-or-later
// The options of `lumivast --batch` that set the photo job's options one by
// one (--size, --fit, --border ...; app/optionoverrides.h says what each
// means) and how a run reports (--dry-run, --report): one row each in one
// table (batchflags.cpp), which gives the parser its option, the help its
// line and the batch its value. Adding such an option is a row there, a
// field in TCommandLine::TBatch and an entry in docs/lumivast.1.
//
// A value outside what the window's control accepts is refused, naming the
// option and the values it takes ("--fit: 'wide' is not one of width,
// height, max"); so are options that contradict each other. The refusal is
// returned as text; ParseCommandLine turns it into exit status 2 before
// anything is read or written.
#pragma once

#include "app/commandline.h"

#include <QCommandLineParser>
#include <QString>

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

}  // namespace lumivast
