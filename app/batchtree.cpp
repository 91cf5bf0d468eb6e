// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchtree.h"

#include "app/naming.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace lumivast {

// Walks the names once and takes each name's folder part, up to and including its last slash
// (empty for a name without one). A new run starts whenever that part differs from the previous
// name's, so a.jpg, 2024/b.jpg, 2024/c.jpg, d.jpg gives {0,1,""}, {1,2,"2024/"}, {3,1,""}.
QList<TFolderRun> FolderRuns(const QStringList& names)
{
    QList<TFolderRun> runs;
    for (int i = 0; i < names.size(); ++i) {
        const qsizetype slash = names[i].lastIndexOf(QLatin1Char('/'));
        const QString relative = slash < 0 ? QString() : names[i].left(slash + 1);
        if (runs.isEmpty() || runs.back().Relative != relative)
            runs.append({i, 0, relative});
        ++runs.back().Count;
    }
    return runs;
}

QStringList MakeFoldersBelow(const QString& root, const QString& relative)
{
    QStringList made;
    // An empty root would make the folders wherever the program runs.
    if (relative.isEmpty() || root.isEmpty() || !DirectoryExists(root))
        return made;
    const QString target = root + relative;
    // Walks up from target one parent at a time while the path is still longer than root and
    // missing, so made lists the new folders deepest first. With root /d/, relative 2024/June/ and
    // neither folder present, made gets /d/2024/June/ and then /d/2024/, and /d/ ends the loop.
    for (QString dir = target; dir.size() > root.size() && !QDir(dir).exists();
         dir = QFileInfo(QDir::cleanPath(dir)).path() + QLatin1Char('/'))
        made << dir;
    if (!QDir().mkpath(target)) {
        RemoveFoldersLeftEmpty(made);  // those made before the one that failed
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(target));
    }
    return made;
}

void RemoveFoldersLeftEmpty(const QStringList& made)
{
    for (const QString& dir : made)
        QDir().rmdir(dir);  // only while empty
}

TBatchResult RunBatchTree(const QStringList& names, const QStringList& paths, const TPhotoOptions& options,
                          const TBatchCallbacks& callbacks, int jobs, const TBatchRules& rules)
{
    // One run of the engine per folder; RandomSeed and the trimmed caption
    // carry over, so the photos come out as one run over them all would
    // make them.
    const bool beside = options.NameMode == SaveNameMode::Overwrite;
    // folderOptions is copied once and changed from folder to folder, so what one folder run
    // leaves in it (its Destination, a trimmed Caption) carries into the next.
    TBatchResult result;
    TPhotoOptions folderOptions = options;
    for (const TFolderRun& folder : FolderRuns(names)) {
        // A failure is reported at a list index: the folder's first photo when its folders cannot
        // be made, or else the engine's own index shifted by First.
        const auto failAt = [&](int index, std::exception_ptr error) {
            result.FailedIndex = folder.First + index;
            result.Error = std::move(error);
        };
        folderOptions.Destination = options.Destination + folder.Relative;
        QStringList made;
        if (!beside) {
            try {
                made = MakeFoldersBelow(options.Destination, folder.Relative);
            } catch (const Exception&) {
                failAt(0, std::current_exception());
                break;
            }
        }
        // The engine numbers the photos of its slice from 0. Each callback is wrapped so the
        // caller sees list indexes, and a callback the caller left unset stays unset.
        const auto at = [&](int index) { return folder.First + index; };
        TBatchCallbacks part;
        part.Aborted = callbacks.Aborted;
        if (callbacks.Next)
            part.Next = [&](int index) { callbacks.Next(at(index)); };
        if (callbacks.Saving)
            part.Saving = [&](int index, TBatchPhoto& photo) { callbacks.Saving(at(index), photo); };
        if (callbacks.Saved)
            part.Saved = [&](int index, const QString& savedPath) { callbacks.Saved(at(index), savedPath); };
        if (callbacks.Skipped)
            part.Skipped = [&](int index, const std::exception_ptr& error) { callbacks.Skipped(at(index), error); };
        if (callbacks.AlreadySaved)
            part.AlreadySaved = [&](int index, const QString& existingPath) {
                callbacks.AlreadySaved(at(index), existingPath);
            };
        const TBatchResult r = RunBatch(paths.mid(folder.First, folder.Count), folderOptions, part, jobs, rules);
        // When this folder run saved nothing, the folders it made are taken away again; once a
        // single photo is saved in one, it stays.
        if (r.Saved == 0)
            RemoveFoldersLeftEmpty(made);
        result.Saved += r.Saved;
        result.Reprocessed += r.Reprocessed;
        // Every index the engine reports (skipped, already saved, over target) is shifted by the
        // folder's First before it joins the totals, so the result reads in list indexes.
        for (TBatchSkip skip : r.Skipped) {
            skip.Index = at(skip.Index);
            result.Skipped.push_back(std::move(skip));
        }
        for (const int index : r.AlreadySaved)
            result.AlreadySaved.push_back(at(index));
        for (const int index : r.OverTarget)
            result.OverTarget.push_back(at(index));
        result.KeptOriginals += r.KeptOriginals;
        // An error or an abort ends the whole tree: no later folder is run, and the totals
        // gathered so far are returned.
        if (r.Error) {
            failAt(r.FailedIndex, r.Error);
            break;
        }
        if (r.Aborted) {
            result.Aborted = true;
            break;
        }
        // The caption goes untrimmed only on the first photo made, skipped
        // or not; a folder whose photos were all saved before made none.
        if (static_cast<int>(r.AlreadySaved.size()) < folder.Count)
            folderOptions.Caption = TrimControls(folderOptions.Caption);
    }
    return result;
}

}  // namespace lumivast
