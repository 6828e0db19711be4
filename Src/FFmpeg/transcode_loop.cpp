// The packet loop: read from the input the output is most behind on, fix the
// timestamps, hand the packet on; then the wind-down.
#include "FFmpeg/transcode_loop.h"

#include <cmath>
#include <cstdlib>

#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/job_limits.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {
constexpr double no_minimum = 1e100;
constexpr AVRational microseconds{1, 1000000};
} // namespace

double TranscodeLoop::output_position(const OutputStreamState& ost) const
{
    if (ost.encoder->codec_type == AVMEDIA_TYPE_VIDEO && ost.encoding_needed)
        return double(ost.sync_opts) * ost.encoder->time_base.num / ost.encoder->time_base.den;
    return ost.library_stream().mux_position;
}

int TranscodeLoop::frame_limit(AVMediaType type) const
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return job_options.max_frames[0];
    case AVMEDIA_TYPE_AUDIO: return job_options.max_frames[1];
    case AVMEDIA_TYPE_DATA: return job_options.max_frames[2];
    case AVMEDIA_TYPE_SUBTITLE: return job_options.max_frames[3];
    default: return NO_FRAME_LIMIT;
    }
}

// Picks the input to read next; -1 ends the loop. Sets opts_min.
int TranscodeLoop::choose_input_file(int file_index, double& opts_min) const
{
    opts_min = no_minimum;
    if (job_files.joined()) {
        const int n = tables.streams_per_output();
        for (int r = file_index * n; r < (file_index + 1) * n; ++r) {
            const OutputStreamState& ost = tables.output_stream(r);
            opts_min = std::min(opts_min, output_position(ost));
            if (ost.frame_number >= frame_limit(ost.encoder->codec_type)) return -1;
        }
        return file_index;
    }
    int chosen = -1;
    double ipts_min = no_minimum;
    for (const auto& ost : tables.output_streams()) {
        const InputStreamState& source = tables.input_stream(ost->source_index);
        const double opts = output_position(*ost);
        const double ipts = double(source.pts);
        if (!tables.input_files()[source.file_index].eof_reached) {
            if (ipts < ipts_min) {
                ipts_min = ipts;
                if (job_options.input_sync) chosen = source.file_index;
            }
            if (opts < opts_min) {
                opts_min = opts;
                if (!job_options.input_sync) chosen = source.file_index;
            }
        }
        if (ost->frame_number >= frame_limit(ost->encoder->codec_type)) return -1;
    }
    return chosen;
}

bool TranscodeLoop::output_size_exceeded() const
{
    if (job_options.limit_filesize == 0) return false;
    AVIOContext* pb = job_files.output(0)->pb;
    return pb && lib::avio_seek(pb, 0, SEEK_CUR) > job_options.limit_filesize;
}

void TranscodeLoop::run()
{
    progress.start_run();
    transcode_loop();
    wind_down();
    check_something_written();
}

void TranscodeLoop::transcode_loop()
{
    PacketPtr packet(lib::av_packet_alloc());
    if (!packet) throw FFmpegException("av_mallocz fail");
    int file_index = 0;
    while (!runner.stop_requested()) {
        runner.wait_while_paused();
        double opts_min = no_minimum;
        file_index = choose_input_file(file_index, opts_min);
        if (file_index < 0) break;
        if (job_options.recording_time != NO_RECORDING_LIMIT && double(job_options.recording_time) / 1e6 <= opts_min) break;
        if (output_size_exceeded()) break;

        const int result = lib::av_read_frame(job_files.input(file_index), packet.get());
        if (result == AVERROR(EAGAIN)) continue;
        if (result < 0) {
            tables.input_files()[file_index].eof_reached = true;
            if (job_files.joined()) {
                if (!change_join_file(file_index)) break;
                continue;
            }
            if (job_options.shortest) break;
            continue;
        }
        handle_packet(file_index, packet.get());
        lib::av_packet_unref(packet.get());

        if (progress.due(lib::av_gettime())) report_progress(false);
    }
}

// Offsets, scales and discontinuity correction, then decoding and dispatch.
void TranscodeLoop::handle_packet(int file_index, AVPacket* packet)
{
    if (job_options.do_pkt_dump) lib::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet, job_options.do_hex_dump, job_files.input(file_index)->streams[packet->stream_index]);
    const InputFileState& file = tables.input_files()[file_index];
    if (packet->stream_index >= file.stream_count) return;
    const int ist_index = file.first_stream + packet->stream_index;
    InputStreamState& ist = tables.input_stream(ist_index);
    if (ist.discard) return;

    const AVRational time_base = ist.stream->time_base;
    const int64_t offset = lib::av_rescale_q(job_files.ts_offset(file_index) + ist.ts_offset, microseconds, time_base);
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
    const double scale = packet->stream_index < MAX_STREAMS ? job_options.input_ts_scales[file_index][packet->stream_index] : 0;
    if (scale != 0) {
        if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llround(double(packet->pts) * scale);
        if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llround(double(packet->dts) * scale);
    }
    alignment.correct_discontinuity(file_index, ist, packet);
    alignment.cut_out_timestamp_jump(ist, packet);

    if (dispatch.process_packet(ist, ist_index, packet) < 0) {
        const std::string text = printf_text("Error while decoding stream #%d.%d (%s)", ist.file_index, ist.index,
                                             stream_type_name(ist.decoder->codec_type).c_str());
        if (job_options.exit_on_error) throw FFmpegException(text);
        if (job_options.verbose >= 0) log(1, text);
    }
}

