// The audio output path: volume, resampling and format conversion,
// synchronisation with the source clock, and framing into the encoder's
// frame size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "FFmpeg/audio_path.h"
#include "FFmpeg/ffmpeg_exception.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {

// av_channel_layout_compare gives 0 only for equal layouts. Any other result, its error value
// included, counts as different and turns resampling on.
bool same_layout(const AVChannelLayout& a, const AVChannelLayout& b) { return lib::av_channel_layout_compare(&a, &b) == 0; }

// Encoders without a fixed frame size take each block whole.
bool takes_any_frame_size(const AVCodecContext* encoder)
{
    // A frame_size of 0 or 1 means the encoder fixed none.
    return encoder->frame_size <= 1 || (encoder->codec && (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
}

// Samples are scaled about `zero`, so unsigned 8-bit audio scales about its midpoint; each result
// is then rounded and clamped. Example: U8 200 at factor 2 gives (200-128)*2+128 = 272, clamped to
// 255; int16 20000 gives 40000, clamped to 32767.
template <typename Sample>
void scale_integers(Sample* samples, int count, double factor, int64_t low, int64_t high, int64_t zero = 0)
{
    for (int i = 0; i < count; ++i) {
        const int64_t scaled = std::llround(double(int64_t(samples[i]) - zero) * factor) + zero;
        samples[i] = static_cast<Sample>(std::clamp(scaled, low, high));
    }
}

// Float samples are not clamped; values beyond ±1.0 pass on as they are.
template <typename Sample>
void scale_floats(Sample* samples, int count, double factor)
{
    for (int i = 0; i < count; ++i) samples[i] = static_cast<Sample>(samples[i] * factor);
}

} // namespace

void AudioPath::open_resampler(OutputStreamState& ost, const AVFrame* frame)
{
    const AVCodecContext* encoder = ost.encoder;
    SwrContext* resampler = nullptr;
    const int result = lib::swr_alloc_set_opts2(&resampler, const_cast<AVChannelLayout*>(&encoder->ch_layout), encoder->sample_fmt, encoder->sample_rate,
                                                const_cast<AVChannelLayout*>(&frame->ch_layout), static_cast<AVSampleFormat>(frame->format),
                                                frame->sample_rate, 0, nullptr);
    // The context goes to ost.resampler before the result is checked, so a failed one is still
    // freed and any earlier resampler is released.
    ost.resampler.reset(resampler);
    if (result < 0 || lib::swr_init(resampler) < 0) {
        // audio_resample marks a layout change; without it, only the sample format differed.
        if (ost.audio_resample)
            throw FFmpegException(printf_text("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                              frame->ch_layout.nb_channels, frame->sample_rate,
                                              encoder->ch_layout.nb_channels, encoder->sample_rate));
        throw FFmpegException(printf_text("Cannot convert %s sample format to %s sample format",
                                          lib::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)),
                                          lib::av_get_sample_fmt_name(encoder->sample_fmt)));
    }
    // The input side is recorded so that resampler_fits can reuse this context for later blocks.
    ost.resampler_in_format = static_cast<AVSampleFormat>(frame->format);
    ost.resampler_in_channels = frame->ch_layout.nb_channels;
    ost.resampler_in_rate = frame->sample_rate;
}

bool AudioPath::resampler_fits(const OutputStreamState& ost, const AVFrame* frame)
{
    // Only the channel count of the layout is compared, not the layout itself.
    return ost.resampler && ost.resampler_in_format == frame->format &&
           ost.resampler_in_channels == frame->ch_layout.nb_channels && ost.resampler_in_rate == frame->sample_rate;
}

