// TCustomFFmpeg: the conversion engine's façade. One instance holds one job;
// its operations forward to the rooms below, which own the job's state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FFmpeg/audio_path.h"
#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/file_opener.h"
#include "FFmpeg/hook_stage.h"
#include "FFmpeg/job_files.h"
#include "FFmpeg/job_limits.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/job_runner.h"
#include "FFmpeg/library_options.h"
#include "FFmpeg/packet_dispatch.h"
#include "FFmpeg/packet_writer.h"
#include "FFmpeg/preview_delivery.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/run_setup.h"
#include "FFmpeg/run_tables.h"
#include "FFmpeg/stream_alignment.h"
#include "FFmpeg/thread_budget.h"
#include "FFmpeg/transcode_loop.h"
#include "FFmpeg/video_filters.h"
#include "FFmpeg/video_output.h"
#include "FFmpegLoader/ffmpeg_api.h"
#include "UnicodeProtocol/unicode_protocol.h"

namespace quillon {

class TCustomFFmpeg {
public:
    TCustomFFmpeg();
    virtual ~TCustomFFmpeg();
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // The option values of the job.
    JobOptions& options() { return job_options; }
    // The callbacks the job reports through.
    EngineSinks& sinks() { return job_sinks; }
    const JobOptions& options() const { return job_options; }

    // Lifecycle.
    void prepare_job();
    void reset_job_state();
    void release_job();
    bool prepared() const { return option_store.created(); }

    // Bit 0 preview window, bit 1 preview bitmaps.
    uint8_t preview_flags() const { return preview_delivery.flags(); }
    void set_preview_flags(uint8_t flags) { preview_delivery.set_preview_flags(flags); }
    // Sets or clears one preview bit in one step under preview_lock, so a bit
    // that the preview path clears meanwhile is not written back.
    void set_preview_bit(uint8_t bit, bool on) { preview_delivery.set_preview_bit(bit, on); }
    // The shortest time between two previews.
    int64_t preview_interval_us() const { return preview_delivery.interval_us(); }
    void set_preview_interval_us(int64_t microseconds) { preview_delivery.set_interval_us(microseconds); }
    // Conversions running at once; the automatic thread count shares the processors among them.
    int tasks_at_once() const { return thread_budget.tasks_at_once(); }
    void set_tasks_at_once(int count) { thread_budget.set_tasks_at_once(count); }
    void set_segments(const std::vector<TimeSegment>& list);

    // Input and output files. A failed open leaves its message in last_error().
    bool find_codec_id(const std::string& name, AVMediaType type, bool encoder, AVCodecID& id)
    {
        return opener.find_codec_id(name, type, encoder, id);
    }
    bool open_input_file(const std::string& file_name) { return opener.open_input_file(file_name); }
    int open_output_file(const std::string& file_name, bool join = false) { return opener.open_output_file(file_name, join); }
    void new_video_stream(AVFormatContext* context) { opener.new_video_stream(context); }
    void new_audio_stream(AVFormatContext* context) { opener.new_audio_stream(context); }
    void new_subtitle_stream(AVFormatContext* context) { opener.new_subtitle_stream(context); }
    InputMediaTypes check_audio_video_sub_inputs(bool first_only) const { return opener.check_audio_video_sub_inputs(first_only); }
    const std::string& last_error() const { return last_error_; }
    // The opened files and the lists that tie their streams together.
    JobFiles& files() { return job_files; }
    const JobFiles& files() const { return job_files; }

    // Job lifecycle. start_job returns true when a worker thread was created for
    // the job; it waits, suspended, until resume_job lets it run.
    bool start_job(bool threaded, TConvertPriority priority = tpNormal);
    void run_job();
    void finish_job();
    void stop_job();
    void terminate_job();
    void pause_job();
    void resume_job();
    // Asks the run to stop at its next packet and returns at once (a sink may call it).
    void request_stop() { runner.request_stop(); }
    // Joins the worker once it has ended (frees its stack); false while it
    // still runs, or when called from the worker itself.
    bool reap_worker();
    // Waits until the worker has reported its end, serving the caller's
    // hand-offs meanwhile, then joins it.
    void wait_for_worker() { runner.wait_for_worker(); }
    std::thread::id worker_id() const { return runner.worker_id(); }
    // Called while the caller waits for a worker to end (serves hand-offs to the caller's thread).
    void set_wait_service(std::function<void()> service) { runner.set_wait_service(std::move(service)); }

