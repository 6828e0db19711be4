// Construction, preparation, reset and release of an engine's job.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpeg/stream_values.h"
#include "FFmpegLoader/loader.h"
#include "UnicodeProtocol/unicode_protocol.h"

namespace quillon {

void check_list_limit(std::size_t count, int limit, const char* what)
{
    if (count >= static_cast<std::size_t>(limit))
        throw FFmpegException("Too many " + std::string(what) + " (at most " + std::to_string(limit) + ")");
}

TCustomFFmpeg::TCustomFFmpeg()
{
    option_store.set_verbosity_callback([this](int value) { job_options.set_verbosity(value); });
    reset_job_state();
}

TCustomFFmpeg::~TCustomFFmpeg()
{
    stop_job();
    release_job();
}

void TCustomFFmpeg::prepare_job()
{
    if (!TFFmpegLoader::all_loaded(required_libraries)) return;
    release_job();
    reset_job_state();
    join_mode = false;
    runner.clear_flags();
    progress.set_total_duration_ms(-1);
    option_store.create(job_options.sws_flags);
}

void TCustomFFmpeg::reset_job_state()
{
    job_options = JobOptions{};
    input_files.clear();
    input_ts_offsets.clear();
    input_codecs.clear();
    output_files.clear();
    output_codecs.clear();
    segment_index = 0;
    hook_stage.reset();
    runner.clear_failure();
    progress.reset();
    bit_buffer_size = default_bit_buffer_size;
}

// An output that never received a byte is not worth keeping.
void delete_if_empty(const std::string& file_name)
{
    struct stat info {};
    if (!file_name.empty() && stat(file_name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        unlink(file_name.c_str());
}

void TCustomFFmpeg::close_output_files()
{
    output_streams.clear(); // the encoder contexts go before the files they describe
    for (AVFormatContext* output : output_files) {
        if (output->oformat && !(output->oformat->flags & AVFMT_NOFILE) && output->pb) close_byte_stream(&output->pb);
        if (output->url) delete_if_empty(FromLibraryFileName(output->url));
        lib::avformat_free_context(output); // frees streams, programmes, chapters and metadata
        if (join_mode) break;               // the other entries are the same context
    }
    output_files.clear();
}

void TCustomFFmpeg::close_input_files()
{
    input_stream_contexts.clear();
    for (AVFormatContext*& input : input_files) close_input_context(&input);
    input_files.clear();
    input_file_names.clear();
}

void TCustomFFmpeg::free_job_texts()
{
    job_options.intra_matrix.clear();
    job_options.inter_matrix.clear();
    progress.close_stats_file();
    job_options.vstats_filename.clear();
    job_options.video_codec_name.clear();
    job_options.audio_codec_name.clear();
    job_options.subtitle_codec_name.clear();
    job_options.video_standard.clear();
    job_options.rc_override_text.clear();
    job_options.audio_language.clear();
    job_options.subtitle_language.clear();
}

// Frees every library object of the job, in a fixed order.
void TCustomFFmpeg::release_job()
{
    if (!TFFmpegLoader::all_loaded(required_libraries)) return;
    option_store.release();
    close_output_files();
    close_input_files();
    free_job_texts();
    hook_stage.release();
    preview_delivery.release();
}

void JobOptions::set_segments(const std::vector<TimeSegment>& list)
{
    segments = list;
    std::sort(segments.begin(), segments.end(),
              [](const TimeSegment& a, const TimeSegment& b) { return a.end < b.end; });
}

// The hook time segments; the search for the segment in force starts again.
void TCustomFFmpeg::set_segments(const std::vector<TimeSegment>& list)
{
    job_options.set_segments(list);
    segment_index = 0;
}

void TCustomFFmpeg::log(int level, const std::string& text)
{
    reports.log(level, text);
}

} // namespace quillon
