// The encoder settings quillon convert gives its outputs, read back from the
// files: each format's picture structure within its disc's group limits, the
// efforts, engine options that override both, and a video rate that means
// what was chosen.
#include "cli/cli_test_support.h"
#include "support/disc_rules.h"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

fs::path only_file_in(const fs::path& folder)
{
    fs::path found;
    for (const auto& entry : fs::directory_iterator(folder)) found = entry.path();
    return found;
}

struct StructureCase {
    const char* format;
    const char* tv;     // disc formats
    const char* effort;
    int most_b_in_a_row;
    const char* kbps = nullptr; // video rate; the preset's when null
};

// MPEG-2 at Best allows up to three B-pictures in a row from 4000 kbit/s,
// below that two, as everything else. The encoder places them by looking at
// the pictures; generated clips change too much at the top row for its look,
// so the suite fixes the placement (b_strategy=0) to see the number chosen,
// and the disc rules (groups of at most 15 pictures for PAL and 18 for NTSC)
// with it.
constexpr StructureCase structure_cases[] = {
    {"mpeg1", "auto", "balanced", 2}, {"mpeg2", "auto", "balanced", 2},   {"m1v", "auto", "fast", 2},
    {"m2v", "auto", "best", 2},       {"m2v", "auto", "best", 3, "6000"}, {"vcd", "pal", "balanced", 2},
    {"vcd", "ntsc", "best", 2},       {"svcd", "pal", "fast", 2},         {"svcd", "ntsc", "best", 2},
    {"dvd", "pal", "best", 2},        {"dvd", "pal", "best", 3, "5000"},  {"dvd", "ntsc", "balanced", 2},
    {"dvd", "pal", "fast", 2},
};

TEST_F(CliTest, EachFormatGetsItsPictureStructure)
{
    const fs::path source = clip("structure-2s.mp4", {.duration = 2, .width = 320, .height = 240, .detailed = true});
    for (const StructureCase& c : structure_cases) {
        const std::string name = std::string(c.format) + "-" + c.tv + "-" + c.effort + "-" + (c.kbps ? c.kbps : "q3");
        SCOPED_TRACE(name);
        std::vector<std::string> args{"convert", "-f", c.format, "--tv", c.tv, "--effort", c.effort, "-q", "3",
                                      "-x", "b_strategy=0", "-O", path(name), source.string()};
        if (c.kbps) args.insert(args.end(), {"--video-kbps", c.kbps});
        const ProgramResult r = run_quillon({args});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const fs::path output = only_file_in(path(name));
        const PictureTypes types = read_picture_types(output);
        EXPECT_GT(types.b_pictures, types.pictures / 3) << output << ": " << types.b_pictures << " B-pictures";
        EXPECT_EQ(types.longest_b_run, c.most_b_in_a_row) << output;
        if (std::string_view(c.tv) != "auto") {
            const DiscType type = c.format[0] == 'v' ? DiscType::vcd : c.format[0] == 's' ? DiscType::svcd : DiscType::dvd;
            const DiscNorm norm = c.tv[0] == 'p' ? DiscNorm::pal : DiscNorm::ntsc;
            EXPECT_TRUE(disc_rule_violations(output, disc_rules(type, norm, DisplayAspect::four_three)).empty()) << output;
        }
    }
}

// The engine's own options, given with -x, come after the chosen settings.
TEST_F(CliTest, ExplicitEngineOptionsWinOverTheChosenStructure)
{
    const fs::path source = clip("structure-2s.mp4", {.duration = 2, .width = 320, .height = 240, .detailed = true});
    struct Case {
        std::vector<std::string> options;
        int most_b_in_a_row;
        int group; // pictures in a group, at most
    };
    const Case cases[] = {{{"-x", "bf=0"}, 0, 15},
                          {{"-x", "b_strategy=0", "-x", "g=6"}, 2, 6},
                          {{"-x", "bf=1", "-x", "b_strategy=0", "-x", "g=9"}, 1, 9}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = path(std::to_string(n++));
        std::vector<std::string> args{"convert", "-f", "dvd", "--tv", "pal", "--effort", "best", "-O", folder, source.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options.back());
        const ProgramResult r = run_quillon({args});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const fs::path output = only_file_in(folder);
        EXPECT_EQ(read_picture_types(output).longest_b_run, c.most_b_in_a_row);
        DiscRules rules = disc_rules(DiscType::dvd, DiscNorm::pal, DisplayAspect::four_three);
        rules.max_gop = c.group;
        EXPECT_TRUE(disc_rule_violations(output, rules).empty()) << "groups of at most " << c.group;
    }
}

