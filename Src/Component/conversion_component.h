// The conversion component: a list of conversion tasks (one per input file),
// run one after another on the calling thread or on worker threads with a
// limit on how many run at once, and the engine's notifications turned into
// events that carry the task's index.
//
// Threads: OnLog, OnProgress and OnTerminate run on the thread that runs the
// task (a worker in threaded runs), one at a time per component (the event
// lock); OnBeforeHook and OnCustomHook run on the worker without a lock;
// OnPreviewBitmap always runs on the main thread, handed over through the
// component's MainThreadHandoff while the worker waits.
//
// Freeing tasks (RemoveTask, ClearTasks, destruction) waits for their workers,
// end reports included, so it must never be called from an event handler
// running on a task's worker: hand that work to the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Component/component_events.h"
#include "Component/ffmpeg_task.h"
#include "Component/main_thread_handoff.h"
#include "Component/task_model.h"
#include "Component/task_list.h"
#include "Options/options_records.h"
#include "quillon_version.h"

namespace quillon {

class TCustomConversionComponent {
public:
    TCustomConversionComponent();
    virtual ~TCustomConversionComponent();
    TCustomConversionComponent(const TCustomConversionComponent&) = delete;
    TCustomConversionComponent& operator=(const TCustomConversionComponent&) = delete;

    // Loads and binds the required libraries from the folder (empty: the
    // system's search order). False with LastError on failure.
    bool LoadFFmpeg(const std::string& library_folder);
    void UnloadFFmpeg();

    // Creates a task and opens its input; the task's index, or -1 with
    // LastError. A record with an empty FileName gets the file name.
    int AddTask(const std::string& file_name, TInputOptions* options = nullptr);
    // Configures and adds the output file of a task; false with LastError.
    // A plain file is written as PartialOutputName(file_name) and renamed to
    // file_name when the task runs to its end; a file of that name already
    // there, or one of the task's inputs, is refused. A stopped or failed
    // task's file keeps its partial name. An index out of range raises
    // std::out_of_range.
    bool AddOutput(int index, const std::string& file_name, TOutputOptions* options = nullptr);

    // Thread count <= 0: every task runs to its end inside this call, in list
    // order. N > 0: at most N tasks run at once on worker threads, in list
    // order; the call returns at once. OnTerminate with index -1 ends the run.
    // The tasks of the run are those listed when it starts (and those queued
    // into an open run); each engine shares the processors among the tasks
    // that run at once (TCustomFFmpeg::tasks_at_once()) unless its "threads"
    // option is given.
    //
    // An open run (N > 0 and open_run) takes more tasks while it goes, so a
    // caller can open the next files while the first ones convert:
    //     StartConvert(2, true);
    //     for each further file: AddTask, AddOutput, then QueueNewTasks();
    //     CloseRun();
    // The run does not end while it is open, even when every task so far has
    // ended; after CloseRun the end-of-run event follows the last task's end
    // (at once, on the calling thread, when they have all ended already).
    // Every task still reports its end once, and the end-of-run event comes last.
    void StartConvert(int thread_count, bool open_run = false);
    // Every task listed since the open run started (or since the last call)
    // joins it, in list order, and starts as soon as a worker is free. Add the
    // task's outputs first. False, adding nothing, when no open run goes (not
    // started, closed, stopped, or sequential).
    bool QueueNewTasks();
    // No more tasks will be queued into the open run; see StartConvert.
    void CloseRun();
    // No further task starts; running tasks are stopped and waited for, and
    // tasks that never ran (queued or only listed) report their end. Closes an
    // open run.
    void StopConvert();
    // Running tasks make no progress and raise no events until resumed.
    void PauseConvert();
    void ResumeConvert();

    // Frees the task (stopping it) and renumbers the tasks after it.
    void RemoveTask(int index);
    // Frees every task, empties LastError.
    void ClearTasks();

    int TaskCount() const { return tasks_.Count(); }
    // The prober of a task (index out of range: std::out_of_range).
    TAVProbe& AVProbes(int index) { return tasks_.Get(index).Probe; }
    // The component's own prober, for looking at files before adding them.
    TAVProbe& AVProbe() { return *probe_; }
    // The task itself (index out of range: std::out_of_range).
    TFFmpeg& Task(int index) { return tasks_.Get(index); }
    // The stable id of the task at the index (out of range: std::out_of_range).
    TaskId TaskIdOf(int index) const { return tasks_.Get(index).Id; }
    // The task's position now, or -1 when it is gone.
    int IndexOf(TaskId id) const;
    std::string Version() const { return QUILLON_VERSION; }
    const std::string& LastError() const { return last_error_; }
    std::string About;

    // Where OnPreviewBitmap calls go. The default suits programs without a
    // main loop (see DirectHandoff). Set it before adding tasks.
    void SetMainThreadHandoff(std::shared_ptr<MainThreadHandoff> handoff);
    bool IsMainThread() const;
    // Runs the hand-offs waiting for the main thread (nothing elsewhere).
    void ServeMainThread();

    // Called by the library log callback for every complete line (level on
    // the engine's scale): delivered through DoLog when the line's thread runs
    // a task of this component (the first such task) or is the main thread.
    void RouteLogLine(std::thread::id thread, int level, LogSeverity severity, const std::string& line);

protected:
    // Properties.
    TLogLevel LogLevel() const { return log_level_; }
    void SetLogLevel(TLogLevel value); // applies the library level at once
    int ProgressInterval() const { return progress_interval_; }
    void SetProgressInterval(int milliseconds); // 100 at least
    TConvertPriority ThreadPriority() const { return thread_priority_; }
    void SetThreadPriority(TConvertPriority value) { thread_priority_ = value; }
    bool Preview() const { return preview_; }
    void SetPreview(bool value);
    bool PreviewBitmap() const { return preview_bitmap_; }
    void SetPreviewBitmap(bool value);

