// The worker thread, the pause gate and the run flags of one job.
#include "FFmpeg/job_runner.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <pthread.h>
#include <sched.h>

#include "FFmpegLoader/loader.h"

namespace quillon {

namespace {

// Idle runs under the idle scheduler; lowest and lower are nice values.
void apply_priority(TConvertPriority priority)
{
    switch (priority) {
    case tpIdle: {
        sched_param parameters{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameters);
        break;
    }
    case tpLowest: setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 15); break;
    case tpLower: setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5); break;
    case tpNormal: break;
    }
}

} // namespace

JobRunner::Start JobRunner::start(bool threaded, TConvertPriority priority,
                                  const std::function<const char*()>& missing, Work work)
{
    std::unique_lock lifecycle(lifecycle_mutex_);
    if (running_ || terminated_) return Start::refused;
    if (missing()) {
        terminated_ = true; // the caller's end report is this job's only one
        return Start::cannot_start;
    }
    running_ = true;
    stop_requested_ = finished_ = terminated_ = false;
    if (!threaded) {
        lifecycle.unlock();
        work();
        return Start::ran;
    }
    join_worker();
    worker_active_ = true;
    {
        std::lock_guard guard(pause_mutex_);
        paused_ = true; // created suspended: the caller resumes it
    }
    worker_thread_ = std::thread([this, priority, work = std::move(work)] {
        apply_float_setting();
        apply_priority(priority);
        wait_while_paused();
        work();
    });
    return Start::on_worker;
}

void JobRunner::fail(const std::string& message)
{
    failed_ = true;
    error_message_ = message;
}

void JobRunner::finish(const Work& end_report)
{
    running_ = false;
    terminated_ = true;
    end_report();
    // The worker's last act: from here on its owner may join it.
    std::lock_guard guard(worker_mutex_);
    worker_active_ = false;
    worker_done_.notify_all();
}

// Waits until `done` (checked under `mutex`) holds, serving the caller's
// hand-offs meanwhile.
void JobRunner::serve_until(const std::function<bool()>& done, std::mutex& mutex, std::condition_variable& changed)
{
    std::unique_lock lock(mutex);
    while (!done()) {
        lock.unlock();
        if (wait_service_) wait_service_();
        lock.lock();
        changed.wait_for(lock, std::chrono::milliseconds(10), done);
    }
}

void JobRunner::wait_for_worker()
{
    serve_until([this] { return !worker_active_; }, worker_mutex_, worker_done_);
    std::lock_guard lifecycle(lifecycle_mutex_);
    join_worker();
}

bool JobRunner::reap()
{
    std::lock_guard lifecycle(lifecycle_mutex_);
    {
        std::lock_guard guard(worker_mutex_);
        if (worker_active_) return false;
    }
    if (worker_thread_.get_id() == std::this_thread::get_id()) return false;
    join_worker(); // the worker takes no lock after its last report
    return true;
}

// Called with the lifecycle lock held.
void JobRunner::join_worker()
{
    if (worker_thread_.joinable() && worker_thread_.get_id() != std::this_thread::get_id()) worker_thread_.join();
}

void JobRunner::stop()
{
    stop_requested_ = true;
    {
        std::lock_guard lifecycle(lifecycle_mutex_);
        if (!worker_thread_.joinable()) return;
        if (worker_thread_.get_id() == std::this_thread::get_id()) return; // a sink may stop its own job
    }
    resume();
    wait_for_worker();
}

void JobRunner::terminate(const Work& end_report)
{
    std::unique_lock lifecycle(lifecycle_mutex_);
    if (running_) {
        lifecycle.unlock();
        stop();
        return;
    }
    if (terminated_) return;
    terminated_ = true; // claims the end report: start now refuses the job
    lifecycle.unlock();
    run_on_short_thread(end_report);
}

// A job that never ran reports its end from a short-lived thread; the caller
// waits for it and serves its hand-offs meanwhile.
void JobRunner::run_on_short_thread(const Work& end_report)
{
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::thread reporter([&] {
        apply_float_setting();
        end_report();
        std::lock_guard guard(done_mutex);
        done = true;
        done_changed.notify_all();
    });
    serve_until([&] { return done; }, done_mutex, done_changed);
    reporter.join();
}

void JobRunner::pause()
{
    std::lock_guard lifecycle(lifecycle_mutex_);
    std::lock_guard guard(pause_mutex_);
    if (worker_thread_.joinable() && running_) paused_ = true;
}

void JobRunner::resume()
{
    std::lock_guard guard(pause_mutex_);
    paused_ = false;
    pause_changed_.notify_all();
}

void JobRunner::wait_while_paused()
{
    std::unique_lock lock(pause_mutex_);
    pause_changed_.wait(lock, [this] { return !paused_ || stop_requested_; });
}

} // namespace quillon
