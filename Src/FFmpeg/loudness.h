// Loudness by EBU R128: a first pass decodes a sound stream alone through the
// filter library's "ebur128" (with true peaks) and reads its integrated
// loudness; the conversion then applies one gain, limited so that the true
// peak stays under a ceiling.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

constexpr double default_loudness_target = -23.0; // LUFS
constexpr double true_peak_ceiling = -1.0;        // dBTP
// Integrated loudness at or below this is silence (the meter's absolute gate).
constexpr double silence_loudness = -70.0;

struct LoudnessReading {
    bool measured = false;
    double integrated = 0; // LUFS
    double true_peak = -std::numeric_limits<double>::infinity(); // dBTP, the loudest channel
    std::string error;     // why nothing was measured
};

// The part of the stream to measure, in microseconds from its first sound.
struct MeasuredSpan {
    int64_t from = 0;
    int64_t to = std::numeric_limits<int64_t>::max();
};

// Measures sound stream `stream_index` of a fresh opening of the file (with
// the demuxer and its options, as the conversion opened it). `keep_going` is
// asked between frames; false ends the pass early (nothing measured).
LoudnessReading measure_loudness(const std::string& file_name, const AVInputFormat* format,
                                 const AVDictionary* parameters, int stream_index, const MeasuredSpan& span,
                                 const std::function<bool()>& keep_going);

// The gain in dB that brings the reading to `target`, lowered where the true
// peak would rise above `ceiling`; 0 for silence or no reading.
double loudness_gain(const LoudnessReading& reading, double target, double ceiling = true_peak_ceiling);

} // namespace quillon
