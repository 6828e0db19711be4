// Converts a generated 60 s 720p H.264 + AAC clip to DVD-sized MPEG-2 at
// 6 Mbit/s with AC-3 on one core, and compares the time with the limit: the
// libraries decoding the source alone plus encoding the same frames alone.
// Prints frames per second, the ratio to the limit, and the peak memory.
#include <sched.h>

#include <cstdio>
#include <filesystem>

#include "bench_limits.h"
#include "engine_run.h"

using namespace quillon;
namespace fs = std::filesystem;


int main(int argc, char** argv)
{
    cpu_set_t one_core;
    CPU_ZERO(&one_core);
    CPU_SET(0, &one_core);
    sched_setaffinity(0, sizeof one_core, &one_core);

    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quillon-bench";
    const fs::path source = bench::source_720p(work);
    const bench::EngineRunFigures run = bench::convert_in_child(source, work / "dvd.mpg", bench::dvd_options());
    if (!run.ok) {
        std::printf("conversion failed\n");
        return 1;
    }
    const bench::DecodeResult decoded = bench::decode_only(source);
    const double encoded = bench::encode_only(decoded.video_frames, 720, 576, 6000000, decoded.audio_samples);
    const double limit = decoded.seconds + encoded;
    // The same work on the decoded pictures themselves, with the scaling the
    // conversion cannot skip; audio is encoded from a synthetic block as above.
    const bench::PipelineTimes stages = bench::pipeline_limit(source, 720, 576, 6000000);
    const double audio_encode = bench::encode_only(0, 720, 576, 6000000, stages.audio_samples);
    const double pipeline = stages.decode + stages.scale + stages.encode + audio_encode;
    std::printf("frames:            %d\n", decoded.video_frames);
    std::printf("conversion:        %.2f s  (%.1f frames/s)\n", run.seconds, decoded.video_frames / run.seconds);
    std::printf("limit:             %.2f s  (decode %.2f s + encode of synthetic pictures %.2f s)\n", limit,
                decoded.seconds, encoded);
    std::printf("ratio to limit:    %.3f  (target <= 1.10)\n", run.seconds / limit);
    std::printf("pipeline limit:    %.2f s  (decode %.2f s + scale %.2f s + encode of the decoded pictures %.2f s"
                " + audio %.2f s)\n",
                pipeline, stages.decode, stages.scale, stages.encode, audio_encode);
    std::printf("ratio to pipeline: %.3f  (our own share of the conversion)\n", run.seconds / pipeline);
    std::printf("peak memory:       %.1f MB  (target < 150 MB)\n", run.peak_kb / 1024.0);
    return 0;
}
