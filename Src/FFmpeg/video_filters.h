// VideoFilters owns the filter stage of the video path: building a
// re-encoded video stream's filter graph (crop and upright turn, an automatic
// scale, the user's graph, a sink in the encoder's format), fitting the
// encoder to what the graph gives, and passing pictures through it. Each
// graph lives in its source stream's record; the pictures it gives go on
// through the `send` callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/library_options.h"
#include "FFmpeg/stream_records.h"

namespace quillon {

class VideoFilters {
public:
    using SendPicture = std::function<void(InputStreamState& ist, int ist_index, AVFrame* frame)>;

    // A refusal the caller reports is written to `last_error`.
    VideoFilters(const JobOptions& options, const LibraryOptions& library, std::string& last_error,
                 const EngineReports& reports, SendPicture send)
        : job_options(options), option_store(library), last_error(last_error), reports(reports),
          send_to_outputs(std::move(send))
    {
    }

    // Builds the graph of the output's source (once per source) with `threads`
    // threads and sizes the encoder to it; false when it cannot.
    bool build_filter_graph(OutputStreamState& ost, InputStreamState& ist, int threads);
    void filter_and_send(InputStreamState& ist, int ist_index, AVFrame* frame);
    // Sends on what the graph holds (after its end was fed in, all of it).
    void send_filtered_pictures(InputStreamState& ist, int ist_index);
    static void free_filter_graphs(const std::vector<std::unique_ptr<InputStreamState>>& input_stream_states);

private:
    bool link_user_filters(AVFilterGraph* graph, AVFilterContext* current, AVFilterContext* sink);
    AVFilterContext* add_scale_filter(AVFilterGraph* graph, AVFilterContext* current, const OutputStreamState& ost);
    AVFilterContext* add_source_fixes(AVFilterGraph* graph, AVFilterContext* current, const InputStreamState& ist);
    bool adopt_filter_output(OutputStreamState& ost, const InputStreamState& ist);
    int pull_filtered_picture(InputStreamState& ist, AVFrame* picture);
    void log(int level, const std::string& text) const { reports.log(level, text); }

    const JobOptions& job_options;
    const LibraryOptions& option_store;
    std::string& last_error;
    const EngineReports& reports;
    SendPicture send_to_outputs;
};

} // namespace quillon
