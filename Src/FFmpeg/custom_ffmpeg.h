// TCustomFFmpeg: the conversion engine. One instance holds one job: its option
// values, its input and output files, and the lists that tie streams together.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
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
#include "FFmpeg/preview_delivery.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/run_setup.h"
#include "FFmpeg/run_tables.h"
#include "FFmpeg/stream_alignment.h"
#include "FFmpeg/stream_records.h"
#include "FFmpeg/thread_budget.h"
#include "FFmpeg/video_filters.h"
#include "FFmpeg/video_output.h"
#include "FFmpegLoader/ffmpeg_api.h"
#include "FFmpegLoader/owners.h"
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
    // Conversions running at the same time as this one (set by whoever runs
    // several); the automatic thread count shares the processors among them.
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

    // ---- Setters that need the engine (option_actions.cpp) -------------------
    // The typed setters that only store a value are on options().
    void set_input_format(const std::string& name);
    void set_output_format(const std::string& name);
    void set_recording_time(int64_t microseconds);
    void set_recording_time_ms(int milliseconds);

    // The thread count every codec and filter graph of the job opens with.
    int codec_thread_count() const { return thread_budget.codec_thread_count(); }
    bool encodes_on_own_thread() const { return thread_budget.encodes_on_own_thread(); }
    int stage_thread_count() const { return thread_budget.stage_thread_count(); }

    // ---- Target presets (target_presets.cpp) ---------------------------------
    // Sets every option a VCD, SVCD, DVD or DV output needs. The norm is
    // "pal", "ntsc" or "film"; any other text detects it from the job's frame
    // rate, then the inputs' video streams, and else takes default_norm.
    // Raises FFmpegException ("frame_rate is invalid.", "Unknown target type",
    // or a setter's message; the steps before stay applied).
    void apply_target(const std::string& type, const std::string& norm, const std::string& default_norm);
    // The option "target": "pal-", "ntsc-" or "film-" may prefix the type.
    void parse_target(const std::string& value);

    // ---- Option actions (option_actions.cpp) ---------------------------------
    void set_format(const std::string& name);
    void set_input_ts_scale(const std::string& text);
    void set_bit_rate(const std::string& option, const std::string& value);
    void set_pixel_format(const std::string& name);
    void set_sample_format(const std::string& name);
    void add_frame_hook(const std::string& value);
    void add_new_stream(const std::string& option);

protected:
    JobOptions job_options;
    JobRunner runner;
    EngineSinks job_sinks;
    EngineReports reports{*this, job_sinks};
    ProgressReport progress{job_options};
    LibraryOptions option_store{job_options};
    JobFiles job_files;
    std::string last_error_;
    FileOpener opener{job_files, job_options, option_store, progress, last_error_,
                      [this](int level, const std::string& text) { log(level, text); }};
    ThreadBudget thread_budget{job_options, job_files};
    std::size_t segment_index = 0; // the hook time segment in force
    static constexpr int default_bit_buffer_size = 262144;
    int bit_buffer_size = default_bit_buffer_size;
    // The video path, stage by stage, and the audio path.
    HookStage hook_stage{job_options, reports, segment_index};
    PreviewDelivery preview_delivery{reports, hook_stage};
    VideoFilters video_filters{job_options, option_store, last_error_, reports, outputs_entry()};
    VideoOutput video_output{job_options, option_store, runner, progress, preview_delivery, reports, encoder_entry()};
    AudioPath audio_path{job_options, reports, encoder_entry()};
    // The run: its tables and its set-up.
    RunTables run_tables;
    StreamAlignment alignment{job_options, job_files, run_tables, progress, reports};
    RunSetup setup{job_options, option_store, job_files, opener, runner, progress, reports, thread_budget, run_tables,
                   alignment, video_output, video_filters, preview_delivery, last_error_, bit_buffer_size};

    void run_pipeline();

    // The packet loop and wind-down.
    double output_position(const OutputStreamState& ost) const;
    int frame_limit(AVMediaType type) const;
    int choose_input_file(int file_index, double& opts_min) const;
    bool output_size_exceeded() const;
    void transcode_loop();
    void handle_packet(int file_index, AVPacket* packet);
    bool change_join_file(int& file_index);
    void wind_down();
    void check_something_written();

    // Decoding and dispatch.
    int64_t frame_duration_us(const InputStreamState& ist, const AVPacket* packet) const;
    int process_packet(InputStreamState& ist, int ist_index, AVPacket* packet);
    void drain_decoder(InputStreamState& ist, int ist_index);
    int receive_frames(InputStreamState& ist, int ist_index, const AVPacket* packet);
    void advance_clock(InputStreamState& ist, const AVFrame* frame);
    void dispatch_frame(InputStreamState& ist, int ist_index, AVFrame* frame);
    void dispatch_picture(InputStreamState& ist, int ist_index, AVFrame* frame);
    void deinterlace_and_dispatch(InputStreamState& ist, int ist_index, AVFrame* frame);
    void dispatch_deinterlaced(InputStreamState& ist, int ist_index);
    void send_to_outputs(InputStreamState& ist, int ist_index, AVFrame* frame);
    // send_to_outputs, as the filter stage calls it.
    VideoFilters::SendPicture outputs_entry();
    void emulate_rate(const InputStreamState& ist) const;
    int decode_subtitle(InputStreamState& ist, int ist_index, AVPacket* packet);
    void copy_to_outputs(InputStreamState& ist, int ist_index, const AVPacket* packet);
    void write_packet(AVFormatContext* file, AVPacket* packet, OutputStreamState& ost);
    void keep_timestamps_increasing(const AVFormatContext* file, OutputStreamState& ost, AVPacket* packet);
    void note_muxed_position(OutputStreamState& ost, const AVPacket* packet);
    void write_subtitle(AVFormatContext* file, OutputStreamState& ost, const InputStreamState& ist,
                        const AVSubtitle& subtitle, int64_t pts);
    int encode_and_write(AVFormatContext* file, OutputStreamState& ost, const AVFrame* frame);
    // encode_and_write, as the audio and video paths call it.
    EncodeFrame encoder_entry();
    int encode_on_worker(AVFormatContext* file, OutputStreamState& ost, const AVFrame* frame);
    int write_encoded(AVFormatContext* file, OutputStreamState& ost, AVPacket* packet);
    std::string encode_failure_text(const OutputStreamState& ost) const;
    void count_encoded(OutputStreamState& ost, const AVPacket* packet);
    void drain_encoders();

    void report_progress(bool last);

    void fail_job(const std::string& message);

    std::vector<uint8_t> subtitle_buffer;

    void free_job_texts();

private:
    std::string replace_pgmyuv(const std::string& name);
    void log_pixel_formats();
    void log_sample_formats();
};

} // namespace quillon
