// VCD, SVCD and DVD compatible files made by quillon convert, for both norms,
// every quality preset and every sample rate choice, read back against the
// disc rules.
#include "cli/cli_test_support.h"
#include "support/disc_rules.h"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// One parameter of the suite: the disc type and the TV norm that the output must follow.
struct DiscRun {
    DiscType type;
    DiscNorm norm;
};

// Any type other than vcd or svcd gives "dvd". The string serves as the -f argument and as the
// suffix of the output name, as in pal_svcd.mpg.
std::string name_of(DiscType type) { return type == DiscType::vcd ? "vcd" : type == DiscType::svcd ? "svcd" : "dvd"; }

// Googletest finds PrintTo by argument-dependent lookup and uses it to show a parameter in failure
// messages, for example "svcd NTSC".
void PrintTo(const DiscRun& run, std::ostream* out)
{
    *out << name_of(run.type) << (run.norm == DiscNorm::pal ? " PAL" : " NTSC");
}

class CliDiscTest : public CliTest, public ::testing::WithParamInterface<DiscRun> {};

// One conversion per quality item; the sample rate choices, TV types, aspect
// ratios, efforts and other choices a disc cannot follow turn round beside them.
TEST_P(CliDiscTest, EveryQualityAndSampleRateGivesADiscFile)
{
    // Structured bindings copy the two fields of the current parameter.
    const auto [type, norm] = GetParam();
    const bool pal = norm == DiscNorm::pal;
    const fixtures::Rational own_rate = pal ? fixtures::Rational{25, 1} : fixtures::Rational{30000, 1001};
    // The other clip runs at the opposite norm's frame rate with 44.1 kHz mono sound. A run with a
    // fixed --tv on it must therefore change the frame rate, the sample rate and the channels.
    const fixtures::Rational other_rate = pal ? fixtures::Rational{30000, 1001} : fixtures::Rational{25, 1};
    const fs::path own = clip(std::string(pal ? "pal" : "ntsc") + ".mp4",
                              {.duration = 1, .width = 160, .height = 120, .frame_rate = own_rate});
    const fs::path other = clip(std::string(pal ? "ntsc" : "pal") + "-44k-mono.mp4",
                                {.duration = 1, .width = 160, .height = 120, .frame_rate = other_rate,
                                 .sample_rate = 44100, .channels = 1});
    const char* sample_rates[] = {"auto", "8000", "11025", "22050", "44100"};
    const char* aspects[] = {"auto", "4:3", "16:9"};
    const char* efforts[] = {"balanced", "fast", "best"};
    const char* extras[][2] = {{"--channels", "mono"}, {"--size", "640x480"}, {"--rate", "30"},
                               {"--video-kbps", "9999"}, {"--audio-kbps", "32"}, {"--video-kbps", "300"},
                               {"--channels", "stereo"}};
    // DVD has seven quality items and VCD and SVCD six. Extras has seven rows, so extras[q] stays
    // in range for every q.
    const int qualities = type == DiscType::dvd ? 7 : 6;
    for (int q = 0; q < qualities; ++q) {
        // Odd q passes --tv auto with the clip in the suite's own norm, so the norm read from its
        // rate matches the one checked. Even q forces the norm and gives the other clip. For q=3:
        // auto, sample rate 22050, aspect auto, effort balanced, --video-kbps 9999.
        const bool auto_tv = q % 2 == 1; // the norm then comes from the source's rate
        const std::string aspect = aspects[q % 3];
        // q=0 passes "-q auto" and every other q passes its number. Each run writes into its own
        // folder, named by q.
        std::vector<std::string> args{"convert", "-f", name_of(type), "-q", q == 0 ? "auto" : std::to_string(q),
                                      "--sample-rate", sample_rates[q % 5], "--aspect", aspect,
                                      "--effort", efforts[q % 3],
                                      "--tv", auto_tv ? "auto" : (pal ? "pal" : "ntsc"), extras[q][0], extras[q][1],
                                      "-O", (scratch / std::to_string(q)).string(), (auto_tv ? own : other).string()};
        std::string shown_args;
        for (const std::string& a : args) shown_args += a + " ";
        SCOPED_TRACE(shown_args);
        const ProgramResult r = run_quillon({args});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        // The output is the source stem, an underscore and the disc type name, with .mpg, inside
        // the folder for q.
        const fs::path output = scratch / std::to_string(q) /
                                ((auto_tv ? own : other).stem().string() + "_" + name_of(type) + ".mpg");
        // Only SVCD and DVD runs asked for 16:9 are checked as 16:9. VCD, auto and 4:3 runs are
        // all checked as 4:3.
        const DisplayAspect wanted = type != DiscType::vcd && aspect == "16:9" ? DisplayAspect::sixteen_nine
                                                                               : DisplayAspect::four_three;
        // An empty list of violations means the file meets every rule for its type, norm and
        // aspect.
        const std::vector<std::string> broken = disc_rule_violations(output, disc_rules(type, norm, wanted));
        std::string lines;
        for (const std::string& line : broken) lines += "  " + line + "\n";
        EXPECT_TRUE(broken.empty()) << output << " breaks the disc rules:\n" << lines;
    }
}

