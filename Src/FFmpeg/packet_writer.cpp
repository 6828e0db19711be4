// Encoding frames and muxing packets: the encoder's own thread or not, the
// figures of each packet, bitstream filters, and forward-moving timestamps.
#include "FFmpeg/packet_writer.h"

#include <algorithm>
#include <cstdint>

#include "FFmpeg/ffmpeg_exception.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {
bool is_again_or_eof(int result) { return result == AVERROR(EAGAIN) || result == AVERROR_EOF; }
} // namespace

// Bitstream filters in order, then the muxer. A filter that fails leaves the
// packet as it was (or fails the job with "xerror").
void PacketWriter::write_packet(AVFormatContext* file, AVPacket* packet, OutputStreamState& ost)
{
    for (BsfPtr& filter : ost.bitstream_filters) {
        int result = lib::av_bsf_send_packet(filter.get(), packet);
        if (result >= 0) result = lib::av_bsf_receive_packet(filter.get(), packet);
        if (result == AVERROR(EAGAIN)) return; // the filter holds the packet back for now
        if (result < 0 && (reports.sinks().log || job_options.exit_on_error)) {
            const char* codec = ost.encoder_codec ? ost.encoder_codec->name : "copy";
            const std::string text = printf_text("%s failed for stream %d, codec %s", filter->filter->name,
                                                 packet->stream_index, codec) + ": " + lib::error_text(result);
            if (job_options.exit_on_error) throw FFmpegException(text);
            log(0, text);
        }
    }
    keep_timestamps_increasing(file, ost, packet);
    note_muxed_position(ost, packet);
    const int result = lib::av_interleaved_write_frame(file, packet);
    if (result < 0) throw FFmpegException(format_run_error("av_interleaved_write_frame()", result));
    progress.count_written();
}

