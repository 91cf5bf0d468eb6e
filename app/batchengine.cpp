// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchengine.h"

#include "app/naming.h"
#include "app/picture.h"
#include "app/settings.h"
#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "imaging/caption.h"
#include "platform/exceptions.h"
#include "platform/jpegcodec.h"
#include "platform/jpegmessages.h"
#include "platform/paths.h"
#include "platform/pngimage.h"
#include "platform/safefile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivast {

namespace {

// The texts the window's SAVE works with: it trims its edits (TrimControls)
// and writes them back, so every later step sees them trimmed.
struct TTrimmedTexts {
    QString caption;
    QString newName;
};

class TByteSink final : public TWriteSink {
public:
    explicit TByteSink(QByteArray& bytes) : bytes_(bytes) {}
    void Write(const void* data, std::size_t size) override
    {
        bytes_.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }

private:
    QByteArray& bytes_;
};

TFileWriter BytesWriter(const QByteArray& bytes)
{
    return [&bytes](TWriteSink& out) { out.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())); };
}

bool SavesPng(const TBatchOptions& options)
{
    return options.Png && options.SaveName != static_cast<int>(SaveNameMode::Overwrite);
}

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
void ReplayRaggedDraws(const TJPEGImage& picture, const TBatchOptions& options)
{
    const int border = options.FramChk ? options.BorderSize : 0;
    if (border <= 0 || options.Borders != static_cast<int>(BorderType::Ragged) || picture.Empty())
        return;
    const int size = options.ResChk ? options.ImgSize : 0;
    const int mode = options.SizeTo;
    const bool fits = size > 0 && mode >= 0 && mode <= static_cast<int>(FitMode::Percent);
    int width = 0, height = 0;
    if (fits) {
        // The header's size at the decode scale Process picks, rounded up
        // as the decoder rounds.
        const int divisor = static_cast<int>(ScaleDivisor(JpegScaleFor(picture.Width(), picture.Height(), size)));
        const int w = (picture.Width() + divisor - 1) / divisor;
        const int h = (picture.Height() + divisor - 1) / divisor;
        const TRect fit = FitRect(w, h, static_cast<FitMode>(mode), size);
        width = fit.Width(), height = fit.Height();
    } else {
        width = picture.Width(), height = picture.Height();
    }
    const int inset = border - RaggedEdgeOutset;
    RaggedEdgeVertices(TRect{inset, inset, width - inset, height - inset}, RaggedEdgeStep);
}

// Process (TntButton1Click) and Add text (TntButton2Click) on a loaded
// picture. A picture whose data ended early stops there, after Process (its
// decode is the one that tells), as the window's run always stopped it.
void ProcessAndCaption(TJPEGImage& graphic, const QString& name, const TBatchOptions& options, const QString& caption)
{
    const int size = options.ResChk ? options.ImgSize : 0;
    const int border = options.FramChk ? options.BorderSize : 0;
    CheckProcessFits(graphic, name, static_cast<FitMode>(options.SizeTo), size, options.TextTag);
    ProcessPicture(graphic, size, static_cast<FitMode>(options.SizeTo), static_cast<BorderType>(options.Borders),
                   border, options.TextTag, options.FrameColour);
    graphic.DeferJpegData();
    if (graphic.RanOut())
        throw Exception(JpegWarningMessage(name));
    if (caption.isEmpty())
        return;
    std::unique_ptr<TBitmap> work = GraphicToBitmap(&graphic, TDrawMode::Draw);
    DrawCaption(*work, caption, options.CaptionFont, options.Position, options.BorderSize, options.TextTag,
                options.FramChk);
    graphic.Assign(std::move(*work));
    graphic.DeferJpegData();
}

// The bytes SAVE (TntButton5Click) writes for the finished picture.
QByteArray OutputBytes(TJPEGImage* graphic, const TBatchOptions& options)
{
    if (SavesPng(options)) {
        const TBitmap& pixels = graphic->Bitmap();
        TPNGObject png;
        png.Assign(pixels);
        // The source's profile, EXIF and XMP, true for this file's size.
        png.SetMetadata(graphic->PngMetadata(pixels.Width(), pixels.Height()));
        QByteArray bytes;
        TByteSink sink(bytes);
        png.SaveToSink(sink);
        return bytes;
    }
    if (options.Compress) {
        graphic->JpegQuality = options.CompressSize;
        graphic->EnsureBitmap();
        graphic->Recompress();
    }
    return graphic->JpegData();
}

