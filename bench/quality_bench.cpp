// Picture quality per bit: natural footage (the camera and film clips that
// Debian's opencv-doc package ships) made into lossless references at
// 720x576 and 352x288, converted by the quillon program with each effort to
// VCD at 1150 kbit/s and to DVD at 2000 and 5000 kbit/s, and scored against
// the reference: PSNR-Y (from the mean squared error of all pictures),
// SSIM-Y (mean over pictures), the worst picture's SSIM-Y, the real video
// rate and the conversion's pictures per second.
//
//   quality_bench [WORK] [[EFFORT:]NAME=VALUE,...]...
// Each extra argument adds a row per job with those engine options on top
// of the effort (Balanced unless named), for trying settings; the word "two_pass" among
// them converts twice, the first pass writing the statistics the second reads (the
// time is that of both), and "kbps=N" converts at N kbit/s instead of the job's rate (for
// reading two efforts at equal rate). A matrix option may name a slope instead of 64
// coefficients: "intra_matrix=slope0.5" is the MPEG default intra matrix brought halfway
// to flat 16 (slope0: flat, slope1: the default), "inter_matrix=slope0.25" that shape a
// quarter of the way up from the flat inter default. QUILLON_BENCH_ONLY=TEXT runs
// only the footage and jobs whose "footage job" line contains TEXT; QUILLON_BENCH_EXTRA_ONLY=1
// leaves out the three efforts' own rows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "picture_reader.h"
#include "picture_scores.h"
#include "program_run.h"

using namespace quillon::bench;
namespace fs = std::filesystem;

namespace {

constexpr int reference_frames = 200; // 8 s at 25 pictures/s
const fs::path footage_folder = "/usr/share/doc/opencv-doc/examples/data";

struct Footage {
    const char* name;
    const char* file;
};
constexpr Footage footage[] = {{"camera", "vtest.avi"}, {"film", "Megamind.avi"}};

struct Job {
    const char* name;
    const char* format;
    int kbps; // 0: the disc's own
    int width, height;
};
constexpr Job jobs[] = {{"VCD 1150", "vcd", 0, 352, 288}, {"DVD 2000", "dvd", 2000, 720, 576},
                        {"DVD 5000", "dvd", 5000, 720, 576}};

// The MPEG default intra matrix, in raster order.
constexpr int default_intra_matrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// "NAME=slopeK" for a matrix option becomes its 64 coefficients, 16 plus K
// times the default intra matrix's distance from 16, and "NAME=flatN" 64
// times N; any other option stays.
std::string expand_matrix(const std::string& option)
{
    const std::size_t at = option.find('=');
    if (at == std::string::npos || !option.substr(0, at).ends_with("matrix")) return option;
    const std::string value = option.substr(at + 1);
    const bool flat = value.starts_with("flat");
    if (!flat && !value.starts_with("slope")) return option;
    const double number = std::atof(value.c_str() + (flat ? 4 : 5));
    std::string text = option.substr(0, at + 1);
    for (int i = 0; i < 64; ++i) {
        const double coefficient = flat ? number : 16 + number * (default_intra_matrix[i] - 16);
        text += (i ? "," : "") + std::to_string(int(coefficient + 0.5));
    }
    return text;
}

struct Variant {
    std::string name;             // the effort, or the extra options
    std::string effort;
    std::vector<std::string> extra; // NAME=VALUE
};

// The source's first pictures at width x height, shown at 25 pictures/s, as
// a YUV4MPEG file (lossless and quick to read); made once per work folder.
fs::path reference(const fs::path& work, const Footage& clip, int width, int height)
{
    const fs::path out = work / (std::string(clip.name) + "-" + std::to_string(width) + "x" + std::to_string(height) + ".y4m");
    if (fs::exists(out)) return out;
    PictureReader source(footage_folder / clip.file, width, height);
    const fs::path partial = out.string() + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    // The pixel shape that shows the picture at 4:3, as a PAL disc does, so
    // that the conversion neither pads nor crops it.
    std::fprintf(file, "YUV4MPEG2 W%d H%d F25:1 Ip A%d:%d C420jpeg\n", width, height, 4 * height, 3 * width);
    int written = 0;
    for (const AVFrame* picture; written < reference_frames && (picture = source.next()); ++written) {
        std::fputs("FRAME\n", file);
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
            for (int y = 0; y < h; ++y) std::fwrite(picture->data[plane] + y * picture->linesize[plane], 1, w, file);
        }
    }
    std::fclose(file);
    fs::rename(partial, out);
    return out;
}

struct Scores {
    double psnr = 0, ssim = 0, worst_ssim = 1, kbps = 0;
    int pictures = 0;
};