// The samples in the encoder's format, layout and rate (a reference to the
// input when nothing differs).
FramePtr AudioPath::convert_audio(OutputStreamState& ost, const AVFrame* frame)
{
    const AVCodecContext* encoder = ost.encoder;
    // audio_resample is never cleared here, so once a layout differs, every later block of the
    // stream goes through the resampler.
    if (!same_layout(encoder->ch_layout, frame->ch_layout)) ost.audio_resample = true;
    const bool format_differs = encoder->sample_fmt != frame->format;
    // av_frame_clone adds a reference to the same sample buffers rather than copying them.
    if (!ost.audio_resample && !format_differs) return FramePtr(lib::av_frame_clone(frame));
    if (!resampler_fits(ost, frame)) open_resampler(ost, frame);

    FramePtr converted(lib::av_frame_alloc());
    if (!converted) throw FFmpegException("av_malloc failed");
    converted->format = encoder->sample_fmt;
    converted->sample_rate = encoder->sample_rate;
    lib::av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout);
    // swr_get_out_samples gives an upper bound that includes samples still buffered in the
    // resampler; the real count replaces it once swr_convert has run.
    converted->nb_samples = lib::swr_get_out_samples(ost.resampler.get(), frame->nb_samples);
    // With nothing to produce, nullptr is returned, which write_audio takes as nothing to write.
    if (converted->nb_samples <= 0) return nullptr;
    if (lib::av_frame_get_buffer(converted.get(), 0) < 0) throw FFmpegException("av_malloc failed");
    const int samples = lib::swr_convert(ost.resampler.get(), converted->extended_data, converted->nb_samples,
                                         const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (samples < 0) {
        if (job_options.exit_on_error) throw FFmpegException("av_audio_convert() failed");
        log(0, "av_audio_convert() failed");
        return nullptr;
    }
    converted->nb_samples = samples;
    return converted;
}

AVAudioFifo* AudioPath::audio_queue(OutputStreamState& ost)
{
    if (!ost.fifo) {
        // The queue is created on first use in the encoder's format and channel count, with room
        // for 1024 samples to start; writes grow it.
        ost.fifo.reset(lib::av_audio_fifo_alloc(ost.encoder->sample_fmt, ost.encoder->ch_layout.nb_channels, 1024));
        if (!ost.fifo) throw FFmpegException("av_fifo_init fail");
    }
    return ost.fifo.get();
}

// Keeps the output in step with the source clock by dropping samples, adding
// silence or stretching through the resampler. Returns false when the whole
// block is dropped.
bool AudioPath::synchronise_audio(OutputStreamState& ost, InputStreamState& ist, AVFrame*& frame, FramePtr& owned)
{
    const AVCodecContext* encoder = ost.encoder;
    // The source clock's position in seconds; pts and start_time are both taken as microseconds,
    // hence the division.
    const double position = double(ost.sync_source->pts - job_options.start_time) / 1e6;
    // Samples waiting in the queue count as already output.
    const int queued = ost.fifo ? lib::av_audio_fifo_size(ost.fifo.get()) : 0;
    if (job_options.audio_sync_method == 0) {
        // Method 0 never corrects; it only moves the next timestamp to the source clock. Example:
        // 48000 Hz, position 2.0 s and 500 queued samples give sync_opts 95500.
        ost.sync_opts = std::llround(encoder->sample_rate * position) - queued;
        return true;
    }
    // A positive delta means the output is behind the source and needs silence; a negative one
    // means it is ahead and samples are dropped. Example: 48000 Hz, position 1.0 s, sync_opts
    // 47000 and nothing queued give 1000.
    const double delta = encoder->sample_rate * position - double(ost.sync_opts) - queued;
    // Dropping and padding act on the unconverted block, so delta is rescaled to its rate: 1000 at
    // 48000 Hz becomes 918 for a 44100 Hz block.
    const int rate_ratio_delta = static_cast<int>(delta * frame->sample_rate / encoder->sample_rate);
    // A drift of up to 50 samples is left alone.
    if (std::fabs(delta) <= 50) return true;
    // Hard correction happens at the start of the stream, or when the drift exceeds
    // audio_drift_threshold seconds' worth of output samples.
    if (ist.is_start || std::fabs(delta) > encoder->sample_rate * job_options.audio_drift_threshold) {
        if (rate_ratio_delta < 0) return discard_samples(ist, frame, owned, -rate_ratio_delta, delta);
        insert_silence(ist, frame, owned, rate_ratio_delta, delta);
        return true;
    }
    // Otherwise the drift is absorbed softly: at most audio_sync_method samples, spread by the
    // resampler over one second of output (sample_rate samples). Without a resampler, nothing is
    // done.
    if (job_options.audio_sync_method > 1 && ost.resampler) {
        const int compensation = std::clamp(static_cast<int>(delta), -job_options.audio_sync_method, job_options.audio_sync_method);
        if (job_options.verbose > 2)
            log(1, printf_text("compensating audio timestamp drift:%f compensation:%d in:%d", delta, compensation,
                               encoder->sample_rate));
        lib::swr_set_compensation(ost.resampler.get(), compensation, encoder->sample_rate);
    }
    return true;
}

