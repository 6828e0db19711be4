// RunSetup sets a run up from the opened files: it fills the run's tables,
// finds every output stream's source, derives the codec parameters (stream
// copy, encoding, the field and loudness plans), opens the encoders and
// decoders, the pass logs and bitstream filters, aligns the inputs' start
// times, copies metadata and writes the headers; then it moves the video
// encoders to threads of their own when the job has threads to spare. It
// owns nothing: what it opens lives in the tables' records.
#pragma once

#include <string>
#include <vector>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/file_opener.h"
#include "FFmpeg/job_files.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/job_runner.h"
#include "FFmpeg/library_options.h"
#include "FFmpeg/preview_delivery.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/run_tables.h"
#include "FFmpeg/stream_alignment.h"
#include "FFmpeg/thread_budget.h"
#include "FFmpeg/video_filters.h"
#include "FFmpeg/video_output.h"

namespace quillon {

class RunSetup {
public:
    RunSetup(JobOptions& options, const LibraryOptions& library, JobFiles& files, const FileOpener& opener,
             const JobRunner& runner, ProgressReport& progress, const EngineReports& reports,
             const ThreadBudget& threads, RunTables& tables, StreamAlignment& alignment, VideoOutput& video_output,
             VideoFilters& video_filters, const PreviewDelivery& preview, std::string& last_error)
        : job_options(options), option_store(library), job_files(files), opener(opener), runner(runner),
          progress(progress), reports(reports), threads(threads), tables(tables), alignment(alignment),
          video_output(video_output), video_filters(video_filters), preview(preview), last_error(last_error)
    {
    }

    // Every step up to the headers; a failure frees the tables and raises FFmpegException.
    void set_up();
    // With an encoder thread, each video stream's encoder and the lower rows
    // of its scaling move there.
    void start_encoder_workers();
    // Grows at each set-up to hold the largest encoded picture; a new job starts it again.
    int bit_buffer_size() const { return bit_buffer_size_; }
    void reset_bit_buffer_size() { bit_buffer_size_ = default_bit_buffer_size; }

private:
    void build_input_tables();
    void build_output_table();
    std::vector<OutputStreamSetup>& output_stream_setups(int file_index);
    void check_stream_maps(int output_stream_count) const;
    InputStreamState& sync_stream_of(const StreamMap& map);
    int map_output_stream(const OutputStreamState& ost, int n);
    void derive_stream_parameters(OutputStreamState& ost, int n);
    void derive_copy_parameters(OutputStreamState& ost, InputStreamState& ist);
    void check_video_copy_allowed() const;
    void derive_encode_parameters(OutputStreamState& ost, InputStreamState& ist);
    void derive_video_parameters(OutputStreamState& ost, InputStreamState& ist);
    const FieldReport& source_fields(InputStreamState& ist); // field_plan.cpp
    void plan_fields(OutputStreamState& ost, InputStreamState& ist);
    void plan_loudness(OutputStreamState& ost, InputStreamState& ist); // loudness_plan.cpp
    void open_pass_log(OutputStreamState& ost, int n);
    void log_stream_mapping();
    void open_encoders();
    void open_codec(AVCodecContext* context, const AVCodec* codec, bool& opened, const std::string& unsupported,
                    const std::string& failed) const;
    void open_encoder(OutputStreamState& ost, int r);
    void finish_stream_parameters(OutputStreamState& ost);
    void open_bitstream_filters(OutputStreamState& ost);
    void open_decoders();
    void open_decoder(InputStreamState& ist, const AVCodec* by_name);
    void init_input_timestamps();
    void copy_metadata_maps();
    void write_headers();
    void share_scaling(OutputStreamState& ost);
    ScalerPtr make_output_scaler(const OutputStreamState& ost, int scaler_threads) const;
    void log(int level, const std::string& text) const { reports.log(level, text); }

    JobOptions& job_options;
    const LibraryOptions& option_store;
    JobFiles& job_files;
    const FileOpener& opener;
    const JobRunner& runner;
    ProgressReport& progress;
    const EngineReports& reports;
    const ThreadBudget& threads;
    RunTables& tables;
    StreamAlignment& alignment;
    VideoOutput& video_output;
    VideoFilters& video_filters;
    const PreviewDelivery& preview;
    std::string& last_error;
    static constexpr int default_bit_buffer_size = 262144;
    int bit_buffer_size_ = default_bit_buffer_size;
};

} // namespace quillon
