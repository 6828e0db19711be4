// JobRunner owns how one job runs: its worker thread, the pause gate that
// holds the worker, and the run flags (running, stop asked, finished,
// terminated, failed with its message). The engine hands it the work to run
// and the end report to make; it knows nothing of files or streams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quillon {

// Priority of a job's worker thread.
enum TConvertPriority { tpIdle, tpLowest, tpLower, tpNormal };

class JobRunner {
public:
    enum class Start {
        refused,      // the job runs or has ended
        cannot_start, // it lacks something: now ended, the caller makes its only end report
        ran,          // it ran on the caller's thread
        on_worker,    // a worker was created for it, suspended until resume()
    };
    using Work = std::function<void()>;

    // Begins a run. `missing` names what the job lacks (null when nothing);
    // it is asked under the lifecycle lock, like the flags.
    Start start(bool threaded, TConvertPriority priority, const std::function<const char*()>& missing, Work work);
    // The end of a run: the flags say so, `end_report` runs, and from then on
    // the worker's owner may join it.
    void finish(const Work& end_report);
    // Asks the run to stop and waits for its worker (not from the worker itself).
    void stop();
    // Asks the run to stop at its next packet; returns at once.
    void request_stop() { stop_requested_ = true; }
    // Stops a running job; a job that never ran gets its end report (through
    // `end_report`, on a short-lived thread) unless it has had it.
    void terminate(const Work& end_report);
    void pause();
    void resume();
    // The worker's gate, checked between packets and before each duplicate.
    void wait_while_paused();
    // Waits until the worker has reported its end, serving the caller's
    // hand-offs meanwhile, then joins it.
    void wait_for_worker();
    // Joins the worker once it has ended (frees its stack); false while it
    // still runs, or when called from the worker itself.
    bool reap();
    std::thread::id worker_id() const { return worker_thread_.get_id(); }
    // Called while a caller waits for a worker to end (serves hand-offs to the caller's thread).
    void set_wait_service(Work service) { wait_service_ = std::move(service); }

    bool running() const { return running_; }
    bool stop_requested() const { return stop_requested_; }
    bool finished() const { return finished_; }
    bool terminated() const { return terminated_; }
    bool paused() const { return paused_; }
    bool failed() const { return failed_; }
    const std::string& error_message() const { return error_message_; }

    void set_finished(bool finished) { finished_ = finished; }
    void fail(const std::string& message);
    // A new job: no run flag set (the failure is cleared with the job's state).
    void clear_flags() { running_ = stop_requested_ = finished_ = terminated_ = false; }
    void clear_failure() { failed_ = false; }

private:
    void join_worker();
    void run_on_short_thread(const Work& end_report);
    void serve_until(const std::function<bool()>& done, std::mutex& mutex, std::condition_variable& changed);

    // The lifecycle lock makes the start checks, the claim of a never-run
    // job's end report and the worker handle one step each against callers on
    // other threads; the worker handle is joined and replaced only under it.
    std::mutex lifecycle_mutex_;
    std::thread worker_thread_;
    std::mutex worker_mutex_;
    std::condition_variable worker_done_;
    bool worker_active_ = false;
    std::mutex pause_mutex_;
    std::condition_variable pause_changed_;
    std::atomic<bool> paused_{false};
    Work wait_service_;

    std::atomic<bool> running_{false};
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> terminated_{false};
    bool failed_ = false;
    std::string error_message_;
};

} // namespace quillon
