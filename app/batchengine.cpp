// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchengine.h"

#include "app/batchorder.h"
#include "app/naming.h"
#include "app/photojob.h"
#include "app/picture.h"
#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "platform/exceptions.h"
#include "platform/jpegcodec.h"
#include "platform/parallel.h"
#include "platform/paths.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivast {

namespace {

// One photo, finished: the picture as the window holds it after SAVE and the
// bytes SAVE writes.
struct TPhoto {
    TBatchPhoto finished;
    QByteArray bytes;
    std::exception_ptr error;
    std::uint32_t startSeed = 0;
    std::uint32_t endSeed = 0;
};

// The frame's ragged edge draws on the bitmap ProcessPicture frames, whose
// size follows from the header: RandomSeed is advanced by exactly the draws
// the photo's Process will make (none unless the edge is drawn). The picture
// itself is left as it is: Process chooses its decode scale from its size
// at the scale it has.
void ReplayRaggedDraws(const TJPEGImage& picture, const TPhotoOptions& options)
{
    const int border = options.ProcessBorder();
    if (border <= 0 || options.Border != BorderType::Ragged || picture.Empty())
        return;
    TProcessExtras extras;
    extras.NoEnlarge = options.Export.NoEnlarge;
    extras.FitWhole = options.Export.FitWhole;
    const TProcessFit made = options.Fit ? ProcessFitFor(picture.Width(), picture.Height(), *options.Fit, options.Size,
                                                         options.TextStrip, extras)
                                         : TProcessFit{};
    const int size = made.Size;
    int width = 0, height = 0;
    if (size > 0) {
        // The header's size at the decode scale Process picks, rounded up
        // as the decoder rounds.
        const int divisor = static_cast<int>(ScaleDivisor(DecodeScaleFor(picture, size)));
        const int w = (picture.Width() + divisor - 1) / divisor;
        const int h = (picture.Height() + divisor - 1) / divisor;
        const TRect fit = FitRect(w, h, made.Mode, size);
        width = fit.Width(), height = fit.Height();
    } else {
        width = picture.Width(), height = picture.Height();
    }
    const int inset = border - RaggedEdgeOutset;
    RaggedEdgeVertices(TRect{inset, inset, width - inset, height - inset}, RaggedEdgeStep);
}

// Load, Process, Add text and the output bytes of one photo, with RandomSeed
// (this thread's) at startSeed. seedHandOff, when given, is called once with
// the seed the next photo starts from, as soon as it is known; it must be
// called even when the photo fails. Errors end up in the result.
TPhoto MakePhoto(const QString& path, const TPhotoOptions& options, const QString& caption,
                 const std::function<std::uint32_t()>& startSeed, const std::function<void(std::uint32_t)>& seedHandOff)
{
    TPhoto photo;
    bool handedOff = false;
    const auto handOff = [&](std::uint32_t seed) {
        if (!handedOff && seedHandOff)
            seedHandOff(seed);
        handedOff = true;
    };
    const QString name = ExtractFileName(path);
    try {
        std::unique_ptr<TJPEGImage> picture;
        std::exception_ptr loadError;
        try {
            picture = LoadPhoto(path);
            photo.finished.SourceWidth = picture->Width();
            photo.finished.SourceHeight = picture->Height();
            // Process refuses before it draws: a photo it refuses hands its
            // starting seed on unchanged, as one that cannot be read does,
            // so a run that goes on past it predicts the next seed right.
            CheckProcessFits(*picture, name, static_cast<FitMode>(ItemIndex(options.Fit)), options.Size,
                             options.TextStrip);
        } catch (...) {
            loadError = std::current_exception();
        }
        photo.startSeed = startSeed();
        RandomSeed = photo.startSeed;
        if (loadError) {
            photo.endSeed = photo.startSeed;
            handOff(photo.startSeed);
            std::rethrow_exception(loadError);
        }
        ReplayRaggedDraws(*picture, options);
        handOff(RandomSeed);
        RandomSeed = photo.startSeed;
        ProcessPhoto(*picture, name, options);
        // Its decode is the one that tells.
        CheckPhotoWhole(*picture, name);
        CaptionPhoto(*picture, caption, options);
        TExportedPhoto exported = ExportPhotoBytes(*picture, path, options);
        photo.bytes = std::move(exported.Bytes);
        photo.finished.Export = exported.Outcome;
        photo.finished.Picture = std::move(picture);
    } catch (const EJpegFailure& failure) {
        // Worded and named as the window words a codec failure.
        photo.error = std::make_exception_ptr(PhotoCodecError(path, failure));
        photo.finished.Picture.reset();
        photo.bytes.clear();
    } catch (...) {
        photo.error = std::current_exception();
        photo.finished.Picture.reset();
        photo.bytes.clear();
    }
    photo.endSeed = RandomSeed;
    handOff(RandomSeed);
    return photo;
}

// The shared state of a parallel run. Everything is guarded by lock.
struct TRun {
    std::mutex lock;
    std::condition_variable changed;
    int nextToSave = 0;
    bool stopping = false;
    std::vector<std::optional<std::uint32_t>> startSeeds;  // [i]: photo i's predicted start
    std::vector<std::optional<TPhoto>> done;
};

}  // namespace

