// The batch figures, from the quillon program itself:
//   short  8 generated clips (10 s, 320x240, stereo) to MPEG-1;
//   long   2 copies of the 60 s 720p clip of the single-file benchmarks to DVD.
// Each batch runs with -j 1 and one thread per file (one processor's work),
// -j 1 with the threads chosen (the file takes every processor) and -j 2
// with the threads chosen (the processors shared). Files per minute for the
// whole program (start, library loading and probing included) and for its
// conversion phase (first progress line to last end line), and the ratios
// of -j 2 to the two -j 1 settings. Each setting runs `runs` times (default
// 2) in turn and the fastest counts, as the machine may be shared.
// Usage: batch_bench [work folder] [runs] [short|long|both (default)]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine_run.h"
#include "fixtures/fixture.h"
#include "program_run.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

struct Batch {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> format; // the convert arguments that choose it
};

struct Setting {
    const char* label;
    int jobs;
    bool one_thread;
};

constexpr Setting kSettings[] = {
    {"-j 1, 1 thread per file", 1, true},
    {"-j 1, threads chosen", 1, false},
    {"-j 2, threads chosen", 2, false},
};

std::vector<std::string> copies(const fs::path& model, const fs::path& work, const std::string& stem, int count)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const fs::path copy = work / (stem + std::to_string(i) + model.extension().string());
        if (!fs::exists(copy)) fs::copy_file(model, copy);
        files.push_back(copy.string());
    }
    return files;
}

Batch short_batch(const fs::path& work)
{
    const fs::path model = work / "batch-320x240-10s.mp4";
    if (!fs::exists(model)) {
        const fs::path partial = work / "batch-partial.mp4";
        fixtures::make_clip(partial, {.container = fixtures::Container::mp4, .duration = 10});
        fs::rename(partial, model);
    }
    return {"short clips", copies(model, work, "batch-clip", 8), {"-f", "mpeg1"}};
}

Batch long_batch(const fs::path& work)
{
    return {"long files", copies(bench::source_720p(work), work, "batch-long", 2), {"-f", "dvd", "--tv", "pal"}};
}

struct BatchTimes {
    double whole = -1; // -1: the program failed
    double conversions = 0;
};

BatchTimes convert_batch(const Batch& batch, const Setting& setting, const fs::path& out)
{
    fs::remove_all(out);
    std::vector<std::string> args{"convert", "--json", "-j", std::to_string(setting.jobs), "-O", out.string()};
    args.insert(args.end(), batch.format.begin(), batch.format.end());
    if (setting.one_thread) args.insert(args.end(), {"-x", "threads=1"});
    args.insert(args.end(), batch.files.begin(), batch.files.end());
    double first_progress = -1, last_end = 0;
    bench::ProgramWatch watch;
    watch.on_line = [&](const std::string& line) {
        if (line.find("\"event\":\"progress\"") != std::string::npos && first_progress < 0)
            first_progress = bench::seconds_now();
        if (line.find("\"event\":\"end\"") != std::string::npos) last_end = bench::seconds_now();
    };
    const bench::ProgramOutcome run = bench::run_program(bench::quillon_program(), args, watch);
    fs::remove_all(out);
    if (run.exit_code != 0) return {};
    return {run.seconds, last_end - first_progress};
}

bool measure(const Batch& batch, const fs::path& work, int runs)
{
    std::printf("-- %s: %zu files\n", batch.name, batch.files.size());
    BatchTimes best[std::size(kSettings)];
    for (BatchTimes& b : best) b = {1e9, 1e9};
    for (int run = 0; run < runs; ++run) {
        for (std::size_t s = 0; s < std::size(kSettings); ++s) {
            const BatchTimes times = convert_batch(batch, kSettings[s], work / "batch-out");
            if (times.whole < 0) {
                std::printf("the batch with %s failed\n", kSettings[s].label);
                return false;
            }
            std::printf("run %d, %-24s %.2f s (conversions %.2f s)\n", run + 1, kSettings[s].label, times.whole,
                        times.conversions);
            best[s].whole = std::min(best[s].whole, times.whole);
            best[s].conversions = std::min(best[s].conversions, times.conversions);
        }
    }
    const double files = double(batch.files.size());
    for (std::size_t s = 0; s < std::size(kSettings); ++s)
        std::printf("%-24s whole %6.1f files/min (%.2f s), conversions %6.1f files/min (%.2f s)\n", kSettings[s].label,
                    files * 60 / best[s].whole, best[s].whole, files * 60 / best[s].conversions, best[s].conversions);
    std::printf("-j 2 / -j 1 one thread:     whole %.2f, conversions %.2f  (target >= 1.85 short, about 2 long)\n",
                best[0].whole / best[2].whole, best[0].conversions / best[2].conversions);
    std::printf("-j 2 / -j 1 threads chosen: whole %.2f, conversions %.2f\n", best[1].whole / best[2].whole,
                best[1].conversions / best[2].conversions);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quillon-bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const std::string which = argc > 3 ? argv[3] : "both";
    fs::create_directories(work);
    if (which != "long" && !measure(short_batch(work), work, runs)) return 1;
    if (which != "short" && !measure(long_batch(work), work, runs)) return 1;
    return 0;
}
