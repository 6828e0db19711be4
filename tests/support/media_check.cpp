// Test-only: reads media with the libraries linked directly.
#include "support/media_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "fixtures/fixture.h"

namespace quillon::test {

// Returns a pointer into streams, which stays valid only while that vector is not resized.
const StreamFacts* MediaFacts::first(int type) const
{
    for (const StreamFacts& s : streams)
        if (s.type == type) return &s;
    return nullptr;
}

int MediaFacts::count(int type) const
{
    int n = 0;
    for (const StreamFacts& s : streams) n += s.type == type;
    return n;
}

namespace {

// Copies codec, picture, audio and language facts from the stream's parameters; packet counts and
// times are filled in later by read_media.
StreamFacts describe(const AVStream* stream)
{
    const AVCodecParameters* par = stream->codecpar;
    StreamFacts facts;
    facts.type = par->codec_type;
    facts.codec = avcodec_get_name(par->codec_id);
    facts.width = par->width;
    facts.height = par->height;
    facts.sar_num = par->sample_aspect_ratio.num;
    facts.sar_den = par->sample_aspect_ratio.den;
    // The average rate is preferred. When its numerator is 0 the stream's real base rate is used,
    // so avg 0/0 with r 25/1 gives 25.0, and a rate whose denominator is 0 gives 0.
    const AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    facts.frame_rate = rate.den ? av_q2d(rate) : 0;
    facts.sample_rate = par->sample_rate;
    facts.channels = par->ch_layout.nb_channels;
    // The sample format name is set only for audio whose format is known; a negative format leaves
    // it unset.
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->format >= 0)
        facts.sample_format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format));
    facts.bit_rate = par->bit_rate;
    if (const AVDictionaryEntry* e = av_dict_get(stream->metadata, "language", nullptr, 0)) facts.language = e->value;
    return facts;
}

} // namespace