TBatchResult RunBatch(const QStringList& paths, const TPhotoOptions& options, const TBatchCallbacks& callbacks,
                      int jobs, const TBatchRules& rules)
{
    TBatchResult result;
    // The caption's face resolves as in the window, which installs the
    // substitutes when it is built; without a window nobody else has.
    InstallFontSubstitutes();
    const int count = static_cast<int>(paths.size());
    // The photos to make, by their list index: all of them, or under
    // SkipExisting those the destination does not hold yet. Workers, seeds
    // and finished photos go by the place in this list.
    const QStringList saved = rules.SkipExisting ? SavedOutputs(paths, options) : QStringList();
    std::vector<int> todo;
    for (int i = 0; i < count; ++i)
        if (saved.isEmpty() || saved[i].isEmpty())
            todo.push_back(i);
    const int made = static_cast<int>(todo.size());
    // The first photo's caption is drawn before SAVE trims the edit; the
    // names are made of the trimmed texts (PhotoOutputName).
    const QString trimmedCaption = TrimControls(options.Caption);
    const auto captionFor = [&](int place) { return place == 0 ? options.Caption : trimmedCaption; };
    const auto aborted = [&] { return callbacks.Aborted && callbacks.Aborted(); };
    const auto announce = [&](int i) {
        if (callbacks.Next)
            callbacks.Next(i);
    };
    // Tells the photos left out before list index `upTo` (all of them for
    // count), from `reported` on; false when the run was stopped first.
    int reported = 0;
    const auto reportSavedBefore = [&](int upTo) {
        for (; reported < upTo; ++reported) {
            if (saved.isEmpty() || saved[reported].isEmpty())
                continue;
            if (aborted()) {
                result.Aborted = true;
                return false;
            }
            announce(reported);
            result.AlreadySaved.push_back(reported);
            if (callbacks.AlreadySaved)
                callbacks.AlreadySaved(reported, saved[reported]);
        }
        return true;
    };
    // Saves photo i (made with the right seed); false when the run stops.
    std::uint32_t seed = RandomSeed;
    const auto save = [&](int i, TPhoto& photo) {
        seed = photo.endSeed;
        if (photo.error) {
            if (rules.KeepGoing) {
                result.Skipped.push_back({i, photo.error});
                if (callbacks.Skipped)
                    callbacks.Skipped(i, photo.error);
                return true;
            }
            result.FailedIndex = i;
            result.Error = photo.error;
            return false;
        }
        try {
            // Saving may take the finished photo.
            const TExportOutcome exported = photo.finished.Export;
            if (callbacks.Saving)
                callbacks.Saving(i, photo.finished);
            const QString savedPath = SavePhotoBytes(paths[i], photo.bytes, options);
            ++result.Saved;
            if (exported.OverTarget)
                result.OverTarget.push_back(i);
            if (exported.KeptOriginal)
                ++result.KeptOriginals;
            if (callbacks.Saved)
                callbacks.Saved(i, savedPath);
        } catch (...) {
            result.FailedIndex = i;
            result.Error = std::current_exception();
            return false;
        }
        return true;
    };
    // The calling thread works with a share of the thread budget
    // (platform/parallel.h), as a worker does.
    const auto makeHere = [&](int place) {
        const TBusyShare share;
        const int i = todo[static_cast<std::size_t>(place)];
        return MakePhoto(paths[i], options, captionFor(place), [&] { return seed; }, {});
    };

    jobs = std::clamp(jobs, 1, std::max(made, 1));
    if (jobs == 1) {
        for (int place = 0; place < made; ++place) {
            const int i = todo[static_cast<std::size_t>(place)];
            if (!reportSavedBefore(i))
                break;
            if (aborted()) {
                result.Aborted = true;
                break;
            }
            announce(i);
            TPhoto photo = makeHere(place);
            if (!save(i, photo))
                break;
        }
        if (!result.Aborted && !result.Error)
            reportSavedBefore(count);
        RandomSeed = seed;
        return result;
    }

    // A worker that finishes a small photo goes on while a large one before
    // it is still being made, instead of idling until that one is saved:
    // besides the `jobs` photos being worked on, finished ones may wait for
    // their save (app/batchorder.h says how many). Where no photo's start
    // depends on the photo before it (no ragged edge is drawn, so every
    // photo starts from the run's seed) the costliest photo in reach is
    // taken first, so that the run does not end with one large photo on one
    // core; otherwise the photos are taken in list order, each handing the
    // next its seed.
    const bool chained = options.ProcessBorder() > 0 && options.Border == BorderType::Ragged;
    TRun run;
    TBatchOrder order(made, jobs, !chained);
    run.startSeeds.resize(static_cast<std::size_t>(made) + 1);
    run.startSeeds[0] = seed;
    if (!chained)
        std::fill(run.startSeeds.begin(), run.startSeeds.end(), seed);
    run.done.resize(static_cast<std::size_t>(made));
    const auto worker = [&] {
        for (;;) {
            {
                std::unique_lock guard(run.lock);
                run.changed.wait(guard,
                                 [&] { return run.stopping || order.AllTaken() || order.CanTake(run.nextToSave); });
                if (run.stopping || order.AllTaken())
                    return;
            }
            // A worker holds a share of the thread budget (platform/
            // parallel.h) while it makes a photo, so that the resampler
            // inside starts helpers only for cores no worker uses, and more
            // workers than cores take turns. The share is taken before the
            // photo: a worker waiting for its starting seed then always
            // waits for one that holds a share and will hand the seed on.
            // A worker with no photo left holds none, so the last photos'
            // parallel parts get its core.
            const TBusyShare share;
            int place = -1;
            {
                std::unique_lock guard(run.lock);
                // The costs of the photos in reach, guessed from their files
                // outside the lock; two workers guessing one is harmless.
                for (std::vector<int> unknown; !run.stopping && !(unknown = order.Unknown(run.nextToSave)).empty();) {
                    guard.unlock();
                    std::vector<double> costs;
                    for (const int p : unknown)
                        costs.push_back(EstimatedPhotoCost(paths[todo[static_cast<std::size_t>(p)]]));
                    guard.lock();
                    for (std::size_t k = 0; k < unknown.size(); ++k)
                        order.SetCost(unknown[k], costs[k]);
                }
                if (run.stopping || order.AllTaken())
                    return;
                place = order.Take(run.nextToSave);
                if (place < 0)
                    continue;  // another took the last photo in reach meanwhile
            }
            const auto slot = static_cast<std::size_t>(place);
            const auto startSeed = [&]() -> std::uint32_t {
                std::unique_lock guard(run.lock);
                run.changed.wait(guard, [&] { return run.stopping || run.startSeeds[slot].has_value(); });
                // A stopped run saves nothing more: any seed will do.
                return run.startSeeds[slot].value_or(0);
            };
            const auto handOff = [&](std::uint32_t next) {
                {
                    const std::lock_guard guard(run.lock);
                    run.startSeeds[slot + 1] = next;
                }
                run.changed.notify_all();
            };
            TPhoto photo = MakePhoto(paths[todo[slot]], options, captionFor(place), startSeed, handOff);
            {
                const std::lock_guard guard(run.lock);
                run.done[slot] = std::move(photo);
            }
            run.changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(jobs));
    // However the run ends, the workers are told to stop and joined.
    struct TJoin {
        TRun& run;
        std::vector<std::thread>& threads;
        ~TJoin()
        {
            {
                const std::lock_guard guard(run.lock);
                run.stopping = true;
            }
            run.changed.notify_all();
            for (std::thread& t : threads)
                t.join();
        }
    } join{run, threads};
    for (int w = 0; w < jobs; ++w)
        threads.emplace_back(worker);

    for (int place = 0; place < made; ++place) {
        const auto slot = static_cast<std::size_t>(place);
        const int i = todo[slot];
        if (!reportSavedBefore(i))
            break;
        std::optional<TPhoto> photo;
        for (bool announced = false;; announced = true) {
            if (aborted()) {
                result.Aborted = true;
                break;
            }
            if (!announced)
                announce(i);
            std::unique_lock guard(run.lock);
            // Short waits, so that a stop asked for while a large photo is
            // still being made is seen without waiting for it.
            run.changed.wait_for(guard, std::chrono::milliseconds(20), [&] { return run.done[slot].has_value(); });
            if (run.done[slot]) {
                photo = std::move(run.done[slot]);
                run.done[slot].reset();
                break;
            }
        }
        if (!photo)
            break;
        if (photo->startSeed != seed) {
            ++result.Reprocessed;
            *photo = makeHere(place);
        }
        const bool goOn = save(i, *photo);
        photo.reset();
        {
            const std::lock_guard guard(run.lock);
            run.nextToSave = place + 1;
        }
        run.changed.notify_all();
        if (!goOn)
            break;
    }
    if (!result.Aborted && !result.Error)
        reportSavedBefore(count);
    RandomSeed = seed;
    return result;
}

}  // namespace lumivast
