// The thread count of a conversion's codecs and filters.
#include "FFmpeg/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/thread_budget.h"
#include "FFmpegLoader/ffmpeg_api.h"
#include "Formatting/formatting.h"

namespace quillon {

// The processors are shared out to the nearest whole number, so that the
// conversions together keep every processor busy without queueing many more
// threads than there are processors.
int choose_thread_count(int requested, int processors, int tasks_at_once)
{
    if (requested > 0) return std::min(requested, max_codec_threads);
    const int tasks = std::max(tasks_at_once, 1);
    const int share = (std::max(processors, 1) + tasks / 2) / tasks;
    return std::clamp(share, 1, max_chosen_threads);
}

int available_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

int ThreadBudget::codec_thread_count() const
{
    return choose_thread_count(job_options.thread_count, available_processors(), tasks_at_once_);
}

// The video encoders run on threads of their own beside the packet loop when
// the job may use more than one thread. Not where the packet loop reads an
// encoder between pictures (first-pass statistics, the statistics file) or
// shares one (joined files).
bool ThreadBudget::encodes_on_own_thread() const
{
    return codec_thread_count() > 1 && !job_files.joined() && job_options.do_pass == 0 && job_options.vstats_filename.empty();
}

// Threads for each codec and scaler: with the encoders on their own threads
// two stages already run at once, so each takes half of the job's share.
int ThreadBudget::stage_thread_count() const
{
    const int threads = codec_thread_count();
    return encodes_on_own_thread() ? std::max(threads / 2, 1) : threads;
}

bool slices_heavy_encoding(const AVCodecContext* context, const AVCodec* codec)
{
    if (!context || !codec || !lib::av_codec_is_encoder(codec)) return false;
    if (codec->id != AV_CODEC_ID_MPEG1VIDEO && codec->id != AV_CODEC_ID_MPEG2VIDEO) return false;
    int64_t b_strategy = 0;
    lib::av_opt_get_int(const_cast<AVCodecContext*>(context), "b_strategy", AV_OPT_SEARCH_CHILDREN, &b_strategy);
    return (context->mb_decision >= FF_MB_DECISION_RD || context->trellis > 0) && b_strategy != 2;
}

namespace {

// With two threads, Balanced's encoder (rate-distortion decisions, trellis)
// takes about twice the time of the packet loop beside it; slices let it use
// the processor the loop leaves idle. Up to four slices per thread, each of
// four macroblock rows at least, and no more than the library advises (16)
// unless the job asks for more threads: on two threads a DVD's eight slices
// keep 1.85 processors busy where two kept 1.70, for pictures as good; on a
// VCD's 18 rows eight slices lowered the camera's worst picture.
constexpr int slices_per_thread = 4;
constexpr int rows_per_slice = 4;

int heavy_encoder_slices(const AVCodecContext* context, int job_threads)
{
    const int rows = (context->height + 15) / 16;
    return std::max(job_threads, std::min({job_threads * slices_per_thread, rows / rows_per_slice, max_chosen_threads}));
}

} // namespace

int codec_open_thread_count(const AVCodecContext* context, const AVCodec* codec, int job_threads, int stage_threads)
{
    if (!slices_heavy_encoding(context, codec)) return stage_threads;
    return job_threads > 1 ? heavy_encoder_slices(context, job_threads) : job_threads;
}

bool runs_own_slices(const AVCodecContext* context, const AVCodec* codec, int job_threads)
{
    return job_threads > 1 && slices_heavy_encoding(context, codec);
}

void JobOptions::set_thread_count(int value)
{
    if (value < 0 || value > max_codec_threads)
        throw FFmpegException(printf_text("Invalid thread count %d: 0 (chosen from the processors) to %d", value,
                                          max_codec_threads));
    thread_count = value;
}

} // namespace quillon
