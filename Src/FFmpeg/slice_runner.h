// Runs an encoder's slice jobs on threads of our own that take the jobs one
// at a time. The encoder is opened with more slices than threads: a thread
// held up (the packet loop shares its processor) then delays the picture by
// one small slice, where with one slice per thread the other thread would
// wait at the picture's end for the whole of the delay. (The library's own
// slice threads, one per slice, then sit idle: its slice count follows its
// thread count.)
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;

namespace quillon {

class SliceRunner {
public:
    using Job = int (*)(AVCodecContext*, void*);

    // Takes over the opened `encoder`'s job runner (its `execute` and
    // `opaque`) with `threads` threads, the caller's own included. The
    // encoder must not be used once the runner is gone.
    SliceRunner(AVCodecContext* encoder, int threads);
    ~SliceRunner();
    SliceRunner(const SliceRunner&) = delete;
    SliceRunner& operator=(const SliceRunner&) = delete;

private:
    struct Batch {
        Job job = nullptr;
        char* arguments = nullptr;
        int* results = nullptr;
        int count = 0;
        int size = 0;
    };

    static int execute(AVCodecContext* encoder, Job job, void* arguments, int* results, int count, int size);
    void run_batch(const Batch& batch);
    void take_jobs(const Batch& batch);
    void help();

    AVCodecContext* const encoder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Batch batch_;
    unsigned generation_ = 0;
    int helpers_busy_ = 0;
    int jobs_done_ = 0;
    bool quitting_ = false;
    std::atomic<int> next_job_{0};
    std::vector<std::thread> helpers_; // last: they start once the members above exist
};

} // namespace quillon
