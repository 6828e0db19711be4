// PacketDispatch takes a run's packets from the loop to the outputs: it
// decodes them (or, for stream copy, passes them on re-timed), keeps each
// input stream's clock, drains a decoder at the end of its file, and hands
// every decoded frame through the deinterlacer, the hook stage and the
// filters to the audio and video paths of the outputs it feeds. It owns
// nothing: the decoders, clocks and deinterlacers live in the stream records.
#pragma once

#include <cstdint>
#include <string>

#include "FFmpeg/audio_path.h"
#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/hook_stage.h"
#include "FFmpeg/job_files.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/job_runner.h"
#include "FFmpeg/packet_writer.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/run_tables.h"
#include "FFmpeg/video_filters.h"
#include "FFmpeg/video_output.h"

namespace quillon {

class PacketDispatch {
public:
    PacketDispatch(const JobOptions& options, const JobFiles& files, RunTables& tables, const JobRunner& runner,
                   ProgressReport& progress, HookStage& hook_stage, VideoFilters& video_filters,
                   VideoOutput& video_output, AudioPath& audio_path, PacketWriter& writer, const EngineReports& reports)
        : job_options(options), job_files(files), tables(tables), runner(runner), progress(progress),
          hook_stage(hook_stage), video_filters(video_filters), video_output(video_output), audio_path(audio_path),
          writer(writer), reports(reports)
    {
    }

    // Decodes the packet of input stream `ist_index` and dispatches what it
    // gives; negative when the decoder refused it.
    int process_packet(InputStreamState& ist, int ist_index, AVPacket* packet);
    // Feeds the decoder its end and dispatches what it, the deinterlacer and the filters still hold.
    void drain_decoder(InputStreamState& ist, int ist_index);
    // A finished picture or audio block to every output that re-encodes the stream.
    void send_to_outputs(InputStreamState& ist, int ist_index, AVFrame* frame);

private:
    int64_t frame_duration_us(const InputStreamState& ist, const AVPacket* packet) const;
    int receive_frames(InputStreamState& ist, int ist_index, const AVPacket* packet);
    void advance_clock(InputStreamState& ist, const AVFrame* frame);
    void dispatch_frame(InputStreamState& ist, int ist_index, AVFrame* frame);
    void dispatch_picture(InputStreamState& ist, int ist_index, AVFrame* frame);
    void deinterlace_and_dispatch(InputStreamState& ist, int ist_index, AVFrame* frame);
    void dispatch_deinterlaced(InputStreamState& ist, int ist_index);
    void emulate_rate(const InputStreamState& ist) const;
    int decode_subtitle(InputStreamState& ist, int ist_index, AVPacket* packet);
    void copy_to_outputs(InputStreamState& ist, int ist_index, const AVPacket* packet);
    void log(int level, const std::string& text) const { reports.log(level, text); }

    const JobOptions& job_options;
    const JobFiles& job_files;
    RunTables& tables;
    const JobRunner& runner;
    ProgressReport& progress;
    HookStage& hook_stage;
    VideoFilters& video_filters;
    VideoOutput& video_output;
    AudioPath& audio_path;
    PacketWriter& writer;
    const EngineReports& reports;
};

} // namespace quillon
