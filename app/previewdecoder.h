// SPDX-License-Identifier: GPL-3.0-or-later
// Display decodes for the preview and the viewer, made off the window's
// thread.
//
// A picture that holds no pixels of its own (an unedited photo) is drawn
// from a decode at the largest DCT scale (1/2, 1/4, 1/8) that still covers
// the area it is drawn in, in device pixels. Those decodes run one at a time
// on a worker thread, through DecodePicture (platform/jpegimage.h), so the
// working picture itself is never touched: its bytes, sizes, DecodeScale and
// what the commands decode stay its own.
//
// Newest wins: each view has at most one request; a new one replaces a
// request still waiting and cancels one being decoded. A decode is made at
// most once per content and scale: results, failures included with their
// message, are kept (the last few) until the content changes, which gives it
// a new ContentId. The next photo in list order can be read and decoded
// ahead while nothing else is asked for; loading that file then takes the
// bytes already read and the decode already made.
#pragma once

#include "platform/bitmap.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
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
// the picture's proportions (either way round).
unsigned int DisplayDivisor(int w, int h, unsigned int minimum, QSize target);

class TPreviewDecoder : public QObject {
    Q_OBJECT
public:
    // The one decoder of the program, made on first use; it goes with the
    // application object.
    static TPreviewDecoder& Instance();
    // The decoder when it has been made (and not yet destroyed), else null.
    static TPreviewDecoder* Existing();
    ~TPreviewDecoder() override;

    // A finished display decode: the pixels, or the error that stopped it.
    struct TResult {
        std::shared_ptr<const TBitmap> bitmap;  // null when it failed
        QString error;
    };

    // The display decode of the content at 1/d when it is done.
    const TResult* Find(std::uint64_t contentId, unsigned int d) const;
    // Asks for the display decode of picture at 1/d for requester (a view),
    // replacing whatever requester asked for before. Decoded follows.
    void Request(const void* requester, const TJPEGImage& picture, unsigned int d);
    // Drops requester's request, cancelling its decode.
    void Forget(const void* requester);
    // Whether requester waits for a decode.
    bool Waiting(const void* requester) const;

    // Reads and decodes path ahead, for a view of deviceArea, when the
    // worker has nothing else to do. Replaces an earlier prefetch.
    void Prefetch(const QString& path, QSize deviceArea);
    // Loads path into picture from the bytes read ahead, when they are
    // there and the file has not changed since; false otherwise (nothing
    // done). The decode made ahead becomes the picture's.
    bool LoadPrefetched(const QString& path, TJPEGImage& picture);

    // Holds the worker before its next job (tests, benchmarks).
    void SetHeld(bool held);
    // Switches reading ahead off and on (benchmarks); on by default.
    void SetPrefetching(bool on);
    // Waits until no job waits or runs (tests, benchmarks).
    void WaitIdle();
    // Display decodes started so far (tests, benchmarks).
    int DecodesStarted() const { return started_.load(); }

signals:
    // The display decode of the content at 1/d is done (Find has it).
    void Decoded(std::uint64_t contentId, unsigned int d);

private:
    TPreviewDecoder();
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
    void PrefetchDone(std::shared_ptr<TPrefetched> prefetched);

    // Window thread only.
    QHash<TKey, TResult> results_;
    std::deque<TKey> order_;  // oldest first, for dropping the oldest
    std::shared_ptr<TPrefetched> prefetched_;
    bool prefetching_ = true;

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
