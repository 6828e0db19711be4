// Converting one file with the engine in a child process (so that its peak
// memory is its own), and the 720p source that the single-file benchmarks use.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quillon::bench {

struct EngineRunFigures {
    double seconds = 0;
    long peak_kb = 0;
    int ok = 0;
    int frames = 0; // pictures written, from the last progress report
};

using EngineOptions = std::vector<std::pair<std::string, std::string>>;

// The DVD-sized MPEG-2 output at 6 Mbit/s with AC-3 that the benchmarks make.
const EngineOptions& dvd_options();

// Opens `source`, applies the options, writes `output` and runs the job on
// the child's own thread. Prints the failure, if any, to stderr.
EngineRunFigures convert_in_child(const std::filesystem::path& source, const std::filesystem::path& output,
                                  const EngineOptions& options);

// The generated 60 s 720p H.264 + AAC clip in the work folder, made once.
std::filesystem::path source_720p(const std::filesystem::path& work);

} // namespace quillon::bench
