// The encoder's thread: takes pictures in order, finishes and encodes them,
// and queues the packets; the packet loop waits only when the queue is full.
#include "FFmpeg/encoder_worker.h"

#include <algorithm>
#include <utility>

namespace quillon {

// A depth below 1 becomes 1; otherwise send could never find room. thread_ starts last in the
// list, once the members run() uses exist.
EncoderWorker::EncoderWorker(AVCodecContext* encoder, Finisher finisher, std::size_t depth)
    : encoder_(encoder), finisher_(std::move(finisher)), depth_(std::max<std::size_t>(depth, 1)),
      thread_([this] { run(); })
{
}

EncoderWorker::~EncoderWorker()
{
    {
        std::lock_guard guard(mutex_);
        // Set under the mutex so the worker cannot miss it between its check and its wait. run
        // returns at its next wait, so handovers still queued are dropped unencoded.
        quitting_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool EncoderWorker::send(const AVFrame* picture, const AVFrame* source, int rows_done)
{
    Handover handover;
    handover.rows_done = rows_done;
    // References are taken before locking, so cloning never holds up the worker. A failed clone
    // returns false and queues nothing.
    if (picture && !(handover.picture = FramePtr(lib::av_frame_clone(picture)))) return false;
    if (picture && source && !(handover.source = FramePtr(lib::av_frame_clone(source)))) return false;
    std::unique_lock lock(mutex_);
    // Flagged only when the wait below will really block.
    if (!failed_ && queue_.size() >= depth_) sender_waited_ = true;
    changed_.wait(lock, [this] { return failed_ || queue_.size() < depth_; });
    if (failed_) return false;
    queue_.push_back(std::move(handover));
    lock.unlock();
    // Notify after unlocking, so a woken worker does not block again on the mutex.
    changed_.notify_all();
    return true;
}

bool EncoderWorker::wait_until_idle()
{
    std::unique_lock lock(mutex_);
    // busy_ covers the picture that was popped but is not yet encoded; an empty queue alone would
    // return too early.
    changed_.wait(lock, [this] { return failed_ || (queue_.empty() && !busy_); });
    return !failed_;
}

std::vector<PacketPtr> EncoderWorker::take_packets()
{
    std::lock_guard guard(mutex_);
    return std::exchange(packets_, {});
}

void EncoderWorker::run()
{
    while (true) {
        Handover handover;
        {
            std::unique_lock lock(mutex_);
            if (!quitting_ && queue_.empty()) worker_waited_ = true;
            changed_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
            if (quitting_) return;
            handover = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        std::vector<PacketPtr> packets;
        const bool encoded = finish_and_encode(handover, packets);
        {
            std::lock_guard guard(mutex_);
            for (PacketPtr& packet : packets) packets_.push_back(std::move(packet));
            busy_ = false;
            // failed_ only goes from false to true, so every later send and wait_until_idle
            // returns false.
            failed_ = failed_ || !encoded;
        }
        changed_.notify_all();
    }
}

bool EncoderWorker::finish_and_encode(Handover& handover, std::vector<PacketPtr>& packets)
{
    // The finisher runs only when both a picture and a source were handed over; a source with no
    // finisher counts as a failure.
    if (handover.picture && handover.source && !(finisher_ && finisher_(handover.picture.get(), handover.source.get(), handover.rows_done)))
        return false;
    return encode(handover.picture.get(), packets);
}

bool EncoderWorker::encode(const AVFrame* picture, std::vector<PacketPtr>& packets)
{
    const int sent = lib::avcodec_send_frame(encoder_, picture);
    // A null picture flushes the encoder; AVERROR_EOF from a repeated flush is accepted.
    if (sent < 0 && !(sent == AVERROR_EOF && !picture)) return false;
    while (true) {
        PacketPtr packet(lib::av_packet_alloc());
        if (!packet) return false;
        const int result = lib::avcodec_receive_packet(encoder_, packet.get());
        // EAGAIN means the encoder wants more input, and EOF means it is drained after a flush;
        // both end the loop with success.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        packets.push_back(std::move(packet));
    }
}

} // namespace quillon
