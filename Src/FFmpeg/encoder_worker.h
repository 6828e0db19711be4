// A video encoder run on a thread of its own, so that encoding overlaps the
// decoding of the next pictures: the packet loop hands pictures over and
// takes the packets back, in order, to mux them itself. A picture may come
// half made (its lower rows still to scale): the worker finishes it first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "FFmpegLoader/ffmpeg_api.h"
#include "FFmpegLoader/owners.h"

namespace quillon {

class EncoderWorker {
public:
    // Completes a picture from its source, the first `rows_done` rows being
    // made already; false when it cannot. Runs on the worker's thread.
    using Finisher = std::function<bool(AVFrame* picture, const AVFrame* source, int rows_done)>;

    // The encoder is opened and stays owned by the caller; nothing else may
    // call it, or use what the finisher uses, while the worker lives.
    // `depth`: pictures waiting at most.
    EncoderWorker(AVCodecContext* encoder, Finisher finisher, std::size_t depth = 4);
    // Stops after the picture in hand, without draining the encoder.
    ~EncoderWorker();
    EncoderWorker(const EncoderWorker&) = delete;
    EncoderWorker& operator=(const EncoderWorker&) = delete;

    // Queues references to the picture and, when the worker is to finish it,
    // its source (a null picture is the end of the stream, after which the
    // encoder gives back what it holds); waits while the queue is full.
    // False once the encoder has failed.
    bool send(const AVFrame* picture, const AVFrame* source = nullptr, int rows_done = 0);
    // Waits until every queued picture is encoded. False once the encoder has failed.
    bool wait_until_idle();
    // The packets encoded since the last call, in the encoder's order.
    std::vector<PacketPtr> take_packets();
    // Whether, since the last call, the sender waited for room or the worker for a picture.
    bool sender_waited() { return sender_waited_.exchange(false); }
    bool worker_waited() { return worker_waited_.exchange(false); }

private:
    struct Handover {
        FramePtr picture; // null: the end of the stream
        FramePtr source;  // set when the worker finishes the picture
        int rows_done = 0;
    };

    void run();
    bool finish_and_encode(Handover& handover, std::vector<PacketPtr>& packets);
    bool encode(const AVFrame* picture, std::vector<PacketPtr>& packets);

    AVCodecContext* const encoder_;
    const Finisher finisher_;
    const std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Handover> queue_;
    std::vector<PacketPtr> packets_;
    bool busy_ = false;
    bool failed_ = false;
    bool quitting_ = false;
    std::atomic<bool> sender_waited_{false};
    std::atomic<bool> worker_waited_{false};
    std::thread thread_; // last: starts once the members above exist
};

} // namespace quillon
