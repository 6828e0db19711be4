// The disc planner against the sizes it really writes: a list of generated
// clips (4:3 and 16:9, PAL and NTSC rates) taken to a DVD image by the
// quillon program. Prints the first plan's size, the image's real size, the
// fill of the medium and the rates as the plan corrected itself.
//
//   disc_plan_bench [CLIPS [SECONDS [MEDIUM]]]
// Default: 20 clips of 12 s into a twentieth of a DVD-5 (235M), the rates of
// 20 clips of 4 minutes on a whole DVD-5; "20 240 dvd5" runs that case whole.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Disc/disc_plan.h"
#include "fixtures/fixture.h"
#include "program_run.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

double number_after(const std::string& line, const std::string& key)
{
    const std::size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + key.size() + 3);
}

std::vector<std::string> make_clips(const fs::path& folder, int count, double seconds)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const bool wide = i % 3 == 2, ntsc = i % 4 == 3;
        const fs::path file = folder / ("clip-" + std::to_string(i + 1) + ".mp4");
        fixtures::make_clip(file, {.duration = seconds, .width = wide ? 320 : 288, .height = wide ? 180 : 216,
                                   .frame_rate = ntsc ? fixtures::Rational{30000, 1001} : fixtures::Rational{25, 1}});
        files.push_back(file.string());
    }
    return files;
}

struct Figures {
    double planned = -1, image = -1, medium = -1;
    std::vector<double> rates;
    void line(const std::string& text)
    {
        if (text.find("\"event\":\"plan\"") != std::string::npos) {
            medium = number_after(text, "medium_bytes");
            planned = std::atof(text.c_str() + text.find("\"planned_bytes\":[") + 17);
        }
        if (text.find("\"event\":\"converted\"") != std::string::npos) rates.push_back(number_after(text, "video_bps"));
        if (text.find("\"event\":\"image\"") != std::string::npos) image = number_after(text, "bytes");
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 20;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 12;
    const std::string medium = argc > 3 ? argv[3] : "235M";
    const fs::path folder = fs::temp_directory_path() / ("quillon-disc-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::printf("making %d clips of %.0f s...\n", count, seconds);
    std::vector<std::string> args = {"disc", "--json", "--medium", medium, "-o", (folder / "bench.iso").string(), "--"};
    for (const std::string& file : make_clips(folder, count, seconds)) args.push_back(file);
    Figures figures;
    const bench::ProgramOutcome outcome =
        bench::run_program(bench::quillon_program(), args, {[&](const std::string& line) { figures.line(line); }});
    fs::remove_all(folder);
    if (outcome.exit_code != 0 || figures.image < 0) {
        std::printf("quillon disc failed (exit status %d)\n", outcome.exit_code);
        return 1;
    }
    std::printf("medium %s, planned %s (%.1f %%), image %s (%.1f %%), plan off by %+.2f %%, %.0f s\n",
                disc::size_text(int64_t(figures.medium)).c_str(), disc::size_text(int64_t(figures.planned)).c_str(),
                100 * figures.planned / figures.medium, disc::size_text(int64_t(figures.image)).c_str(),
                100 * figures.image / figures.medium, 100 * (figures.image - figures.planned) / figures.planned,
                outcome.seconds);
    std::printf("video rates as converted (kbit/s):");
    for (double rate : figures.rates) std::printf(" %.0f", rate / 1000);
    std::printf("\n");
    return 0;
}
