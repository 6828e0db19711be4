// The encoder's slice jobs: the calling thread and the helpers take the next
// job until none is left; the call returns when every job is done and no
// helper still looks at the batch.
#include "FFmpeg/slice_runner.h"

#include <system_error>

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

// A helper the system will not start leaves its share to the others (the
// calling thread takes every job left), rather than failing the conversion.
SliceRunner::SliceRunner(AVCodecContext* encoder, int threads) : encoder_(encoder)
{
    helpers_.reserve(threads > 1 ? threads - 1 : 0);
    try {
        for (int i = 1; i < threads; ++i) helpers_.emplace_back([this] { help(); });
    } catch (const std::system_error&) {
        // the helpers started so far are enough
    }
    encoder_->opaque = this;
    encoder_->execute = &SliceRunner::execute;
}

SliceRunner::~SliceRunner()
{
    {
        std::lock_guard guard(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

int SliceRunner::execute(AVCodecContext* encoder, Job job, void* arguments, int* results, int count, int size)
{
    auto* runner = static_cast<SliceRunner*>(encoder->opaque);
    runner->run_batch(Batch{job, static_cast<char*>(arguments), results, count, size});
    return 0;
}

void SliceRunner::run_batch(const Batch& batch)
{
    {
        // A helper that woke too late for the last batch leaves it first.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return helpers_busy_ == 0; });
        batch_ = batch;
        jobs_done_ = 0;
        next_job_ = 0;
        ++generation_;
    }
    changed_.notify_all();
    take_jobs(batch);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_done_ == batch.count && helpers_busy_ == 0; });
}

void SliceRunner::take_jobs(const Batch& batch)
{
    int done = 0;
    for (int i = next_job_++; i < batch.count; i = next_job_++) {
        const int result = batch.job(encoder_, batch.arguments + static_cast<std::ptrdiff_t>(i) * batch.size);
        if (batch.results) batch.results[i] = result;
        ++done;
    }
    std::lock_guard guard(mutex_);
    jobs_done_ += done;
}

void SliceRunner::help()
{
    unsigned seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return quitting_ || generation_ != seen; });
        if (quitting_) return;
        seen = generation_;
        const Batch batch = batch_;
        ++helpers_busy_;
        lock.unlock();
        take_jobs(batch);
        lock.lock();
        --helpers_busy_;
        changed_.notify_all();
    }
}

} // namespace quillon