// Join mode: the file k ended. Its decoders are drained into the shared
// encoders, and the next file continues where this one stopped.
bool TranscodeLoop::change_join_file(int& file_index)
{
    const int k = file_index;
    const int n = tables.streams_per_output();
    for (std::size_t i = 0; i < tables.input_streams().size(); ++i) {
        InputStreamState& ist = tables.input_stream(static_cast<int>(i));
        if (ist.file_index != k || !ist.decoding_needed) continue;
        dispatch.drain_decoder(ist, static_cast<int>(i));
        lib::avcodec_flush_buffers(ist.decoder);
        ist.decoder_at_eof = false;
        ist.flushed = true;
    }
    const int records = static_cast<int>(tables.output_streams().size());
    for (int r = (k + 1) * n; r < records; ++r) {
        tables.output_stream(r).sync_opts = tables.output_stream(k * n + r % n).sync_opts;
        tables.output_stream(r).frame_number = tables.output_stream(k * n + r % n).frame_number;
    }
    double max_opts = 0;
    for (int r = k * n; r < (k + 1) * n && r + n < records; ++r)
        max_opts = std::max(max_opts, output_position(tables.output_stream(r)));
    if (k >= static_cast<int>(job_files.input_count()) - 1) return false;
    job_files.shift_ts_offset(k + 1, std::llround(max_opts * 1e6));
    file_index = k + 1;
    return true;
}

void TranscodeLoop::wind_down()
{
    for (std::size_t i = 0; i < tables.input_streams().size(); ++i) {
        InputStreamState& ist = tables.input_stream(static_cast<int>(i));
        if (ist.decoding_needed && !ist.flushed) dispatch.drain_decoder(ist, static_cast<int>(i));
    }
    drain_encoders();
    // The trailer flushes what the byte stream still holds: a write that fails
    // here (a full disk) fails the job like any other write.
    int trailer_result = 0;
    for (std::size_t f = 0; f < job_files.output_count(); ++f) {
        const int result = lib::av_write_trailer(job_files.output(f));
        if (trailer_result == 0 && result < 0) trailer_result = result;
        if (job_files.joined()) break;
    }
    if (trailer_result < 0) throw FFmpegException(format_run_error("av_write_trailer()", trailer_result));
    report_progress(true);
    tables.close_codecs();
    runner.set_finished(!runner.stop_requested());
    tables.free();
}

// Each encoder gives back what it holds (the audio queue first), once per shared encoder.
void TranscodeLoop::drain_encoders()
{
    for (auto& ost : tables.output_streams()) {
        if (!ost->encoding_needed || ost->encoder_owner != ost.get() || ost->encoder_drained || !ost->encoder_open) continue;
        if (ost->encoder->codec_type == AVMEDIA_TYPE_SUBTITLE) continue;
        ost->encoder_drained = true;
        AVFormatContext* file = job_files.output(ost->file_index);
        if (ost->encoder->codec_type == AVMEDIA_TYPE_AUDIO) audio_path.flush_audio_queue(file, *ost);
        writer.encode_and_write(file, *ost, nullptr);
    }
}

// A run that went to its end without writing a single packet produced nothing
// to play (an input whose every frame fails to decode, say): that is a failure,
// not a finished conversion. A run the caller stopped is left as it is.
void TranscodeLoop::check_something_written()
{
    if (!runner.finished() || progress.packets_written() > 0) return;
    runner.set_finished(false);
    throw FFmpegException("Nothing was written to the output: no frame of the input could be converted");
}

// Tells the progress so far: as figures to the progress sink, else as a line
// to the log; the last report also logs the totals.
void TranscodeLoop::report_progress(bool last)
{
    const EngineSinks& sinks = reports.sinks();
    if (job_files.output_count() == 0) return;
    const ProgressReport::Report report = progress.make(last, job_files.output(0)->pb, tables.output_streams(), bool(sinks.progress));
    if (!report.made) return;
    if (report.tell && sinks.progress) sinks.progress(reports.sender(), report.figures);
    else if (report.tell && job_options.verbose >= 0) log(1, report.line);
    if (last && job_options.verbose >= 0 && sinks.log) log(1, progress.totals_line(report.total_size));
}

} // namespace quillon
