// AudioPath owns what happens to a decoded audio block on its way to an
// encoder: the volume or measured loudness gain, the output's resampler,
// keeping it in step with the source clock (dropping samples, adding
// silence), and framing it into the encoder's frame size through the
// stream's queue. The per-stream resampler and queue live in the stream's
// record; the path holds only what it reaches them with.
#pragma once

#include <string>
#include <utility>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/stream_records.h"

namespace quillon {

class AudioPath {
public:
    AudioPath(const JobOptions& options, const EngineReports& reports, EncodeFrame encode)
        : job_options(options), reports(reports), encode_and_write(std::move(encode))
    {
    }

    // A measured loudness gain, else the volume option, applied to a decoded block.
    void apply_gain(const InputStreamState& ist, AVFrame* frame) const;
    void write_audio(AVFormatContext* file, OutputStreamState& ost, InputStreamState& ist, AVFrame* frame);
    void flush_audio_queue(AVFormatContext* file, OutputStreamState& ost);

private:
    void apply_volume(AVFrame* frame, double factor) const;
    void open_resampler(OutputStreamState& ost, const AVFrame* frame);
    static bool resampler_fits(const OutputStreamState& ost, const AVFrame* frame);
    FramePtr convert_audio(OutputStreamState& ost, const AVFrame* frame);
    AVAudioFifo* audio_queue(OutputStreamState& ost);
    bool synchronise_audio(OutputStreamState& ost, InputStreamState& ist, AVFrame*& frame, FramePtr& owned);
    bool discard_samples(InputStreamState& ist, AVFrame*& frame, FramePtr& owned, int count, double delta);
    void insert_silence(InputStreamState& ist, AVFrame*& frame, FramePtr& owned, int count, double delta);
    FramePtr audio_frame_like(const AVFrame* frame, int samples) const;
    void encode_from_queue(AVFormatContext* file, OutputStreamState& ost, int samples);
    void log(int level, const std::string& text) const { reports.log(level, text); }

    const JobOptions& job_options;
    const EngineReports& reports;
    EncodeFrame encode_and_write;
};

} // namespace quillon
