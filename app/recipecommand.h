// SPDX-License-Identifier: GPL-3.0-or-later
// lumivast --batch --recipe FILE: every output of a recipe (app/recipe.h)
// for each photo of SOURCE, from one pass (app/recipeengine.h).
//
// Each output is the run `lumivast --batch` would make with the output's
// options added to the command line and --dest DIR/FOLDER: the same bytes
// under the same names (its suffix added), the same uniqueness rule in its
// folder, --skip-existing judged in its folder, the tree of --recursive
// under its folder. --dry-run lists every file each output would write,
// --report writes a row per output file, and the outcome counts the files
// of each output:
//
//     Done: 42 photos, web 42, thumb 42, print 41, 1 skipped: IMG_7.jpg
#pragma once

#include "app/commandline.h"

#include <cstdio>

namespace lumivast {

// As RunBatchCommand (app/batchcommand.h), for a batch with a Recipe.
int RunRecipeCommand(const TCommandLine::TBatch& batch, std::FILE* err, bool terminal, int jobs, std::FILE* out);

}  // namespace lumivast
