/*
 * Offers two ways of running a call on the main thread. DirectHandoff runs it on the calling
 * thread, with calls from other threads serialised by a mutex. QueuedHandoff queues the address of
 * a Call record on the caller's stack, wakes servers, and blocks until Serve or ServeFor on the
 * main thread has run it, then rethrows any exception it raised.
 */
#include "Component/main_thread_handoff.h"

namespace quillon {

void DirectHandoff::RunOnMain(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    std::lock_guard guard(serial_);
    call();
}

void QueuedHandoff::RunOnMain(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    // The queue holds only this record's address, which stays valid because this function does not
    // return until the main thread has set done.
    Call item{&call, false, nullptr};
    std::unique_lock lock(lock_);
    calls_.push_back(&item);
    queued_.notify_all();
    lock.unlock();
    // Pending runs with lock_ released, so an override can wake a loop that calls Serve at once.
    Pending();
    lock.lock();
    finished_.wait(lock, [&] { return item.done; });
    if (item.failure) std::rethrow_exception(item.failure);
}

// Runs every queued call, the lock released around each; true when one ran.
bool QueuedHandoff::run_queued(std::unique_lock<std::mutex>& lock)
{
    bool ran = false;
    while (!calls_.empty()) {
        Call* item = calls_.front();
        calls_.pop_front();
        // The lock is released while a call runs, so other threads can queue theirs meanwhile.
        lock.unlock();
        try {
            (*item->call)();
        } catch (...) {
            item->failure = std::current_exception();
        }
        lock.lock();
        item->done = true;
        finished_.notify_all();
        ran = true;
    }
    return ran;
}

void QueuedHandoff::Serve()
{
    if (!IsMainThread()) return;
    std::unique_lock lock(lock_);
    run_queued(lock);
}

bool QueuedHandoff::ServeFor(std::chrono::milliseconds time)
{
    if (!IsMainThread()) return false;
    std::unique_lock lock(lock_);
    // Returns as soon as anything is queued; an empty queue at the end of the wait gives false.
    queued_.wait_for(lock, time, [this] { return !calls_.empty(); });
    return run_queued(lock);
}

} // namespace quillon
