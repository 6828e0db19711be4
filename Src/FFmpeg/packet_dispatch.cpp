// Decoding one packet, keeping the stream's clock, and handing every decoded
// frame (or the packet itself, for stream copy) to the outputs it feeds.
#include "FFmpeg/packet_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

#include "FFmpeg/ffmpeg_exception.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {
// All stream clocks (pts, next_pts and start_time) are in microseconds.
constexpr AVRational microseconds{1, 1000000};

// Both results mean the decoder has nothing more for now, so neither is an error.
bool is_again_or_eof(int result) { return result == AVERROR(EAGAIN) || result == AVERROR_EOF; }
} // namespace

// Duration of one frame of the stream in microseconds, when it is known.
int64_t PacketDispatch::frame_duration_us(const InputStreamState& ist, const AVPacket* packet) const
{
    const AVCodecParameters* par = ist.stream->codecpar;
    // A packet's own duration wins. Otherwise audio uses frame_size / sample_rate, so 1024 samples
    // at 48000 Hz gives 21333 µs.
    if (packet && packet->duration > 0) return lib::av_rescale_q(packet->duration, ist.stream->time_base, microseconds);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->frame_size > 0)
        return int64_t(1000000) * par->frame_size / par->sample_rate;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        // The average rate is preferred over r_frame_rate. A rate of 25/1 gives 1/25 s, which is
        // 40000 µs.
        AVRational rate = ist.stream->avg_frame_rate.num ? ist.stream->avg_frame_rate : ist.stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) return lib::av_rescale_q(1, AVRational{rate.den, rate.num}, microseconds);
    }
    // With no known duration the clock does not advance.
    return 0;
}

int PacketDispatch::process_packet(InputStreamState& ist, int ist_index, AVPacket* packet)
{
    // The first packet starts the expected time at the current clock.
    if (ist.next_pts == AV_NOPTS_VALUE) ist.next_pts = ist.pts;
    // A packet with a decoding time resets both the clock and the expected time to it.
    if (packet->dts != AV_NOPTS_VALUE)
        ist.next_pts = ist.pts = lib::av_rescale_q(packet->dts, ist.stream->time_base, microseconds);
    // The clock is updated first, but a packet with no data is neither decoded nor copied.
    if (packet->size == 0) return 0;
    if (!ist.decoding_needed) {
        ist.pts = ist.next_pts;
        // In stream copy the clock moves by one frame duration per packet, because no frames are
        // produced.
        ist.next_pts += frame_duration_us(ist, packet);
        emulate_rate(ist);
        // Packets before the start time still move the clock, but they are not copied.
        if (job_options.start_time == 0 || ist.pts >= job_options.start_time) copy_to_outputs(ist, ist_index, packet);
        return 0;
    }
    // Subtitles use the single-call decoder, not the send and receive pair.
    if (ist.decoder->codec_type == AVMEDIA_TYPE_SUBTITLE) return decode_subtitle(ist, ist_index, packet);
    if (lib::avcodec_send_packet(ist.decoder, packet) < 0) return -1;
    return receive_frames(ist, ist_index, packet);
}

void PacketDispatch::drain_decoder(InputStreamState& ist, int ist_index)
{
    // Setting decoder_at_eof before sending makes a second call do nothing. Subtitle decoders have
    // no end to drain.
    if (ist.decoder_at_eof || ist.decoder->codec_type == AVMEDIA_TYPE_SUBTITLE) return;
    ist.decoder_at_eof = true;
    if (lib::avcodec_send_packet(ist.decoder, nullptr) < 0) return;
    receive_frames(ist, ist_index, nullptr);
    // A null push releases the picture the deinterlacer held while it waited for a successor.
    if (ist.deinterlacer && ist.deinterlacer->push(nullptr, 0)) dispatch_deinterlaced(ist, ist_index); // the held picture
    // A null frame marks the end for the filter graph, which then flushes its pictures.
    if (ist.filter_graph && lib::av_buffersrc_add_frame_flags(ist.filter_source, nullptr, 0) >= 0)
        video_filters.send_filtered_pictures(ist, ist_index); // what the filters still hold
}

