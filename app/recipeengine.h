// SPDX-License-Identifier: GPL-3.0-or-later
// A recipe's run (app/recipe.h): every output of every photo of a list from
// one pass over the photos. Each output is made and saved as a run of the
// batch engine (app/batchengine.h) with its own options would make and
// save it, byte for byte and name for name: the caption drawn untrimmed on
// the first photo the output makes, the ragged edge's RandomSeed carried
// from photo to photo per output, the names chosen in list order per
// output, "Skip photos already saved" and "Skip damaged photos and go on"
// judged per output.
//
// The pass: each photo's file is read and its header and metadata parsed
// once (LoadPhoto), then each output works on a copy of that picture
// (TJPEGImage::Assign, which shares the bytes). Outputs whose Process
// decodes the photo at the same scale share one decode
// (TJPEGImage::OfferDecode): all outputs of a photo of another format than
// JPEG, and of a JPEG those that decode it at the same 1/1, 1/2, 1/4 or 1/8
// (imaging/FrameBMP.h, JpegScaleFor). A JPEG is never decoded once at the
// largest scale for all: libjpeg's decode at 1/8 is not a shrink of the
// whole one, and a small output made from the whole decode would not be the
// output a run of its own makes.
//
// Workers make photos in list order, all outputs of one photo each, at most
// 2 x jobs ahead of the save; the calling thread saves in list order, each
// photo's outputs in the recipe's order. Where an output draws a ragged edge
// the run works on the calling thread alone, photo after photo, so that
// each output's seeds follow each other as in its own run.
#pragma once

#include "app/batchengine.h"
#include "app/photooptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace lumivast {

// As TBatchCallbacks, for output `output` (its index in the recipe) of
// photo `index`; every callback runs on the calling thread.
struct TRecipeCallbacks {
    std::function<bool()> Aborted;
    std::function<void(int index)> Next;
    std::function<void(int output, int index, TBatchPhoto& photo)> Saving;
    std::function<void(int output, int index, const QString& savedPath)> Saved;
    std::function<void(int output, int index, const std::exception_ptr& error)> Skipped;
    std::function<void(int output, int index, const QString& existingPath)> AlreadySaved;
};

struct TRecipeSkip {
    int Output = -1;
    int Index = -1;
    std::exception_ptr Error;
};

struct TRecipeResult {
    // Per output: the files saved, and of them those larger than the size
    // target (by photo index) and those written as the original's bytes.
    std::vector<int> Saved;
    std::vector<std::vector<int>> OverTarget;
    std::vector<int> KeptOriginals;
    std::vector<int> AlreadySaved;
    // In list order, then output order.
    std::vector<TRecipeSkip> Skipped;
    // The photo and the output the run stopped at, -1 when none failed.
    int FailedIndex = -1;
    int FailedOutput = -1;
    std::exception_ptr Error;
    bool Aborted = false;
};

// Runs outputs (one TPhotoOptions each, their own Destination and
// NameSuffix) over paths on jobs workers, by rules. seeds holds each
// output's RandomSeed on entry (a run of its own starts from the calling
// thread's) and where its run would leave it on return.
TRecipeResult RunRecipe(const QStringList& paths, const std::vector<TPhotoOptions>& outputs,
                        const TRecipeCallbacks& callbacks, int jobs, const TBatchRules& rules,
                        std::vector<std::uint32_t>& seeds);

}  // namespace lumivast