// Load, Process, Add text and the output bytes of one photo, with RandomSeed
// (this thread's) at startSeed. seedHandOff, when given, is called once with
// the seed the next photo starts from, as soon as it is known; it must be
// called even when the photo fails. Errors end up in the result.
TPhoto MakePhoto(const QString& path, const TBatchOptions& options, const QString& caption,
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
        // Read as TPicture reads it, but never through the window's read-ahead,
        // which belongs to the window's thread.
        auto picture = std::make_unique<TJPEGImage>();
        std::exception_ptr loadError;
        try {
            CheckPictureFileExtension(path);
            picture->LoadFromFile(path);
            photo.finished.SourceWidth = picture->Width();
            photo.finished.SourceHeight = picture->Height();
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
        ProcessAndCaption(*picture, name, options, caption);
        photo.bytes = OutputBytes(picture.get(), options);
        photo.finished.Picture = std::move(picture);
    } catch (const EJpegFailure& failure) {
        // Worded and named as the window words a codec failure.
        photo.error = std::make_exception_ptr(EJPEG(JpegErrorMessage(name, failure.Error())));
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

// The two refusals of SAVE, in their order, and the write. Returns the path
// written.
QString Commit(const QString& path, const TBatchOptions& options, const TTrimmedTexts& texts, const QByteArray& bytes)
{
    const TOutputFormat format = SavesPng(options) ? TOutputFormat::Png : TOutputFormat::Jpeg;
    const QString name =
        BuildOutputName(options.SaveName, options.Rating, texts.caption, TrimControls(path), texts.newName, format);
    if (options.SaveName == static_cast<int>(SaveNameMode::Overwrite)) {
        // Unless the window's user said otherwise, an original is only ever
        // replaced with its old bytes kept in the Trash; where the Trash
        // cannot take it the run stops and the original stays.
        WriteFileAtomically(name, BytesWriter(bytes), options.ReplaceMode);
        return name;
    }
    if (!IsAcceptedOutputName(name))
        throw Exception(InvalidNameMessage(name));
    if (!DirectoryExists(options.Destination))
        throw Exception(QStringLiteral("Select a valid destination folder"));
    return SaveUnique(options.Destination + name, BytesWriter(bytes));
}

// The shared state of a parallel run. Everything is guarded by lock.
struct TRun {
    std::mutex lock;
    std::condition_variable changed;
    int nextToTake = 0;
    int nextToSave = 0;
    bool stopping = false;
    std::vector<std::optional<std::uint32_t>> startSeeds;  // [i]: photo i's predicted start
    std::vector<std::optional<TPhoto>> done;
};

}  // namespace

std::optional<TBatchOptions> BatchOptionsFromSettings(const TSettingsRecord& stored)
{
    const std::optional<TFont> font = FontFromLogFont(stored.Font, stored.FontColor);
    if (!font)
        return std::nullopt;
    const TSettingsRecord record = ClampForControls(stored);
    TBatchOptions options;
    options.CaptionFont = *font;
    options.ImgSize = record.ImgSize;
    options.SizeTo = record.SizeTo;
    options.ResChk = record.ResChk;
    options.BorderSize = record.BorderSize;
    options.FramChk = record.FramChk;
    options.FrameColour = record.FrameColor;
    options.Borders = record.Borders;
    options.TextTag = record.TextTag;
    options.Position = record.position;
    options.SaveName = record.SaveName;
    options.Compress = record.compress;
    options.CompressSize = record.CompressSize;
    return options;
}

QString BatchErrorText(const std::exception_ptr& error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

TBatchResult RunBatch(const QStringList& paths, const TBatchOptions& options, const TBatchCallbacks& callbacks,
                      int jobs)
{
    TBatchResult result;
    // The caption's face resolves as in the window, which installs the
    // substitutes when it is built; without a window nobody else has.
    InstallFontSubstitutes();
    const int count = static_cast<int>(paths.size());
    const TTrimmedTexts trimmed{TrimControls(options.Caption), TrimControls(options.NewName)};
    // The first photo's caption is drawn before SAVE trims the edit.
    const auto captionFor = [&](int index) { return index == 0 ? options.Caption : trimmed.caption; };
    const auto idle = [&] {
        if (callbacks.Idle)
            callbacks.Idle();
    };
    const auto aborted = [&] { return callbacks.Aborted && callbacks.Aborted(); };
    const auto announce = [&](int i) {
        if (callbacks.Next)
            callbacks.Next(i);
    };
    // Saves photo i (made with the right seed); false when the run stops.
    std::uint32_t seed = RandomSeed;
    const auto save = [&](int i, TPhoto& photo) {
        seed = photo.endSeed;
        if (photo.error) {
            result.FailedIndex = i;
            result.Error = photo.error;
            return false;
        }
        try {
            if (callbacks.Saving)
                callbacks.Saving(i, photo.finished);
            const QString savedPath = Commit(paths[i], options, trimmed, photo.bytes);
            ++result.Saved;
            if (callbacks.Saved)
                callbacks.Saved(i, savedPath);
        } catch (...) {
            result.FailedIndex = i;
            result.Error = std::current_exception();
            return false;
        }
        return true;
    };
    const auto makeHere = [&](int i) { return MakePhoto(paths[i], options, captionFor(i), [&] { return seed; }, {}); };

    jobs = std::clamp(jobs, 1, std::max(count, 1));
    if (jobs == 1) {
        for (int i = 0; i < count; ++i) {
            idle();
            if (aborted()) {
                result.Aborted = true;
                break;
            }
            announce(i);
            TPhoto photo = makeHere(i);
            if (!save(i, photo))
                break;
        }
        RandomSeed = seed;
        return result;
    }

    // A worker that finishes a small photo goes on while a large one before
    // it is still being made, instead of idling until that one is saved:
    // besides the `jobs` photos being worked on, up to `jobs` finished ones
    // may wait for their save.
    const int lookahead = 2 * jobs;
    TRun run;
    run.startSeeds.resize(static_cast<std::size_t>(count) + 1);
    run.startSeeds[0] = seed;
    run.done.resize(static_cast<std::size_t>(count));
    const auto worker = [&] {
        for (;;) {
            int i = 0;
            {
                std::unique_lock guard(run.lock);
                run.changed.wait(guard, [&] {
                    return run.stopping || run.nextToTake >= count || run.nextToTake < run.nextToSave + lookahead;
                });
                if (run.stopping || run.nextToTake >= count)
                    return;
                i = run.nextToTake++;
            }
            const auto startSeed = [&]() -> std::uint32_t {
                std::unique_lock guard(run.lock);
                run.changed.wait(guard, [&] { return run.stopping || run.startSeeds[i].has_value(); });
                // A stopped run saves nothing more: any seed will do.
                return run.startSeeds[i].value_or(0);
            };
            const auto handOff = [&](std::uint32_t next) {
                {
                    const std::lock_guard guard(run.lock);
                    run.startSeeds[i + 1] = next;
                }
                run.changed.notify_all();
            };
            TPhoto photo = MakePhoto(paths[i], options, captionFor(i), startSeed, handOff);
            {
                const std::lock_guard guard(run.lock);
                run.done[i] = std::move(photo);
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

    for (int i = 0; i < count; ++i) {
        std::optional<TPhoto> photo;
        for (bool announced = false;; announced = true) {
            idle();
            if (aborted()) {
                result.Aborted = true;
                break;
            }
            if (!announced)
                announce(i);
            std::unique_lock guard(run.lock);
            // Short waits, so that the window stays alive and ABORT is seen.
            run.changed.wait_for(guard, std::chrono::milliseconds(20), [&] { return run.done[i].has_value(); });
            if (run.done[i]) {
                photo = std::move(run.done[i]);
                run.done[i].reset();
                break;
            }
        }
        if (!photo)
            break;
        if (photo->startSeed != seed) {
            ++result.Reprocessed;
            *photo = makeHere(i);
        }
        const bool goOn = save(i, *photo);
        photo.reset();
        {
            const std::lock_guard guard(run.lock);
            run.nextToSave = i + 1;
        }
        run.changed.notify_all();
        if (!goOn)
            break;
    }
    RandomSeed = seed;
    return result;
}

}  // namespace lumivast
