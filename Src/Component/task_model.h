// The task model: every event of the component names its task by a stable
// id, and each task's state, failure text, progress and time-left estimate
// live in one record. The window's list and the command line's report keep
// one record per row or file and feed it the events of its task.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Component/time_left.h"
#include "FFmpeg/library_log_level.h"

namespace quillon {

// Names a task for the component's whole life; ids are never reused. 0: no task.
using TaskId = uint64_t;

enum class TaskState { waiting, converting, paused, done, failed, stopped, not_started };

// "waiting", "converting", "paused", "done", "failed", "stopped", "not started".
std::string_view TaskStateName(TaskState state);
bool IsEndState(TaskState state);

struct TaskProgress {
    int frame = 0;
    int fps = 0;
    int64_t time_ms = 0;   // output time reached
    int64_t size = 0;      // bytes written so far
    int64_t total_ms = -1; // output length expected; -1 unknown
    float quality = 0;
    float bitrate_kbps = 0;
};

// One event of the component with the task it belongs to.
struct TaskEvent {
    enum class Kind { log, progress, ended, run_ended };
    Kind kind = Kind::log;
    TaskId id = 0;   // 0: no task (lines from opening a file, the end of the run)
    int index = -1;  // the task's position when the event was raised
    TaskState state = TaskState::converting; // ended: done, failed, stopped or not_started
    std::string text{}; // log: the line; ended: the failure text
    int level = 2;    // log: a TLogLevel
    LogSeverity severity = LogSeverity::info;
    TaskProgress progress{};
};

using TaskEventHandler = std::function<void(const TaskEvent& event)>;

// One task as a list shows it.
struct TaskRecord {
    using Clock = TimeLeft::Clock;

    TaskId id = 0;
    TaskState state = TaskState::waiting;
    std::string message; // why it failed
    TaskProgress progress{};
    TimeLeft timer;
    std::chrono::milliseconds took{0}; // converting time, once ended

    // An event of this task: a log line starts the timing, a progress report
    // or the end changes the record; events of other tasks change nothing.
    void Apply(const TaskEvent& event, Clock::time_point now);
    // The run was paused or resumed: a converting task is paused, and back.
    void Pause(Clock::time_point now);
    void Resume(Clock::time_point now);
    // The record of a task about to be converted (again).
    void Restart(TaskId new_id);
    // Output percentage (0..100), or -1 when the length is unknown.
    int Percent() const;
    // Frames per second as a list shows it: the last report's while converting
    // (the engine gives 0 in a file's first second); once done, over the whole
    // conversion, so a file done within a second has its figure too.
    int ShownFps() const;
};

} // namespace quillon
