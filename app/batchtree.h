// SPDX-License-Identifier: GPL-3.0-or-later
// A source tree through the batch engine: the photos of ListedJpegTree
// (app/folderlist.h), each saved into the same relative folder under the
// destination. `lumivast --batch --recursive` and the window's AUTO and
// SAVE with "Include subfolders" go through here, so a tree comes out the
// same whichever of them ran over it.
//
// A folder of the tree is a destination of its own: its photos are named
// unique, numbered and found saved already ("Skip photos already saved")
// within that folder, as a run over that folder alone would. The folders a
// save needs below the destination are made as it needs them; those a run
// made and then saved nothing in are taken away again, so a subfolder whose
// photos were all skipped leaves no empty folder behind. Nothing is made
// below a destination that is not an existing folder: the save then refuses
// as it always does ("Select a valid destination folder"). Under "Overwrite
// original file" each photo is written beside its original, in its own
// folder, and nothing is made.
//
// Window-free (QtCore only); failures are thrown as Exception.
#pragma once

#include "app/batchengine.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lumivast {

// The photos of one folder of the tree, consecutive in list order: names
// [First, First + Count) of the list, saved into the destination +
// Relative.
struct TFolderRun {
    int First = 0;
    int Count = 0;
    QString Relative;  // "" for the source itself, else "2024/", "2024/June/" ...
};

// The folder runs of a list of relative names ("a.jpg", "2024/b.jpg"), in
// list order; a folder that comes back after another starts a run of its
// own.
QList<TFolderRun> FolderRuns(const QStringList& names);

// Makes root + relative (root ends in a separator) and every folder between
// them that is missing; returns the folders it made, deepest first, for
// RemoveFoldersLeftEmpty. Nothing for an empty relative or a root that is
// not an existing folder. Throws Exception "Cannot create the folder X".
QStringList MakeFoldersBelow(const QString& root, const QString& relative);

// Removes each of made (MakeFoldersBelow's list, deepest first) that is
// empty; a folder something was saved in stays.
void RemoveFoldersLeftEmpty(const QStringList& made);

// RunBatch (app/batchengine.h) over paths (full paths, in list order; names
// the same photos relative to the source), one run of the engine per folder
// run, each into its own folder under options.Destination. Indexes in the
// callbacks and the result are the list's. The caption is drawn untrimmed
// on the first photo made and the frames' ragged edges go on from photo to
// photo, as one run over the whole list would draw them. Without
// subfolders in names this is exactly one RunBatch.
TBatchResult RunBatchTree(const QStringList& names, const QStringList& paths, const TPhotoOptions& options,
                          const TBatchCallbacks& callbacks, int jobs, const TBatchRules& rules = {});

}  // namespace lumivast
