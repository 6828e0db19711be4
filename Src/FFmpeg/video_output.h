// VideoOutput owns the last stage of the video path: how many output frames
// a picture stands for (dropped or duplicated to keep the frame rate), the
// refit of a picture of another layout, crop, scale and pad into the
// encoder's picture, the scaling shared with an encoder's own thread, the
// preview of the picture about to be encoded, and the pad bands chosen at
// set-up. The scalers and pictures it uses live in the stream's record.
#pragma once

#include <utility>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/job_runner.h"
#include "FFmpeg/library_options.h"
#include "FFmpeg/preview_delivery.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/stream_records.h"

namespace quillon {

class VideoOutput {
public:
    // Encodes through `encode`; pauses and stops as `runner` says between copies of a picture.
    VideoOutput(const JobOptions& options, const LibraryOptions& library, JobRunner& runner, ProgressReport& progress,
                PreviewDelivery& preview, const EngineReports& reports, EncodeFrame encode)
        : job_options(options), option_store(library), runner(runner), progress(progress), preview(preview),
          reports(reports), encode_and_write(std::move(encode))
    {
    }

    // The pad bands of a re-encoded video stream written by the muxer `muxer`.
    void choose_pad_bands(OutputStreamState& ost, const InputStreamState& ist, const char* muxer);
    // Encodes the picture as often as the frame rate asks; the size of the last packet written.
    int write_video(AVFormatContext* file, OutputStreamState& ost, InputStreamState& ist, AVFrame* picture);
    // The rows below `rows_done` and the pad bands, with the given thread's scaler.
    bool finish_shared_scaling(const OutputStreamState& ost, SwsContext* scaler, AVFrame* picture, const AVFrame* source,
                               int rows_done) const;

private:
    double source_display_aspect(const InputStreamState& ist) const;
    int video_frame_count(AVFormatContext* file, OutputStreamState& ost);
    int duplicate_limit(const OutputStreamState& ost, double time_base) const;
    FramePtr picture_window(const AVFrame* source, int top, int left, int width, int height) const;
    void paint_pad_borders(AVFrame* picture, const OutputStreamState& ost) const;
    const AVFrame* fit_to_source_layout(OutputStreamState& ost, const AVFrame* input, FramePtr& holder);
    FramePtr prepare_video_picture(OutputStreamState& ost, const AVFrame* decoded);
    void scale_picture(OutputStreamState& ost, const AVFrame* source, AVFrame* destination) const;
    FramePtr shape_picture(OutputStreamState& ost, const AVFrame* formatted);
    FramePtr start_shared_scaling(OutputStreamState& ost, const AVFrame* formatted);
    bool scale_inside_pads(const OutputStreamState& ost, SwsContext* scaler, const AVFrame* source, AVFrame* picture,
                           int first_row, int rows) const;
    void preview_output_picture(OutputStreamState& ost, AVFrame* final_picture);
    void log(int level, const std::string& text) const { reports.log(level, text); }

    const JobOptions& job_options;
    const LibraryOptions& option_store;
    JobRunner& runner;
    ProgressReport& progress;
    PreviewDelivery& preview;
    const EngineReports& reports;
    EncodeFrame encode_and_write;
};

} // namespace quillon
