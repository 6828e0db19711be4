// Fixed limits of one job's lists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

constexpr int MAX_FILES = 20;         // input files, and output files, per job
constexpr int MAX_STREAMS = 20;       // streams per file
constexpr int MAX_STREAM_MAPS = 400;  // 20 x 20
constexpr int MAX_CODEC_SLOTS = 400;  // decoders or encoders chosen by name
constexpr int MAX_META_DATA_MAPS = 20;

// The longest pause in a stream's timestamps that is taken as content (a
// still picture, silence); a longer jump is a discontinuity and is cut out.
constexpr int longest_gap_seconds = 300;

struct JobOptions;
// The longest gap of the job in microseconds: its "dts_delta_threshold" when
// that is longer than longest_gap_seconds.
int64_t longest_gap_us(const JobOptions& options);

// Raises FFmpegException naming the list when adding one more element to a
// list of `count` elements would pass `limit`.
void check_list_limit(std::size_t count, int limit, const char* what);

} // namespace quillon
