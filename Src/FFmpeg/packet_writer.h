// PacketWriter owns the way out of a run: a frame sent to its encoder (on
// the encoder's own thread or not), the figures counted from each encoded
// packet and the first-pass statistics written, encoded subtitles, and every
// packet passed through the stream's bitstream filters into the muxer with
// decoding times that move forward. It holds the buffer subtitles are
// encoded into; the encoders and filters live in the stream's record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/stream_records.h"

namespace quillon {

class PacketWriter {
public:
    PacketWriter(const JobOptions& options, ProgressReport& progress, const EngineReports& reports)
        : job_options(options), progress(progress), reports(reports)
    {
    }

    // Sends a frame (or the end, with none) to the encoder and writes every
    // packet it gives back; returns the size of the last packet written.
    int encode_and_write(AVFormatContext* file, OutputStreamState& ost, const AVFrame* frame);
    // encode_and_write, as the audio and video paths call it.
    EncodeFrame encoder_entry();
    void write_subtitle(AVFormatContext* file, OutputStreamState& ost, const InputStreamState& ist,
                        const AVSubtitle& subtitle, int64_t pts);
    void write_packet(AVFormatContext* file, AVPacket* packet, OutputStreamState& ost);

private:
    int encode_on_worker(AVFormatContext* file, OutputStreamState& ost, const AVFrame* frame);
    int write_encoded(AVFormatContext* file, OutputStreamState& ost, AVPacket* packet);
    std::string encode_failure_text(const OutputStreamState& ost) const;
    void count_encoded(OutputStreamState& ost, const AVPacket* packet);
    void keep_timestamps_increasing(const AVFormatContext* file, OutputStreamState& ost, AVPacket* packet);
    void note_muxed_position(OutputStreamState& ost, const AVPacket* packet);
    void log(int level, const std::string& text) const { reports.log(level, text); }

    const JobOptions& job_options;
    ProgressReport& progress;
    const EngineReports& reports;
    std::vector<uint8_t> subtitle_buffer;
};

} // namespace quillon
