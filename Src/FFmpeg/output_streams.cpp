// The stream creators: each output stream gets its encoder context, codec,
// sizes, rates, quality settings and language from the values in force.
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/file_opener.h"
#include "FFmpeg/job_limits.h"
#include "FFmpeg/encoder_fit.h"
#include "Formatting/formatting.h"
#include "FFmpeg/stream_values.h"

namespace quillon {

namespace {

// The language in force goes to the stream and is used up.
void take_language(AVStream* stream, std::string& language)
{
    // An empty language leaves the stream untagged. Clearing it after use keeps the next stream of
    // the same type from inheriting it.
    if (language.empty()) return;
    lib::av_dict_set(&stream->metadata, "language", language.c_str(), 0);
    language.clear();
}

// Halves go to the even neighbour, as the rate and aspect arithmetic expects.
int64_t round_half_even(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

} // namespace

AVRational aspect_to_ratio(double d)
{
    // The exponent is rounded with nearbyint, so a tie goes to the even neighbour. For d = 1.0 the
    // logarithm is about 0, so e = 0.
    int64_t e = round_half_even(std::log10(std::fabs(d) + 1e-20) / 0.69314718055994530942);
    // A negative exponent would make the shift count below too large, so it is clamped to zero.
    // With e = 0 the shift is (61 - 0) % 32 = 29.
    if (e < 0) e = 0;
    // The denominator is a power of two. For d = 1.0 it is 1 << 29 = 536870912.
    const int64_t denominator = int64_t(1) << ((61 - e) % 32);
    // For d = 1.0 this gives 536870912.5, which rounds to the even 536870912, and av_reduce then
    // turns the pair into 1/1.
    const int64_t numerator = round_half_even(d * double(denominator) + 0.5);
    AVRational ratio{0, 1};
    // av_reduce keeps both numerator and denominator at 255 or below, giving the nearest such
    // fraction. The {0, 1} start holds only until av_reduce writes the result.
    lib::av_reduce(&ratio.num, &ratio.den, numerator, denominator, 255);
    return ratio;
}

// Parses entries of the form start,end,q separated by '/'. For example "10,20,3/30,40,-80" gives
// two entries: frames 10 to 20 at qscale 3, then frames 30 to 40 with qscale 0 and quality factor
// 0.8.
std::vector<RcOverride> parse_rc_override(const std::string& text)
{
    std::vector<RcOverride> overrides;
    const char* p = text.c_str();
    // Reads one decimal integer and steps over the single character after it, whatever that
    // character is. It throws when no digits were read or when the number ends the text, since a
    // field must always follow.
    const auto bounded_integer = [&]() {
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        if (end == p || *end == '\0') throw FFmpegException("error parsing rc_override");
        p = end + 1; // the separator after the number
        return static_cast<int>(value);
    };
    while (true) {
        RcOverride entry{};
        entry.start_frame = bounded_integer();
        entry.end_frame = bounded_integer();
        const char* q_text = p;
        // The last field of an entry is read without a terminator check, so the text may end right
        // after it.
        const int q = static_cast<int>(std::strtol(q_text, nullptr, 10));
        // A positive q is a fixed qscale with factor 1. Zero or a negative q gives qscale 0 and a
        // factor of -q/100, so -50 becomes 0.5 and 0 becomes 0.
        entry.qscale = q > 0 ? q : 0;
        entry.quality_factor = q > 0 ? 1.0f : static_cast<float>(-q / 100.0);
        overrides.push_back(entry);
        // The search starts at q, so the next '/' anywhere later in the text begins the next
        // entry. When there is none, the list is complete.
        const char* slash = std::strchr(q_text, '/');
        if (!slash) break;
        p = slash + 1;
    }
    return overrides;
}

// A context that is already an open output maps to its index. Any other context gets the row after
// the last one.
std::size_t FileOpener::stream_row_of(const AVFormatContext* context) const
{
    for (std::size_t i = 0; i < files_.output_count(); ++i)
        if (files_.output(i) == context) return i;
    // This row is output_count(), the same row add_stream fills for a file that is still being
    // built.
    return files_.output_count(); // the file being created
}

// Creates the library stream, its encoder context and its row entry; the
// pending bitstream chain of the media type goes with it.
OutputStreamSetup& FileOpener::add_output_stream(AVFormatContext* context, AVMediaType type,
                                                    BitstreamFilterChain& pending, std::string& codec_name)
{
    // The row is needed before the stream exists, because the pending bitstream chain is stored
    // under it.
    const std::size_t row = stream_row_of(context);
    // Both the per-file stream limit and the job-wide codec slot count are checked before anything
    // is allocated. The codec name is cleared so a failed stream does not hand its name to the
    // next one.
    if (context->nb_streams >= static_cast<unsigned>(MAX_STREAMS) || files_.output_codec_count() >= MAX_CODEC_SLOTS) {
        codec_name.clear();
        throw FFmpegException("Could not alloc stream");
    }
    AVStream* stream = lib::avformat_new_stream(context, nullptr);
    // The context is made without a codec, so it has no encoder defaults yet.
    // adopt_encoder_defaults replaces it once an encoder is chosen.
    CodecContextPtr encoder(lib::avcodec_alloc_context3(nullptr));
    if (!stream || !encoder) {
        codec_name.clear();
        throw FFmpegException("Could not alloc stream");
    }
    encoder->codec_type = type;
    // The chain is keyed by row and by the new stream's index. Clearing the moved-from chain
    // leaves it empty for the next stream of this media type.
    options_.bitstream_filters[row][stream->index] = std::move(pending);
    pending.clear();
    return files_.add_stream(row, {std::move(encoder), false, stream->index});
}

// Finds the encoder for the stream: by name when one was given (its slot in
// the output codec list records it), else guessed from the format and file name.
// Encoders keep their own defaults (a library context made without the
// encoder lacks them); what the stream already carries moves over.
void FileOpener::adopt_encoder_defaults(OutputStreamSetup& setup, const AVCodec* codec)
{
    // With no encoder found, the codec-less context stays and keeps what has already been set on
    // it.
    if (!codec) return;
    CodecContextPtr fresh(lib::avcodec_alloc_context3(codec));
    if (!fresh) throw FFmpegException("Could not alloc stream");
    const AVCodecContext* old = setup.encoder.get();
    fresh->codec_type = old->codec_type;
    fresh->codec_tag = old->codec_tag;
    // The flags are ORed into the fresh context, so the encoder's own default flags stay alongside
    // the global and local header flags set earlier.
    fresh->flags |= old->flags;
    fresh->flags2 |= old->flags2;
    setup.encoder = std::move(fresh);
}

// Each successful call adds exactly one entry to the output codec list, so that list stays one
// slot per created stream.
const AVCodec* FileOpener::choose_encoder(AVFormatContext* context, AVMediaType type, std::string& codec_name)
{
    if (!codec_name.empty()) {
        AVCodecID id{};
        // The name must be known for this media type as an encoder. On failure the name is cleared
        // and last_error_ is thrown as the message.
        if (!find_codec_id(codec_name, type, true, id)) {
            codec_name.clear();
            throw FFmpegException(last_error_);
        }
        const AVCodec* encoder = lib::avcodec_find_encoder_by_name(codec_name.c_str());
        files_.add_output_codec(encoder);
        return encoder;
    }
    files_.add_output_codec(nullptr);
    // With no name, the codec is guessed from the output format and the file name. It can come
    // back with no encoder, and callers then use a null codec.
    const AVCodecID id = lib::av_guess_codec(context->oformat, nullptr, context->url, nullptr, type);
    return lib::avcodec_find_encoder(id);
}

void FileOpener::new_video_stream(AVFormatContext* context)
{
    // The stream consumes the pending video bitstream chain and the video codec name. Both are
    // reset for the next video stream.
    OutputStreamSetup& setup = add_output_stream(context, AVMEDIA_TYPE_VIDEO, options_.pending_video_bsf, options_.video_codec_name);
    AVCodecContext* encoder = setup.encoder.get();
    AVStream* stream = context->streams[setup.stream_index];
    // A zero tag leaves the tag to the muxer.
    if (options_.video_codec_tag) encoder->codec_tag = options_.video_codec_tag;
    apply_video_header_flags(context, encoder);
    // In stream copy the codec slot is null, and the aspect is still stored on both the encoder
    // context and the stream.
    if (options_.video_stream_copy) {
        setup.stream_copy = true;
        files_.add_output_codec(nullptr);
        encoder->sample_aspect_ratio = stream->sample_aspect_ratio = copy_sample_aspect();
    } else {
        setup_video_encoder(context, stream, setup);
    }
    // These resets make codec name, copy mode and disable apply only to the stream just created.
    options_.video_disable = false;
    options_.video_codec_name.clear();
    options_.video_stream_copy = 0;
}

void FileOpener::apply_video_header_flags(AVFormatContext* context, AVCodecContext* encoder)
{
    AVCodecContext* holder = library_.codec(AVMEDIA_TYPE_VIDEO);
    // Bit 1 of video_global_header forces global headers. A value of 0 follows the output format's
    // AVFMT_GLOBALHEADER flag. Any other value without bit 1 leaves global headers off.
    if ((options_.video_global_header & 1) || (options_.video_global_header == 0 && (context->oformat->flags & AVFMT_GLOBALHEADER))) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (holder) holder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // Bit 2 asks for local headers too, so the value 3 sets both flags.
    if (options_.video_global_header & 2) {
        encoder->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        if (holder) holder->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    }
}

AVRational FileOpener::copy_sample_aspect() const
{
    // The display aspect becomes a sample aspect as DAR * height / width. When either dimension is
    // zero, a 4:3 frame is assumed, so a display aspect of 4/3 gives 1.0, or 1/1.
    if (options_.frame_width * options_.frame_height == 0) return aspect_to_ratio(options_.frame_aspect_ratio * 3.0 / 4.0);
    return aspect_to_ratio(double(options_.frame_aspect_ratio) * options_.frame_height / options_.frame_width);
}

void FileOpener::setup_video_encoder(AVFormatContext* context, AVStream* stream, OutputStreamSetup& setup)
{
    // The default of 25/1 gives a time base of 1/25.
    AVRational fps = options_.frame_rate.num ? options_.frame_rate : AVRational{25, 1};
    const AVCodec* codec = choose_encoder(context, AVMEDIA_TYPE_VIDEO, options_.video_codec_name);
    // The encoder must be adopted before library_.apply. A later adopt would replace the context
    // and lose the applied options.
    adopt_encoder_defaults(setup, codec);
    AVCodecContext* encoder = setup.encoder.get();
    encoder->codec_id = codec ? codec->id : lib::av_guess_codec(context->oformat, nullptr, context->url, nullptr, AVMEDIA_TYPE_VIDEO);
    library_.apply(encoder, library_.codec(AVMEDIA_TYPE_VIDEO),
                          AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // Unless force_fps is set, the rate snaps to the nearest rate the encoder lists, and the time
    // base below follows the snapped rate.
    if (codec && codec->supported_framerates && !options_.force_fps)
        fps = codec->supported_framerates[lib::av_find_nearest_q_idx(fps, codec->supported_framerates)];
    encoder->time_base = {fps.den, fps.num};
    encoder->framerate = fps;
    // The coded size includes padding. The sample aspect below is computed from these padded
    // dimensions, not from the frame size.
    encoder->width = options_.frame_width + options_.pad_right + options_.pad_left;
    encoder->height = options_.frame_height + options_.pad_top + options_.pad_bottom;
    const int area = encoder->width * encoder->height;
    encoder->sample_aspect_ratio = area == 0 ? aspect_to_ratio(options_.frame_aspect_ratio * 3.0 / 4.0)
                                             : aspect_to_ratio(double(options_.frame_aspect_ratio) * encoder->height / encoder->width);
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    encoder->pix_fmt = static_cast<AVPixelFormat>(options_.frame_pix_fmt);
    // This runs after pix_fmt takes the job's format, so it can keep that format, force 4:2:0 for
    // disc muxers, or fall back to the encoder's first format.
    choose_pixel_format(codec, encoder, context->oformat);
    if (options_.intra_only) encoder->gop_size = 0;
    // same_quality alone sets the QSCALE flag with global_quality 0. A qscale of 2 gives 2 *
    // FF_QP2LAMBDA, which is 236.
    if (options_.video_qscale != 0 || options_.same_quality) {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = static_cast<int>(FF_QP2LAMBDA * options_.video_qscale);
    }
    set_encoder_matrices(encoder);
    set_rate_control_overrides(encoder);
    // When no occupancy is set, it defaults to three quarters of the buffer. The product is done
    // in 64 bits so a large buffer size cannot overflow an int.
    if (encoder->rc_initial_buffer_occupancy == 0)
        encoder->rc_initial_buffer_occupancy = static_cast<int>(int64_t{encoder->rc_buffer_size} * 3 / 4);
    // The option counts DC precision bits, and the context counts bits beyond 8. So 8 becomes 0
    // and 10 becomes 2.
    encoder->intra_dc_precision = options_.intra_dc_precision - 8; // the motion threshold has no successor
    if (options_.do_psnr) encoder->flags |= AV_CODEC_FLAG_PSNR;
    // Pass 1 writes statistics. Any other nonzero pass value selects the second-pass flag.
    if (options_.do_pass == 1) encoder->flags |= AV_CODEC_FLAG_PASS1;
    else if (options_.do_pass != 0) encoder->flags |= AV_CODEC_FLAG_PASS2;
    // This step comes last because it reads the final codec id, size, bit rate and QSCALE flag.
    set_mpeg_video_buffer(encoder);
}

// MPEG-1/2 video without a buffer size gets the one its size and rate call
// for, with the peak rate that fills it (the encoder takes a buffer only with
// a peak rate); the sequence header and the muxer read it from the encoder.
// A peak rate alone lets the encoder size the buffer.
void FileOpener::set_mpeg_video_buffer(AVCodecContext* encoder) const
{
    if (encoder->codec_id != AV_CODEC_ID_MPEG1VIDEO && encoder->codec_id != AV_CODEC_ID_MPEG2VIDEO) return;
    // A peak rate the user already set wins, and the buffer is left for the encoder to size.
    if (encoder->rc_max_rate != 0) return;
    const VideoBufferModel model = mpeg_video_buffer(encoder->codec_id, encoder->width, encoder->height, encoder->bit_rate,
                                                     encoder->flags & AV_CODEC_FLAG_QSCALE);
    // A buffer size the user gave is kept. Only the peak rate comes from the model then.
    if (encoder->rc_buffer_size == 0) encoder->rc_buffer_size = model.buffer_bits;
    encoder->rc_max_rate = model.max_rate;
    // This repeats the 3/4 default because the earlier step in setup_video_encoder saw a zero
    // buffer and left the occupancy at 0.
    if (encoder->rc_initial_buffer_occupancy == 0)
        encoder->rc_initial_buffer_occupancy = static_cast<int>(int64_t{encoder->rc_buffer_size} * 3 / 4);
}

// The job's format where the encoder takes it, else the encoder's first. Disc
// players decode 4:2:0 only, which the MPEG-2 encoder would not choose for a
// 4:2:2 source: a VCD, SVCD or DVD output is 4:2:0 whatever the job asks.
void FileOpener::choose_pixel_format(const AVCodec* codec, AVCodecContext* encoder, const AVOutputFormat* container) const
{
    // An encoder without a format list keeps the requested pixel format.
    if (!codec || !codec->pix_fmts) return;
    const std::string_view muxer = container && container->name ? container->name : "";
    // The forced 4:2:0 is still checked against the encoder's list below.
    if (muxer == "vcd" || muxer == "svcd" || muxer == "dvd") encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == encoder->pix_fmt) return;
    encoder->pix_fmt = codec->pix_fmts[0];
}

// A coefficient the encoders cannot take: they divide by it, and the stream
// holds 8 bits of it.
static void check_matrix(const char* which, const std::vector<uint16_t>& matrix)
{
    // An empty matrix passes. The message reports the zero-based index and the offending value.
    for (std::size_t i = 0; i < matrix.size(); ++i)
        if (matrix[i] < 1 || matrix[i] > 255)
            throw FFmpegException(printf_text("Invalid %s matrix: coefficient %d is %d (1 to 255 allowed)", which,
                                              int(i), int(matrix[i])));
}

// The context frees its matrices, so it gets its own copies.
void FileOpener::set_encoder_matrices(AVCodecContext* encoder) const
{
    check_matrix("intra", options_.intra_matrix);
    check_matrix("inter", options_.inter_matrix);
    // The copy is made with av_malloc so the context can release it with the matching av_free.
    // Only a 64-entry matrix is copied.
    const auto copy = [](const std::vector<uint16_t>& matrix) -> uint16_t* {
        if (matrix.size() != 64) return nullptr;
        auto* memory = static_cast<uint16_t*>(lib::av_malloc(64 * sizeof(uint16_t)));
        if (memory) std::copy(matrix.begin(), matrix.end(), memory);
        return memory;
    };
    // An empty option leaves the encoder's own matrix in place.
    if (!options_.intra_matrix.empty()) encoder->intra_matrix = copy(options_.intra_matrix);
    if (!options_.inter_matrix.empty()) encoder->inter_matrix = copy(options_.inter_matrix);
}

void FileOpener::set_rate_control_overrides(AVCodecContext* encoder) const
{
    if (options_.rc_override_text.empty()) return;
    // parse_rc_override throws on malformed text and otherwise returns at least one entry, so the
    // array below is never zero-sized.
    const std::vector<RcOverride> overrides = parse_rc_override(options_.rc_override_text);
    auto* list = static_cast<RcOverride*>(lib::av_malloc_array(overrides.size(), sizeof(RcOverride)));
    if (!list) throw FFmpegException("Could not alloc stream");
    std::copy(overrides.begin(), overrides.end(), list);
    // The array and its count are set together, and the context releases the array.
    encoder->rc_override = list;
    encoder->rc_override_count = static_cast<int>(overrides.size());
}

void FileOpener::new_audio_stream(AVFormatContext* context)
{
    OutputStreamSetup& setup = add_output_stream(context, AVMEDIA_TYPE_AUDIO, options_.pending_audio_bsf, options_.audio_codec_name);
    AVCodecContext* encoder = setup.encoder.get();
    AVStream* stream = context->streams[setup.stream_index];
    if (options_.audio_codec_tag) encoder->codec_tag = options_.audio_codec_tag;
    // Unlike video, audio has no override: the format's flag alone decides global headers.
    if (context->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (AVCodecContext* holder = library_.codec(AVMEDIA_TYPE_AUDIO)) holder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (options_.audio_stream_copy) {
        setup.stream_copy = true;
        files_.add_output_codec(nullptr);
        // A copied stream still records a default layout for the requested channel count.
        lib::av_channel_layout_default(&encoder->ch_layout, options_.audio_channels);
    } else {
        setup_audio_encoder(context, setup);
        // The pointer is fetched again because adopt_encoder_defaults may have replaced the
        // context. The old pointer would no longer be valid.
        encoder = setup.encoder.get();
    }
    // An encoded stream already has its rate from fit_audio_to_encoder. A copied stream takes the
    // job's rate. With 44100 the time base is 1/44100.
    if (setup.stream_copy) encoder->sample_rate = options_.audio_sample_rate;
    encoder->time_base = {1, encoder->sample_rate};
    take_language(stream, options_.audio_language);
    options_.audio_disable = false;
    options_.audio_codec_name.clear();
    options_.audio_stream_copy = 0;
}

void FileOpener::setup_audio_encoder(AVFormatContext* context, OutputStreamSetup& setup)
{
    const AVCodec* codec = choose_encoder(context, AVMEDIA_TYPE_AUDIO, options_.audio_codec_name);
    adopt_encoder_defaults(setup, codec);
    AVCodecContext* encoder = setup.encoder.get();
    library_.apply(encoder, library_.codec(AVMEDIA_TYPE_AUDIO),
                          AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    encoder->codec_id = codec ? codec->id : lib::av_guess_codec(context->oformat, nullptr, context->url, nullptr, AVMEDIA_TYPE_AUDIO);
    // audio_qscale counts only above the not-set marker. For example, 3 gives global_quality 3 *
    // FF_QP2LAMBDA.
    if (options_.audio_qscale > AUDIO_QSCALE_NOT_SET) {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = static_cast<int>(FF_QP2LAMBDA * options_.audio_qscale);
    }
    // Any layout the context already holds is released before a new one is written.
    lib::av_channel_layout_uninit(&encoder->ch_layout);
    // The mask is used only when its bit count equals the channel count. A stereo mask with 6
    // channels falls back to the default 6-channel layout.
    if (options_.channel_layout && std::popcount(options_.channel_layout) == options_.audio_channels)
        lib::av_channel_layout_from_mask(&encoder->ch_layout, options_.channel_layout);
    else
        lib::av_channel_layout_default(&encoder->ch_layout, options_.audio_channels);
    // A sample format the encoder does not list is replaced by its first listed format.
    encoder->sample_fmt = static_cast<AVSampleFormat>(options_.audio_sample_fmt);
    if (codec && codec->sample_fmts) {
        bool listed = false;
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) listed = listed || *f == encoder->sample_fmt;
        if (!listed) encoder->sample_fmt = codec->sample_fmts[0];
    }
    fit_audio_to_encoder(codec, encoder);
}

// Channels and a rate the encoder cannot take become the nearest it can: a
// 5.1 source is mixed down for a stereo-only encoder by the resampler.
void FileOpener::fit_audio_to_encoder(const AVCodec* codec, AVCodecContext* encoder)
{
    char before[64] = "";
    // The layout is described before fitting, because fit_channel_layout may change it and the
    // message names both layouts.
    lib::av_channel_layout_describe(&encoder->ch_layout, before, sizeof before);
    if (fit_channel_layout(codec, encoder->ch_layout)) {
        char after[64] = "";
        lib::av_channel_layout_describe(&encoder->ch_layout, after, sizeof after);
        log_(1, printf_text("%s takes no %s sound: mixing it down to %s", codec->name, before, after));
    }
    // Unlike the layout, the rate is always replaced by the closest one the encoder takes. The
    // message appears only when the two differ.
    encoder->sample_rate = closest_sample_rate(codec, options_.audio_sample_rate);
    if (encoder->sample_rate != options_.audio_sample_rate)
        log_(1, printf_text("%s takes no %d Hz sound: resampling it to %d Hz", codec->name, options_.audio_sample_rate,
                           encoder->sample_rate));
}

void FileOpener::new_subtitle_stream(AVFormatContext* context)
{
    OutputStreamSetup* setup = nullptr;
    // If creating the stream fails, the subtitle language is cleared before the exception goes on,
    // so it is not left for a later stream.
    try {
        setup = &add_output_stream(context, AVMEDIA_TYPE_SUBTITLE, options_.pending_subtitle_bsf, options_.subtitle_codec_name);
    } catch (const FFmpegException&) {
        options_.subtitle_language.clear();
        throw;
    }
    AVCodecContext* encoder = setup->encoder.get();
    AVStream* stream = context->streams[setup->stream_index];
    if (options_.subtitle_stream_copy) {
        setup->stream_copy = true;
        files_.add_output_codec(nullptr);
    } else {
        // Subtitle options set by name reach the stream as they do for video and audio.
        library_.apply(encoder, library_.codec(AVMEDIA_TYPE_SUBTITLE),
                              AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        AVCodecID id{};
        // The name is validated for subtitles even when set by options. On failure the name and
        // language are cleared before throwing.
        if (!find_codec_id(options_.subtitle_codec_name, AVMEDIA_TYPE_SUBTITLE, true, id)) {
            options_.subtitle_codec_name.clear();
            options_.subtitle_language.clear();
            throw FFmpegException(last_error_);
        }
        encoder->codec_id = id;
        // Without a name the codec slot is null, but a slot is still added, keeping one slot per
        // stream.
        files_.add_output_codec(options_.subtitle_codec_name.empty() ? nullptr
                                                            : lib::avcodec_find_encoder_by_name(options_.subtitle_codec_name.c_str()));
    }
    take_language(stream, options_.subtitle_language);
    options_.subtitle_disable = false;
    options_.subtitle_codec_name.clear();
    options_.subtitle_stream_copy = 0;
}

} // namespace quillon
