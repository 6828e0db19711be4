// How one conversion scales with threads: the generated 60 s 720p H.264 +
// AAC clip converted to DVD-sized MPEG-2 with AC-3 by the engine with the
// "threads" option at 1, 2 and every processor, each setting run `runs`
// times (default 2) in turn, the fastest counting. Prints frames per second
// and the speed-up against one thread. Then the same for the whole quillon
// program at each encoding effort (`quillon convert -f dvd --effort E`), whose
// encoder settings change how the work splits between the threads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FFmpeg/thread_count.h"
#include "engine_run.h"
#include "program_run.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// Seconds of `quillon convert` of `source` to DVD at `effort` with `threads`;
// negative when the run failed.
double program_seconds(const fs::path& source, const fs::path& folder, const char* effort, int threads)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::vector<std::string> args{"convert", "-f", "dvd", "--effort", effort, "-x",
                                        "threads=" + std::to_string(threads), "-O", folder.string(), source.string()};
    const bench::ProgramOutcome run = bench::run_program(bench::quillon_program(), args, {});
    return run.exit_code == 0 ? run.seconds : -1;
}

int program_scaling(const fs::path& work, const fs::path& source, int runs)
{
    for (const char* effort : {"fast", "balanced"}) {
        std::map<int, double> best;
        for (int run = 0; run < runs; ++run) {
            for (int threads : {1, 2}) {
                const double seconds = program_seconds(source, work / "effort-threads", effort, threads);
                if (seconds < 0) {
                    std::printf("quillon convert --effort %s with %d threads failed\n", effort, threads);
                    return 1;
                }
                if (!best.count(threads) || seconds < best[threads]) best[threads] = seconds;
            }
        }
        std::printf("whole program, %-8s: 1 thread %.2f s, 2 threads %.2f s, speed-up %.2fx\n", effort, best[1],
                    best[2], best[1] / best[2]);
    }
    fs::remove_all(work / "effort-threads");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quillon-bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const fs::path source = bench::source_720p(work);
    const std::set<int> counts{1, 2, available_processors()};

    std::map<int, bench::EngineRunFigures> best;
    for (int run = 0; run < runs; ++run) {
        for (int threads : counts) {
            bench::EngineOptions options = bench::dvd_options();
            options.emplace_back("threads", std::to_string(threads));
            const bench::EngineRunFigures figures = bench::convert_in_child(source, work / "dvd-threads.mpg", options);
            if (!figures.ok || figures.frames <= 0) {
                std::printf("the conversion with %d threads failed\n", threads);
                return 1;
            }
            std::printf("run %d, %2d threads: %.2f s, %d frames\n", run + 1, threads, figures.seconds, figures.frames);
            if (!best.count(threads) || figures.seconds < best[threads].seconds) best[threads] = figures;
        }
    }
    fs::remove(work / "dvd-threads.mpg");
    const double one = best[1].frames / best[1].seconds;
    std::printf("processors: %d\n", available_processors());
    for (const auto& [threads, figures] : best) {
        const double fps = figures.frames / figures.seconds;
        std::printf("%2d threads: %6.1f frames/s  speed-up %.2fx  peak memory %.0f MB\n", threads, fps, fps / one,
                    figures.peak_kb / 1024.0);
    }
    std::printf("target: 2 threads >= 1.70x of 1 thread\n");
    return program_scaling(work, source, runs);
}
