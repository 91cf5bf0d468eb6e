// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/previewdecoder.h"

#include "app/imageview.h"
#include "platform/firstpicture.h"
#include "platform/jpegimage.h"

#include <QColorSpace>
#include <QFile>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <new>
#include <sys/stat.h>

namespace lumivast {

namespace {

// Results kept: the preview's and the viewer's of the photo shown, the
// photo read ahead, and a few recent ones to go back to, with the first
// pictures of some of them.
constexpr int kKeptResults = 12;
// Colour answers kept: the same photos.
constexpr std::size_t kKeptColours = 8;

// The payload of the picture's first ICC chunk; null when it has none.
QByteArray FirstIccChunk(const TJPEGImage& picture)
{
    static const QByteArray head("ICC_PROFILE\0", 12);
    // Only the first matching APP2 segment counts; its own QByteArray is returned, so ColourOf can
    // tell by shared storage that two calls saw the same chunk.
    for (const TMarkerSegment& segment : picture.Metadata().Segments())
        if (segment.marker == TJpegMetadata::MarkerApp2 && segment.data.startsWith(head))
            return segment.data;
    return QByteArray();
}

// Whether transform moves no colour of a grid through the cube by more
// than one step.
bool ChangesNothing(const QColorTransform& transform)
{
    // Steps of 51 give 0, 51, ..., 255: 6 values per channel, 216 colours in all; a difference of
    // one allows for rounding.
    for (int r = 0; r <= 255; r += 51)
        for (int g = 0; g <= 255; g += 51)
            for (int b = 0; b <= 255; b += 51) {
                const QRgb shown = transform.map(qRgb(r, g, b));
                if (std::abs(qRed(shown) - r) > 1 || std::abs(qGreen(shown) - g) > 1 || std::abs(qBlue(shown) - b) > 1)
                    return false;
            }
    return true;
}

// What must be unchanged for bytes read ahead to stand for the file.
struct TFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // Device and inode tell a file replaced by another; size and nanosecond modification time tell
    // one written in place.
    bool operator==(const TFileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::optional<TFileStamp> StampOf(const QString& path)
{
    struct stat info {};
    // stat follows symbolic links; anything but a regular file, such as a folder or FIFO, gets no
    // stamp, so it is never read ahead or matched.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return TFileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The display decode; with onFirst, the first picture on the way when there
// is one (DecodePictureShowingFirst: the pixels are the same).
TPreviewDecoder::TResult Decode(const QByteArray& data, TPictureFormat format, unsigned int d, int orientation,
                                const std::optional<QColorTransform>& colour, const std::atomic<bool>& cancel,
                                bool* cancelled, QSize fullSize = QSize(),
                                const std::function<void(TBitmap&&)>& onFirst = {})
{
    // A decode error or an allocation failure becomes result.error with no bitmap; only a
    // cancelled decode sets *cancelled, leaving result empty for the caller to drop.
    TPreviewDecoder::TResult result;
    try {
        TJpegDecodeResult decoded =
            onFirst ? DecodePictureShowingFirst(data, format, fullSize, d, orientation, &cancel, onFirst)
                    : DecodePicture(data, format, d, orientation, &cancel);
        // A cancel that arrives after decoding but before conversion still counts when there is a
        // conversion to skip; without one the finished bitmap is kept.
        if (decoded.error.kind == TJpegError::Kind::Cancelled || (colour && cancel)) {
            // (Converting for a view that asks for something else now would
            // only cost time.)
            *cancelled = true;
        } else if (decoded.error) {
            result.error = JpegErrorText(decoded.error);
        } else {
            if (colour)
                ConvertForDisplay(decoded.bitmap, *colour);
            result.ranOut = decoded.ranOut;
            result.bitmap = std::make_shared<const TBitmap>(std::move(decoded.bitmap));
        }
    } catch (const std::bad_alloc&) {
        result.error = QStringLiteral("Out of memory");
    }
    return result;
}

}  // namespace

// No transform without an ICC chunk, for a picture or profile that is not RGB, a profile Qt cannot
// read or equal to sRGB, or a conversion that moves no sample colour.
std::optional<QColorTransform> DisplayTransform(const TJPEGImage& picture)
{
    if (FirstIccChunk(picture).isNull() || picture.SourceColour() != TSourceColour::Rgb ||
        picture.Metadata().IccColourSpace() != TIccColourSpace::Rgb)
        return std::nullopt;
    // Qt reads a grey profile as valid too; the check above keeps to RGB.
    const QColorSpace space = QColorSpace::fromIccProfile(picture.Metadata().IccProfile());
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return std::nullopt;
    QColorTransform transform = space.transformationToColorSpace(QColorSpace::SRgb);
    if (ChangesNothing(transform))
        return std::nullopt;
    return transform;
}

// Forces 32-bit pixels so the wrapped QImage works over the bitmap's buffer and is converted in
// place.
void ConvertForDisplay(TBitmap& bitmap, const QColorTransform& transform)
{
    if (bitmap.Empty())
        return;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    QImage view = bitmap.WrapImage();
    view.applyColorTransform(transform);
    // Qt converts over the bitmap's own buffer; should it ever work on a
    // copy instead, the copy comes back.
    if (view.constBits() != bitmap.ScanLine(0))
        bitmap.FromImage(view);
}

// The target comes from the picture's current size, the divisor from its full size, never finer
// than its current decode scale.
TDisplayScale DisplayScale(const TJPEGImage& picture, QSize deviceArea)
{
    TDisplayScale scale;
    scale.target = PreviewRect(picture.Width(), picture.Height(), deviceArea.width(), deviceArea.height());
    scale.d = DisplayDivisor(picture.FullWidth(), picture.FullHeight(), ScaleDivisor(picture.DecodeScale()),
                             scale.target.size());
    return scale;
}

unsigned int DisplayDivisor(int w, int h, unsigned int minimum, QSize target)
{
    const int longSide = std::max(target.width(), target.height());
    const int shortSide = std::min(target.width(), target.height());
    const int pictureLong = std::max(w, h);
    const int pictureShort = std::min(w, h);
    // Tries 8, 4, 2 while above minimum and returns the coarsest divisor whose rounded-up size
    // covers the target, long side to long side. For 6000x4000 into 1200x800: 8 gives 750x500, too
    // small; 4 gives 1500x1000, so 4.
    for (unsigned int d = 8; d > minimum; d /= 2) {
        const int scaledLong = static_cast<int>((static_cast<long long>(pictureLong) + d - 1) / d);
        const int scaledShort = static_cast<int>((static_cast<long long>(pictureShort) + d - 1) / d);
        if (scaledLong >= longSide && scaledShort >= shortSide)
            return d;
    }
    return minimum;
}

// A job is shared between the window's thread and the worker through shared_ptr; cancel is atomic
// so either side may read or set it.
struct TPreviewDecoder::TJob {
    const void* requester = nullptr;  // null: a prefetch
    TKey key{0, 1};
    QByteArray data;
    TPictureFormat format = TPictureFormat::Jpeg;  // the data's
    int orientation = 1;                           // the picture's EXIF orientation
    QSize fullSize;                                // the picture's stored size at full scale
    bool first = false;                            // a first picture is to be made before
    std::optional<QColorTransform> colour;         // the picture's ColourOf
    QString path;                                  // a prefetch: the file
    QSize area;                                    // a prefetch: the view's device pixels
    std::atomic<bool> cancel{false};
};

// Made on the worker, handed over by PrefetchDone and taken by LoadPrefetched, which checks stamp
// before using bytes and result.
struct TPreviewDecoder::TPrefetched {
    QString path;
    TFileStamp stamp;
    QByteArray bytes;  // as read, before the picture keeps its part
    TPictureFormat format = TPictureFormat::Jpeg;
    unsigned int d = 1;
    TResult result;
};

TPreviewDecoder::TPreviewDecoder(QObject* parent) : QObject(parent)
{
    worker_ = std::thread([this] { Run(); });
}

TPreviewDecoder::~TPreviewDecoder()
{
    {
        // stop_ is set under the lock the worker waits on, and a running job is cancelled so a
        // long decode ends early; join then waits for the worker to return.
        const std::lock_guard lock(mutex_);
        stop_ = true;
        if (running_)
            running_->cancel = true;
    }
    wake_.notify_all();
    worker_.join();
}

const TPreviewDecoder::TResult* TPreviewDecoder::Find(std::uint64_t contentId, unsigned int d) const
{
    const auto found = results_.constFind(TKey{contentId, d});
    return found == results_.constEnd() ? nullptr : &found.value();
}

void TPreviewDecoder::Request(const void* requester, const TJPEGImage& picture, unsigned int d)
{
    auto job = std::make_shared<TJob>();
    job->requester = requester;
    job->key = TKey{picture.ContentId(), d};
    job->data = picture.HeldJpegData();  // shared, not copied
    job->format = picture.DataFormat();
    job->orientation = picture.Orientation();
    job->colour = ColourOf(picture);
    job->fullSize = QSize(picture.FullWidth(), picture.FullHeight());
    // results_ is read without the mutex; the worker never touches it, only the queued handlers
    // do. A first picture is asked for only when none is kept for this content.
    job->first = !results_.contains(TKey{job->key.id, kFirst});
    {
        const std::lock_guard lock(mutex_);
        // Each requester has at most one queued job: the same key already queued is a no-op, a
        // different one replaces it.
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if ((*it)->requester == requester) {
                if ((*it)->key == job->key)
                    return;  // asked already
                queue_.erase(it);
                break;
            }
        }
        // A running job of this requester for another key is cancelled; one for the same key is
        // left to finish.
        if (running_ && running_->requester == requester) {
            if (running_->key == job->key)
                return;
            running_->cancel = true;
        }
        // A click comes before reading ahead.
        if (running_ && !running_->requester)
            running_->cancel = true;
        queue_.push_back(job);
    }
    wake_.notify_all();
}

// A cancelled running job posts no Finished, so its Decoded never comes.
void TPreviewDecoder::Forget(const void* requester)
{
    const std::lock_guard lock(mutex_);
    const auto dropped = std::remove_if(queue_.begin(), queue_.end(),
                                        [requester](const auto& job) { return job->requester == requester; });
    if (dropped != queue_.end()) {
        queue_.erase(dropped, queue_.end());
        // The worker never sees what is dropped here, so it cannot say that
        // nothing is left.
        if (!BusyLocked())
            PostSettle();
    }
    if (running_ && running_->requester == requester)
        running_->cancel = true;
}

bool TPreviewDecoder::Waiting(const void* requester) const
{
    const std::lock_guard lock(mutex_);
    if (running_ && running_->requester == requester && !running_->cancel)
        return true;
    return std::any_of(queue_.begin(), queue_.end(),
                       [requester](const auto& job) { return job->requester == requester; });
}

bool TPreviewDecoder::RanOut(std::uint64_t contentId) const
{
    for (const TKey& key : order_)
        if (key.id == contentId && results_.value(key).ranOut)
            return true;
    return false;
}

std::optional<QColorTransform> TPreviewDecoder::ColourOf(const TJPEGImage& picture)
{
    const QByteArray chunk = FirstIccChunk(picture);
    if (chunk.isNull())
        return std::nullopt;
    // Entries match by shared storage of the chunk, not by content; the 8 latest are kept,
    // including answers with no transform, so such pictures are not checked again.
    for (const TColourEntry& entry : colours_)
        if (entry.firstChunk.isSharedWith(chunk))
            return entry.transform;
    if (colours_.size() >= kKeptColours)
        colours_.pop_front();
    colours_.push_back(TColourEntry{chunk, DisplayTransform(picture)});
    return colours_.back().transform;
}

void TPreviewDecoder::Prefetch(const QString& path, QSize deviceArea)
{
    // Nothing to do when reading ahead is off or the result for path is already kept.
    if (!prefetching_ || (prefetched_ && prefetched_->path == path))
        return;
    auto job = std::make_shared<TJob>();
    job->path = path;
    job->area = deviceArea;
    {
        const std::lock_guard lock(mutex_);
        // There is one prefetch slot: a new path replaces one not yet started, while the same path
        // pending or running is left alone.
        if (prefetch_ && prefetch_->path == path)
            return;
        if (running_ && !running_->requester && running_->path == path)
            return;
        prefetch_ = job;
    }
    wake_.notify_all();
}

bool TPreviewDecoder::LoadPrefetched(const QString& path, TJPEGImage& picture)
{
    {
        // Reading ahead what is being loaded now would be done twice.
        const std::lock_guard lock(mutex_);
        // If dropping it leaves nothing to do, a Settle is posted here, since the worker will
        // never finish this job and report it.
        if (prefetch_ && prefetch_->path == path) {
            prefetch_.reset();
            if (!BusyLocked())
                PostSettle();
        }
        if (running_ && !running_->requester && running_->path == path)
            running_->cancel = true;
    }
    if (!prefetched_ || prefetched_->path != path)
        return false;
    // Moved out first, so a stale result is dropped whether or not it matches.
    const std::shared_ptr<TPrefetched> prefetched = std::move(prefetched_);
    // A file changed since its stamp was taken, or no longer a regular file, gives false and
    // nothing is loaded into picture.
    if (StampOf(path) != std::optional<TFileStamp>(prefetched->stamp))
        return false;
    picture.LoadFromBytes(prefetched->bytes, prefetched->format);
    // Stored under the ContentId the load gives, so Find for this picture at divisor d returns the
    // decode made ahead.
    Store(TKey{picture.ContentId(), prefetched->d}, prefetched->result);
    return true;
}

void TPreviewDecoder::SetPrefetching(bool on)
{
    prefetching_ = on;
    if (!on)
        prefetched_.reset();
}

void TPreviewDecoder::SetHeld(bool held)
{
    {
        const std::lock_guard lock(mutex_);
        // While held, the worker takes no new job; the notify wakes it once released.
        held_ = held;
    }
    wake_.notify_all();
}

bool TPreviewDecoder::Busy() const
{
    const std::lock_guard lock(mutex_);
    return BusyLocked();
}

bool TPreviewDecoder::BusyLocked() const
{
    // posted_ counts results posted to this thread but not yet handled, so Idle waits for them
    // too.
    return !queue_.empty() || prefetch_ || running_ || posted_ > 0;
}

void TPreviewDecoder::PostSettle()
{
    QMetaObject::invokeMethod(
        this, [this] { Settle(); }, Qt::QueuedConnection);
}

void TPreviewDecoder::Settle()
{
    bool idle = false;
    {
        const std::lock_guard lock(mutex_);
        idle = !BusyLocked();
    }
    if (idle)
        emit Idle();
}

void TPreviewDecoder::Run()
{
    for (;;) {
        std::shared_ptr<TJob> job;
        {
            std::unique_lock lock(mutex_);
            // Sleeps until stopped, or until not held with a request or prefetch waiting; queued
            // requests are always taken before the prefetch.
            wake_.wait(lock, [this] { return stop_ || (!held_ && (!queue_.empty() || prefetch_)); });
            if (stop_)
                return;
            if (!queue_.empty()) {
                job = queue_.front();
                queue_.pop_front();
            } else {
                job = std::move(prefetch_);
                prefetch_.reset();
            }
            // running_ is set under the lock so Request, Forget and LoadPrefetched can cancel it.
            running_ = job;
        }
        ++started_;
        bool cancelled = false;
        if (job->requester) {
            std::function<void(TBitmap &&)> onFirst;
            if (job->first)
                onFirst = [this, job](TBitmap&& first) { PostFirst(job, std::move(first)); };
            TResult result = Decode(job->data, job->format, job->key.d, job->orientation, job->colour, job->cancel,
                                    &cancelled, job->fullSize, onFirst);
            const std::lock_guard lock(mutex_);
            running_.reset();
            // A cancelled job posts nothing; otherwise posted_ rises before posting, so Busy stays
            // true until Finished runs.
            if (!cancelled) {
                ++posted_;
                QMetaObject::invokeMethod(
                    this, [this, job, result] { Finished(job, result); }, Qt::QueuedConnection);
            }
            // The last job out posts a Settle, which emits Idle only if nothing came in since.
            if (queue_.empty() && !prefetch_)
                PostSettle();
            continue;
        }
        // Reading ahead: the file as a load reads it, then its display decode
        // for the view's area at the scale a freshly loaded picture has.
        auto prefetched = std::make_shared<TPrefetched>();
        prefetched->path = job->path;
        // The stamp is taken before the read, so a file written during the read no longer matches
        // it when LoadPrefetched compares.
        const std::optional<TFileStamp> stamp = StampOf(job->path);
        bool usable = stamp.has_value();
        if (usable) {
            prefetched->stamp = *stamp;
            try {
                TJPEGImage picture;
                const TPictureFile file = ReadPictureFile(job->path);
                picture.LoadFromBytes(file.bytes, file.format);
                prefetched->bytes = picture.HeldJpegData();
                prefetched->format = picture.DataFormat();
                prefetched->d = DisplayScale(picture, job->area).d;
                // The colour is worked out here, off the window's thread; the
                // window works it out again (cheaply) once it loads the file.
                prefetched->result = Decode(prefetched->bytes, prefetched->format, prefetched->d, picture.Orientation(),
                                            DisplayTransform(picture), job->cancel, &cancelled);
            } catch (...) {
                usable = false;  // the load itself will say what is wrong
            }
        }
        const std::lock_guard lock(mutex_);
        running_.reset();
        if (usable && !cancelled) {
            ++posted_;
            QMetaObject::invokeMethod(
                this, [this, prefetched] { PrefetchDone(prefetched); }, Qt::QueuedConnection);
        }
        if (queue_.empty() && !prefetch_)
            PostSettle();
    }
}

// Runs on the worker during the decode, through onFirst, so the colour conversion stays off the
// window's thread.
void TPreviewDecoder::PostFirst(const std::shared_ptr<TJob>& job, TBitmap first)
{
    if (job->cancel)
        return;
    TResult result;
    try {
        if (job->colour)
            ConvertForDisplay(first, *job->colour);
        result.bitmap = std::make_shared<const TBitmap>(std::move(first));
    } catch (const std::bad_alloc&) {
        return;  // the display decode is still to come
    }
    const std::lock_guard lock(mutex_);
    // cancel is checked again under the lock, so a job cancelled during the conversion posts
    // nothing.
    if (job->cancel)
        return;
    ++posted_;
    QMetaObject::invokeMethod(
        this,
        [this, job, result] {
            {
                const std::lock_guard posting(mutex_);
                --posted_;
            }
            // Kept under kFirst beside the display decode's key, and announced with kFirst as the
            // divisor.
            Store(TKey{job->key.id, kFirst}, result);
            emit Decoded(job->key.id, kFirst);
        },
        Qt::QueuedConnection);
}

void TPreviewDecoder::Store(TKey key, TResult result)
{
    // A key already kept keeps its place in order_; a new one goes last, and past 12 the oldest is
    // evicted, so the 13th new key removes the first.
    if (!results_.contains(key)) {
        order_.push_back(key);
        while (static_cast<int>(order_.size()) > kKeptResults) {
            results_.remove(order_.front());
            order_.pop_front();
        }
    }
    results_.insert(key, std::move(result));
}

void TPreviewDecoder::Finished(const std::shared_ptr<TJob>& job, TResult result)
{
    {
        const std::lock_guard lock(mutex_);
        --posted_;
    }
    Store(job->key, std::move(result));
    emit Decoded(job->key.id, job->key.d);
}

void TPreviewDecoder::PrefetchDone(std::shared_ptr<TPrefetched> prefetched)
{
    {
        const std::lock_guard lock(mutex_);
        --posted_;
    }
    // A newer read ahead replaces an older one not yet loaded.
    prefetched_ = std::move(prefetched);
}

}  // namespace lumivast
