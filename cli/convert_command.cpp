// quillon convert: each file is probed, its choices mapped onto the options
// records, and the files converted as tasks of the conversion component,
// the way the window does it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "ChoiceMapping/choice_source.h"
#include "ChoiceMapping/disc_formats.h"
#include "Component/conversion_component.h"
#include "Component/partial_output.h"
#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpeg/option_table.h"
#include "Probe/av_probe.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/run_report.h"

namespace quillon::cli {
namespace {

std::string lines_of(const std::vector<std::string>& options)
{
    std::string text;
    for (const std::string& line : options) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string_view level_name(TLogLevel level)
{
    constexpr std::string_view names[] = {"quiet", "error", "info", "debug", "all"};
    return names[std::clamp(int(level), 0, 4)];
}

// Files probed and opened beyond those converting, ready when a worker frees up.
constexpr std::size_t opened_ahead = 2;

class ConvertRun {
public:
    explicit ConvertRun(const CliRequest& request);
    ~ConvertRun() { component_.reset(); } // no event arrives after this

    bool load();
    bool make_output_folder();
    int run();

private:
    void add_file(std::size_t file);
    void add_files();
    bool wait_for_room();
    bool look_and_wait(const std::function<bool()>& done);
    bool prepare_records(std::size_t file, TInputOptions& input, TOutputOptions& output);
    void file_failed(std::size_t file, const std::string& message);
    void watch_run();
    void notice_started_tasks();
    int finish();

    void on_task_event(const TaskEvent& event);
    void on_log(const TaskEvent& event);
    void on_progress(const TaskEvent& event);
    void on_task_end(const TaskEvent& event);
    RunFile* file_of_task(TaskId task, int& file);

    const CliRequest& request_;
    std::unique_ptr<RunReport> report_;
    std::mutex lock_; // guards files_, task_files_, run_ended_ and the report
    std::condition_variable changed_;
    std::vector<RunFile> files_;
    std::map<TaskId, std::size_t> task_files_; // task -> file
    std::vector<std::string> output_names_; // file -> its output, decided for the whole list at once
    std::size_t ended_tasks_ = 0;
    std::size_t in_hand_ = 1; // tasks added and not yet ended, at most
    bool run_ended_ = false;
    std::unique_ptr<TConversionComponent> component_;
};

ConvertRun::ConvertRun(const CliRequest& request)
    : request_(request), report_(make_run_report(request.json)), component_(std::make_unique<TConversionComponent>())
{
    files_.resize(request.files.size());
    for (std::size_t i = 0; i < files_.size(); ++i) files_[i].source = request.files[i];
    std::vector<OutputNameWish> wishes;
    for (const std::string& source : request.files)
        wishes.push_back({OutputBaseName(source, request.output_dir), OutputExtension(request.choices.Format)});
    output_names_ = UniqueOutputNames(wishes, request.files);
    component_->SetOnTaskEvent([this](const TaskEvent& event) { on_task_event(event); });
}

bool ConvertRun::load()
{
    if (!component_->LoadFFmpeg(program_folder())) {
        std::fprintf(stderr, "quillon: %s\n", component_->LastError().c_str());
        return false;
    }
    component_->SetLogLevel(TLogLevel(log_level_index(request_.log_level)));
    return true;
}

bool ConvertRun::make_output_folder()
{
    if (request_.output_dir.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(request_.output_dir, error);
    if (error) std::fprintf(stderr, "quillon: %s: %s\n", request_.output_dir.c_str(), error.message().c_str());
    return !error;
}

void ConvertRun::file_failed(std::size_t file, const std::string& message)
{
    std::lock_guard guard(lock_);
    files_[file].end(TaskState::failed, message);
    report_->ended(files_, int(file));
}

// The records the options window would make for the file with these choices.
bool ConvertRun::prepare_records(std::size_t file, TInputOptions& input, TOutputOptions& output)
{
    TAVProbe& probe = component_->AVProbe(); // the component's own prober, as the window uses it
    if (!probe.LoadFile(files_[file].source)) {
        file_failed(file, probe.LastError());
        return false;
    }
    const ChoiceSource source = ChoiceSourceFromProbe(probe);
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    probe.CloseFile();

    input = BuildInputOptions(source);
    input.StartTimeMS = request_.start_ms;
    input.ExtOptions = lines_of(request_.input_options);
    output = BuildOutputOptions(request_.choices, request_.output_dir, source);
    output.FileName = output_names_[file];
    output.RecordingTimeMS = request_.duration_ms;
    output.ExtOptions += lines_of(request_.output_options); // after the encoder settings, so they win

    int expected = info.Duration > 0 ? int(info.Duration / 1000) - std::max(request_.start_ms, 0) : -1;
    if (request_.duration_ms > 0) expected = expected > 0 ? std::min(expected, request_.duration_ms) : request_.duration_ms;
    std::lock_guard guard(lock_);
    files_[file].record.progress.total_ms = expected;
    return true;
}

void ConvertRun::add_file(std::size_t file)
{
    TInputOptions input;
    TOutputOptions output;
    if (!prepare_records(file, input, output)) return;
    const int task = component_->AddTask(files_[file].source, &input);
    if (task < 0) return file_failed(file, component_->LastError());
    if (!component_->AddOutput(task, output.FileName, &output)) {
        const std::string message = component_->LastError();
        component_->RemoveTask(task);
        return file_failed(file, message);
    }
    std::lock_guard guard(lock_);
    files_[file].output = output.FileName;
    files_[file].record.id = component_->TaskIdOf(task);
    task_files_[files_[file].record.id] = file;
}

// Each file joins the run as soon as it is opened, so the first ones convert
// while the next are probed and opened; a few files ahead, not the whole
// list, since every task holds its input and output open until it has run.
void ConvertRun::add_files()
{
    for (std::size_t file = 0; file < files_.size(); ++file) {
        if (!wait_for_room()) {
            std::lock_guard guard(lock_);
            files_[file].end(TaskState::not_started);
        } else {
            add_file(file);
            component_->QueueNewTasks();
            notice_started_tasks();
        }
    }
    component_->CloseRun();
}

// Waits until fewer tasks than in_hand_ are still to end; false on Ctrl-C.
bool ConvertRun::wait_for_room()
{
    const auto room = [this] { return task_files_.size() - ended_tasks_ < in_hand_; };
    while (!interrupted())
        if (look_and_wait(room)) return true;
    return false;
}

// One round of the waiting loops: started tasks get their live line, then up
// to 50 ms for `done` (read under the lock) to become true.
bool ConvertRun::look_and_wait(const std::function<bool()>& done)
{
    notice_started_tasks();
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(50), done);
}

RunFile* ConvertRun::file_of_task(TaskId task, int& file)
{
    const auto found = task_files_.find(task);
    if (found == task_files_.end()) return nullptr;
    file = int(found->second);
    return &files_[found->second];
}

void ConvertRun::on_task_event(const TaskEvent& event)
{
    switch (event.kind) {
    case TaskEvent::Kind::log: return on_log(event);
    case TaskEvent::Kind::progress: return on_progress(event);
    case TaskEvent::Kind::ended: return on_task_end(event);
    case TaskEvent::Kind::run_ended: {
        std::lock_guard guard(lock_);
        run_ended_ = true;
        changed_.notify_all();
        return;
    }
    }
}

void ConvertRun::on_log(const TaskEvent& event)
{
    // A failure (llQuiet) comes again with its end report; the component
    // delivers every line, the level chosen decides what is shown. Warnings
    // arrive as llError but show from "info" on.
    const TLogLevel level = TLogLevel(event.level);
    const bool warning = event.severity == LogSeverity::warning;
    std::lock_guard guard(lock_);
    int file = -1;
    if (RunFile* f = file_of_task(event.id, file)) f->record.Apply(event, std::chrono::steady_clock::now());
    if (level == llQuiet || int(level) + (warning ? 1 : 0) > log_level_index(request_.log_level)) return;
    report_->log(files_, file, warning ? "warning" : level_name(level), event.text);
}

void ConvertRun::on_progress(const TaskEvent& event)
{
    std::lock_guard guard(lock_);
    int file = -1;
    RunFile* f = file_of_task(event.id, file);
    if (!f) return;
    // The length the prober gave, where it knew one, stays the file's length.
    TaskEvent progress = event;
    if (f->record.progress.total_ms > 0) progress.progress.total_ms = f->record.progress.total_ms;
    f->record.Apply(progress, std::chrono::steady_clock::now());
    report_->progress(files_, file);
}

// The file's end as the component tells it. What a file that did not finish
// wrote is kept under its partial name, and the report names that file.
void ConvertRun::on_task_end(const TaskEvent& event)
{
    std::lock_guard guard(lock_);
    int file = -1;
    RunFile* f = file_of_task(event.id, file);
    if (!f) return;
    ++ended_tasks_;
    changed_.notify_all();
    f->record.Apply(event, std::chrono::steady_clock::now());
    const std::string partial = PartialOutputName(f->output);
    if (f->state() != TaskState::done && size_on_disk(partial) > 0) f->output = partial;
    f->output_size = size_on_disk(f->output);
    report_->ended(files_, file);
}

// Tasks that began to run since the last look get their live line at once.
void ConvertRun::notice_started_tasks()
{
    std::vector<TaskId> started;
    for (int task = 0; task < component_->TaskCount(); ++task)
        if (component_->Task(task).running()) started.push_back(component_->TaskIdOf(task));
    std::lock_guard guard(lock_);
    for (TaskId task : started) {
        int file = -1;
        RunFile* f = file_of_task(task, file);
        if (!f || f->state() != TaskState::waiting) continue;
        f->record.state = TaskState::converting;
        if (!f->record.timer.Started()) f->record.timer.Start(std::chrono::steady_clock::now());
        report_->progress(files_, file);
    }
}

// Waits for the end of the run; Ctrl-C stops it (trailers are still written).
void ConvertRun::watch_run()
{
    bool stopping = false;
    while (!look_and_wait([this] { return run_ended_; })) {
        if (interrupted() && !stopping) {
            stopping = true;
            component_->StopConvert();
        }
    }
}

int ConvertRun::finish()
{
    component_->ClearTasks(); // releases the jobs; empty outputs are removed
    std::lock_guard guard(lock_);
    bool all_done = true;
    for (RunFile& f : files_) {
        if (!f.output.empty()) f.output_size = size_on_disk(f.output);
        all_done = all_done && f.state() == TaskState::done;
    }
    const int status = interrupted() ? exit_interrupted : all_done ? exit_ok : exit_failed;
    report_->summary(files_, status);
    return status;
}

// An open run that takes the files as they are opened; no more of them run at
// once than there are files, so that each takes its share of the processors.
int ConvertRun::run()
{
    const int at_once = std::clamp(request_.jobs, 1, std::max(int(files_.size()), 1));
    in_hand_ = std::size_t(at_once) + opened_ahead;
    component_->StartConvert(at_once, true);
    add_files();
    if (component_->TaskCount() > 0) watch_run();
    return finish();
}

// One warning line (a JSON object with --json) naming the choices the disc
// format decides itself, and the value each file gets instead.
void warn_disc_overrides(const CliRequest& request)
{
    const std::vector<DiscOverride> overrides = DiscOverrides(request.choices);
    if (overrides.empty()) return;
    std::string text = std::string(OutputFormats()[request.choices.Format].Tip.ShortName) + " keeps its own ";
    std::string list = "[";
    for (const DiscOverride& o : overrides) {
        text += (&o == &overrides.front() ? "" : "; ") + std::string(o.choice) + " " + o.value + " instead of " + o.asked;
        list += (list.size() > 1 ? "," : "") +
                JsonObject().add("choice", o.choice).add("asked", o.asked).add("value", o.value).text();
    }
    if (!request.json) return void(std::fprintf(stderr, "quillon: warning: %s\n", text.c_str()));
    const JsonObject line =
        JsonObject().add("event", "log").add("index", -1).add("level", "warning").add("message", text).add_raw("overridden", list + "]");
    std::fprintf(stdout, "%s\n", line.text().c_str());
    std::fflush(stdout);
}

// The first output option line that neither the engine's own options nor any
// library option takes (a misspelt name, a value of the wrong kind): the
// engine would pass over it without a word. Empty when all are taken.
std::string refused_output_option(const std::vector<std::string>& lines)
{
    TCustomFFmpeg engine;
    engine.prepare_job();
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (!find_option(name) && !engine.set_generic_option(name, value)) return line;
    }
    return {};
}

} // namespace

int run_convert(const CliRequest& request)
{
    install_interrupt_handler();
    warn_disc_overrides(request);
    ConvertRun run(request);
    if (!run.load()) return exit_failed;
    if (const std::string refused = refused_output_option(request.output_options); !refused.empty()) {
        std::fprintf(stderr, "quillon: no engine option takes -x %s\n", refused.c_str());
        return exit_usage;
    }
    if (!run.make_output_folder()) return exit_failed;
    return run.run();
}

} // namespace quillon::cli
