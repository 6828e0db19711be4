// Decodes preview pictures through the prober on a thread of its own, so the
// dialog stays responsive while the slider moves over a long file. Only the
// latest position waits: a request that has not started yet is replaced by
// the next one. The prober is used by one thread at a time: the caller hands
// it over with SetSource and takes it back with WaitIdle.
#pragma once

#include <QImage>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace quillon {
class TAVProbe;
}

namespace quillon::app {

class PreviewGrabber : public QObject {
    Q_OBJECT
public:
    explicit PreviewGrabber(QObject* parent = nullptr);
    ~PreviewGrabber() override;

    // The prober and video stream later requests decode from (none: nullptr).
    void SetSource(TAVProbe* probe, int stream);
    // Asks for the picture at the position (microseconds): the prober seeks
    // there and decodes the next picture.
    void Request(int64_t position);
    // Asks for the stream's last picture, which starts at `last_picture`
    // (microseconds from the stream's start), for the end position: a seek
    // to the very end finds no picture after it. Without that picture, the
    // request is served like Request(position).
    void RequestLast(int64_t position, int64_t last_picture);
    // Forgets the waiting request and returns once no decode runs; pictures
    // of earlier requests are no longer delivered. The prober is then free
    // for the calling thread until the next Request.
    void WaitIdle();

    int DecodedCount() const { return decoded_count_; }

signals:
    // A decoded picture (never empty) and the position it was asked for.
    void FrameReady(const QImage& picture, qint64 position);

private:
    struct Wanted {
        int64_t Position;
        int64_t LastPicture; // -1: the next picture after Position
    };
    void ask(const Wanted& wanted);
    void run();
    QImage decode(TAVProbe* probe, int stream, const Wanted& wanted);
    void deliver(const QImage& picture, int64_t position, uint64_t generation);

    std::mutex lock_; // guards the fields below up to worker_
    std::condition_variable changed_;
    TAVProbe* probe_ = nullptr;
    int stream_ = -1;
    int rotation_ = 0; // clockwise degrees the stream's pictures are turned for display
    std::optional<Wanted> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> decoded_count_{0};
    std::thread worker_;
};

} // namespace quillon::app
