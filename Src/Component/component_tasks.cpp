// The component's life, its task list (adding, removing, clearing), library
// loading and properties.
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Component/component_registry.h"
#include "Component/conversion_component.h"
#include "Component/library_log.h"
#include "Component/open_file_limit.h"
#include "Component/partial_output.h"
#include "Component/pending_lines.h"
#include "Component/serving_lock.h"
#include "FFmpeg/library_log_level.h"
#include "FFmpegLoader/loader.h"
#include "Options/options_apply.h"

namespace quillon {

// handoff_ starts as a DirectHandoff. This keeps it non-null for DoPreviewBitmap and
// ServeMainThread, which call through it without checking.
TCustomConversionComponent::TCustomConversionComponent() : handoff_(std::make_shared<DirectHandoff>())
{
    install_library_log_callback();
    RaiseOpenFileLimit();
    ComponentRegistry::Add(this);
}

// Shutdown guards itself with shut_down_, so calling it and then destroying the component does the
// work once.
TCustomConversionComponent::~TCustomConversionComponent() { Shutdown(); }

void TCustomConversionComponent::Shutdown()
{
    if (shut_down_) return;
    shut_down_ = true;
    ComponentRegistry::Remove(this);
    std::vector<std::unique_ptr<TFFmpeg>> tasks;
    {
        ServingLock run(*this, run_lock_);
        // Zeroing remaining_ stops StartNextTask and FillFreeWorkers from claiming any further
        // task.
        remaining_ = 0;
        // The tasks are taken out under the run lock but freed after it is released.
        tasks = tasks_.ExtractAll();
    }
    free_tasks(std::move(tasks));
    probe_.reset();
    // No delivery may still be inside the event lock when it goes.
    ServingLock last(*this, event_lock_);
}

bool TCustomConversionComponent::LoadFFmpeg(const std::string& library_folder)
{
    TFFmpegLoader::set_library_folder(library_folder);
    // On failure, the loader's error text is kept in last_error_ and no log level is applied.
    if (!TFFmpegLoader::load(required_libraries)) {
        last_error_ = TFFmpegLoader::last_error();
        return false;
    }
    install_library_log_callback();
    // LogLevel() - 1 converts TLogLevel to the engine's scale: llInfo (2) becomes 1, and llQuiet
    // (0) becomes -1.
    apply_library_log_level(static_cast<int>(LogLevel()) - 1);
    return true;
}

void TCustomConversionComponent::UnloadFFmpeg() { TFFmpegLoader::unload(required_libraries); }

// A task with the sinks it has from the start: log and preview bitmaps (so
// messages from opening the input arrive with index -1), and the main-thread
// service for its waits.
std::unique_ptr<TFFmpeg> TCustomConversionComponent::new_task()
{
    auto task = std::make_unique<TFFmpeg>();
    // Id keeps rising and never changes, while Index shifts when an earlier task is removed.
    // IndexOf maps one to the other.
    task->Id = next_id_++;
    task->sinks().log = [this](TCustomFFmpeg& sender, int level, const std::string& text) {
        DoLog(&sender, level, severity_of_verbosity(level), text);
    };
    task->set_wait_service([this] { ServeMainThread(); });
    return task;
}

void TCustomConversionComponent::open_task_input(TFFmpeg& task, const std::string& file_name, TInputOptions* options)
{
    // This exception is caught in AddTask, which turns it into last_error_ and a return of -1.
    if (!TFFmpegLoader::all_loaded(required_libraries)) throw FFmpegException("The media libraries are not loaded");
    task.prepare_job();
    task.options().set_verbosity(static_cast<int>(LogLevel()) - 1);
    task.set_preview_flags(preview_flags());
    task.sinks().preview_bitmap = [this](TCustomFFmpeg& sender, TBitmap& bitmap, int frame_number, int64_t pts) {
        DoPreviewBitmap(sender, bitmap, frame_number, pts);
    };
    if (options) {
        // The caller's record is changed: an empty FileName takes the file that was actually
        // opened.
        if (options->FileName.empty()) options->FileName = file_name;
        task.InputOptions = *options;
        ApplyInputOptions(task, *options);
    } else {
        DefaultInputOptions(task.InputOptions);
    }
}

int TCustomConversionComponent::AddTask(const std::string& file_name, TInputOptions* options)
{
    try {
        std::unique_ptr<TFFmpeg> task = new_task();
        open_task_input(*task, file_name, options);
        // A failed open drops the log sink before the task is destroyed, and reports -1 with the
        // task's error text.
        if (!task->open_input_file(file_name)) {
            task->sinks().log = nullptr;
            last_error_ = task->last_error();
            return -1;
        }
        // The probe is attached to the input that was just opened, which is the last in the list.
        task->Probe.AttachContext(task->files().input(task->files().input_count() - 1));
        // The progress and terminate sinks are attached only after the input is open.
        task->sinks().progress = [this](TCustomFFmpeg& sender, const ProgressFigures& figures) {
            DoProgress(sender, figures);
        };
        task->sinks().terminate = [this](TCustomFFmpeg& sender) { DoTerminate(sender); };
        // The returned value is whatever tasks_.Add gives the new task.
        return tasks_.Add(std::move(task));
    } catch (const std::exception& e) {
        last_error_ = e.what();
        return -1;
    }
}

// The record's settings and the hook mode; without a record the defaults,
// which change nothing.
void TCustomConversionComponent::configure_task_output(TFFmpeg& task, const std::string& file_name,
                                                       TOutputOptions* options)
{
    if (!options) {
        DefaultOutputOptions(task.OutputOptions);
        return;
    }
    if (options->FileName.empty()) options->FileName = file_name;
    task.OutputOptions = *options;
    ApplyOutputOptions(task, *options);
    // CustomHook wins over BeforeHook. Hook time ranges apply only when neither of them is set.
    if (options->CustomHook) {
        task.sinks().custom_hook = [this](TCustomFFmpeg& sender, TBitmap& bitmap, int frame_number, int64_t pts,
                                       bool& update, bool& stop_hook) {
            DoCustomHook(sender, bitmap, frame_number, pts, update, stop_hook);
        };
    } else if (options->BeforeHook) {
        task.sinks().before_hook = [this](TCustomFFmpeg& sender, int64_t pts, THookAction& action) {
            DoBeforeHook(sender, pts, action);
        };
    } else {
        ApplyHookTimeRanges(task, options->HookTimeRanges);
    }
}

// A plain file is opened under its partial name; the final name must be
// free and no input of the task, since the rename at the end would replace it.
std::string TCustomConversionComponent::output_refusal(const TFFmpeg& task, const std::string& file_name) const
{
    std::error_code error;
    // equivalent reports an error, and returns false, when a file doesn't exist, so a new output
    // name simply passes this loop.
    for (const std::string& input : task.files().input_names())
        if (std::filesystem::equivalent(file_name, input, error))
            return "Output file '" + file_name + "' is the same file as input file '" + input + "'";
    // A dangling link also counts as existing here.
    if (std::filesystem::exists(std::filesystem::symlink_status(file_name, error)))
        return "Output file '" + file_name + "' exists already";
    return {};
}

bool TCustomConversionComponent::AddOutput(int index, const std::string& file_name, TOutputOptions* options)
{
    TFFmpeg& task = tasks_.Get(index);
    try {
        // Only partial-written outputs are checked for a clash. Any other target clears
        // last_error_ and goes straight to configuration.
        const bool through_partial = WritesThroughPartial(file_name);
        last_error_ = through_partial ? output_refusal(task, file_name) : std::string();
        if (!last_error_.empty()) return false;
        configure_task_output(task, file_name, options);
        const std::string written = through_partial ? PartialOutputName(file_name) : file_name;
        if (task.open_output_file(written, task.OutputOptions.Join) < 0) {
            last_error_ = task.last_error(); // in the words of the file the caller named
            // Replaces every occurrence of the partial name with the final name. The written !=
            // file_name test keeps this loop from running when they are the same.
            for (std::size_t at; written != file_name && (at = last_error_.find(written)) != std::string::npos;)
                last_error_.replace(at, written.size(), file_name);
            if (const std::string reason = OutputFolderReason(file_name); !reason.empty()) last_error_ += ": " + reason;
            return false;
        }
        // finish_partial_outputs later renames each recorded pair, but only if the task finished
        // without failure.
        if (through_partial) task.PartialOutputs.push_back({written, file_name});
        // Extra options are applied only after the output file has opened.
        ApplyExtOptions(task, task.OutputOptions.ExtOptions, true);
        return true;
    } catch (const std::exception& e) {
        last_error_ = e.what();
        return false;
    }
}

// Frees tasks in list order, each after its worker has ended; no lock is held,
// since a worker may need any of them to report its end.
void TCustomConversionComponent::free_tasks(std::vector<std::unique_ptr<TFFmpeg>> tasks)
{
    for (std::unique_ptr<TFFmpeg>& task : tasks) task.reset();
}

void TCustomConversionComponent::RemoveTask(int index)
{
    std::vector<std::unique_ptr<TFFmpeg>> removed;
    {
        ServingLock run(*this, run_lock_);
        // Removing a task shifts the ones after it, so reaping restarts from the beginning of the
        // list.
        removed.push_back(tasks_.Extract(index));
        reap_from_ = 0; // the tasks after it moved up
        ServingLock events(*this, event_lock_);
        // Only a task inside the run shrinks run_size_, so the end-of-run test run_size_ <=
        // finished_count_ keeps counting the run's own tasks.
        if (index < run_size_) --run_size_;
    }
    free_tasks(std::move(removed));
}

int TCustomConversionComponent::IndexOf(TaskId id) const
{
    // Stays -1 when no task has that Id.
    int index = -1;
    tasks_.ForEach([&](TFFmpeg& task) {
        if (task.Id == id) index = task.Index;
    });
    return index;
}

void TCustomConversionComponent::ClearTasks()
{
    std::vector<std::unique_ptr<TFFmpeg>> tasks;
    {
        ServingLock run(*this, run_lock_);
        tasks = tasks_.ExtractAll();
        reap_from_ = 0;
    }
    free_tasks(std::move(tasks));
    last_error_.clear();
    // With threaded_ false, FillFreeWorkers starts nothing until the next StartConvert.
    threaded_ = false;
}

void TCustomConversionComponent::SetLogLevel(TLogLevel value)
{
    log_level_ = value;
    apply_library_log_level(static_cast<int>(value) - 1);
}

void TCustomConversionComponent::SetProgressInterval(int milliseconds)
{
    // Values below 100 ms are raised to 100, so 50 becomes 100 and 250 stays 250. PrepareStart
    // multiplies the value by 1000 to get microseconds.
    progress_interval_ = milliseconds <= 100 ? 100 : milliseconds;
}

uint8_t TCustomConversionComponent::preview_flags() const
{
    // Bit 1 is the preview and bit 2 is the preview bitmap; both together give 3.
    return static_cast<uint8_t>((preview_ ? 1 : 0) | (preview_bitmap_ ? 2 : 0));
}

void TCustomConversionComponent::set_preview_bit(uint8_t bit, bool value)
{
    // One step per task: the engine may clear a bit meanwhile (window closed).
    tasks_.ForEach([&](TFFmpeg& task) { task.set_preview_bit(bit, value); });
}

void TCustomConversionComponent::SetPreview(bool value)
{
    set_preview_bit(1, value);
    preview_ = value;
}

void TCustomConversionComponent::SetPreviewBitmap(bool value)
{
    set_preview_bit(2, value);
    preview_bitmap_ = value;
}

void TCustomConversionComponent::SetMainThreadHandoff(std::shared_ptr<MainThreadHandoff> handoff)
{
    std::lock_guard guard(handlers_lock_);
    // Passing null restores a DirectHandoff, so handoff_ is never empty.
    handoff_ = handoff ? std::move(handoff) : std::make_shared<DirectHandoff>();
}

bool TCustomConversionComponent::IsMainThread() const
{
    std::lock_guard guard(handlers_lock_);
    return handoff_->IsMainThread();
}

void TCustomConversionComponent::ServeMainThread()
{
    // The shared_ptr is copied under the lock, so Serve runs without holding the lock, and a
    // concurrent SetMainThreadHandoff cannot destroy the handoff mid-call.
    std::shared_ptr<MainThreadHandoff> handoff;
    {
        std::lock_guard guard(handlers_lock_);
        handoff = handoff_;
    }
    // Serving is skipped while inside the library log callback.
    if (handoff->IsMainThread() && !inside_library_log_callback()) handoff->Serve();
}

void TCustomConversionComponent::RouteLogLine(std::thread::id thread, int level, LogSeverity severity,
                                              const std::string& line)
{
    TFFmpeg* task = tasks_.FindByThread(thread);
    // A line from a thread that owns no task is delivered only on the main thread, with index -1.
    // On any other thread it is dropped.
    if (task || IsMainThread()) DoLog(task, level, severity, line);
}

} // namespace quillon
