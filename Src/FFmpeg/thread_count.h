// How many threads the codecs and filters of one conversion use: the job's
// "threads" value when given, else a fair share of the processors among the
// conversions that run at the same time.
#pragma once

struct AVCodec;
struct AVCodecContext;

namespace quillon {

// The most threads the "threads" option accepts (the libraries' own bound for
// slice and frame threads).
constexpr int max_codec_threads = 64;
// The most threads a conversion is given when the count is chosen: codecs
// gain little beyond it, and each frame thread holds pictures.
constexpr int max_chosen_threads = 16;

// requested: the job's "threads" value, 0 when not given; processors: those
// the process may run on; tasks_at_once: conversions running at the same
// time. Always at least 1.
int choose_thread_count(int requested, int processors, int tasks_at_once);

// The processors this process may run on (its affinity), at least 1.
int available_processors();

// Whether `codec` is an MPEG-1/2 video encoder that `context` sets to
// rate-distortion macroblock decisions or trellis quantisation (encoding is
// then a conversion's longest stage by far), and that places B-pictures
// without trial encodes: slices change the trials' choices (0.08 dB less on
// camera footage at DVD rates), where they cost other settings nothing.
bool slices_heavy_encoding(const AVCodecContext* context, const AVCodec* codec);

// The threads a codec opens with: `stage_threads`, but an encoder that
// slices its heavy encoding opens with more slices than `job_threads` (the
// library makes a slice per thread it opens with), which a SliceRunner of
// `job_threads` threads then runs. Its file then depends on the thread
// count (the same file for the same count).
int codec_open_thread_count(const AVCodecContext* context, const AVCodec* codec, int job_threads, int stage_threads);
// Whether the opened encoder's slices are to be run by a SliceRunner.
bool runs_own_slices(const AVCodecContext* context, const AVCodec* codec, int job_threads);

} // namespace quillon
