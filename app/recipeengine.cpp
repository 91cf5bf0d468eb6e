// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recipeengine.h"

#include "app/naming.h"
#include "app/photoexport.h"
#include "app/photojob.h"
#include "imaging/FrameBMP.h"
#include "platform/font.h"
#include "platform/parallel.h"
#include "platform/paths.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lumivast {

namespace {

// One output of one photo, finished (or why not).
struct TMade {
    // Set on success: the source's size before processing, the export outcome and the processed
    // picture, with bytes the encoded file to save; on failure only error is set. The save clears
    // bytes once they are written.
    TBatchPhoto finished;
    QByteArray bytes;
    std::exception_ptr error;
};

// Every output of one photo; outputs[k] empty when output k does not make
// this photo (the destination holds it already).
struct TRecipePhoto {
    // Indexed like the recipe's outputs. The save looks into a slot only for an output that does
    // not already hold the photo, and MakeRecipePhoto fills exactly those slots.
    std::vector<std::optional<TMade>> outputs;
};

// The scale Process decodes the loaded picture at for options, as
// ProcessPicture chooses it: the photo's own size fitted, then JpegScaleFor.
TJPEGScale DecodeScaleFor(const TJPEGImage& picture, const TPhotoOptions& options)
{
    // The full decode is used when the picture cannot scale on decode, when it is empty, or when
    // the output has no Fit mode.
    if (!picture.ScalesOnDecode() || picture.Empty() || !options.Fit)
        return TJPEGScale::jsFullSize;
    TProcessExtras extras;
    extras.NoEnlarge = options.Export.NoEnlarge;
    extras.FitWhole = options.Export.FitWhole;
    const TProcessFit fit =
        ProcessFitFor(picture.Width(), picture.Height(), *options.Fit, options.Size, options.TextStrip, extras);
    // A fit size of 0 or less keeps the decode whole. Otherwise JpegScaleFor picks the scale from
    // the source's width, height and the fitted size.
    return fit.Size > 0 ? JpegScaleFor(picture.Width(), picture.Height(), fit.Size) : TJPEGScale::jsFullSize;
}

// The photo at path made for each output k with wanted[k], its caption
// captions[k]; seeds (when given) are the outputs' RandomSeeds, carried on.
TRecipePhoto MakeRecipePhoto(const QString& path, const std::vector<TPhotoOptions>& outputs,
                             const std::vector<bool>& wanted, const std::vector<QString>& captions,
                             std::vector<std::uint32_t>* seeds)
{
    const std::size_t count = outputs.size();
    TRecipePhoto photo;
    photo.outputs.resize(count);
    const QString name = ExtractFileName(path);
    const auto failed = [&](std::size_t k, const std::exception_ptr& error) {
        photo.outputs[k] = TMade{{}, {}, error};
    };
    // Worded as the batch engine words a codec failure.
    const auto caught = [&]() -> std::exception_ptr {
        try {
            throw;
        } catch (const EJpegFailure& failure) {
            return std::make_exception_ptr(PhotoCodecError(path, failure));
        } catch (...) {
            return std::current_exception();
        }
    };
    std::unique_ptr<TJPEGImage> loaded;
    try {
        // If loading fails, every wanted output carries the same error. Unwanted outputs stay
        // empty, so nothing is decoded.
        loaded = LoadPhoto(path);
    } catch (...) {
        const std::exception_ptr error = caught();
        for (std::size_t k = 0; k < count; ++k)
            if (wanted[k])
                failed(k, error);
        return photo;
    }
    // The outputs by the scale they decode at, each scale decoded once, in
    // the order the outputs first ask for it: only one shared decode is
    // held at a time.
    std::map<TJPEGScale, std::vector<std::size_t>> byScale;
    std::vector<TJPEGScale> order;
    // Example: outputs at 1/2, 1/8, full and 1/2 give order = [1/2, 1/8, full] and byScale[1/2] =
    // [0, 3]. Outputs 0 and 3 share one decode, and the 1/8 and full scales are decoded
    // separately.
    for (std::size_t k = 0; k < count; ++k) {
        if (!wanted[k])
            continue;
        const TJPEGScale scale = DecodeScaleFor(*loaded, outputs[k]);
        if (!byScale.contains(scale))
            order.push_back(scale);
        byScale[scale].push_back(k);
    }
    for (const TJPEGScale scale : order) {
        const std::vector<std::size_t>& ks = byScale[scale];
        TJPEGImage offering;
        offering.Assign(*loaded);
        // A shared decode is made only when two or more outputs use this scale. A single output
        // decodes for itself inside ProcessPhoto.
        if (ks.size() > 1) {
            TJPEGImage decoded;
            decoded.Assign(*loaded);
            decoded.SetDecodeScale(scale);
            // A failed shared decode is dropped. Each output then decodes on its own and reports
            // its own error.
            try {
                decoded.EnsureBitmap();
                offering.OfferDecode(decoded);
            } catch (...) {
                // Each output's own decode fails and says so as its run would.
            }
        }
        for (const std::size_t k : ks) {
            const TPhotoOptions& options = outputs[k];
            // RandomSeed is loaded from this output's entry and written back after the output is
            // made, even when it failed. Each output's ragged-edge draws therefore continue from
            // where its previous photo left them.
            if (seeds)
                RandomSeed = (*seeds)[k];
            try {
                auto picture = std::make_unique<TJPEGImage>();
                picture->Assign(offering);
                TMade made;
                // Read before ProcessPhoto changes the picture's size.
                made.finished.SourceWidth = picture->Width();
                made.finished.SourceHeight = picture->Height();
                ProcessPhoto(*picture, name, options);
                CheckPhotoWhole(*picture, name);
                CaptionPhoto(*picture, captions[k], options);
                TExportedPhoto exported = ExportPhotoBytes(*picture, path, options);
                made.bytes = std::move(exported.Bytes);
                made.finished.Export = exported.Outcome;
                // The picture is moved into finished so the Saving callback can still reach it on
                // the calling thread.
                made.finished.Picture = std::move(picture);
                photo.outputs[k] = std::move(made);
            } catch (...) {
                failed(k, caught());
            }
            if (seeds)
                (*seeds)[k] = RandomSeed;
        }
    }
    return photo;
}

// True only when a border is drawn and its type is ragged. Any such output forces the run onto the
// calling thread.
bool DrawsRaggedEdge(const TPhotoOptions& options)
{
    return options.ProcessBorder() > 0 && options.Border == BorderType::Ragged;
}

struct TRun {
    std::mutex lock;
    std::condition_variable changed;
    int nextToTake = 0;
    int nextToSave = 0;
    bool stopping = false;
    std::vector<std::optional<TRecipePhoto>> done;
};

}  // namespace

