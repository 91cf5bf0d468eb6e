// SPDX-License-Identifier: GPL-3.0-or-later
// Display decodes for the preview and the viewer, made off the window's
// thread.
//
// The window owns one decoder, made and destroyed with it, and hands it to
// the preview and the viewer (TImageView, app/imageview.h). A view asks it
// for a decode when what the view draws changes; paint only draws what the
// decoder has.
//
// A picture that holds no pixels of its own (an unedited photo) is drawn
// from a decode at the largest DCT scale (1/2, 1/4, 1/8) that still covers
// the area it is drawn in, in device pixels (DisplayScale). Those decodes
// run one at a time on a worker thread, through DecodePicture
// (platform/jpegimage.h), so the working picture itself is never touched:
// its bytes, sizes, DecodeScale and what the commands decode stay its own.
//
// Newest wins: each view has at most one request; a new one replaces a
// request still waiting and cancels one being decoded. A decode is made at
// most once per content and scale: results, failures included with their
// message, are kept (the last few) until the content changes, which gives it
// a new ContentId. The next photo in list order can be read and decoded
// ahead while nothing else is asked for; loading that file then takes the
// bytes already read and the decode already made (the decoder is the
// working picture's TReadAhead).
//
// First pictures: a click on a photo not read ahead asks for a display
// decode that takes a while for a large photo. On the way to it the
// worker makes the photo's first picture when there is one
// (DecodePictureShowingFirst, platform/firstpicture.h: an embedded
// preview, or a progressive photo's first scans out of the decoder that
// then reads on) and posts it as a result of its own (FindFirst, Decoded
// with d kFirst); the views draw it until the display decode itself
// arrives, which always replaces it. A first picture is
// made once per content, only for a view's request (reading ahead makes
// the display decode straight away), and goes the same way as the display
// decode: newest wins, results of other content are never drawn.
//
// Colour: a photo that carries an RGB ICC profile is shown through it. The
// display decode is converted to sRGB right after it is made, on the worker
// (a 24 MP photo's 1/8 decode costs milliseconds; converting a whole 24 MP
// picture would cost most of a second), so the result the views draw is
// already in the screen's colours; the working picture's pixels, the
// clipboard and every file written stay as the photo stores them.
#pragma once

#include "app/picture.h"
#include "platform/bitmap.h"

#include <QByteArray>
#include <QColorTransform>
#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lumivast {

class TJPEGImage;

// The d (1, 2, 4 or 8, never below minimum) of the smallest DCT-scaled
// decode of a full-size w x h picture that still covers target, which keeps
// the picture's proportions (either way round). DisplayScale's arithmetic.
unsigned int DisplayDivisor(int w, int h, unsigned int minimum, QSize target);

// How a view of deviceArea (device pixels) shows picture: where it lands
// (PreviewRect of the picture's size) and the d of the display decode it is
// drawn from (DisplayDivisor of that rectangle, never below the picture's
// own DecodeScale). The preview, the viewer and the reading ahead all ask
// here, so what is read ahead is decoded at the scale the preview wants.
struct TDisplayScale {
    QRect target;  // empty: the picture lands on no pixel
    unsigned int d = 1;
};
TDisplayScale DisplayScale(const TJPEGImage& picture, QSize deviceArea);

// The conversion that shows picture's pixels on an sRGB screen, made from
// its ICC profile. None (the pixels are drawn as they are): without a
// profile; for a grey or CMYK photo or profile (the profile describes samples
// the RGB picture no longer holds); for a profile Qt cannot read; for one
// that moves no colour by more than one step (an sRGB profile). Reads the
// profile every time: TPreviewDecoder::ColourOf keeps the answer.
std::optional<QColorTransform> DisplayTransform(const TJPEGImage& picture);

// Converts bitmap in place through transform, for display: the bitmap
// becomes 32-bit (the layout the conversion works in without a copy).
void ConvertForDisplay(TBitmap& bitmap, const QColorTransform& transform);

class TPreviewDecoder : public QObject, public TReadAhead {
    Q_OBJECT
public:
    // Starts the worker thread, which then waits for work.
    explicit TPreviewDecoder(QObject* parent = nullptr);
    // Cancels the decode being made and waits for the worker to end; results
    // still on their way to the window's thread are dropped.
    ~TPreviewDecoder() override;

