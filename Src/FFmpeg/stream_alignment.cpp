// Timestamps that cannot describe the content: streams of one file that start
// further apart than the file lasts, and jumps within a stream longer than any
// pause a recording plausibly holds. Both are cut out per stream, so the
// output's length follows the content.
#include "FFmpeg/stream_alignment.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "FFmpeg/job_limits.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {

constexpr AVRational microseconds{1, 1000000};
// Two streams that start closer than this are never re-aligned.
constexpr int64_t least_start_gap_us = 1000000;

bool carries_timing(const InputStreamState& ist)
{
    const AVMediaType type = ist.stream->codecpar->codec_type;
    return !ist.discard && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
}

int64_t stream_start_us(const InputStreamState& ist)
{
    return lib::av_rescale_q(ist.stream->start_time, ist.stream->time_base, microseconds);
}

} // namespace

int64_t longest_gap_us(const JobOptions& options)
{
    const double threshold = std::clamp(double(options.dts_delta_threshold), 0.0, 1e9); // NaN stays below the floor
    const int64_t floor = int64_t(longest_gap_seconds) * 1000000;
    return threshold > floor / 1e6 ? int64_t(threshold * 1e6) : floor;
}

// The longest of the file's own stream durations: what the content lasts
// (the file's duration spans the streams' starts, so it cannot tell). -1 when
// no stream states one.
int64_t StreamAlignment::content_length_us(int file_index) const
{
    int64_t longest = -1;
    for (const auto& ist : tables.input_streams())
        if (ist->file_index == file_index && carries_timing(*ist) && ist->stream->duration > 0)
            longest = std::max(longest, lib::av_rescale_q(ist->stream->duration, ist->stream->time_base, microseconds));
    return longest;
}

// Streams of one file that start further apart than the content lasts (or
// than the longest gap) cannot be meant to play together at those times: each
// is then aligned to its own start, which becomes the file's start.
void StreamAlignment::align_stream_starts(int file_index)
{
    if (job_options.copy_ts) return;
    int64_t earliest = std::numeric_limits<int64_t>::max(), latest = std::numeric_limits<int64_t>::min();
    for (const auto& ist : tables.input_streams()) {
        if (ist->file_index != file_index || !carries_timing(*ist) || ist->stream->start_time == AV_NOPTS_VALUE) continue;
        earliest = std::min(earliest, stream_start_us(*ist));
        latest = std::max(latest, stream_start_us(*ist));
    }
    if (earliest > latest) return;
    const int64_t spread = latest - earliest;
    const int64_t content = content_length_us(file_index);
    const int64_t gap = longest_gap_us(job_options);
    const int64_t limit = std::max(least_start_gap_us, content > 0 ? std::min(content, gap) : gap);
    if (spread <= limit) return;
    const AVFormatContext* file = job_files.input(file_index);
    const int64_t file_start = file->start_time != AV_NOPTS_VALUE ? file->start_time : earliest;
    for (const auto& ist : tables.input_streams())
        if (ist->file_index == file_index && carries_timing(*ist) && ist->stream->start_time != AV_NOPTS_VALUE)
            ist->ts_offset = file_start - stream_start_us(*ist);
    // The expected length follows the content too, unless a recording time or joined files set it.
    if (content > 0 && !job_files.joined() && file->duration > 0 && progress.total_duration_ms() == int(file->duration / 1000))
        progress.set_total_duration_ms(int(content / 1000));
    log(1, printf_text("Input #%d: its streams start %.3f s apart, more than %s (%.3f s): each stream is aligned "
                       "to its own start",
                       file_index, double(spread) / 1e6, limit < gap ? "the content lasts" : "the longest gap",
                       double(limit) / 1e6));
}

// Formats with discontinuities: a packet further from the expected time than
// the threshold (or behind the clock) shifts its file's offset by the difference.
void StreamAlignment::correct_discontinuity(int file_index, InputStreamState& ist, AVPacket* packet)
{
    if (packet->dts == AV_NOPTS_VALUE || ist.next_pts == AV_NOPTS_VALUE) return;
    if (!(job_files.input(file_index)->iformat->flags & AVFMT_TS_DISCONT) || job_options.copy_ts) return;
    const AVRational time_base = ist.stream->time_base;
    const int64_t packet_dts = lib::av_rescale_q(packet->dts, time_base, microseconds);
    const int64_t delta = packet_dts - ist.next_pts;
    if (std::llabs(delta) <= int64_t(double(job_options.dts_delta_threshold) * 1e6) && packet_dts + 1 >= ist.pts) return;
    job_files.shift_ts_offset(file_index, -delta);
    if (job_options.verbose > 2)
        log(1, printf_text("timestamp discontinuity %lld, new offset= %lld", static_cast<long long>(delta),
                           static_cast<long long>(job_files.ts_offset(file_index))));
    const int64_t shift = lib::av_rescale_q(delta, microseconds, time_base);
    packet->dts -= shift;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
}

// A jump in a stream's timestamps longer than the longest gap would be filled
// with hours of copies (or drop everything after it): it is cut out, and the
// stream continues where it was expected.
void StreamAlignment::cut_out_timestamp_jump(InputStreamState& ist, AVPacket* packet)
{
    if (job_options.copy_ts || packet->dts == AV_NOPTS_VALUE || ist.next_pts == AV_NOPTS_VALUE || !carries_timing(ist)) return;
    const AVRational time_base = ist.stream->time_base;
    const int64_t delta = lib::av_rescale_q(packet->dts, time_base, microseconds) - ist.next_pts;
    if (std::llabs(delta) <= longest_gap_us(job_options)) return;
    ist.ts_offset -= delta;
    const int64_t shift = lib::av_rescale_q(delta, microseconds, time_base);
    packet->dts -= shift;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    log(1, printf_text("Stream #%d.%d: its timestamps jump by %.3f s; the jump is cut out", ist.file_index, ist.index,
                       double(delta) / 1e6));
}

} // namespace quillon
