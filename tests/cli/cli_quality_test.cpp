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
    bool b_pictures;    // the structure chosen for the format's default rate
    int longest_group;  // pictures from one I-picture to the next, at most
};

// A disc's group of pictures is at most 15 pictures for PAL and 18 for NTSC.
constexpr StructureCase structure_cases[] = {
    {"mpeg1", "auto", true, 12}, {"mpeg2", "auto", true, 12}, {"m1v", "auto", true, 12},
    {"m2v", "auto", true, 12},   {"vcd", "pal", true, 15},    {"vcd", "ntsc", true, 18},
    {"svcd", "pal", true, 15},   {"svcd", "ntsc", true, 18},  {"dvd", "pal", true, 15},
    {"dvd", "ntsc", true, 18},
};

TEST_F(CliTest, EachFormatGetsItsPictureStructure)
{
    const fs::path source = clip("structure-2s.mp4", {.duration = 2, .width = 320, .height = 240, .detailed = true});
    for (const StructureCase& c : structure_cases) {
        const std::string name = std::string(c.format) + "-" + c.tv;
        SCOPED_TRACE(name);
        const ProgramResult r =
            run_quillon({{"convert", "-f", c.format, "--tv", c.tv, "-q", "3", "-O", path(name), source.string()}});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const fs::path output = only_file_in(path(name));
        const PictureTypes types = read_picture_types(output);
        EXPECT_EQ(types.pictures, 50) << output;
        EXPECT_EQ(types.b_pictures > 0, c.b_pictures) << output << ": " << types.b_pictures << " B-pictures";
        EXPECT_LE(types.longest_group, c.longest_group) << output;
        EXPECT_GE(types.longest_group, c.longest_group - 3) << output << ": the groups are as long as allowed";
    }
}

// The engine's own options, given with -x, come after the chosen settings.
TEST_F(CliTest, ExplicitEngineOptionsWinOverTheChosenStructure)
{
    const fs::path source = clip("structure-2s.mp4", {.duration = 2, .width = 320, .height = 240, .detailed = true});
    struct Case {
        std::vector<std::string> options;
        bool b_pictures;
        int longest_group;
    };
    const Case cases[] = {{{"-x", "bf=0"}, false, 15}, {{"-x", "g=6"}, true, 6}, {{"-x", "bf=0", "-x", "g=9"}, false, 9}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = path(std::to_string(n++));
        std::vector<std::string> args{"convert", "-f", "dvd", "--tv", "pal", "-O", folder, source.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = run_quillon({args});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const fs::path output = only_file_in(folder);
        const PictureTypes types = read_picture_types(output);
        EXPECT_EQ(types.b_pictures > 0, c.b_pictures) << c.options.back();
        EXPECT_EQ(types.longest_group, c.longest_group) << c.options.back();
        EXPECT_TRUE(disc_rule_violations(output, disc_rules(DiscType::dvd, DiscNorm::pal, DisplayAspect::four_three))
                        .empty())
            << c.options.back();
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

// A 30 s clip with detail and motion: its average video rate is the chosen
// one within 3 %.
TEST_F(CliTest, VideoRateMeetsTheChosenRateOverThirtySeconds)
{
    const fs::path source =
        clip("detailed-30s.mpg", {.container = fixtures::Container::mpeg_ps, .duration = 30, .width = 352,
                                  .height = 288, .detailed = true});
    struct Case {
        const char* format;
        int kbps;
    };
    for (const Case c : {Case{"vcd", 1150}, Case{"dvd", 2000}, Case{"mpeg1", 800}}) {
        SCOPED_TRACE(c.format);
        const std::string folder = path(c.format);
        const ProgramResult r = run_quillon({{"convert", "-f", c.format, "--tv", "pal", "--video-kbps",
                                              std::to_string(c.kbps), "-O", folder, source.string()}});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const MediaFacts facts = read_media(only_file_in(folder));
        const StreamFacts* video = facts.first(0);
        ASSERT_NE(video, nullptr);
        const double kbps = video->bytes * 8.0 / (video->packets / 25.0) / 1000.0;
        EXPECT_EQ(video->packets, 750);
        EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.03) << "average video rate";
    }
}

} // namespace
} // namespace quillon::test