    // A finished display decode: the pixels, or the error that stopped it.
    // The pixels are in the screen's colours (ConvertForDisplay done when
    // the picture has a DisplayTransform).
    struct TResult {
        std::shared_ptr<const TBitmap> bitmap;  // null when it failed
        QString error;
        // The data ended early (libjpeg's premature end): the picture is
        // damaged, the missing part shows libjpeg's fill.
        bool ranOut = false;
    };

    // The display decode of the content at 1/d when it is done.
    const TResult* Find(std::uint64_t contentId, unsigned int d) const;
    // The first picture of the content, when one was made (never a failure).
    const TResult* FindFirst(std::uint64_t contentId) const { return Find(contentId, kFirst); }
    // The d that Decoded gives for a first picture.
    static constexpr unsigned int kFirst = 0;
    // Asks for the display decode of picture at 1/d for requester (a view),
    // replacing whatever requester asked for before. Decoded follows.
    void Request(const void* requester, const TJPEGImage& picture, unsigned int d);
    // Drops requester's request, cancelling its decode.
    void Forget(const void* requester);
    // Whether requester waits for a decode.
    bool Waiting(const void* requester) const;
    // Whether a kept display decode of the content ran out of data.
    bool RanOut(std::uint64_t contentId) const;

    // DisplayTransform(picture), worked out once per loaded photo: the
    // answer is kept with the profile's bytes, which a photo shares with
    // its copies (the viewer's) and keeps through edits.
    std::optional<QColorTransform> ColourOf(const TJPEGImage& picture);

    // Reads and decodes path ahead, for a view of deviceArea, when the
    // worker has nothing else to do. Replaces an earlier prefetch.
    void Prefetch(const QString& path, QSize deviceArea);
    // Loads path into picture from the bytes read ahead, when they are
    // there and the file has not changed since; false otherwise (nothing
    // done). The decode made ahead becomes the picture's.
    bool LoadPrefetched(const QString& path, TJPEGImage& picture) override;

    // Holds the worker before its next job (tests, benchmarks).
    void SetHeld(bool held);
    // Switches reading ahead off and on (benchmarks); on by default.
    void SetPrefetching(bool on);
    // Whether a decode or a reading ahead waits, runs or has its result on
    // the way to the window's thread (tests, benchmarks); Idle follows once
    // none does.
    bool Busy() const;
    // Display decodes started so far (tests, benchmarks).
    int DecodesStarted() const { return started_.load(); }

signals:
    // The display decode of the content at 1/d is done (Find has it), or,
    // with d kFirst, its first picture (FindFirst has it).
    void Decoded(std::uint64_t contentId, unsigned int d);
    // Nothing is left to do: every decode asked for is stored and what was
    // read ahead is kept (tests and benchmarks wait for it).
    void Idle();

private:
    struct TJob;
    struct TPrefetched;
    struct TKey {
        std::uint64_t id;
        unsigned int d;
        bool operator==(const TKey& other) const { return id == other.id && d == other.d; }
    };
    friend size_t qHash(const TKey& key, size_t seed) { return qHashMulti(seed, key.id, key.d); }

    void Run();
    void Store(TKey key, TResult result);
    void Finished(const std::shared_ptr<TJob>& job, TResult result);
    // On the worker: the job's first picture posted to the window's thread,
    // when the job is still wanted.
    void PostFirst(const std::shared_ptr<TJob>& job, TBitmap first);
    void PrefetchDone(std::shared_ptr<TPrefetched> prefetched);
    // Under mutex_: Busy's answer.
    bool BusyLocked() const;
    // Under mutex_, when the work may have run out: Settle follows on the
    // window's thread, after every result posted before it.
    void PostSettle();
    // Emits Idle when nothing is left to do (another Settle may have told
    // it already: Idle can come more than once).
    void Settle();

    // Window thread only.
    QHash<TKey, TResult> results_;
    std::deque<TKey> order_;  // oldest first, for dropping the oldest
    std::shared_ptr<TPrefetched> prefetched_;
    bool prefetching_ = true;
    // ColourOf's answers, newest last; a profile's first ICC segment (held,
    // so its bytes cannot be freed and reused by another photo) names it.
    struct TColourEntry {
        QByteArray firstChunk;
        std::optional<QColorTransform> transform;
    };
    std::deque<TColourEntry> colours_;

    // Shared with the worker, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<TJob>> queue_;
    std::shared_ptr<TJob> prefetch_;
    std::shared_ptr<TJob> running_;
    bool held_ = false;
    bool stop_ = false;
    int posted_ = 0;  // results on their way to the window thread
    std::atomic<int> started_{0};
    std::thread worker_;
};

}  // namespace lumivast