    // The run flags; prepare_job clears them.
    bool running() const { return runner.running(); }
    bool stop_requested() const { return runner.stop_requested(); }
    bool finished() const { return runner.finished(); }
    bool terminated() const { return runner.terminated(); }
    bool is_paused() const { return runner.paused(); }
    bool failed() const { return runner.failed(); }
    const std::string& error_message() const { return runner.error_message(); }
    // Marks the job failed without logging it: a failure found after the run.
    void record_failure(const std::string& message);

    // What the run counts and tells: its expected length, duplicates, drops.
    const ProgressReport& progress_report() const { return progress; }
    void set_progress_interval_us(int64_t microseconds) { progress.set_interval_us(microseconds); }

    // The engine's own messages: level -1 job failure, 0 errors and warnings, 1 information.
    void log(int level, const std::string& text);

    // ---- Options (option_table.cpp) ------------------------------------------
    // Applies one named option to the job. Names outside the option table go to
    // the generic library options. Raises FFmpegException; a raised error leaves
    // every earlier change in place.
    void parse_option(const std::string& name, const std::string& value);

    // ---- Generic library options (generic_options.cpp) -----------------------
    // True when some library codec, container or scaler option took the value.
    bool set_generic_option(const std::string& name, const std::string& value) { return option_store.set(name, value); }
    bool set_generic_option_int(const std::string& name, int value) { return set_generic_option(name, std::to_string(value)); }
    // Copies every generic option set so far whose library flags contain all of
    // `flags` (AV_OPT_FLAG_*) from the option holder `source` to `target`.
    void apply_generic_options(void* target, void* source, int flags) const { option_store.apply(target, source, flags); }
    // The holders of those options, until the job is released.
    LibraryOptions& library_options() { return option_store; }
    const LibraryOptions& library_options() const { return option_store; }

    // ---- Option actions that need the engine (option_actions.cpp) ------------
    // The typed setters that only store a value are on options().
    void set_input_format(const std::string& name);
    void set_output_format(const std::string& name);
    void set_recording_time(int64_t microseconds);
    void set_recording_time_ms(int milliseconds);
    void set_format(const std::string& name);
    void set_input_ts_scale(const std::string& text);
    void set_bit_rate(const std::string& option, const std::string& value);
    void set_pixel_format(const std::string& name);
    void set_sample_format(const std::string& name);
    void add_frame_hook(const std::string& value);
    void add_new_stream(const std::string& option);

    // ---- Target presets (target_presets.cpp) ---------------------------------
    // Sets every option a VCD, SVCD, DVD or DV output needs. The norm is
    // "pal", "ntsc" or "film"; any other text detects it from the job's frame
    // rate, then the inputs' video streams, and else takes default_norm.
    // Raises FFmpegException ("frame_rate is invalid.", "Unknown target type",
    // or a setter's message; the steps before stay applied).
    void apply_target(const std::string& type, const std::string& norm, const std::string& default_norm);
    // The option "target": "pal-", "ntsc-" or "film-" may prefix the type.
    void parse_target(const std::string& value);

protected:
    // The rooms, each owning its part of the job as its header says; the
    // constructor ties each to the rooms it uses, so the order matters.
    JobOptions job_options;
    JobRunner runner;
    EngineSinks job_sinks;
    EngineReports reports;
    ProgressReport progress;
    LibraryOptions option_store;
    JobFiles job_files;
    std::string last_error_;
    FileOpener opener;
    ThreadBudget thread_budget;
    std::size_t segment_index = 0; // the hook time segment in force
    HookStage hook_stage;
    PreviewDelivery preview_delivery;
    RunTables run_tables;
    PacketWriter writer;
    VideoFilters video_filters;
    VideoOutput video_output;
    AudioPath audio_path;
    StreamAlignment alignment;
    RunSetup setup;
    PacketDispatch dispatch;
    TranscodeLoop loop;

    void run_pipeline();
    void fail_job(const std::string& message);
    void free_job_texts();
};

} // namespace quillon
