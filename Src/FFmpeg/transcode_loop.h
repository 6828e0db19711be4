// TranscodeLoop runs a set-up run to its end: it reads the next packet from
// the input the outputs are most behind on, offsets and scales its
// timestamps, lets StreamAlignment correct them and PacketDispatch carry
// it on; it moves a joined output on to the next file, tells the progress,
// and winds the run down (decoders and encoders drained, trailers written,
// codecs closed, tables freed). It owns nothing beyond the loop's packet.
#pragma once

#include <string>

#include "FFmpeg/audio_path.h"
#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/job_files.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/job_runner.h"
#include "FFmpeg/packet_dispatch.h"
#include "FFmpeg/packet_writer.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/run_tables.h"
#include "FFmpeg/stream_alignment.h"

namespace quillon {

class TranscodeLoop {
public:
    TranscodeLoop(const JobOptions& options, JobFiles& files, RunTables& tables, JobRunner& runner,
                  ProgressReport& progress, StreamAlignment& alignment, PacketDispatch& dispatch, PacketWriter& writer,
                  AudioPath& audio_path, const EngineReports& reports)
        : job_options(options), job_files(files), tables(tables), runner(runner), progress(progress),
          alignment(alignment), dispatch(dispatch), writer(writer), audio_path(audio_path), reports(reports)
    {
    }

    // The packet loop and the wind-down; raises FFmpegException when the run
    // fails, or wrote nothing though it went to its end.
    void run();

private:
    void transcode_loop();
    double output_position(const OutputStreamState& ost) const;
    int frame_limit(AVMediaType type) const;
    int choose_input_file(int file_index, double& opts_min) const;
    bool output_size_exceeded() const;
    void handle_packet(int file_index, AVPacket* packet);
    bool change_join_file(int& file_index);
    void wind_down();
    void drain_encoders();
    void check_something_written();
    void report_progress(bool last);
    void log(int level, const std::string& text) const { reports.log(level, text); }

    const JobOptions& job_options;
    JobFiles& job_files;
    RunTables& tables;
    JobRunner& runner;
    ProgressReport& progress;
    StreamAlignment& alignment;
    PacketDispatch& dispatch;
    PacketWriter& writer;
    AudioPath& audio_path;
    const EngineReports& reports;
};

} // namespace quillon
