/*
 * Runs one worker thread that waits on the condition variable for a pending request, takes it,
 * drops the lock while decoding through the prober, and posts the upright picture to the UI
 * thread. Requests only overwrite pending_, so a burst of slider moves decodes at most the one in
 * progress and the latest. WaitIdle bumps generation_ and waits for busy_ to clear; each decode
 * remembers the generation it started under, and the queued delivery drops its picture when that
 * generation has since changed.
 */
#include "options/preview_grabber.h"

#include <exception>

#include <QTransform>

#include "FFmpegLoader/loader.h"
#include "Formatting/display_rotation.h"
#include "Probe/av_probe.h"

namespace quillon::app {
namespace {

// The picture as the output shows it: a phone's sideways stored picture turned upright.
QImage upright(const QImage& picture, int rotation)
{
    if (rotation == 0 || picture.isNull()) return picture;
    return picture.transformed(QTransform().rotate(rotation));
}

} // namespace

// worker_ is the last member, so the thread starts only after the mutex, condition variable and
// fields it reads are constructed.
PreviewGrabber::PreviewGrabber(QObject* parent) : QObject(parent), worker_([this] { run(); }) {}

PreviewGrabber::~PreviewGrabber()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // A request that has not started is dropped, so join waits only for a decode already
        // running.
        pending_.reset();
    }
    changed_.notify_all();
    worker_.join();
}

void PreviewGrabber::SetSource(TAVProbe* probe, int stream)
{
    // The worker must be idle before the prober changes hands, so no decode can still be using the
    // old one.
    WaitIdle();
    std::lock_guard guard(lock_);
    probe_ = probe;
    stream_ = stream;
    const bool has_stream = probe && probe->FormatContext() && stream >= 0 && stream < probe->StreamCount();
    // The rotation is read here, on the caller's thread; the worker only copies it.
    rotation_ = has_stream ? display_rotation(probe->FormatContext()->streams[stream]) : 0;
}

void PreviewGrabber::Request(int64_t position)
{
    ask({position, -1});
}

void PreviewGrabber::RequestLast(int64_t position, int64_t last_picture)
{
    ask({position, last_picture});
}

void PreviewGrabber::ask(const Wanted& wanted)
{
    {
        std::lock_guard guard(lock_);
        // Without a source the request is ignored.
        if (!probe_) return;
        pending_ = wanted;
    }
    changed_.notify_all();
}

void PreviewGrabber::WaitIdle()
{
    std::unique_lock guard(lock_);
    pending_.reset();
    // Pictures decoded but not yet delivered carry the older generation and are discarded.
    ++generation_;
    changed_.wait(guard, [this] { return !busy_; });
}

void PreviewGrabber::run()
{
    apply_float_setting();
    std::unique_lock guard(lock_);
    for (;;) {
        // Stopping wins over pending work.
        changed_.wait(guard, [this] { return stopping_ || pending_; });
        if (stopping_) return;
        const Wanted wanted = *pending_;
        pending_.reset();
        busy_ = true;
        TAVProbe* probe = probe_;
        const int stream = stream_;
        const int rotation = rotation_;
        const uint64_t generation = generation_;
        // Unlocked during the decode, so Request can replace pending_ and WaitIdle can wait
        // meanwhile.
        guard.unlock();
        const QImage picture = upright(decode(probe, stream, wanted), rotation);
        guard.lock();
        busy_ = false;
        // Wakes WaitIdle, which waits for busy_ to clear.
        changed_.notify_all();
        if (!picture.isNull()) deliver(picture, wanted.Position, generation);
    }
}

QImage PreviewGrabber::decode(TAVProbe* probe, int stream, const Wanted& wanted)
{
    try {
        const TBitmap* bitmap = nullptr;
        // Three attempts in order: the last picture's own time, then the position, then a seek and
        // the next picture; a lookup after which LastFramePTS is negative counts as finding no
        // picture.
        if (wanted.LastPicture >= 0) {
            bitmap = &probe->GetFrameBitmap(stream, wanted.LastPicture);
            if (probe->LastFramePTS() < 0) bitmap = nullptr;
        }
        if (!bitmap) {
            bitmap = &probe->GetFrameBitmap(stream, wanted.Position);
            if (probe->LastFramePTS() < 0) bitmap = nullptr;
        }
        if (!bitmap) {
            probe->Seek(stream, wanted.Position); // a failed seek shows the next picture from where the file stands
            bitmap = &probe->GetNextFrameBitmap(stream);
        }
        // The bitmap's canvas lock is held while its pixels are read; copy() gives the image its
        // own pixels instead of pointing into the bitmap's buffer.
        std::lock_guard canvas(bitmap->CanvasLock());
        // Counts every decode that reached a bitmap, empty ones included.
        ++decoded_count_;
        if (bitmap->Empty()) return {};
        return QImage(bitmap->Bits(), bitmap->Width(), bitmap->Height(), bitmap->Stride(), QImage::Format_BGR888).copy();
    } catch (const std::exception&) {
        return {}; // an input the prober may not read: no picture
    }
}

// Called with the lock held; the picture reaches the UI thread by a queued call.
void PreviewGrabber::deliver(const QImage& picture, int64_t position, uint64_t generation)
{
    QMetaObject::invokeMethod(
        this,
        [this, picture, position, generation] {
            // Compared on the UI thread when the call runs, so a WaitIdle between decode and
            // delivery discards the picture.
            if (generation == generation_) emit FrameReady(picture, position);
        },
        Qt::QueuedConnection);
}

} // namespace quillon::app