// Takes every frame the decoder has ready and dispatches it.
int PacketDispatch::receive_frames(InputStreamState& ist, int ist_index, const AVPacket* packet)
{
    // One frame is reused for every receive and unreferenced after each dispatch.
    FramePtr frame(lib::av_frame_alloc());
    if (!frame) return -1;
    int frames = 0;
    while (true) {
        const int result = lib::avcodec_receive_frame(ist.decoder, frame.get());
        if (is_again_or_eof(result)) return 0;
        if (result < 0) return -1;
        // Counting more than one frame from a single packet is logged only in verbose mode and
        // never while draining.
        if (++frames > 1 && packet && job_options.verbose > 0)
            log(0, printf_text("Multiple frames in a packet from stream %d", packet->stream_index));
        advance_clock(ist, frame.get());
        dispatch_frame(ist, ist_index, frame.get());
        lib::av_frame_unref(frame.get());
        // A stop request ends the loop only while draining.
        if (runner.stop_requested() && !packet) return 0;
    }
}

// The stream's clock: the frame's own timestamp when it has one, else the
// expected time; the next frame is expected one frame duration later.
void PacketDispatch::advance_clock(InputStreamState& ist, const AVFrame* frame)
{
    int64_t timestamp = frame->best_effort_timestamp;
    if (timestamp != AV_NOPTS_VALUE) {
        ist.pts = lib::av_rescale_q(timestamp, ist.stream->time_base, microseconds);
    } else {
        ist.pts = ist.next_pts;
    }
    int64_t duration = 0;
    // For audio the duration comes from the sample count, so 1152 samples at 44100 Hz gives 26122
    // µs.
    if (frame->nb_samples > 0 && frame->sample_rate > 0) duration = int64_t(1000000) * frame->nb_samples / frame->sample_rate;
    else if (frame->pkt_duration > 0) duration = lib::av_rescale_q(frame->pkt_duration, ist.stream->time_base, microseconds);
    else duration = frame_duration_us(ist, nullptr);
    ist.next_pts = ist.pts + duration;
}

void PacketDispatch::dispatch_frame(InputStreamState& ist, int ist_index, AVFrame* frame)
{
    // Either the job-wide switch or the stream's own field flag turns on deinterlacing, but only
    // video is affected.
    const bool deinterlace = job_options.deinterlace || ist.deinterlace_fields;
    if (ist.decoder->codec_type == AVMEDIA_TYPE_VIDEO && deinterlace) deinterlace_and_dispatch(ist, ist_index, frame);
    else dispatch_picture(ist, ist_index, frame);
}

// Deinterlacing comes first on the picture path. The deinterlacer gives a
// picture back once it has seen the next one; the stream's clock shows the
// time of the picture that goes on. A picture it refuses goes on as it is.
void PacketDispatch::deinterlace_and_dispatch(InputStreamState& ist, int ist_index, AVFrame* frame)
{
    // The deinterlacer is created on the first picture that needs it.
    if (!ist.deinterlacer) ist.deinterlacer = std::make_unique<PictureDeinterlacer>();
    if (!ist.deinterlacer->push(frame, ist.pts)) {
        // The failure is logged once per deinterlacer, and the picture is then sent on
        // undeinterlaced.
        if (ist.deinterlacer->first_failure()) log(0, "Deinterlacing failed.");
        dispatch_picture(ist, ist_index, frame);
        return;
    }
    dispatch_deinterlaced(ist, ist_index);
}

void PacketDispatch::dispatch_deinterlaced(InputStreamState& ist, int ist_index)
{
    while (FramePtr picture = ist.deinterlacer->pull()) {
        // A picture carrying a timestamp sets the clock before it goes on.
        if (picture->pts != AV_NOPTS_VALUE) ist.pts = picture->pts;
        dispatch_picture(ist, ist_index, picture.get());
    }
}

void PacketDispatch::dispatch_picture(InputStreamState& ist, int ist_index, AVFrame* frame)
{
    if (ist.decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        ist.quality = frame->quality;
        hook_stage.hook_video_frame(ist, frame);
    }
    if (ist.decoder->codec_type == AVMEDIA_TYPE_AUDIO) audio_path.apply_gain(ist, frame);
    // Pacing happens before the start-time check, so skipped pictures are also paced.
    emulate_rate(ist);
    if (job_options.start_time != 0 && ist.pts < job_options.start_time) return; // decoded, but before the start
    if (ist.filter_graph) video_filters.filter_and_send(ist, ist_index, frame);
    else send_to_outputs(ist, ist_index, frame);
}