bool AudioPath::discard_samples(InputStreamState& ist, AVFrame*& frame, FramePtr& owned, int count, double delta)
{
    // At most the whole block can go; dropping all of it returns false, so write_audio skips the
    // block.
    count = std::min(count, frame->nb_samples);
    if (job_options.verbose > 2) log(1, printf_text("discarding %d audio samples", static_cast<int>(-delta)));
    // Clearing the start state sends later drift through the threshold and soft path.
    ist.is_start = false;
    if (count == frame->nb_samples) return false;
    // The kept tail starts at sample `count`; the new frame keeps the old pts.
    FramePtr rest = audio_frame_like(frame, frame->nb_samples - count);
    lib::av_samples_copy(rest->extended_data, frame->extended_data, 0, count, rest->nb_samples, frame->ch_layout.nb_channels,
                         static_cast<AVSampleFormat>(frame->format));
    // owned keeps the new block alive while `frame` points at it for the rest of write_audio.
    owned = std::move(rest);
    frame = owned.get();
    return true;
}

// Silence before the block; a block of more than the cap gets none, and a
// capped insertion leaves the start state set so the next block corrects again.
void AudioPath::insert_silence(InputStreamState& ist, AVFrame*& frame, FramePtr& owned, int count, double delta)
{
    constexpr int max_block_bytes = 131072;
    const int bytes_per_sample = lib::av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format)) *
                                 frame->ch_layout.nb_channels;
    // Example: stereo 16-bit is 4 bytes a sample, so at most 32768 samples; a 1024-sample block
    // asked for 40000 more gets 31744 and keeps is_start set.
    const int max_samples = bytes_per_sample > 0 ? max_block_bytes / bytes_per_sample : 0;
    if (frame->nb_samples + count <= max_samples) ist.is_start = false;
    else count = std::max(0, max_samples - frame->nb_samples);
    if (job_options.verbose > 2) log(1, printf_text("adding %d audio samples of silence", static_cast<int>(delta)));
    if (count == 0) return;
    FramePtr longer = audio_frame_like(frame, frame->nb_samples + count);
    const int channels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    // The silence goes first and the original samples follow it.
    lib::av_samples_set_silence(longer->extended_data, 0, count, channels, format);
    lib::av_samples_copy(longer->extended_data, frame->extended_data, count, 0, frame->nb_samples, channels, format);
    owned = std::move(longer);
    frame = owned.get();
}

FramePtr AudioPath::audio_frame_like(const AVFrame* frame, int samples) const
{
    // Makes a new writable block with the format, rate, layout and pts of `frame`, but not its
    // samples.
    FramePtr result(lib::av_frame_alloc());
    if (!result) throw FFmpegException("av_malloc failed");
    result->format = frame->format;
    result->sample_rate = frame->sample_rate;
    lib::av_channel_layout_copy(&result->ch_layout, &frame->ch_layout);
    result->nb_samples = samples;
    if (lib::av_frame_get_buffer(result.get(), 0) < 0) throw FFmpegException("av_malloc failed");
    result->pts = frame->pts;
    return result;
}