// Opens the file, describes every stream, then reads every packet to count packets and bytes, find
// each stream's first and last times, and check that decoding timestamps never go backwards.
MediaFacts read_media(const std::filesystem::path& file)
{
    MediaFacts facts;
    AVFormatContext* context = nullptr;
    int result = avformat_open_input(&context, file.c_str(), nullptr, nullptr);
    if (result < 0) {
        facts.error = "cannot open";
        return facts;
    }
    // A failed probe is recorded but not fatal: the file still counts as opened, and its packets
    // are still read.
    if (avformat_find_stream_info(context, nullptr) < 0) facts.error = "no stream info";
    facts.opened = true;
    facts.format = context->iformat->name;
    // The container duration is in AV_TIME_BASE units (microseconds), so 12500000 becomes 12.5
    // seconds; an unknown duration gives 0.
    facts.duration = context->duration != AV_NOPTS_VALUE ? context->duration / 1e6 : 0;
    facts.programs = static_cast<int>(context->nb_programs);
    if (const AVDictionaryEntry* e = av_dict_get(context->metadata, "title", nullptr, 0)) facts.title = e->value;
    // Holds the previous dts of each stream, indexed like facts.streams; AV_NOPTS_VALUE marks a
    // stream with no dts seen yet.
    std::vector<int64_t> last_dts(context->nb_streams, AV_NOPTS_VALUE);
    for (unsigned i = 0; i < context->nb_streams; ++i) facts.streams.push_back(describe(context->streams[i]));
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        StreamFacts& s = facts.streams[packet->stream_index];
        const AVRational base = context->streams[packet->stream_index]->time_base;
        s.packets++;
        s.bytes += packet->size;
        // The presentation time is used and the decoding time only when it is missing; a packet
        // with neither leaves the times alone.
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (ts != AV_NOPTS_VALUE) {
            const double t = ts * av_q2d(base);
            // A negative first_time is treated as unset, so the first timed packet sets it, and
            // later packets can only lower it.
            if (s.first_time < 0 || t < s.first_time) s.first_time = t;
            // The end is the timestamp plus the packet duration, with a negative duration taken as
            // 0. For example, pts 90000 with duration 3600 in a 1/90000 base ends at 1.04 s.
            s.last_end = std::max(s.last_end, (ts + std::max<int64_t>(packet->duration, 0)) * av_q2d(base));
        }
        int64_t& previous = last_dts[packet->stream_index];
        if (packet->dts != AV_NOPTS_VALUE) {
            // Only a decrease clears the flag; two packets with equal dts still count as
            // monotonic.
            if (previous != AV_NOPTS_VALUE && packet->dts < previous) s.timestamps_monotonic = false;
            previous = packet->dts;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return facts;
}

namespace {

// Calls `use` with each decoded frame of the first video stream until it returns false.
template <typename Use>
bool decode_video(const std::filesystem::path& file, double seek_seconds, Use use)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(context, nullptr);
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    bool ok = false;
    if (index >= 0) {
        AVStream* stream = context->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, stream->codecpar);
        if (codec && avcodec_open2(decoder, codec, nullptr) >= 0) {
            ok = true;
            // A backward seek lands on a key frame at or before the time, so frames earlier than
            // the requested time can still reach `use`.
            if (seek_seconds > 0) av_seek_frame(context, -1, static_cast<int64_t>(seek_seconds * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            bool more = true;
            bool draining = false;
            // Each pass reads one packet and then takes every frame the decoder has ready. Packets
            // of other streams are read and dropped.
            while (more) {
                if (!draining) {
                    if (av_read_frame(context, packet) < 0) {
                        draining = true;
                        // At end of file a null packet flushes the decoder, so the delayed frames
                        // come out in the inner loop before the break.
                        avcodec_send_packet(decoder, nullptr);
                    } else if (packet->stream_index == index) {
                        avcodec_send_packet(decoder, packet);
                    }
                    av_packet_unref(packet);
                }
                while (more && avcodec_receive_frame(decoder, frame) >= 0) {
                    const double t = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                         ? frame->best_effort_timestamp * av_q2d(stream->time_base)
                                         : -1;
                    // t is -1 when the frame has no best-effort timestamp. A false return from
                    // `use` ends both loops, and the function then returns true as long as the
                    // decoder opened.
                    more = use(frame, t);
                    av_frame_unref(frame);
                }
                if (draining) break;
            }
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
        avcodec_free_context(&decoder);
    }
    avformat_close_input(&context);
    return ok;
}

// Converts the frame to RGB24 at its own size and reads the number drawn into it; returns -1 when
// no scaler can be built for the frame's format.
int read_number(const AVFrame* frame)
{
    SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                        frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return -1;
    uint8_t* data[4];
    int linesize[4];
    // Alignment 1 packs the rows, so linesize[0] is width * 3.
    av_image_alloc(data, linesize, frame->width, frame->height, AV_PIX_FMT_RGB24, 1);
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, data, linesize);
    const int number = fixtures::read_frame_number(data[0], frame->width, frame->height, linesize[0]);
    av_freep(&data[0]);
    sws_freeContext(scaler);
    return number;
}

} // namespace

int frame_number_at(const std::filesystem::path& file, double seconds)
{
    int number = -1;
    decode_video(file, seconds, [&](const AVFrame* frame, double t) {
        // Frames timed more than 1 ms before the target are skipped, while untimed frames are
        // taken. For a target of 2.0 s, a frame at 1.96 is skipped and one at 1.9995 is read.
        // Returns -1 when no frame qualifies.
        if (t + 0.001 < seconds && t >= 0) return true;
        number = read_number(frame);
        return false;
    });
    return number;
}

int frame_number_of_picture(const std::filesystem::path& file, int k)
{
    int index = 0, number = -1;
    decode_video(file, 0, [&](const AVFrame* frame, double) {
        // k counts decoded pictures from 0 in output order, so k = 0 reads the first picture
        // delivered.
        if (index++ < k) return true;
        number = read_number(frame);
        return false;
    });
    return number;
}

// Counts every frame, including those flushed out at end of file; gives 0 when the file cannot be
// decoded.
int count_decoded_video_frames(const std::filesystem::path& file)
{
    int count = 0;
    decode_video(file, 0, [&](const AVFrame*, double) {
        ++count;
        return true;
    });
    return count;
}

PictureTypes read_picture_types(const std::filesystem::path& file)
{
    PictureTypes types;
    int since_intra = 0, b_run = 0;
    decode_video(file, 0, [&](const AVFrame* frame, double) {
        ++types.pictures;
        const bool b = frame->pict_type == AV_PICTURE_TYPE_B;
        types.b_pictures += b;
        b_run = b ? b_run + 1 : 0;
        types.longest_b_run = std::max(types.longest_b_run, b_run);
        since_intra = frame->pict_type == AV_PICTURE_TYPE_I ? 1 : since_intra + 1;
        types.longest_group = std::max(types.longest_group, since_intra);
        return true;
    });
    return types;
}

namespace {

double sample_value(const AVFrame* frame, int plane, int i)
{
    // Planar formats map to their packed form, so S16P reads as S16. Integers are scaled into [-1,
    // 1), for example 16384 becomes 0.5, and any other sample format reads as 0.
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format))) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(frame->extended_data[plane])[i] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(frame->extended_data[plane])[i] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(frame->extended_data[plane])[i];
    default: return 0;
    }
}