// A 2.35:1 film on a disc keeps its shape: black rows above and below the
// picture, read back from the decoded output, and a file the disc rules accept.
TEST_F(CliTest, WideFilmOnADiscIsLetterboxed)
{
    // The 848x360 source is about 2.36:1, wider than either 16:9 or 4:3.
    const fs::path film = clip("film-848x360.mp4", {.duration = 1, .width = 848, .height = 360});
    struct Case {
        DiscType type;
        DisplayAspect aspect;
        int top, rows; // of the picture inside the bands
    };
    // top is the first row of the picture and rows is its height. For the DVD case, bottom = 70 +
    // 434 = 504.
    const Case cases[] = {{DiscType::dvd, DisplayAspect::sixteen_nine, 70, 434},
                          {DiscType::vcd, DisplayAspect::four_three, 62, 164}};
    for (const Case& c : cases) {
        const std::string folder = path(name_of(c.type));
        const ProgramResult r = run_quillon({{"convert", "-f", name_of(c.type), "--tv", "pal", "-O", folder, film.string()}});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const fs::path output = fs::path(folder) / ("film-848x360_" + name_of(c.type) + ".mpg");
        EXPECT_TRUE(disc_rule_violations(output, disc_rules(c.type, DiscNorm::pal, c.aspect)).empty()) << output;
        const bool read = for_each_bgr_picture(output, [&](const BgrPicture& picture) {
            // mean averages all three channels over rows [y0, y1) across the full width.
            const auto mean = [&](int y0, int y1) {
                double sum = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = 0; x < picture.width; ++x) sum += picture.at(x, y)[0] + picture.at(x, y)[1] + picture.at(x, y)[2];
                return sum / (3.0 * picture.width * (y1 - y0));
            };
            const int bottom = c.top + c.rows;
            // The band checks skip the 4 rows next to each edge of the picture, so only rows clear
            // of the boundary are measured.
            EXPECT_LT(mean(0, c.top - 4), 24) << name_of(c.type) << ": black rows above";
            EXPECT_LT(mean(bottom + 4, picture.height), 24) << name_of(c.type) << ": black rows below";
            // An 8-row strip at the picture's middle must be brighter than 40, so the picture is
            // not dark.
            EXPECT_GT(mean(c.top + c.rows / 2, c.top + c.rows / 2 + 8), 40) << name_of(c.type) << ": the picture";
            // The frame number is read from the picture's top-left corner using the picture's own
            // rows. A match with the decoded index shows that the whole picture lies between the
            // bands.
            EXPECT_EQ(fixtures::read_frame_number(picture.at(0, c.top), picture.width, c.rows, picture.stride()),
                      picture.index)
                << name_of(c.type) << ": the whole picture, in its shape, between the bands";
            // The callback returns false, which stops the reading, once it meets a picture whose
            // index is 5 or more.
            return picture.index < 5;
        });
        EXPECT_TRUE(read) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Discs, CliDiscTest,
                         ::testing::Values(DiscRun{DiscType::vcd, DiscNorm::pal}, DiscRun{DiscType::vcd, DiscNorm::ntsc},
                                           DiscRun{DiscType::svcd, DiscNorm::pal},
                                           DiscRun{DiscType::svcd, DiscNorm::ntsc},
                                           DiscRun{DiscType::dvd, DiscNorm::pal}, DiscRun{DiscType::dvd, DiscNorm::ntsc}),
                         [](const auto& info) {
                             // Test names join the type and the norm, for example VcdPal or
                             // DvdNtsc.
                             return name_of(info.param.type) + (info.param.norm == DiscNorm::pal ? "Pal" : "Ntsc");
                         });

} // namespace
} // namespace quillon::test
