// Opening input files: the format parameters, decoders by name, the start
// position, and what the job learns from the streams.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/file_opener.h"
#include "FFmpeg/job_limits.h"
#include "FFmpegLoader/loader.h"
#include "FFmpegLoader/owners.h"
#include "Formatting/display_rotation.h"
#include "Formatting/formatting.h"
#include "UnicodeProtocol/unicode_protocol.h"

namespace quillon {

// An empty name forces no codec: the id becomes none and the call succeeds, so the library is left
// to choose by probing. Otherwise the name is looked up among encoders or decoders, as `encoder`
// asks.
bool FileOpener::find_codec_id(const std::string& name, AVMediaType type, bool encoder, AVCodecID& id)
{
    if (name.empty()) {
        id = AV_CODEC_ID_NONE;
        return true;
    }
    const AVCodec* codec = encoder ? lib::avcodec_find_encoder_by_name(name.c_str())
                                   : lib::avcodec_find_decoder_by_name(name.c_str());
    const char* side = encoder ? "encoder" : "decoder";
    if (!codec) {
        last_error_ = printf_text("Unknown %s '%s'", side, name.c_str());
        return false;
    }
    // A name that exists but belongs to another media type, such as an audio decoder named for
    // video, is refused with its own message.
    if (codec->type != type) {
        last_error_ = printf_text("Invalid %s type '%s'", side, name.c_str());
        return false;
    }
    id = codec->id;
    return true;
}

namespace {

std::string rate_text(AVRational rate) { return std::to_string(rate.num) + "/" + std::to_string(rate.den); }

} // namespace

// The values in force become the open call's options; demuxers take the ones
// they know (raw formats and capture devices) and ignore the rest.
DictionaryPtr FileOpener::input_format_parameters() const
{
    AVDictionary* parameters = nullptr;
    // The size sent to the demuxer includes the padding. For example, 704 wide with 8 padded on
    // each side, and 576 high, gives "720x576". A size is sent only when both sums are positive.
    const int width = options_.frame_width + options_.pad_left + options_.pad_right;
    const int height = options_.frame_height + options_.pad_top + options_.pad_bottom;
    if (width > 0 && height > 0)
        lib::av_dict_set(&parameters, "video_size", (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
    // A negative pixel format means none was chosen, and a format with no name is skipped.
    if (options_.frame_pix_fmt >= 0)
        if (const char* name = lib::av_get_pix_fmt_name(static_cast<AVPixelFormat>(options_.frame_pix_fmt)))
            lib::av_dict_set(&parameters, "pixel_format", name, 0);
    if (options_.frame_rate.num > 0 && options_.frame_rate.den > 0) lib::av_dict_set(&parameters, "framerate", rate_text(options_.frame_rate).c_str(), 0);
    // Sample rate and channel count are always sent, even when zero, unlike the values above,
    // which are sent only when given.
    lib::av_dict_set_int(&parameters, "sample_rate", options_.audio_sample_rate, 0);
    lib::av_dict_set_int(&parameters, "channels", options_.audio_channels, 0);
    if (options_.video_channel) lib::av_dict_set_int(&parameters, "channel", options_.video_channel, 0);
    if (!options_.video_standard.empty()) lib::av_dict_set(&parameters, "standard", options_.video_standard.c_str(), 0);
    if (options_.loop_input) lib::av_dict_set_int(&parameters, "loop", 1, 0);
    return DictionaryPtr(parameters);
}

// Values that describe only the next input file are dropped after each attempt.
void FileOpener::reset_per_input_values()
{
    options_.forced_input_format = nullptr;
    options_.forced_output_format = nullptr;
    options_.video_channel = 0;
    options_.video_codec_name.clear();
    options_.audio_codec_name.clear();
    options_.subtitle_codec_name.clear();
}

// Registration happens only when the open succeeds. The per-input values are dropped in both
// cases, so codec names given for a file that failed do not reach the next file.
bool FileOpener::open_input_file(const std::string& file_name)
{
    check_list_limit(files_.input_count(), MAX_FILES, "input files");
    InputFilePtr context;
    const bool opened = open_and_probe_input(file_name, context);
    if (opened) register_input(file_name, std::move(context));
    reset_per_input_values();
    return opened;
}

bool FileOpener::open_and_probe_input(const std::string& file_name, InputFilePtr& owner)
{
    // Decoder names are resolved before the file is touched. The first unknown name fails the
    // open, and find_codec_id has already set the last error.
    AVCodecID video_id{}, audio_id{}, subtitle_id{};
    if (!find_codec_id(options_.video_codec_name, AVMEDIA_TYPE_VIDEO, false, video_id) ||
        !find_codec_id(options_.audio_codec_name, AVMEDIA_TYPE_AUDIO, false, audio_id) ||
        !find_codec_id(options_.subtitle_codec_name, AVMEDIA_TYPE_SUBTITLE, false, subtitle_id))
        return false;
    // This compatibility switch overrides any video decoder named by the user.
    if (options_.pgmyuv_compat) video_id = AV_CODEC_ID_PGMYUV;

    AVFormatContext* context = lib::avformat_alloc_context();
    if (!context) {
        last_error_ = format_open_error(file_name, AVERROR(ENOMEM));
        return false;
    }
    // Only the generic options marked for decoding are copied from the format holder onto the new
    // context.
    library_.apply(context, library_.format(), AV_OPT_FLAG_DECODING_PARAM);
    context->video_codec_id = video_id;
    context->audio_codec_id = audio_id;
    context->subtitle_codec_id = subtitle_id;

    DictionaryPtr parameters = input_format_parameters();
    // The open call takes the dictionary by address and may replace it, so the raw pointer is
    // handed over. Whatever entries remain afterwards, the options no demuxer took, are freed
    // here.
    AVDictionary* options = parameters.release();
    const int result = quillon::open_input_context(&context, file_name, options_.forced_input_format, &options);
    lib::av_dict_free(&options);
    if (result < 0) { // the library freed the context
        last_error_ = format_open_error(file_name, result);
        return false;
    }
    // Ownership is taken only after a successful open, because on failure the context is already
    // gone.
    owner.reset(context);
    discard_other_programs(context);

    int probed = 0;
    {
        // Probing opens decoders, so it runs under the codec lock.
        std::lock_guard guard(codec_lock());
        probed = lib::avformat_find_stream_info(context, nullptr);
    }
    // With a negative verbosity, a failed probe is not an error, and the file goes on with
    // whatever the probe found.
    if (probed < 0 && options_.verbose >= 0) {
        last_error_ = printf_text("%s: could not find codec parameters", file_name.c_str());
        return false;
    }
    return true;
}

void FileOpener::discard_other_programs(AVFormatContext* context) const
{
    // Program id 0 keeps every program. Any other id discards every program whose id differs.
    if (options_.program_id == 0) return;
    for (unsigned i = 0; i < context->nb_programs; ++i)
        if (context->programs[i]->id != options_.program_id) context->programs[i]->discard = AVDISCARD_ALL;
}

// Positions the file at the start time; returns the timestamp it was positioned at.
int64_t FileOpener::seek_to_start(AVFormatContext* context)
{
    // The seek target is the asked start plus the file's own start. For example, 5,000,000 plus
    // 1,400,000 gives 6,400,000. When the file states no start, the target is the asked start
    // alone.
    int64_t timestamp = options_.start_time;
    // A start time near the largest value stays there rather than wrapping round.
    if (context->start_time != AV_NOPTS_VALUE && __builtin_add_overflow(options_.start_time, context->start_time, &timestamp))
        timestamp = context->start_time < 0 ? INT64_MIN : INT64_MAX;
    // The start time is used by this file only, and is cleared once the seek is done. The file's
    // own start is still returned when no seek was asked.
    if (options_.start_time != 0) {
        lib::av_seek_frame(context, -1, timestamp, AVSEEK_FLAG_BACKWARD); // a failed seek is not an error
        options_.start_time = 0;
    }
    return timestamp;
}

void FileOpener::register_input(const std::string& file_name, InputFilePtr owner)
{
    AVFormatContext* context = owner.get();
    // Subtracting the returned timestamp makes this file's timestamps begin near zero. For
    // example, an offset of 0 and a timestamp of 6,400,000 give -6,400,000. With copy_ts, the
    // user's offset stands alone.
    const int64_t timestamp = seek_to_start(context);
    std::vector<CodecContextPtr> decoders = learn_input_streams(context);
    // Durations are in microseconds, so 90,000,000 becomes 90,000 ms. The total keeps the longest
    // input seen so far.
    if (context->duration != AV_NOPTS_VALUE)
        progress_.set_total_duration_ms(static_cast<int>(std::max<int64_t>(progress_.total_duration_ms(), context->duration / 1000)));

    // The index is taken before the file is added, so the dump numbers it as the new file.
    const int n = static_cast<int>(files_.input_count());
    files_.add_input(file_name, std::move(owner),
                     options_.copy_ts ? options_.input_ts_offset : options_.input_ts_offset - timestamp,
                     std::move(decoders));
    if (options_.verbose >= 0) lib::av_dump_format(context, n, ToLibraryFileName(file_name).c_str(), 0);
}

std::vector<CodecContextPtr> FileOpener::learn_input_streams(AVFormatContext* context)
{
    std::vector<CodecContextPtr> decoders;
    // There is one decoder context per stream, in stream order, so a decoder's position matches
    // its stream index. The packet time base lets the decoder read packet timestamps in the
    // stream's units.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        CodecContextPtr decoder(lib::avcodec_alloc_context3(nullptr));
        if (!decoder || lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
            throw FFmpegException("Cannot allocate a decoder context");
        decoder->pkt_timebase = stream->time_base;
        learn_input_stream(static_cast<int>(i), stream, decoder.get());
        decoders.push_back(std::move(decoder));
    }
    return decoders;
}

// Codec options set before the input are meant for streams that do not state
// their own rate, layout or size (raw data). Where the file states them, the
// file's values stand: a decoder told 1 Hz for 48 kHz sound times every block
// of samples at thousands of seconds.
void FileOpener::keep_stated_parameters(AVCodecContext* decoder, const AVCodecParameters* stated)
{
    if (stated->sample_rate > 0) decoder->sample_rate = stated->sample_rate;
    if (stated->ch_layout.nb_channels > 0) lib::av_channel_layout_copy(&decoder->ch_layout, &stated->ch_layout);
    if (stated->width > 0 && stated->height > 0) {
        decoder->width = stated->width;
        decoder->height = stated->height;
    }
}

void FileOpener::learn_input_stream(int index, AVStream* stream, AVCodecContext* decoder)
{
    // The order of steps matters. Generic options go on first, then the file's stated values
    // overwrite them, and only then are the job options read from the decoder.
    switch (decoder->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        library_.apply(decoder, library_.codec(AVMEDIA_TYPE_VIDEO),
                              AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        keep_stated_parameters(decoder, stream->codecpar);
        learn_video_stream(index, stream, decoder);
        add_input_codec(options_.video_codec_name);
        // Disabling video overrides any discard level that was asked.
        if (options_.video_disable) stream->discard = AVDISCARD_ALL;
        else if (options_.video_discard) stream->discard = static_cast<AVDiscard>(options_.video_discard);
        break;
    case AVMEDIA_TYPE_AUDIO:
        library_.apply(decoder, library_.codec(AVMEDIA_TYPE_AUDIO),
                              AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        keep_stated_parameters(decoder, stream->codecpar);
        learn_audio_stream(decoder);
        add_input_codec(options_.audio_codec_name);
        if (options_.audio_disable) stream->discard = AVDISCARD_ALL;
        break;
    case AVMEDIA_TYPE_DATA: break; // data streams take no decoder slot
    case AVMEDIA_TYPE_SUBTITLE:
        add_input_codec(options_.subtitle_codec_name);
        if (options_.subtitle_disable) stream->discard = AVDISCARD_ALL;
        break;
    case AVMEDIA_TYPE_ATTACHMENT:
    // Attachments and unknown streams still take a decoder slot, with no decoder in it.
    case AVMEDIA_TYPE_UNKNOWN: add_input_codec({}); break;
    default: throw FFmpegException("invalid codec_type");
    }
}

void FileOpener::add_input_codec(const std::string& decoder_name)
{
    // A name the library does not know also yields no decoder here, with no error.
    files_.add_input_codec(decoder_name.empty() ? nullptr : lib::avcodec_find_decoder_by_name(decoder_name.c_str()));
}

// These writes overwrite job options, so the options describe this stream. Each further video
// stream overwrites them again.
void FileOpener::learn_video_stream(int index, AVStream* stream, AVCodecContext* decoder)
{
    // A damaged header can claim a negative size: that is no size at all.
    options_.frame_height = std::max(decoder->height, 0);
    options_.frame_width = std::max(decoder->width, 0);
    // The stream's sample aspect is preferred whenever its numerator is nonzero; otherwise the
    // decoder's is used.
    const AVRational sample_aspect = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio : decoder->sample_aspect_ratio;
    const double ratio = sample_aspect.num && sample_aspect.den ? double(sample_aspect.num) / sample_aspect.den : 0.0;
    // With a size, the display ratio is the sample aspect times width over height. For example,
    // 16/15 × 720/576 ≈ 1.333, or 720/576 = 1.25 when there is no sample aspect. Without a size,
    // the ratio is the sample aspect itself, or 4/3.
    if (options_.frame_width != 0 && options_.frame_height != 0)
        options_.frame_aspect_ratio = static_cast<float>(ratio != 0 ? ratio * options_.frame_width / options_.frame_height : double(options_.frame_width) / options_.frame_height);
    else
        options_.frame_aspect_ratio = static_cast<float>(ratio != 0 ? ratio : 4.0 / 3.0);
    options_.aspect_given = false;
    // Only a rotation of 90 or 270 degrees swaps the sides. The ratio is inverted with them, so
    // 1.333 becomes 0.75.
    if (display_rotation(stream) % 180) { // shown turned a quarter: the frame takes the upright size
        std::swap(options_.frame_width, options_.frame_height);
        options_.frame_aspect_ratio = 1 / options_.frame_aspect_ratio;
    }
    // An unknown pixel format becomes format 0, so frame_pix_fmt never stays negative after a
    // video stream.
    if (decoder->pix_fmt == AV_PIX_FMT_NONE) decoder->pix_fmt = static_cast<AVPixelFormat>(0);
    options_.frame_pix_fmt = decoder->pix_fmt;

    // The decoder's own rate is the stream's average rate in this generation.
    const AVRational container_rate = stream->r_frame_rate;
    const AVRational codec_rate = stream->avg_frame_rate;
    // The message is logged only when the rates differ, verbosity is above zero, and both
    // denominators are nonzero, so both divisions are defined.
    if ((codec_rate.num != container_rate.num || codec_rate.den != container_rate.den) && options_.verbose > 0 && codec_rate.den &&
        container_rate.den)
        log_(1, printf_text("Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                           index, double(codec_rate.num) / codec_rate.den, codec_rate.num, codec_rate.den,
                           double(container_rate.num) / container_rate.den, container_rate.num, container_rate.den));
    // Whichever rate was logged as the codec's, the container's rate is kept as the job's frame
    // rate.
    options_.frame_rate = container_rate;
}

void FileOpener::learn_audio_stream(const AVCodecContext* decoder)
{
    options_.audio_channels = decoder->ch_layout.nb_channels;
    // A layout without native channel order has no mask, and is recorded as 0.
    options_.channel_layout = decoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? decoder->ch_layout.u.mask : 0;
    options_.audio_sample_rate = decoder->sample_rate;
    options_.audio_sample_fmt = decoder->sample_fmt;
}

} // namespace quillon