Scores score(const fs::path& reference_file, const fs::path& output)
{
    PictureReader wanted(reference_file), got(output);
    Scores scores;
    double squared = 0, similar = 0;
    for (const AVFrame *a, *b; (a = wanted.next()) && (b = got.next()); ++scores.pictures) {
        const LumaPlane pa{a->data[0], a->linesize[0]}, pb{b->data[0], b->linesize[0]};
        squared += mean_squared_error(pa, pb, wanted.width(), wanted.height());
        const double s = structural_similarity(pa, pb, wanted.width(), wanted.height());
        similar += s;
        if (s < scores.worst_ssim) scores.worst_ssim = s;
    }
    if (scores.pictures == 0) return scores;
    scores.psnr = psnr_of_mse(squared / scores.pictures);
    scores.ssim = similar / scores.pictures;
    scores.kbps = got.video_bytes() * 8.0 / (scores.pictures / 25.0) / 1000.0;
    return scores;
}

std::vector<std::string> convert_args(const fs::path& source, const fs::path& folder, const Job& job,
                                      const Variant& variant)
{
    std::vector<std::string> args{"convert", source.string(), "-O", folder.string(), "-f", job.format, "--tv", "pal",
                                  "--effort", variant.effort};
    std::string kbps = job.kbps ? std::to_string(job.kbps) : "";
    for (const std::string& option : variant.extra) {
        if (option.starts_with("kbps="))
            kbps = option.substr(5);
        else
            args.insert(args.end(), {"-x", expand_matrix(option)});
    }
    if (!kbps.empty()) args.insert(args.end(), {"--video-kbps", kbps});
    return args;
}

// One conversion, or two passes when the variant asks; the exit code of the
// last and the wall time of all.
ProgramOutcome convert_variant(const fs::path& work, const fs::path& source, const fs::path& folder, const Job& job,
                               Variant variant)
{
    const auto two_pass = std::find(variant.extra.begin(), variant.extra.end(), "two_pass");
    if (two_pass == variant.extra.end()) return run_program(quillon_program(), convert_args(source, folder, job, variant), {});
    variant.extra.erase(two_pass);
    variant.extra.push_back("passlogfile=" + (work / "two-pass").string());
    Variant first = variant;
    first.extra.push_back("pass=1");
    const fs::path first_folder = work / "first-pass";
    fs::remove_all(first_folder);
    fs::create_directories(first_folder);
    const ProgramOutcome one = run_program(quillon_program(), convert_args(source, first_folder, job, first), {});
    if (one.exit_code != 0) return one;
    variant.extra.push_back("pass=2");
    ProgramOutcome two = run_program(quillon_program(), convert_args(source, folder, job, variant), {});
    two.seconds += one.seconds;
    return two;
}

void run_one(const fs::path& work, const Footage& clip, const Job& job, const Variant& variant)
{
    const char* only = std::getenv("QUILLON_BENCH_ONLY");
    if (only && (std::string(clip.name) + " " + job.name).find(only) == std::string::npos) return;
    const fs::path source = reference(work, clip, job.width, job.height);
    const fs::path folder = work / "out";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const ProgramOutcome run = convert_variant(work, source, folder, job, variant);
    fs::path output;
    for (const auto& entry : fs::directory_iterator(folder)) output = entry.path();
    if (run.exit_code != 0 || output.empty()) {
        std::printf("| %s | %s | %s | conversion failed (exit %d) | | | | |\n", clip.name, job.name, variant.name.c_str(),
                    run.exit_code);
        return;
    }
    const Scores s = score(source, output);
    std::printf("| %s | %s | %s | %.2f | %.4f | %.4f | %.0f | %.1f |\n", clip.name, job.name, variant.name.c_str(), s.psnr,
                s.ssim, s.worst_ssim, s.kbps, s.pictures / run.seconds);
    std::fflush(stdout);
}

std::vector<Variant> variants(int argc, char** argv)
{
    std::vector<Variant> list;
    const char* extra_only = std::getenv("QUILLON_BENCH_EXTRA_ONLY");
    if (!extra_only || std::string(extra_only) != "1")
        list = {{"Fast", "fast", {}}, {"Balanced", "balanced", {}}, {"Best", "best", {}}};
    for (int i = 2; i < argc; ++i) {
        Variant extra{argv[i], "balanced", {}};
        const std::size_t colon = extra.name.find(':');
        if (colon != std::string::npos) extra.effort = extra.name.substr(0, colon);
        const std::size_t first = colon == std::string::npos ? 0 : colon + 1;
        for (std::size_t begin = first, end; begin <= extra.name.size(); begin = end + 1) {
            end = extra.name.find(',', begin);
            if (end == std::string::npos) end = extra.name.size();
            if (end > begin) extra.extra.push_back(extra.name.substr(begin, end - begin));
        }
        list.push_back(extra);
    }
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quillon-bench";
    if (!fs::exists(footage_folder / footage[0].file)) {
        std::printf("the footage is missing: install Debian's opencv-doc package\n");
        return 1;
    }
    fs::create_directories(work);
    av_log_set_level(AV_LOG_ERROR);
    std::printf("| footage | job | effort | PSNR-Y dB | SSIM-Y | worst SSIM-Y | video kbit/s | pictures/s |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const std::vector<Variant> list = variants(argc, argv);
    for (const Footage& clip : footage)
        for (const Job& job : jobs)
            for (const Variant& variant : list) run_one(work, clip, job, variant);
    return 0;
}
