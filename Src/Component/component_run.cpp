// Running the task list: starting tasks in order on the calling thread or on
// workers, stopping, pausing and resuming them.
#include <algorithm>

#include "Component/conversion_component.h"
#include "Component/pending_lines.h"
#include "Component/serving_lock.h"

namespace quillon {

void TCustomConversionComponent::StartConvert(int thread_count, bool open_run)
{
    pending_log_lines().Clear();
    {
        ServingLock run(*this, run_lock_);
        const int tasks = TaskCount();
        {
            ServingLock events(*this, event_lock_);
            finished_count_ = 0;
            run_size_ = tasks;
            end_reported_ = false;
        }
        next_index_ = 0;
        reap_from_ = 0;
        threaded_ = thread_count > 0;
        run_open_ = open_run && thread_count > 0;
        worker_limit_ = free_workers_ = std::max(thread_count, 0);
        paused_ = false;
        remaining_ = tasks;
    }
    if (threaded_) return FillFreeWorkers();
    while (remaining_ > 0) StartNextTask();
}

bool TCustomConversionComponent::QueueNewTasks()
{
    {
        ServingLock run(*this, run_lock_);
        if (!run_open_) return false;
        ServingLock events(*this, event_lock_);
        remaining_ += TaskCount() - run_size_;
        run_size_ = TaskCount();
    }
    FillFreeWorkers();
    return true;
}

void TCustomConversionComponent::CloseRun()
{
    run_open_ = false;
    ReportEndWhenAllEnded();
}

// Gives every free worker of a threaded run the next task, in list order.
// The run lock makes taking a free worker and claiming a task one step.
void TCustomConversionComponent::FillFreeWorkers()
{
    ServingLock run(*this, run_lock_);
    while (threaded_ && free_workers_ > 0 && remaining_ > 0) {
        --free_workers_;
        StartNextTask();
    }
}

// How many tasks of the run go at once from now: the worker limit, or fewer
// when fewer are left (always 1 in a sequential run).
int TCustomConversionComponent::TasksAtOnce()
{
    if (!threaded_) return 1;
    if (run_open_) return worker_limit_;
    ServingLock events(*this, event_lock_);
    return std::clamp(run_size_ - finished_count_, 1, std::max(worker_limit_, 1));
}

// Claims the next task and starts it. A worker is created and let go under
// the run lock, so the list order holds and a stop or pause on another thread
// sees every task either not started or started completely; a sequential run
// happens outside the lock. A claimed task that cannot run (removed, or ended
// before) gives its worker back.
void TCustomConversionComponent::StartNextTask()
{
    std::unique_lock run(run_lock_);
    if (remaining_ <= 0) return;
    --remaining_;
    TFFmpeg* task = tasks_.Find(next_index_++);
    if (!task || (threaded_ && (task->terminated() || task->running()))) {
        ++free_workers_;
        return;
    }
    PrepareStart(*task);
    if (threaded_) {
        ReapEndedWorkers();
        StartWorker(*task);
        return;
    }
    run.unlock();
    task->ThreadID = std::this_thread::get_id();
    task->start_job(false);
}

// Joins the workers of the tasks that have ended, in list order up to the
// first one still running, so that a long run does not keep an ended worker
// (its stack, its mappings) per file until the tasks are freed. A joined
// thread's identifier may be given to a new worker, so the ended task lets go
// of it (log lines are routed by thread). Called under the run lock, which
// keeps the tasks in the list.
void TCustomConversionComponent::ReapEndedWorkers()
{
    for (const int started = next_index_ - 1; reap_from_ < started; ++reap_from_) {
        TFFmpeg* task = tasks_.Find(reap_from_);
        if (!task) continue;
        const std::thread::id worker = task->ThreadID;
        if (!task->reap_worker()) return;
        if (worker == std::thread::id()) continue;
        task->ThreadID = std::thread::id();
        pending_log_lines().SetPending(worker, {});
    }
}

void TCustomConversionComponent::PrepareStart(TFFmpeg& task)
{
    task.Probe.CloseFile(); // lets go of the input the run is about to read and close
    task.Started = true;
    task.set_progress_interval_us(static_cast<int64_t>(ProgressInterval()) * 1000);
    task.options().set_verbosity(static_cast<int>(LogLevel()) - 1);
    task.set_tasks_at_once(TasksAtOnce());
}

// The worker waits at its start until resumed, so its thread identifier is
// known before it prints anything. A paused run leaves it waiting.
void TCustomConversionComponent::StartWorker(TFFmpeg& task)
{
    if (!task.start_job(true, ThreadPriority())) {
        task.ThreadID = std::thread::id();
        return;
    }
    task.ThreadID = task.worker_id();
    if (!paused_) task.resume_job();
}

void TCustomConversionComponent::StopConvert()
{
    {
        // Tasks listed but not yet queued belong to the stopped run too: each
        // reports its end before the end of the run.
        ServingLock run(*this, run_lock_);
        ServingLock events(*this, event_lock_);
        remaining_ = 0;
        run_open_ = false;
        if (!end_reported_) run_size_ = TaskCount();
    }
    for (TFFmpeg* task : tasks_.Snapshot()) task->terminate_job();
    ReportEndWhenAllEnded();
}

void TCustomConversionComponent::PauseConvert()
{
    ServingLock run(*this, run_lock_);
    paused_ = true;
    tasks_.ForEach([](TFFmpeg& task) { task.pause_job(); });
}

void TCustomConversionComponent::ResumeConvert()
{
    ServingLock run(*this, run_lock_);
    paused_ = false;
    tasks_.ForEach([](TFFmpeg& task) { task.resume_job(); });
}

} // namespace quillon
