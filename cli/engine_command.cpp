// quillon engine: the engine's option vocabulary straight from the command
// line, the way the classic transcoder reads it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpeg/option_table.h"
#include "FFmpegLoader/loader.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/run_report.h"

namespace quillon::cli {

// The loader is pointed at the program's folder before loading. On success, the loaded libraries
// are listed on standard error, leaving standard output for results. On failure, the loader's last
// error is printed and the caller exits.
bool load_libraries()
{
    TFFmpegLoader::set_library_folder(program_folder());
    if (TFFmpegLoader::load(required_libraries)) {
        print_library_lines_to_stderr();
        return true;
    }
    std::fprintf(stderr, "quillon: %s\n", TFFmpegLoader::last_error().c_str());
    return false;
}

namespace {

// Options the table reads without a value take none on the command line,
// except those that the classic transcoder gave an argument it no longer uses.
bool takes_value(const std::string& name)
{
    // An option unknown to the table is assumed to take a value, so it reaches set_generic_option
    // together with the next argument.
    const OptionRow* row = find_option(name);
    if (!row) return true;
    if (row->kind != ValueKind::none && row->kind != ValueKind::flag && row->kind != ValueKind::set) return true;
    // These three table options have no value kind, yet each still consumes the following
    // argument.
    return name == "apre" || name == "vpre" || name == "spre";
}

class EngineRun {
public:
    // files_ holds a single entry, since an engine run reports one job however many inputs and
    // outputs it has.
    EngineRun(const CliRequest& request) : report_(make_run_report(request.json)), level_(log_level_index(request.log_level))
    {
        files_.resize(1);
        engine_.prepare_job();
        // The engine's verbosity is the log level index minus one.
        engine_.options().set_verbosity(level_ - 1);
        // The sinks call back into this object from the engine's worker; each handler takes lock_
        // before touching files_ or the report.
        engine_.sinks().log = [this](TCustomFFmpeg&, int level, const std::string& text) { on_log(level, text); };
        engine_.sinks().progress = [this](TCustomFFmpeg&, const ProgressFigures& figures) { on_progress(figures); };
        engine_.sinks().terminate = [this](TCustomFFmpeg&) { on_end(); };
    }

    // Reads the arguments into the job; an exit status when they cannot be used.
    int configure(const std::vector<std::string>& args);
    int run();

private:
    int fail(int status, const std::string& text)
    {
        std::fprintf(stderr, "quillon: %s\n", text.c_str());
        return status;
    }
    int apply_option(const std::vector<std::string>& args, std::size_t& i);
    void on_log(int level, const std::string& text);
    void on_progress(const ProgressFigures& figures);
    void on_end();
    void wait_for_end();
    static void add_name(std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; }