// Appends the frame's samples to one list per channel.
void take_samples(const AVFrame* frame, std::vector<std::vector<double>>& channels)
{
    const int count = frame->ch_layout.nb_channels;
    if (channels.size() < size_t(count)) channels.resize(size_t(count));
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < frame->nb_samples; ++i)
            channels[size_t(c)].push_back(planar ? sample_value(frame, c, i) : sample_value(frame, 0, i * count + c));
}

} // namespace

// Decodes the best audio stream into one normalised list per channel. The result is empty when the
// file cannot be opened, has no audio stream, or has no usable decoder.
std::vector<std::vector<double>> decoded_audio_channels(const std::filesystem::path& file)
{
    std::vector<std::vector<double>> channels;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return channels;
    avformat_find_stream_info(context, nullptr);
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVCodec* codec = avcodec_find_decoder(context->streams[index]->codecpar->codec_id);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, context->streams[index]->codecpar);
        if (codec && avcodec_open2(decoder, codec, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            const auto take = [&] {
                while (avcodec_receive_frame(decoder, frame) >= 0) {
                    take_samples(frame, channels);
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(context, packet) >= 0) {
                if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
                av_packet_unref(packet);
                // Frames are taken after every packet, so decoded output never piles up inside the
                // decoder.
                take();
            }
            avcodec_send_packet(decoder, nullptr);
            take();
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
        avcodec_free_context(&decoder);
    }
    avformat_close_input(&context);
    return channels;
}

double peak_audio_level(const std::filesystem::path& file)
{
    const std::vector<std::vector<double>> channels = decoded_audio_channels(file);
    // -1 means no audio was decoded; silence gives 0, and full scale gives about 1.
    if (channels.empty()) return -1;
    double peak = 0;
    for (const std::vector<double>& samples : channels)
        for (double v : samples) peak = std::max(peak, std::abs(v));
    return peak;
}

// Correlates the samples with a cosine and a sine at the frequency, which is one bin of a discrete
// Fourier transform, and returns the amplitude. A sine of amplitude 0.5 over whole periods sums to
// N * 0.25 in one term, so it gives 2 * 0.25 = 0.5.
double tone_level(const std::vector<double>& samples, int sample_rate, double frequency)
{
    if (samples.empty() || sample_rate <= 0) return 0;
    const double step = 2 * std::numbers::pi * frequency / sample_rate;
    double in_phase = 0, quadrature = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        in_phase += samples[i] * std::cos(step * double(i));
        quadrature += samples[i] * std::sin(step * double(i));
    }
    return 2 * std::hypot(in_phase, quadrature) / double(samples.size());
}

