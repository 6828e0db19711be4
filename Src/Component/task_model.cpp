/*
 * Keeps a per-task record for display, updated from task events. Apply ignores events for other
 * ids and every event after an end state. A log event starts the timer, progress moves waiting to
 * converting and feeds the timer, and ended stores the final state, any failure text and the
 * elapsed time. Percent and ShownFps derive the figures shown from what was stored.
 */
#include "Component/task_model.h"

#include <algorithm>

namespace quillon {

std::string_view TaskStateName(TaskState state)
{
    // Names are indexed by the enumerator's value, so their order must match TaskState's.
    constexpr std::string_view names[] = {"waiting", "converting", "paused", "done", "failed", "stopped", "not started"};
    return names[static_cast<int>(state)];
}

bool IsEndState(TaskState state)
{
    return state == TaskState::done || state == TaskState::failed || state == TaskState::stopped ||
           state == TaskState::not_started;
}

void TaskRecord::Apply(const TaskEvent& event, Clock::time_point now)
{
    // Once in an end state the record is frozen: a late progress event or a second ended event
    // changes nothing.
    if (event.id != id || IsEndState(state)) return;
    if (event.kind == TaskEvent::Kind::log) {
        // The worker's first lines come as the task starts: timing starts
        // there, not at the first picture, so a short file's time is whole.
        if (!timer.Started()) timer.Start(now);
    } else if (event.kind == TaskEvent::Kind::progress) {
        if (state == TaskState::waiting) state = TaskState::converting;
        progress = event.progress;
        timer.Progress(now, progress.time_ms, progress.total_ms);
    } else if (event.kind == TaskEvent::Kind::ended) {
        state = event.state;
        message = event.state == TaskState::failed ? event.text : std::string();
        // A task that ended without the timer having started keeps its previous took.
        if (timer.Started()) took = timer.Elapsed(now);
    }
}

void TaskRecord::Pause(Clock::time_point now)
{
    timer.Pause(now);
    // Only a converting task shows as paused; a waiting one stays waiting, though its timer
    // pauses.
    if (state == TaskState::converting) state = TaskState::paused;
}

void TaskRecord::Resume(Clock::time_point now)
{
    timer.Resume(now);
    if (state == TaskState::paused) state = TaskState::converting;
}

void TaskRecord::Restart(TaskId new_id)
{
    *this = TaskRecord{};
    id = new_id;
}

int TaskRecord::Percent() const
{
    if (state == TaskState::done) return 100;
    if (progress.total_ms <= 0) return -1;
    // Example: 30000 of 120000 gives 25. The clamp keeps the value within 0..100 when the time
    // passes the total; a total of zero or less returns -1.
    return static_cast<int>(std::clamp<int64_t>(progress.time_ms * 100 / progress.total_ms, 0, 100));
}

int TaskRecord::ShownFps() const
{
    if (state != TaskState::done || progress.frame <= 0 || took.count() <= 0) return progress.fps;
    // Once done, the figure is the average over the whole run: 1500 frames with a took count of
    // 60000 gives 25.
    return static_cast<int>(int64_t(progress.frame) * 1000 / took.count());
}

} // namespace quillon