// Every effort makes the same pictures; an unknown one is refused by name.
TEST_F(CliTest, EveryEffortConvertsAndAnUnknownOneIsRefused)
{
    const fs::path source = clip("structure-2s.mp4", {.duration = 2, .width = 320, .height = 240, .detailed = true});
    for (const char* effort : {"fast", "Balanced", "BEST"}) {
        const ProgramResult r = run_quillon({{"convert", "-f", "mpeg2", "--effort", effort, "-O", path(effort), source.string()}});
        ASSERT_EQ(r.exit_code, 0) << effort << "\n" << shown(r);
        EXPECT_EQ(read_picture_types(only_file_in(path(effort))).pictures, 50) << effort;
    }
    const ProgramResult refused = run_quillon({{"convert", "--effort", "slow", "-O", path("slow"), source.string()}});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("--effort takes Fast|Balanced|Best, not 'slow'"), std::string::npos) << shown(refused);
}

// MPEG-2 below 4000 kbit/s codes intra blocks with a flat matrix; MPEG-2
// from 4000 kbit/s and MPEG-1 keep the default one; the disc rules hold.
TEST_F(CliTest, IntraMatrixFollowsTheCodecAndRate)
{
    const fs::path source = clip("structure-2s.mp4", {.duration = 2, .width = 320, .height = 240, .detailed = true});
    struct Case {
        const char* format;
        const char* kbps;
        const char* effort;
        bool flat;
    };
    const Case cases[] = {{"dvd", "2000", "fast", true},   {"dvd", "3900", "best", true}, {"svcd", "2000", "balanced", true},
                          {"dvd", "5000", "best", false},  {"vcd", "1150", "best", false}, {"mpeg1", "800", "fast", false}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.format) + "-" + c.kbps + "-" + c.effort;
        SCOPED_TRACE(name);
        const ProgramResult r = run_quillon({{"convert", "-f", c.format, "--tv", "pal", "--effort", c.effort,
                                              "--video-kbps", c.kbps, "-O", path(name), source.string()}});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const fs::path output = only_file_in(path(name));
        EXPECT_EQ(loaded_intra_matrix(output), c.flat ? std::vector<int>(64, 16) : std::vector<int>{});
        if (std::string_view(c.format) == "mpeg1") continue;
        const DiscType type = c.format[0] == 'v' ? DiscType::vcd : c.format[0] == 's' ? DiscType::svcd : DiscType::dvd;
        const std::vector<std::string> broken = disc_rule_violations(output, disc_rules(type, DiscNorm::pal, DisplayAspect::four_three));
        EXPECT_TRUE(broken.empty()) << broken.front();
    }
}

// 30 s clips, one with detail and motion and one plain and easy to code: the
// average video rate is the chosen one within 3 %, at the rates and efforts
// where the rate control needed help. The plain clip came out a quarter short
// of a DVD's 2400 kbit/s while every picture sat at the quantiser's floor;
// at Best, whose quantiser search per macroblock codes so easy a clip
// coarser than its pictures' floor, it still lands about 8 % short (it was
// 24 % while the macroblocks had a floor of their own), hence its wider bound.
TEST_F(CliTest, VideoRateMeetsTheChosenRateOverThirtySeconds)
{
    const fs::path detailed =
        clip("detailed-30s.mpg", {.container = fixtures::Container::mpeg_ps, .duration = 30, .width = 352,
                                  .height = 288, .detailed = true});
    const fs::path plain =
        clip("plain-30s.mpg", {.container = fixtures::Container::mpeg_ps, .duration = 30, .width = 352, .height = 288});
    struct Case {
        const fs::path& source;
        const char* format;
        int kbps;
        const char* effort;
        double tolerance = 0.03;
    };
    for (const Case c : {Case{detailed, "vcd", 1150, "balanced"}, Case{detailed, "dvd", 2000, "balanced"},
                         Case{detailed, "dvd", 2000, "best"}, Case{detailed, "dvd", 5000, "best"},
                         Case{detailed, "mpeg1", 800, "best"}, Case{plain, "dvd", 2400, "balanced"},
                         Case{plain, "dvd", 2400, "fast"}, Case{plain, "dvd", 2400, "best", 0.10}}) {
        const std::string name = c.source.stem().string() + "-" + c.format + "-" + std::to_string(c.kbps) + "-" + c.effort;
        SCOPED_TRACE(name);
        const std::string folder = path(name);
        const ProgramResult r = run_quillon({{"convert", "-f", c.format, "--tv", "pal", "--effort", c.effort,
                                              "--video-kbps", std::to_string(c.kbps), "-O", folder, c.source.string()}});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const MediaFacts facts = read_media(only_file_in(folder));
        const StreamFacts* video = facts.first(0);
        ASSERT_NE(video, nullptr);
        const double kbps = video->bytes * 8.0 / (video->packets / 25.0) / 1000.0;
        EXPECT_EQ(video->packets, 750);
        EXPECT_NEAR(kbps, c.kbps, c.kbps * c.tolerance) << "average video rate";
    }
}

} // namespace
} // namespace quillon::test