// Muxers refuse a decoding time that does not move forward; where joined files
// or a source's own timestamps overlap, the packet moves to just after the last.
void PacketWriter::keep_timestamps_increasing(const AVFormatContext* file, OutputStreamState& ost, AVPacket* packet)
{
    if (packet->dts == AV_NOPTS_VALUE || (file->oformat->flags & AVFMT_NOTIMESTAMPS)) return;
    OutputStreamState& track = ost.library_stream(); // joined copies share one stream
    if (track.last_mux_dts != AV_NOPTS_VALUE) {
        const int64_t least = track.last_mux_dts + ((file->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
        if (packet->dts < least) {
            if (job_options.verbose > 1)
                log(0, printf_text("Non-monotonous timestamp in stream %d: %lld moved to %lld", ost.index,
                                   static_cast<long long>(packet->dts), static_cast<long long>(least)));
            if (packet->pts != AV_NOPTS_VALUE && packet->pts >= packet->dts)
                packet->pts += least - packet->dts;
            packet->dts = least;
        }
    }
    track.last_mux_dts = packet->dts;
}

void PacketWriter::note_muxed_position(OutputStreamState& ost, const AVPacket* packet)
{
    const int64_t timestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (timestamp == AV_NOPTS_VALUE) return;
    const AVRational base = ost.stream->time_base;
    const double end = double(timestamp + std::max<int64_t>(packet->duration, 0)) * base.num / base.den;
    OutputStreamState& track = ost.library_stream();
    track.mux_position = std::max(track.mux_position, end);
}

void PacketWriter::write_subtitle(AVFormatContext* file, OutputStreamState& ost, const InputStreamState& ist,
                                   const AVSubtitle& subtitle, int64_t pts)
{
    if (pts == AV_NOPTS_VALUE) {
        if (job_options.exit_on_error) throw FFmpegException("Subtitle packets must have a pts");
        log(0, "Subtitle packets must have a pts");
        return;
    }
    constexpr int buffer_size = 65536;
    if (subtitle_buffer.empty()) subtitle_buffer.resize(buffer_size);
    const bool dvb = ost.encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    for (int i = 0; i < (dvb ? 2 : 1); ++i) {
        const int size = lib::avcodec_encode_subtitle(ost.encoder, subtitle_buffer.data(), buffer_size, &subtitle);
        if (size < 0) throw FFmpegException("Subtitle encoding failed");
        PacketPtr packet(lib::av_packet_alloc());
        if (!packet || lib::av_new_packet(packet.get(), size) < 0) throw FFmpegException("av_mallocz fail");
        std::copy(subtitle_buffer.begin(), subtitle_buffer.begin() + size, packet->data);
        packet->stream_index = ost.index;
        packet->pts = lib::av_rescale_q(pts, ist.stream->time_base, ost.stream->time_base);
        if (dvb)
            packet->pts += lib::av_rescale_q(90 * int64_t(i == 0 ? subtitle.start_display_time : subtitle.end_display_time),
                                             AVRational{1, 90000}, ost.stream->time_base);
        packet->dts = packet->pts;
        write_packet(file, packet.get(), ost);
        ost.frame_number++;
    }
}

// Sends a frame (or the end, with none) to the encoder and writes every packet
// it gives back; returns the size of the last packet written.
int PacketWriter::encode_and_write(AVFormatContext* file, OutputStreamState& ost, const AVFrame* frame)
{
    if (ost.encoder_worker) return encode_on_worker(file, ost, frame);
    const int sent = lib::avcodec_send_frame(ost.encoder, frame);
    if (sent < 0 && !(sent == AVERROR_EOF && !frame)) throw FFmpegException(encode_failure_text(ost));
    PacketPtr packet(lib::av_packet_alloc());
    if (!packet) throw FFmpegException("av_mallocz fail");
    int last_size = 0;
    while (true) {
        const int result = lib::avcodec_receive_packet(ost.encoder, packet.get());
        if (is_again_or_eof(result)) return last_size;
        if (result < 0) throw FFmpegException(encode_failure_text(ost));
        last_size = write_encoded(file, ost, packet.get());
        lib::av_packet_unref(packet.get());
    }
}

EncodeFrame PacketWriter::encoder_entry()
{
    return [this](AVFormatContext* file, OutputStreamState& ost, const AVFrame* frame) {
        return encode_and_write(file, ost, frame);
    };
}

// The same through the stream's encoder thread: the picture is queued, and
// the packets encoded so far are written. The end waits for the last packet.
int PacketWriter::encode_on_worker(AVFormatContext* file, OutputStreamState& ost, const AVFrame* frame)
{
    EncoderWorker& worker = *ost.encoder_worker;
    // The first copy of a picture carries what is left to scale; later copies
    // and the end of the stream go as they are.
    bool encoded = worker.send(frame, frame ? ost.unscaled_source.get() : nullptr, ost.rows_scaled);
    ost.unscaled_source.reset();
    if (worker.sender_waited()) ost.row_split.first_waited();
    else if (worker.worker_waited()) ost.row_split.second_waited();
    if (!frame) encoded = worker.wait_until_idle() && encoded;
    int last_size = 0;
    for (PacketPtr& packet : worker.take_packets()) last_size = write_encoded(file, ost, packet.get());
    if (!encoded) throw FFmpegException(encode_failure_text(ost));
    return last_size;
}

// Counts an encoded packet and muxes it; returns its size.
int PacketWriter::write_encoded(AVFormatContext* file, OutputStreamState& ost, AVPacket* packet)
{
    const int size = packet->size;
    count_encoded(ost, packet);
    packet->stream_index = ost.index;
    lib::av_packet_rescale_ts(packet, ost.encoder->time_base, ost.stream->time_base);
    write_packet(file, packet, ost);
    return size;
}

std::string PacketWriter::encode_failure_text(const OutputStreamState& ost) const
{
    return ost.encoder->codec_type == AVMEDIA_TYPE_AUDIO ? "Audio encoding failed" : "Video encoding failed";
}

// Byte totals, the quality figures the encoder attached, and first-pass statistics.
void PacketWriter::count_encoded(OutputStreamState& ost, const AVPacket* packet)
{
    progress.count_packet(ost.encoder->codec_type == AVMEDIA_TYPE_AUDIO ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, packet->size);
    size_t side_size = 0;
    const uint8_t* stats = lib::av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &side_size);
    ost.coded.key_frame = packet->flags & AV_PKT_FLAG_KEY;
    if (stats && side_size >= 6) {
        ost.coded.quality = int(stats[0] | stats[1] << 8 | stats[2] << 16 | uint32_t(stats[3]) << 24);
        ost.coded.picture_type = stats[4];
        const int errors = stats[5];
        ost.coded.has_error = errors > 0;
        for (int i = 0; i < 3 && i < errors && side_size >= size_t(8 + 8 * (i + 1)); ++i) {
            uint64_t value = 0;
            for (int b = 7; b >= 0; --b) value = value << 8 | stats[8 + 8 * i + b];
            ost.coded.error[i] = value;
            ost.total_error[i] += value;
        }
    }
    if (ost.pass_log && ost.encoder->stats_out) lib::my_fprintf(ost.pass_log, "%s", ost.encoder->stats_out);
}

} // namespace quillon