TRecipeResult RunRecipe(const QStringList& paths, const std::vector<TPhotoOptions>& outputs,
                        const TRecipeCallbacks& callbacks, int jobs, const TBatchRules& rules,
                        std::vector<std::uint32_t>& seeds)
{
    InstallFontSubstitutes();
    const std::size_t outputCount = outputs.size();
    const int count = static_cast<int>(paths.size());
    TRecipeResult result;
    result.Saved.assign(outputCount, 0);
    result.OverTarget.assign(outputCount, {});
    result.KeptOriginals.assign(outputCount, 0);
    result.AlreadySaved.assign(outputCount, 0);
    // Outputs with no entry yet start from the caller's current RandomSeed; entries already
    // present are kept.
    seeds.resize(outputCount, RandomSeed);

    // Per output: the files the destination holds already, and the caption
    // each photo gets (untrimmed on the first the output makes).
    std::vector<QStringList> saved(outputCount);
    std::vector<std::vector<bool>> wanted(outputCount, std::vector<bool>(static_cast<std::size_t>(count), true));
    std::vector<std::vector<QString>> captions(outputCount);
    for (std::size_t k = 0; k < outputCount; ++k) {
        const TPhotoOptions& options = outputs[k];
        if (rules.SkipExisting)
            saved[k] = SavedOutputs(paths, options);
        bool first = true;
        for (int i = 0; i < count; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            // An output wants a photo unless skip-existing found a saved file for it.
            wanted[k][slot] = saved[k].isEmpty() || saved[k][i].isEmpty();
            // Only the first photo this output makes gets the untrimmed caption. Example: if photo
            // 0 is already saved and photos 1 and 2 are wanted, photo 0 gets the trimmed caption,
            // photo 1 the untrimmed one, and photo 2 the trimmed one.
            captions[k].push_back(wanted[k][slot] && first ? options.Caption : TrimControls(options.Caption));
            if (wanted[k][slot])
                first = false;
        }
    }
    const auto wantedFor = [&](int i) {
        std::vector<bool> w(outputCount);
        for (std::size_t k = 0; k < outputCount; ++k)
            w[k] = wanted[k][static_cast<std::size_t>(i)];
        return w;
    };
    const auto captionsFor = [&](int i) {
        std::vector<QString> c(outputCount);
        for (std::size_t k = 0; k < outputCount; ++k)
            c[k] = captions[k][static_cast<std::size_t>(i)];
        return c;
    };
    // The photos to read: those some output makes.
    std::vector<int> todo;
    // A photo is loaded only if at least one output wants it; photos every output already holds
    // are never read.
    for (int i = 0; i < count; ++i) {
        const std::vector<bool> w = wantedFor(i);
        if (std::find(w.begin(), w.end(), true) != w.end())
            todo.push_back(i);
    }
    const int made = static_cast<int>(todo.size());
    const auto aborted = [&] { return callbacks.Aborted && callbacks.Aborted(); };

    // Saves (or tells) every output of photo i; false when the run stops.
    const auto save = [&](int i, TRecipePhoto* photo) {
        for (std::size_t k = 0; k < outputCount; ++k) {
            const int output = static_cast<int>(k);
            if (!saved[k].isEmpty() && !saved[k][i].isEmpty()) {
                ++result.AlreadySaved[k];
                if (callbacks.AlreadySaved)
                    callbacks.AlreadySaved(output, i, saved[k][i]);
                continue;
            }
            TMade& one = *photo->outputs[k];
            if (one.error) {
                if (rules.KeepGoing) {
                    result.Skipped.push_back({output, i, one.error});
                    if (callbacks.Skipped)
                        callbacks.Skipped(output, i, one.error);
                    continue;
                }
                result.FailedIndex = i;
                result.FailedOutput = output;
                result.Error = one.error;
                return false;
            }
            try {
                const TExportOutcome exported = one.finished.Export;
                if (callbacks.Saving)
                    callbacks.Saving(output, i, one.finished);
                const QString savedPath = SavePhotoBytes(paths[i], one.bytes, outputs[k]);
                // The encoded bytes are dropped as soon as they are written, so the next output's
                // save does not keep them alive.
                one.bytes.clear();
                ++result.Saved[k];
                if (exported.OverTarget)
                    result.OverTarget[k].push_back(i);
                if (exported.KeptOriginal)
                    ++result.KeptOriginals[k];
                if (callbacks.Saved)
                    callbacks.Saved(output, i, savedPath);
            } catch (...) {
                result.FailedIndex = i;
                result.FailedOutput = output;
                result.Error = std::current_exception();
                return false;
            }
        }
        return true;
    };
    // Photos no output makes are told as they come in list order.
    int reported = 0;
    const auto reportBefore = [&](int upTo) {
        for (; reported < upTo; ++reported) {
            if (std::find(todo.begin(), todo.end(), reported) != todo.end())
                continue;
            if (aborted()) {
                result.Aborted = true;
                return false;
            }
            if (callbacks.Next)
                callbacks.Next(reported);
            TRecipePhoto none;
            none.outputs.resize(outputCount);
            save(reported, &none);
        }
        return true;
    };

    const bool ragged = std::any_of(outputs.begin(), outputs.end(), DrawsRaggedEdge);
    // Example: jobs 8 with 3 photos to make gives 3 workers. With nothing to make, max(made, 1)
    // keeps the upper bound at 1.
    jobs = ragged ? 1 : std::clamp(jobs, 1, std::max(made, 1));
    if (jobs == 1) {
        // Restored at the end because each output's seed overwrites the global RandomSeed; the
        // final per-output values are left in seeds.
        const std::uint32_t callerSeed = RandomSeed;
        for (int place = 0; place < made; ++place) {
            const int i = todo[static_cast<std::size_t>(place)];
            if (!reportBefore(i))
                break;
            if (aborted()) {
                result.Aborted = true;
                break;
            }
            if (callbacks.Next)
                callbacks.Next(i);
            TRecipePhoto photo;
            {
                const TBusyShare share;
                photo = MakeRecipePhoto(paths[i], outputs, wantedFor(i), captionsFor(i), &seeds);
            }
            if (!save(i, &photo))
                break;
        }
        // Photos after the last one made are still told, but not after an abort or a failure.
        if (!result.Aborted && !result.Error)
            reportBefore(count);
        RandomSeed = callerSeed;
        return result;
    }

    // As the batch engine's workers (app/batchengine.cpp), without seeds:
    // no output draws from them here.
    const int lookahead = 2 * jobs;
    TRun run;
    run.done.resize(static_cast<std::size_t>(made));
    const auto mayTake = [&] { return run.nextToTake < run.nextToSave + lookahead; };
    const auto worker = [&] {
        for (;;) {
            {
                std::unique_lock guard(run.lock);
                run.changed.wait(guard, [&] { return run.stopping || run.nextToTake >= made || mayTake(); });
                if (run.stopping || run.nextToTake >= made)
                    return;
            }
            const TBusyShare share;
            int place = 0;
            {
                const std::lock_guard guard(run.lock);
                if (run.stopping || run.nextToTake >= made)
                    return;
                // The state can change between releasing the first lock and taking this one, so
                // the claim is checked again and the worker returns to waiting if it may not take
                // the place.
                if (!mayTake())
                    continue;
                place = run.nextToTake++;
            }
            const int i = todo[static_cast<std::size_t>(place)];
            // No seeds here: this path runs only when no output draws a ragged edge, so seeds keep
            // their entry values.
            TRecipePhoto photo = MakeRecipePhoto(paths[i], outputs, wantedFor(i), captionsFor(i), nullptr);
            {
                const std::lock_guard guard(run.lock);
                run.done[static_cast<std::size_t>(place)] = std::move(photo);
            }
            // Wakes the saver waiting on this place and any worker waiting for room.
            run.changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    // Runs on every exit from here, including exceptions from callbacks. It sets stopping and
    // joins each worker after it finishes the photo it holds. It is declared after threads, so it
    // runs before the vector is destroyed; destroying a joinable std::thread would call
    // std::terminate.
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
        if (!reportBefore(i))
            break;
        std::optional<TRecipePhoto> photo;
        // Next is called once per photo, while the abort check repeats on each wait.
        for (bool announced = false;; announced = true) {
            if (aborted()) {
                result.Aborted = true;
                break;
            }
            if (!announced && callbacks.Next)
                callbacks.Next(i);
            std::unique_lock guard(run.lock);
            // The 20 ms timeout lets an abort be noticed even when no worker signals.
            run.changed.wait_for(guard, std::chrono::milliseconds(20), [&] { return run.done[slot].has_value(); });
            if (run.done[slot]) {
                photo = std::move(run.done[slot]);
                // Moving from an optional leaves it holding a moved-from value, so the slot is
                // reset to mark it empty.
                run.done[slot].reset();
                break;
            }
        }
        if (!photo)
            break;
        const bool goOn = save(i, &*photo);
        photo.reset();
        {
            const std::lock_guard guard(run.lock);
            // Advanced only after the save, so at most lookahead made photos are held in memory at
            // once.
            run.nextToSave = place + 1;
        }
        run.changed.notify_all();
        if (!goOn)
            break;
    }
    if (!result.Aborted && !result.Error)
        reportBefore(count);
    return result;
}

}  // namespace lumivast