    std::unique_ptr<RunReport> report_;
    int level_;
    std::vector<RunFile> files_;
    std::vector<std::string> outputs_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool end_reported_ = false;
    TCustomFFmpeg engine_; // last: destroyed (and stopped) first
};

int EngineRun::apply_option(const std::vector<std::string>& args, std::size_t& i)
{
    // Drops the leading dash: "-b:v" becomes "b:v".
    const std::string name = args[i].substr(1);
    std::string value;
    if (takes_value(name)) {
        if (i + 1 >= args.size()) return fail(exit_usage, args[i] + " needs a value");
        // i is advanced past the value, so configure's loop resumes after it.
        value = args[++i];
    }
    try {
        // Table options go to parse_option, which reports a bad value by throwing; other names are
        // tried as generic options, which report failure by returning false.
        if (find_option(name)) engine_.parse_option(name, value);
        else if (!engine_.set_generic_option(name, value))
            return fail(exit_usage, "unknown option or invalid value: " + args[i - 1] + " " + value);
    } catch (const std::exception& e) {
        return fail(exit_usage, "-" + name + ": " + e.what());
    }
    return exit_ok;
}

int EngineRun::configure(const std::vector<std::string>& args)
{
    // Arguments are handled left to right: "-i" opens an input, any other argument starting with a
    // dash and longer than one character is an option, and anything else, a lone "-" included,
    // opens an output.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-i") {
            if (i + 1 >= args.size()) return fail(exit_usage, "-i needs a file name");
            if (!engine_.open_input_file(args[++i])) return fail(exit_failed, engine_.last_error());
            // Several inputs are joined into one source label, e.g. "a.mp4, b.mkv".
            add_name(files_[0].source, args[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A nonzero status stops configuration at the first option that cannot be applied.
            if (const int status = apply_option(args, i)) return status;
        } else {
            if (engine_.open_output_file(arg) < 0) return fail(exit_failed, engine_.last_error());
            add_name(files_[0].output, arg);
            outputs_.push_back(arg);
        }
    }
    // Checked only after every argument, so a command line without -i or without an output gets a
    // usage status.
    if (engine_.files().input_count() == 0) return fail(exit_usage, "At least one input file must be specified");
    if (outputs_.empty()) return fail(exit_usage, "At least one output file must be specified");
    return exit_ok;
}

// Engine levels are shifted up by one and capped at 4 before being compared with level_: with
// level_ 3, engine level 2 passes and engine level 3 is dropped.
void EngineRun::on_log(int level, const std::string& text)
{
    // A failure (level -1) comes again with the end report.
    if (level < 0 || std::min(level + 1, 4) > level_) return;
    std::lock_guard guard(lock_);
    report_->log(files_, 0, engine_level_name(level), text);
}

void EngineRun::on_progress(const ProgressFigures& figures)
{
    std::lock_guard guard(lock_);
    TaskProgress& p = files_[0].record.progress;
    p.frame = figures.frame_number;
    p.fps = figures.fps;
    p.time_ms = figures.current_duration_ms;
    p.bitrate_kbps = figures.bitrate_kbps;
    p.size = figures.current_size;
    p.total_ms = figures.total_duration_ms;
    report_->progress(files_, 0);
}

void EngineRun::on_end()
{
    std::lock_guard guard(lock_);
    RunFile& f = files_[0];
    // The time runs from the Start in run() to this end report.
    f.record.took = f.record.timer.Elapsed(std::chrono::steady_clock::now());
    // A failure outranks finishing; a job that neither failed nor finished counts as stopped.
    if (engine_.failed()) f.end(TaskState::failed, engine_.error_message());
    else f.end(engine_.finished() ? TaskState::done : TaskState::stopped);
    // Set under the lock, then signalled, which releases wait_for_end.
    end_reported_ = true;
    ended_.notify_all();
}

// Polls for Ctrl-C while the worker runs; the engine then stops at its next
// packet and still writes its trailers.
void EngineRun::wait_for_end()
{
    std::unique_lock lock(lock_);
    while (!end_reported_) {
        if (interrupted()) engine_.request_stop();
        // The 50 ms timeout lets the loop see Ctrl-C even when no end arrives, and bounds the cost
        // of a missed notification to one interval.
        ended_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

int EngineRun::run()
{
    {
        std::lock_guard guard(lock_);
        TaskRecord& record = files_[0].record;
        record.state = TaskState::converting;
        record.timer.Start(std::chrono::steady_clock::now());
        // The total is read before the job starts, so the record has it from the first progress
        // event.
        record.progress.total_ms = engine_.progress_report().total_duration_ms();
    }
    // The job is resumed only if starting it succeeded.
    if (engine_.start_job(true)) engine_.resume_job();
    wait_for_end();
    // Called after the end report, so the worker has finished before files_ is read below.
    engine_.stop_job(); // joins the worker
    std::lock_guard guard(lock_);
    RunFile& f = files_[0];
    // A negative output_size counts as zero here and unreadable outputs are skipped, so outputs of
    // 1 MB and 2 MB add up to 3 MB.
    for (const std::string& name : outputs_)
        if (const int64_t size = size_on_disk(name); size >= 0) f.output_size = std::max<int64_t>(f.output_size, 0) + size;
    // Ctrl-C outranks the job's state; otherwise only a job that is done gives exit_ok.
    const int status = interrupted() ? exit_interrupted : f.state() == TaskState::done ? exit_ok : exit_failed;
    report_->ended(files_, 0);
    report_->summary(files_, status);
    return status;
}

} // namespace

int run_engine(const CliRequest& request)
{
    // Loaded before EngineRun is built, so its constructor runs with the libraries in place.
    if (!load_libraries()) return exit_failed;
    install_interrupt_handler();
    EngineRun run(request);
    // A nonzero status from configure ends the command before the job starts.
    if (const int status = run.configure(request.files)) return status;
    return run.run();
}

} // namespace quillon::cli
