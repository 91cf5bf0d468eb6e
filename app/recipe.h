// SPDX-License-Identifier: GPL-3.0-or-later
// Recipes: several outputs of every photo from one run, each output a group
// of `lumivast --batch` options over the run's own, in a small INI file:
//
//     # lumivast recipe
//     [output web]
//     size=2048
//     format=webp
//     quality=80
//     sharpen=standard
//     metadata=no-location
//     folder=web
//
//     [output thumb]
//     size=400
//     quality=85
//     suffix=_thumb
//
//     [output print]
//     no-resize=true
//     border=40
//     caption=Summer 2026
//
// An output's keys are the names of the options of app/batchflags.cpp with
// the values the command line (and a preset) takes, a switch true or
// false, laid over the command line's options (ApplyOutputKeys): the output
// is what a run with those options added would make. Three keys are a
// recipe's own: `folder`, the sub-folder of DIR the output goes to
// (relative, made as needed, never out of DIR), `suffix`, put after each
// file's name before its extension, and `caption`, the output's caption in
// place of --caption (empty: none). Two outputs must differ in folder or
// suffix, so that no output takes another's names.
//
// A recipe is refused as a whole before anything is read or written,
// naming the file, the output and the key with its line: a line that is
// not key=value or outside an [output NAME] group, a key no output takes, a
// value its option refuses, a folder with ".." or an absolute one, and a
// file without outputs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace lumivast {

struct TRecipeOutput {
    QString Name;  // as in [output NAME]: letters, digits, '-' and '_'
    // The options, as written (key, value), for ApplyOutputKeys.
    QList<std::pair<QString, QString>> Keys;
    QString Folder;  // "" (DIR itself) or "web/" ..., cleaned, ending in '/'
    QString Suffix;
    bool HasCaption = false;
    QString Caption;

    friend bool operator==(const TRecipeOutput&, const TRecipeOutput&) = default;
};

struct TRecipe {
    QList<TRecipeOutput> Outputs;  // in the file's order, at least one

    friend bool operator==(const TRecipe&, const TRecipe&) = default;
};

constexpr qsizetype MaxRecipeSize = 64 * 1024;
constexpr int MaxOutputNameLength = 40;

// The recipe a text holds; throws Exception naming where (a file's path),
// the output, the line and the key, and what is wrong.
TRecipe DecodeRecipe(const QByteArray& text, const QString& where);

// The recipe in the file at path: EFOpenError when it cannot be read,
// Exception when it is no recipe. Only the first MaxRecipeSize bytes are
// read.
TRecipe ReadRecipe(const QString& path);

}  // namespace lumivast
