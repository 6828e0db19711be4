// TCustomFFmpeg: the conversion engine's façade. One instance holds one job;
// its operations forward to its rooms (engine_rooms.h), which own the job's
// state and stay out of its callers' sight.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/file_opener.h"
#include "FFmpeg/job_files.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/job_runner.h"
#include "FFmpeg/library_options.h"
#include "FFmpeg/progress_report.h"
#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

struct EngineRooms;

class TCustomFFmpeg {
public:
    TCustomFFmpeg();
    virtual ~TCustomFFmpeg();
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // The option values of the job.
    JobOptions& options();
    // The callbacks the job reports through.
    EngineSinks& sinks();
    const JobOptions& options() const;

    // Lifecycle.
    void prepare_job();
    void reset_job_state();
    void release_job();
    bool prepared() const;

    // Bit 0 preview window, bit 1 preview bitmaps.
    uint8_t preview_flags() const;
    void set_preview_flags(uint8_t flags);
    // Sets or clears one preview bit in one step under preview_lock, so a bit
    // that the preview path clears meanwhile is not written back.
    void set_preview_bit(uint8_t bit, bool on);
    // The shortest time between two previews.
    int64_t preview_interval_us() const;
    void set_preview_interval_us(int64_t microseconds);
    // Conversions running at once; the automatic thread count shares the processors among them.
    int tasks_at_once() const;
    void set_tasks_at_once(int count);
    void set_segments(const std::vector<TimeSegment>& list);

    // Input and output files. A failed open leaves its message in last_error().
    bool find_codec_id(const std::string& name, AVMediaType type, bool encoder, AVCodecID& id);
    bool open_input_file(const std::string& file_name);
    int open_output_file(const std::string& file_name, bool join = false);
    void new_video_stream(AVFormatContext* context);
    void new_audio_stream(AVFormatContext* context);
    void new_subtitle_stream(AVFormatContext* context);
    InputMediaTypes check_audio_video_sub_inputs(bool first_only) const;
    const std::string& last_error() const;
    // The opened files and the lists that tie their streams together.
    JobFiles& files();
    const JobFiles& files() const;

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
    void request_stop();
    // Joins the worker once it has ended (frees its stack); false while it
    // still runs, or when called from the worker itself.
    bool reap_worker();
    // Waits until the worker has reported its end, serving the caller's
    // hand-offs meanwhile, then joins it.
    void wait_for_worker();
    std::thread::id worker_id() const;
    // Called while the caller waits for a worker to end (serves hand-offs to the caller's thread).
    void set_wait_service(std::function<void()> service);

    // The run flags; prepare_job clears them.
    bool running() const;
    bool stop_requested() const;
    bool finished() const;
    bool terminated() const;
    bool is_paused() const;
    bool failed() const;
    const std::string& error_message() const;
    // Marks the job failed without logging it: a failure found after the run.
    void record_failure(const std::string& message);

    // What the run counts and tells: its expected length, duplicates, drops.
    const ProgressReport& progress_report() const;
    void set_progress_interval_us(int64_t microseconds);

    // The engine's own messages: level -1 job failure, 0 errors and warnings, 1 information.
    void log(int level, const std::string& text);

    // ---- Options (option_table.cpp) ------------------------------------------
    // Applies one named option to the job. Names outside the option table go to
    // the generic library options. Raises FFmpegException; a raised error leaves
    // every earlier change in place.
    void parse_option(const std::string& name, const std::string& value);

    // ---- Generic library options (generic_options.cpp) -----------------------
    // True when some library codec, container or scaler option took the value.
    bool set_generic_option(const std::string& name, const std::string& value);
    bool set_generic_option_int(const std::string& name, int value);
    // Copies every generic option set so far whose library flags contain all of
    // `flags` (AV_OPT_FLAG_*) from the option holder `source` to `target`.
    void apply_generic_options(void* target, void* source, int flags) const;
    // The holders of those options, until the job is released.
    LibraryOptions& library_options();
    const LibraryOptions& library_options() const;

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
    // The rooms, which own the job's state (engine_rooms.h).
    EngineRooms& rooms() { return *rooms_; }
    const EngineRooms& rooms() const { return *rooms_; }
    void run_pipeline();
    void fail_job(const std::string& message);
    void free_job_texts();

private:
    std::unique_ptr<EngineRooms> rooms_;
};

} // namespace quillon
