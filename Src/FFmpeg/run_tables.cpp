// Closing and freeing a run's records.
#include "FFmpeg/run_tables.h"

#include <mutex>

#include "FFmpeg/video_filters.h"
#include "FFmpegLoader/loader.h"

namespace quillon {

// Closes the codecs that are still open, the encoder's statistics input first.
void RunTables::close_codecs()
{
    for (auto& ost : output_streams_) ost->encoder_worker.reset(); // no encoder is in use past here
    for (auto& ost : output_streams_) {
        if (!ost->encoder_open) continue;
        std::lock_guard guard(codec_lock());
        ost->encoder->stats_in = nullptr;
        lib::av_freep(&ost->stats_in);
        lib::avcodec_close(ost->encoder);
        ost->slice_runner.reset();
        ost->encoder_open = false;
    }
    for (auto& ist : input_streams_) {
        if (!ist->decoder_open) continue;
        std::lock_guard guard(codec_lock());
        lib::avcodec_close(ist->decoder);
        ist->decoder_open = false;
    }
}

void RunTables::free()
{
    close_codecs();
    for (auto& ost : output_streams_) {
        if (ost->pass_log) lib::my_fclose(ost->pass_log);
        ost->pass_log = nullptr;
        lib::av_freep(&ost->stats_in);
    }
    VideoFilters::free_filter_graphs(input_streams_);
    output_streams_.clear();
    input_streams_.clear();
    input_files_.clear();
}

} // namespace quillon