bool for_each_bgr_picture(const std::filesystem::path& file, const std::function<bool(const BgrPicture&)>& use)
{
    BgrPicture picture;
    SwsContext* scaler = nullptr;
    const bool ok = decode_video(file, 0, [&](const AVFrame* frame, double t) {
        // The cached context is rebuilt only when a frame's size or format changes. When no scaler
        // can be made, decoding stops.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                      nullptr);
        if (!scaler) return false;
        picture.time = t;
        picture.width = frame->width;
        picture.height = frame->height;
        // Three bytes per pixel, in blue, green, red order, with the size set again for every
        // frame.
        picture.pixels.resize(static_cast<size_t>(frame->width) * frame->height * 3);
        uint8_t* data[4] = {picture.pixels.data()};
        int linesize[4] = {picture.stride()};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, data, linesize);
        const bool more = use(picture);
        // The index advances once per delivered picture. The return value is decode_video's, so it
        // says whether decoding started, not whether `use` stopped early.
        ++picture.index;
        return more;
    });
    sws_freeContext(scaler);
    return ok;
}

// Opens the file twice: once for the field order the stream parameters declare, and once to decode
// and count the per-picture interlace flags.
FieldFacts read_field_facts(const std::filesystem::path& file)
{
    FieldFacts facts;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return facts;
    avformat_find_stream_info(context, nullptr);
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) facts.stream_field_order = context->streams[index]->codecpar->field_order;
    avformat_close_input(&context);
    decode_video(file, 0, [&](const AVFrame* frame, double) {
        ++facts.pictures;
        facts.interlaced += frame->interlaced_frame ? 1 : 0;
        // Top-first is counted only for interlaced pictures, so top_first never exceeds
        // interlaced.
        facts.top_first += frame->interlaced_frame && frame->top_field_first ? 1 : 0;
        return true;
    });
    return facts;
}

// Averages |2p − above − below| over the interior rows of one plane of every decoded frame.
// Alternating field lines raise this value, and smooth vertical gradients leave it near 0.
double comb_level(const std::filesystem::path& file, int plane)
{
    double sum = 0;
    int64_t count = 0;
    decode_video(file, 0, [&](const AVFrame* frame, double) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        const bool chroma = plane == 1 || plane == 2;
        // Chroma sizes use a ceiling shift. For 4:2:0 at 721 × 576, that gives 361 × 288.
        const int width = chroma ? AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w) : frame->width;
        const int height = chroma ? AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h) : frame->height;
        const uint8_t* rows = frame->data[plane];
        const int stride = frame->linesize[plane];
        for (int y = 1; y + 1 < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int here = rows[y * stride + x];
                sum += std::abs(2 * here - rows[(y - 1) * stride + x] - rows[(y + 1) * stride + x]);
            }
        // This adds width × (height − 2) per frame, matching the rows 1 to height − 2 that the
        // loop visits. An empty file then gives 0 below.
        count += int64_t(width) * (height - 2);
        return true;
    });
    return count ? sum / double(count) : 0;
}

// Reads the Y, U and V bytes at one pixel of the first decoded frame only; returns false when no
// frame decodes.
bool pixel_yuv_at(const std::filesystem::path& file, int x, int y, int yuv[3])
{
    bool found = false;
    decode_video(file, 0, [&](const AVFrame* frame, double) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        yuv[0] = frame->data[0][y * frame->linesize[0] + x];
        // Chroma coordinates are shifted down by the subsampling, so pixel (101, 51) in 4:2:0
        // reads chroma sample (50, 25).
        yuv[1] = frame->data[1][(y >> d->log2_chroma_h) * frame->linesize[1] + (x >> d->log2_chroma_w)];
        yuv[2] = frame->data[2][(y >> d->log2_chroma_h) * frame->linesize[2] + (x >> d->log2_chroma_w)];
        found = true;
        return false;
    });
    return found;
}

} // namespace quillon::test