void PacketDispatch::send_to_outputs(InputStreamState& ist, int ist_index, AVFrame* frame)
{
    for (auto& ost : tables.output_streams()) {
        // Only outputs that read this input and re-encode are served here. Stream-copy outputs get
        // packets in copy_to_outputs.
        if (ost->source_index != ist_index || !ost->encoding_needed) continue;
        AVFormatContext* file = job_files.output(ost->file_index);
        if (ost->encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio_path.write_audio(file, *ost, ist, frame);
        } else if (ost->encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
            const int size = video_output.write_video(file, *ost, ist, frame);
            // Video statistics are written only when a file is named and a packet was actually
            // written.
            if (!job_options.vstats_filename.empty() && size > 0) progress.write_video_stats(*ost, size);
        } else {
            // Subtitles never arrive here, because decode_subtitle writes them directly.
            throw FFmpegException("invalid codec_type");
        }
    }
}

void PacketDispatch::emulate_rate(const InputStreamState& ist) const
{
    if (!job_options.rate_emu) return;
    const int64_t elapsed = lib::av_gettime() - ist.start_time;
    // The thread sleeps only when the stream is more than 1 ms ahead of the wall clock. At pts
    // 2000000 and 1500000 elapsed, it sleeps 0.5 s.
    if (ist.pts - elapsed > 1000) std::this_thread::sleep_for(std::chrono::microseconds(ist.pts - elapsed));
}

int PacketDispatch::decode_subtitle(InputStreamState& ist, int ist_index, AVPacket* packet)
{
    AVSubtitle subtitle{};
    int got = 0;
    if (lib::avcodec_decode_subtitle2(ist.decoder, &subtitle, &got, packet) < 0) return -1;
    // No decoded subtitle means nothing was filled in to free.
    if (!got) return 0;
    // Subtitles take the expected time, not a decoded timestamp.
    ist.pts = ist.next_pts;
    if (job_options.start_time == 0 || ist.pts >= job_options.start_time) {
        for (auto& ost : tables.output_streams())
            if (ost->source_index == ist_index && ost->encoding_needed)
                writer.write_subtitle(job_files.output(ost->file_index), *ost, ist, subtitle, packet->pts);
    }
    lib::avsubtitle_free(&subtitle);
    return 0;
}

// Stream copy: the packet goes to every output that copies this stream, with
// its timestamps in the output stream's time base.
void PacketDispatch::copy_to_outputs(InputStreamState& ist, int ist_index, const AVPacket* packet)
{
    for (auto& ost : tables.output_streams()) {
        if (ost->source_index != ist_index || ost->encoding_needed) continue;
        // Until the first key frame has been written, non-key packets are dropped unless
        // copy_initial_nonkeyframes is set.
        if (ost->frame_number == 0 && !(packet->flags & AV_PKT_FLAG_KEY) && !job_options.copy_initial_nonkeyframes) continue;
        progress.count_packet(ist.decoder->codec_type, packet->size);
        if (ist.decoder->codec_type == AVMEDIA_TYPE_VIDEO) ost->sync_opts++;
        PacketPtr copy(lib::av_packet_clone(packet));
        if (!copy) throw FFmpegException("av_mallocz fail");
        copy->stream_index = ost->index;
        const AVRational out_base = ost->stream->time_base;
        copy->pts = packet->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : lib::av_rescale_q(packet->pts, ist.stream->time_base, out_base);
        // A missing decoding time is taken from the stream clock, converted from microseconds.
        copy->dts = packet->dts == AV_NOPTS_VALUE ? lib::av_rescale_q(ist.pts, microseconds, out_base)
                                                  : lib::av_rescale_q(packet->dts, ist.stream->time_base, out_base);
        copy->duration = lib::av_rescale_q(packet->duration, ist.stream->time_base, out_base);
        copy->time_base = out_base;
        writer.write_packet(job_files.output(ost->file_index), copy.get(), *ost);
        // frame_number is counted after the write, so the key-frame check above applies only to
        // the first packet written.
        ost->frame_number++;
    }
}

} // namespace quillon