    // Event slots; set them before a run.
    void SetOnBeforeHook(TBeforeHookEvent handler);
    void SetOnCustomHook(TCustomHookEvent handler);
    void SetOnLog(TLogEvent handler);
    void SetOnLogLine(LogLineHandler handler);
    void SetOnPreviewBitmap(TPreviewBitmapEvent handler);
    void SetOnProgress(TProgressEvent handler);
    void SetOnTerminate(TTerminateEvent handler);
    // Every log line, progress report, task end and the end of the run, with
    // the task's id and (at its end) its state, in the order of the others.
    void SetOnTaskEvent(TaskEventHandler handler);

    // The dispatchers every task's engine is given.
    virtual void DoBeforeHook(TCustomFFmpeg& sender, int64_t pts, THookAction& action);
    virtual void DoCustomHook(TCustomFFmpeg& sender, TBitmap& bitmap, int frame_number, int64_t pts,
                              bool& update, bool& stop_hook);
    virtual void DoLog(TCustomFFmpeg* sender, int level, LogSeverity severity, const std::string& text);
    virtual void DoPreviewBitmap(TCustomFFmpeg& sender, TBitmap& bitmap, int frame_number, int64_t pts);
    virtual void DoProgress(TCustomFFmpeg& sender, const ProgressFigures& figures);
    virtual void DoTerminate(TCustomFFmpeg& sender);

    // Stops and frees every task and leaves the registry. A class that
    // overrides a dispatcher calls it first in its destructor, so that no
    // worker calls into a half-destroyed object.
    void Shutdown();

private:
    struct Handlers {
        TBeforeHookEvent before_hook;
        TCustomHookEvent custom_hook;
        TLogEvent log;
        LogLineHandler log_line;
        TPreviewBitmapEvent preview_bitmap;
        TProgressEvent progress;
        TTerminateEvent terminate;
        TaskEventHandler task_event;
    };
    template <typename Slot>
    Slot handler(Slot Handlers::*slot) const;
    template <typename Slot>
    void set_handler(Slot Handlers::*slot, Slot value);

    std::unique_ptr<TFFmpeg> new_task();
    void open_task_input(TFFmpeg& task, const std::string& file_name, TInputOptions* options);
    void configure_task_output(TFFmpeg& task, const std::string& file_name, TOutputOptions* options);
    std::string output_refusal(const TFFmpeg& task, const std::string& file_name) const;
    static void finish_partial_outputs(TFFmpeg& task);
    void set_preview_bit(uint8_t bit, bool value);
    uint8_t preview_flags() const;
    void free_tasks(std::vector<std::unique_ptr<TFFmpeg>> tasks);

    void StartNextTask();
    void FillFreeWorkers();
    int TasksAtOnce();
    void ReportEndWhenAllEnded();
    void ReapEndedWorkers();
    void StartWorker(TFFmpeg& task);
    void PrepareStart(TFFmpeg& task);
    void ReportEndOfRun(const TTerminateEvent& on_terminate);
    void raise_task_event(TaskEvent event);

    std::string last_error_;
    std::atomic<TLogLevel> log_level_{llInfo};
    std::atomic<int> progress_interval_{500};
    std::atomic<TConvertPriority> thread_priority_{tpNormal};
    std::atomic<bool> preview_{false};
    std::atomic<bool> preview_bitmap_{false};

    std::unique_ptr<TAVProbe> probe_ = std::make_unique<TAVProbe>();
    std::atomic<TaskId> next_id_{1};
    TFFmpegList tasks_;
    bool shut_down_ = false;

    // Run state. The run lock makes claiming and starting a task one step
    // against stops, pauses and removals on other threads.
    std::recursive_mutex run_lock_;
    std::atomic<int> next_index_{-1};
    std::atomic<int> remaining_{0};
    std::atomic<bool> threaded_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> run_open_{false};
    int reap_from_ = 0; // tasks before it have no worker left to join; run lock
    int worker_limit_ = 0; // tasks at once in a threaded run; run lock
    int free_workers_ = 0; // of them, not running a task; run lock
    // Guarded by the event lock (and changed under the run lock too).
    std::recursive_mutex event_lock_;
    int finished_count_ = 0;
    int run_size_ = 0; // tasks of the run: the first run_size_ of the list
    bool end_reported_ = false;

    mutable std::mutex handlers_lock_;
    Handlers handlers_;
    std::shared_ptr<MainThreadHandoff> handoff_;
};

// The component as programs use it: the properties and events made public.
class TConversionComponent : public TCustomConversionComponent {
public:
    TConversionComponent() = default;
    ~TConversionComponent() override { Shutdown(); }

    using TCustomConversionComponent::LogLevel;
    using TCustomConversionComponent::Preview;
    using TCustomConversionComponent::PreviewBitmap;
    using TCustomConversionComponent::ProgressInterval;
    using TCustomConversionComponent::SetLogLevel;
    using TCustomConversionComponent::SetPreview;
    using TCustomConversionComponent::SetPreviewBitmap;
    using TCustomConversionComponent::SetProgressInterval;
    using TCustomConversionComponent::SetThreadPriority;
    using TCustomConversionComponent::ThreadPriority;

    using TCustomConversionComponent::SetOnBeforeHook;
    using TCustomConversionComponent::SetOnCustomHook;
    using TCustomConversionComponent::SetOnLog;
    using TCustomConversionComponent::SetOnLogLine;
    using TCustomConversionComponent::SetOnPreviewBitmap;
    using TCustomConversionComponent::SetOnProgress;
    using TCustomConversionComponent::SetOnTerminate;
    using TCustomConversionComponent::SetOnTaskEvent;
};

} // namespace quillon
