/*
 * Measures a sound stream's EBU R128 loudness. StreamReader decodes the frames of a fresh opening,
 * and they pass through a one-thread filter graph of abuffer, ebur128 and abuffersink; the meter's
 * readings are then read from the metadata of the frames that come out. measure_loudness limits
 * the pass to a span of time and asks a stop callback before each frame. loudness_gain turns the
 * last reading into one gain, capped by the true peak. A LoudnessMeter needs build before push,
 * and finish flushes the graph so the final readings arrive.
 */
#include "FFmpeg/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FFmpeg/filter_nodes.h"
#include "FFmpeg/stream_reader.h"
#include "FFmpegLoader/owners.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {

// Time base for rescaling stream timestamps to microseconds.
constexpr AVRational microseconds{1, 1000000};

// "ebur128" sets the readings so far on the frames it passes on, every
// 100 ms of sound: the integrated loudness and each channel's true peak
// (as a sample value, 1 being full scale).
class LoudnessMeter {
public:
    bool build(const AVCodecContext* decoder)
    {
        graph_.reset(lib::avfilter_graph_alloc());
        if (!graph_) return false;
        graph_->nb_threads = 1;
        // A stream without a channel order gets the default layout for its channel count, so the
        // meter still knows the layout.
        if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            lib::av_channel_layout_default(&layout_, decoder->ch_layout.nb_channels);
        else if (lib::av_channel_layout_copy(&layout_, &decoder->ch_layout) < 0)
            return false;
        char layout[128] = {};
        lib::av_channel_layout_describe(&layout_, layout, sizeof layout);
        const char* format = lib::av_get_sample_fmt_name(decoder->sample_fmt);
        // time_base 1/sample_rate makes one pts unit one sample, which matches the sample counter
        // push stamps on each frame.
        source_ = create_filter(graph_.get(), "abuffer", "src",
                                printf_text("time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                                            decoder->sample_rate, decoder->sample_rate, format ? format : "", layout));
        AVFilterContext* meter = create_filter(graph_.get(), "ebur128", "meter", "peak=true:metadata=1");
        sink_ = create_filter(graph_.get(), "abuffersink", "out", "");
        return link_chain(graph_.get(), {source_, meter, sink_});
    }

    ~LoudnessMeter() { lib::av_channel_layout_uninit(&layout_); }

    // False when the frame does not fit the meter (the stream changed its sound).
    bool push(AVFrame* frame)
    {
        // Any mismatch in channel count makes the caller stop the pass; the reading so far is
        // kept.
        if (frame->ch_layout.nb_channels != layout_.nb_channels) return false;
        // A frame with no channel order takes the meter's layout, so abuffer accepts it.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && lib::av_channel_layout_copy(&frame->ch_layout, &layout_) < 0)
            return false;
        // Timestamps come from the count of samples, not from the stream, so gaps in the stream do
        // not reach the meter: frames of 1024 samples get 0, 1024, 2048.
        frame->pts = samples_;
        samples_ += frame->nb_samples;
        return lib::av_buffersrc_add_frame_flags(source_, frame, 0) >= 0 && drain();
    }

    // A null frame marks the end of input, so the graph flushes its last readings.
    bool finish() { return lib::av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0 && drain(); }

    LoudnessReading reading() const { return reading_; }

private:
    bool drain()
    {
        FramePtr out(lib::av_frame_alloc());
        if (!out) return false;
        // Pulls every frame ready now; a negative result (no frame yet, or end) ends the loop.
        while (lib::av_buffersink_get_frame(sink_, out.get()) >= 0) {
            read_metadata(out->metadata);
            lib::av_frame_unref(out.get());
        }
        return true;
    }

    void read_metadata(const AVDictionary* metadata)
    {
        // Frames without an integrated value are skipped; each later reading overwrites the
        // earlier one, so the last covers the whole span.
        const AVDictionaryEntry* integrated = lib::av_dict_get(metadata, "lavfi.r128.I", nullptr, 0);
        if (!integrated) return;
        reading_.measured = true;
        reading_.integrated = std::strtod(integrated->value, nullptr);
        for (int channel = 0; channel < layout_.nb_channels; ++channel) {
            const std::string key = printf_text("lavfi.r128.true_peaks_ch%d", channel);
            const AVDictionaryEntry* peak = lib::av_dict_get(metadata, key.c_str(), nullptr, 0);
            const double level = peak ? std::strtod(peak->value, nullptr) : 0;
            // A peak of 0 or none is skipped, since log10(0) is -inf. A linear 0.5 gives about
            // -6.02 dBTP, and the loudest channel and reading is kept.
            if (level > 0) reading_.true_peak = std::max(reading_.true_peak, 20 * std::log10(level));
        }
    }

    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVChannelLayout layout_{};
    int64_t samples_ = 0;
    LoudnessReading reading_;
};

// The frame's time from the stream's first sound, in microseconds.
int64_t time_in_stream(const AVFrame* frame, const AVStream* stream, int64_t& first)
{
    const int64_t stamp = frame->best_effort_timestamp;
    // With no stamp, the first stamp seen so far is returned, or 0 before any.
    if (stamp == AV_NOPTS_VALUE) return first == AV_NOPTS_VALUE ? 0 : first;
    const int64_t time = lib::av_rescale_q(stamp, stream->time_base, microseconds);
    // The first stamped frame sets the origin: first at 2,000,000 µs, a later one at 2,500,000 µs
    // gives 500,000.
    if (first == AV_NOPTS_VALUE) first = time;
    return time - first;
}

} // namespace

LoudnessReading measure_loudness(const std::string& file_name, const AVInputFormat* format,
                                 const AVDictionary* parameters, int stream_index, const MeasuredSpan& span,
                                 const std::function<bool()>& keep_going)
{
    LoudnessReading failed;
    StreamReader reader;
    if (!reader.open(file_name, format, parameters, stream_index, failed.error)) return failed;
    LoudnessMeter meter;
    if (!meter.build(reader.decoder())) {
        failed.error = "the sound cannot be measured (ebur128)";
        return failed;
    }
    FramePtr frame(lib::av_frame_alloc());
    int64_t first = AV_NOPTS_VALUE;
    while (frame && reader.next(frame.get())) {
        // A stop answer drops everything measured so far.
        if (keep_going && !keep_going()) {
            failed.error = "stopped";
            return failed;
        }
        const int64_t time = time_in_stream(frame.get(), reader.stream(), first);
        if (time >= span.to) break;
        // Frames before span.from are decoded but not pushed.
        const bool fits = time < span.from || meter.push(frame.get());
        lib::av_frame_unref(frame.get());
        if (!fits) break;
    }
    // The result is ignored, and the readings taken up to here stand.
    meter.finish();
    LoudnessReading reading = meter.reading();
    if (!reading.measured) reading.error = "no sound to measure";
    return reading;
}

double loudness_gain(const LoudnessReading& reading, double target, double ceiling)
{
    // Silence or no reading gives 0 dB.
    if (!reading.measured || reading.integrated <= silence_loudness) return 0;
    const double gain = target - reading.integrated;
    // Target -23 and integrated -30 ask for +7 dB; a true peak of -4 under a ceiling of -1 allows
    // 3, so the gain is 3. With no finite peak the gain is not capped.
    return std::isfinite(reading.true_peak) ? std::min(gain, ceiling - reading.true_peak) : gain;
}

} // namespace quillon
