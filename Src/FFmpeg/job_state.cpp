// Construction, preparation, reset and release of an engine's job.
#include <algorithm>
#include <mutex>

#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpeg/engine_rooms.h"
#include "FFmpeg/stream_values.h"
#include "FFmpegLoader/loader.h"
#include "UnicodeProtocol/unicode_protocol.h"

namespace quillon {

// Throws when the list already holds `limit` entries, so callers check before they add; with count
// 16 and limit 16 the text is "Too many stream maps (at most 16)".
void check_list_limit(std::size_t count, int limit, const char* what)
{
    if (count >= static_cast<std::size_t>(limit))
        throw FFmpegException("Too many " + std::string(what) + " (at most " + std::to_string(limit) + ")");
}

// The lambdas only call reports and dispatch when they are invoked, so video_filters can be handed
// a route into dispatch even though dispatch is listed later.
EngineRooms::EngineRooms(TCustomFFmpeg& engine)
    : reports(engine, job_sinks), progress(job_options), option_store(job_options),
      opener(job_files, job_options, option_store, progress, last_error,
             [this](int level, const std::string& text) { reports.log(level, text); }),
      thread_budget(job_options, job_files), hook_stage(job_options, reports, segment_index),
      preview_delivery(reports, hook_stage),
      writer(job_options, progress, reports),
      video_filters(job_options, option_store, last_error, reports,
                    [this](InputStreamState& ist, int index, AVFrame* frame) { dispatch.send_to_outputs(ist, index, frame); }),
      video_output(job_options, option_store, runner, progress, preview_delivery, reports, writer.encoder_entry()),
      audio_path(job_options, reports, writer.encoder_entry()),
      alignment(job_options, job_files, run_tables, progress, reports),
      setup(job_options, option_store, job_files, opener, runner, progress, reports, thread_budget, run_tables, alignment,
            video_output, video_filters, preview_delivery, last_error),
      dispatch(job_options, job_files, run_tables, runner, progress, hook_stage, video_filters, video_output, audio_path,
               writer, reports),
      loop(job_options, job_files, run_tables, runner, progress, alignment, dispatch, writer, audio_path, reports)
{
}

TCustomFFmpeg::TCustomFFmpeg() : rooms_(std::make_unique<EngineRooms>(*this))
{
    // The callback goes through rooms_, so it is installed only after rooms_ has been built.
    rooms_->option_store.set_verbosity_callback([this](int value) { rooms_->job_options.set_verbosity(value); });
    // A fresh engine holds the default options before any prepare_job.
    reset_job_state();
}

TCustomFFmpeg::~TCustomFFmpeg()
{
    stop_job();
    release_job();
}

void TCustomFFmpeg::prepare_job()
{
    // Without the required libraries nothing is released or reset, and the previous state stays.
    if (!TFFmpegLoader::all_loaded(required_libraries)) return;
    // release_job reads the file lists and option texts to close and clear them, so it must run
    // before reset_job_state replaces them.
    release_job();
    reset_job_state();
    rooms_->runner.clear_flags();
    // -1 leaves the expected length unknown until set_recording_time gives a positive time.
    rooms_->progress.set_total_duration_ms(-1);
    // The option holders take the sws_flags of the options just reset, which is SWS_FLAGS_DEFAULT.
    rooms_->option_store.create(rooms_->job_options.sws_flags);
}

void TCustomFFmpeg::reset_job_state()
{
    rooms_->job_options = JobOptions{};
    rooms_->job_files.clear();
    rooms_->segment_index = 0;
    rooms_->hook_stage.reset();
    rooms_->runner.clear_failure();
    rooms_->progress.reset();
    rooms_->setup.reset_bit_buffer_size();
}

void TCustomFFmpeg::free_job_texts()
{
    rooms_->job_options.intra_matrix.clear();
    rooms_->job_options.inter_matrix.clear();
    // The statistics file is closed before its name is cleared.
    rooms_->progress.close_stats_file();
    rooms_->job_options.vstats_filename.clear();
    rooms_->job_options.video_codec_name.clear();
    rooms_->job_options.audio_codec_name.clear();
    rooms_->job_options.subtitle_codec_name.clear();
    rooms_->job_options.video_standard.clear();
    rooms_->job_options.rc_override_text.clear();
    rooms_->job_options.audio_language.clear();
    rooms_->job_options.subtitle_language.clear();
}

// Frees every library object of the job, in a fixed order.
void TCustomFFmpeg::release_job()
{
    if (!TFFmpegLoader::all_loaded(required_libraries)) return;
    // Option holders go first, then outputs before inputs, then texts, then the hook modules and
    // the preview.
    rooms_->option_store.release();
    rooms_->job_files.close_outputs();
    rooms_->job_files.close_inputs();
    free_job_texts();
    rooms_->hook_stage.release();
    rooms_->preview_delivery.release();
}

void JobOptions::set_segments(const std::vector<TimeSegment>& list)
{
    segments = list;
    // Sorted by end time, so {0 s, 5 s} and {2 s, 3 s} become {2 s, 3 s}, {0 s, 5 s}; std::sort
    // does not keep the order of segments with equal ends.
    std::sort(segments.begin(), segments.end(),
              [](const TimeSegment& a, const TimeSegment& b) { return a.end < b.end; });
}

// The hook time segments; the search for the segment in force starts again.
void TCustomFFmpeg::set_segments(const std::vector<TimeSegment>& list)
{
    rooms_->job_options.set_segments(list);
    // The index refers to positions in the old list, so it restarts at 0.
    rooms_->segment_index = 0;
}

void TCustomFFmpeg::log(int level, const std::string& text)
{
    rooms_->reports.log(level, text);
}

} // namespace quillon