void AudioPath::write_audio(AVFormatContext* file, OutputStreamState& ost, InputStreamState& ist, AVFrame* frame)
{
    // Synchronisation works on the decoded block before conversion; owned holds any replacement
    // block it makes.
    FramePtr owned;
    if (!synchronise_audio(ost, ist, frame, owned)) return;
    FramePtr converted = convert_audio(ost, frame);
    if (!converted || converted->nb_samples == 0) return;
    AVCodecContext* encoder = ost.encoder;
    // Blocks go straight to the encoder only while the queue is empty, so they never overtake
    // samples queued earlier; pts counts output samples through sync_opts.
    if (takes_any_frame_size(encoder) && (!ost.fifo || lib::av_audio_fifo_size(ost.fifo.get()) == 0)) {
        converted->pts = ost.sync_opts;
        ost.sync_opts += converted->nb_samples;
        encode_and_write(file, ost, converted.get());
        return;
    }
    AVAudioFifo* fifo = audio_queue(ost);
    if (lib::av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted->extended_data), converted->nb_samples) < 0)
        throw FFmpegException("av_fifo_realloc2() failed");
    // Every full frame is encoded now; a remainder below frame_size waits for the next block or
    // for flush_audio_queue.
    const int frame_size = encoder->frame_size;
    while (lib::av_audio_fifo_size(fifo) >= frame_size) encode_from_queue(file, ost, frame_size);
}

void AudioPath::encode_from_queue(AVFormatContext* file, OutputStreamState& ost, int samples)
{
    FramePtr block(lib::av_frame_alloc());
    if (!block) throw FFmpegException("av_malloc failed");
    block->format = ost.encoder->sample_fmt;
    block->sample_rate = ost.encoder->sample_rate;
    lib::av_channel_layout_copy(&block->ch_layout, &ost.encoder->ch_layout);
    block->nb_samples = samples;
    if (lib::av_frame_get_buffer(block.get(), 0) < 0) throw FFmpegException("av_malloc failed");
    const int read = lib::av_audio_fifo_read(ost.fifo.get(), reinterpret_cast<void**>(block->extended_data), samples);
    // A short read is padded with silence; sync_opts still advances by the full count.
    if (read < samples) {
        lib::av_samples_set_silence(block->extended_data, read, samples - read, block->ch_layout.nb_channels,
                                    static_cast<AVSampleFormat>(block->format));
    }
    block->pts = ost.sync_opts;
    ost.sync_opts += samples;
    encode_and_write(file, ost, block.get());
}

// At the end: the last partial frame reaches the encoder, as a smaller frame
// where the encoder allows it, else padded with silence so no sample is lost.
void AudioPath::flush_audio_queue(AVFormatContext* file, OutputStreamState& ost)
{
    if (!ost.fifo) return;
    const int remaining = lib::av_audio_fifo_size(ost.fifo.get());
    if (remaining <= 0) return;
    // AV_CODEC_CAP_SMALL_LAST_FRAME lets the encoder take a short final frame; otherwise a full
    // frame is asked for and encode_from_queue pads it.
    const bool smaller_last = takes_any_frame_size(ost.encoder) ||
                              (ost.encoder->codec && (ost.encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME));
    encode_from_queue(file, ost, smaller_last ? remaining : ost.encoder->frame_size);
}

// A measured loudness gain takes the place of the volume option.
void AudioPath::apply_gain(const InputStreamState& ist, AVFrame* frame) const
{
    // audio_volume uses 256 as unity, so 512 gives a factor of 2.0.
    const double factor = ist.loudness_factor.value_or(job_options.audio_volume / 256.0);
    if (factor != 1.0) apply_volume(frame, factor);
}

void AudioPath::apply_volume(AVFrame* frame, double factor) const
{
    const int channels = frame->ch_layout.nb_channels;
    // Planar audio has one plane per channel with nb_samples each; packed audio has a single plane
    // of nb_samples times channels, interleaved.
    const bool planar = lib::av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
    const int planes = planar ? channels : 1;
    const int count = frame->nb_samples * (planar ? 1 : channels);
    for (int p = 0; p < planes; ++p) {
        uint8_t* data = frame->extended_data[p];
        switch (frame->format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: scale_integers(reinterpret_cast<int16_t*>(data), count, factor, INT16_MIN, INT16_MAX); break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: scale_integers(reinterpret_cast<int32_t*>(data), count, factor, INT32_MIN, INT32_MAX); break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: scale_floats(reinterpret_cast<float*>(data), count, factor); break;
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP: scale_floats(reinterpret_cast<double*>(data), count, factor); break;
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P: scale_integers(data, count, factor, 0, 255, 128); break;
        // Any other sample format is left unscaled.
        default: break;
        }
    }
}

} // namespace quillon
