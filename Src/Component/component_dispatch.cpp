// The dispatchers: the engine's notifications turned into the component's
// events, each on its thread and under its lock.
#include "Component/conversion_component.h"
#include "Component/partial_output.h"
#include "Component/pending_lines.h"
#include "Component/serving_lock.h"

namespace quillon {

namespace {

int index_of(const TCustomFFmpeg* sender)
{
    return sender ? static_cast<const TFFmpeg*>(sender)->Index.load() : -1;
}

TaskId id_of(const TCustomFFmpeg* sender)
{
    return sender ? static_cast<const TFFmpeg*>(sender)->Id : 0;
}

TaskState end_state_of(const TFFmpeg& task)
{
    if (task.failed()) return TaskState::failed;
    if (task.finished()) return TaskState::done;
    return task.Started ? TaskState::stopped : TaskState::not_started;
}

} // namespace

TLogLevel log_level_of(int level)
{
    if (level < 0) return llQuiet;
    if (level >= 4) return llAll;
    return static_cast<TLogLevel>(level + 1);
}

template <typename Slot>
Slot TCustomConversionComponent::handler(Slot Handlers::*slot) const
{
    std::lock_guard guard(handlers_lock_);
    return handlers_.*slot;
}

template <typename Slot>
void TCustomConversionComponent::set_handler(Slot Handlers::*slot, Slot value)
{
    std::lock_guard guard(handlers_lock_);
    handlers_.*slot = std::move(value);
}

void TCustomConversionComponent::SetOnBeforeHook(TBeforeHookEvent h) { set_handler(&Handlers::before_hook, std::move(h)); }
void TCustomConversionComponent::SetOnCustomHook(TCustomHookEvent h) { set_handler(&Handlers::custom_hook, std::move(h)); }
void TCustomConversionComponent::SetOnLog(TLogEvent h) { set_handler(&Handlers::log, std::move(h)); }
void TCustomConversionComponent::SetOnLogLine(LogLineHandler h) { set_handler(&Handlers::log_line, std::move(h)); }
void TCustomConversionComponent::SetOnPreviewBitmap(TPreviewBitmapEvent h) { set_handler(&Handlers::preview_bitmap, std::move(h)); }
void TCustomConversionComponent::SetOnProgress(TProgressEvent h) { set_handler(&Handlers::progress, std::move(h)); }
void TCustomConversionComponent::SetOnTerminate(TTerminateEvent h) { set_handler(&Handlers::terminate, std::move(h)); }
void TCustomConversionComponent::SetOnTaskEvent(TaskEventHandler h) { set_handler(&Handlers::task_event, std::move(h)); }

// Called under the event lock, after the index-based event.
void TCustomConversionComponent::raise_task_event(TaskEvent event)
{
    if (auto on_task_event = handler(&Handlers::task_event)) on_task_event(event);
}

void TCustomConversionComponent::DoBeforeHook(TCustomFFmpeg& sender, int64_t pts, THookAction& action)
{
    if (auto on_before_hook = handler(&Handlers::before_hook)) on_before_hook(index_of(&sender), pts, action);
}

void TCustomConversionComponent::DoCustomHook(TCustomFFmpeg& sender, TBitmap& bitmap, int frame_number, int64_t pts,
                                              bool& update, bool& stop_hook)
{
    if (auto on_custom_hook = handler(&Handlers::custom_hook))
        on_custom_hook(index_of(&sender), bitmap, frame_number, pts, update, stop_hook);
}

void TCustomConversionComponent::DoLog(TCustomFFmpeg* sender, int level, LogSeverity severity, const std::string& text)
{
    auto on_log = handler(&Handlers::log);
    auto on_log_line = handler(&Handlers::log_line);
    if (!on_log && !on_log_line && !handler(&Handlers::task_event)) return;
    ServingLock events(*this, event_lock_);
    if (on_log) on_log(index_of(sender), log_level_of(level), text);
    if (on_log_line) on_log_line(index_of(sender), log_level_of(level), severity, text);
    raise_task_event({.kind = TaskEvent::Kind::log, .id = id_of(sender), .index = index_of(sender), .text = text,
                      .level = int(log_level_of(level)), .severity = severity});
}

// The worker waits until the main thread has delivered the picture; the
// arguments travel with the call, so two workers never mix them.
void TCustomConversionComponent::DoPreviewBitmap(TCustomFFmpeg& sender, TBitmap& bitmap, int frame_number, int64_t pts)
{
    auto on_preview_bitmap = handler(&Handlers::preview_bitmap);
    if (!on_preview_bitmap) return;
    const int index = index_of(&sender);
    std::shared_ptr<MainThreadHandoff> handoff;
    {
        std::lock_guard guard(handlers_lock_);
        handoff = handoff_;
    }
    handoff->RunOnMain([&] { on_preview_bitmap(index, bitmap, frame_number, pts); });
}

void TCustomConversionComponent::DoProgress(TCustomFFmpeg& sender, const ProgressFigures& figures)
{
    auto on_progress = handler(&Handlers::progress);
    if (!on_progress && !handler(&Handlers::task_event)) return;
    ServingLock events(*this, event_lock_);
    if (on_progress)
        on_progress(index_of(&sender), figures.frame_number, figures.fps, figures.current_duration_ms, figures.quality,
                    figures.bitrate_kbps, figures.current_size, figures.total_duration_ms);
    const TaskProgress progress{figures.frame_number, figures.fps, figures.current_duration_ms, figures.current_size,
                                figures.total_duration_ms, figures.quality, figures.bitrate_kbps};
    raise_task_event({.kind = TaskEvent::Kind::progress, .id = id_of(&sender), .index = index_of(&sender),
                      .progress = progress});
}

// Reports the task's end and, when nothing is left to start and every task
// has ended, the end of the run. The worker is given back to a threaded run
// after the event lock is released, and the next task starts on this thread.
void TCustomConversionComponent::DoTerminate(TCustomFFmpeg& sender)
{
    auto& task = static_cast<TFFmpeg&>(sender);
    finish_partial_outputs(task);
    {
        auto on_terminate = handler(&Handlers::terminate);
        ServingLock events(*this, event_lock_);
        if (on_terminate) on_terminate(task.Index, task.finished(), task.failed(), task.error_message());
        raise_task_event({.kind = TaskEvent::Kind::ended, .id = task.Id, .index = task.Index,
                          .state = end_state_of(task), .text = task.failed() ? task.error_message() : std::string()});
        ++finished_count_;
    }
    if (threaded_) {
        {
            ServingLock run(*this, run_lock_);
            ++free_workers_;
        }
        FillFreeWorkers();
    }
    ReportEndWhenAllEnded();
}

// A task that ran to its end gives its outputs their final names (its files
// are closed by now); one that could not is a failure, its file kept.
void TCustomConversionComponent::finish_partial_outputs(TFFmpeg& task)
{
    if (!task.finished() || task.failed()) return;
    for (const auto& [partial, final_name] : task.PartialOutputs) {
        const std::string problem = FinishPartialOutput(partial, final_name);
        if (problem.empty() || task.failed()) continue;
        task.record_failure(problem);
    }
}

// The end-of-run event, once, when the run is closed, nothing is left to
// start and every task of the run has reported its end.
void TCustomConversionComponent::ReportEndWhenAllEnded()
{
    auto on_terminate = handler(&Handlers::terminate);
    ServingLock events(*this, event_lock_);
    if (!end_reported_ && !run_open_ && remaining_ <= 0 && run_size_ > 0 && run_size_ <= finished_count_)
        ReportEndOfRun(on_terminate);
}

void TCustomConversionComponent::ReportEndOfRun(const TTerminateEvent& on_terminate)
{
    end_reported_ = true;
    if (on_terminate) on_terminate(-1, true, false, std::string());
    raise_task_event({.kind = TaskEvent::Kind::run_ended});
    pending_log_lines().Clear();
}

} // namespace quillon
