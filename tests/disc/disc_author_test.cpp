// The authoring helpers: chapter points, dvdauthor's control file (titlesets,
// play-all, escaping), labels and image names, the norm of a list, the menu's
// button boxes, and the tool runner with real child processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Disc/cd_author.h"
#include "Disc/disc_menu.h"
#include "Disc/dvd_author.h"
#include "support/test_support.h"

namespace quillon::disc {
namespace {

namespace fs = std::filesystem;

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each case is a length in seconds, a spacing in minutes and the expected points. For example,
// 1200 s every 5 min gives 0, 5, 10 and 15 minutes: a point that falls exactly on the end, such as
// 20:00 here or 5:00 for the 300 s case, is left out. A spacing of 0.1125 min is 6.75 s, which is
// written with two decimals.
TEST(DvdAuthoring, ChapterPointsEveryNMinutes)
{
    const struct {
        double seconds, minutes;
        const char* points;
    } cases[] = {{1200, 5, "0,0:05:00,0:10:00,0:15:00"}, {300, 5, "0"}, {301.5, 5, "0,0:05:00"},
                 {100, 0.5, "0,0:00:30,0:01:00,0:01:30"}, {7300, 60, "0,1:00:00,2:00:00"},
                 {12, 0.05, "0,0:00:03,0:00:06,0:00:09"}, {20, 0.1125, "0,0:00:06.75,0:00:13.50"}};
    for (const auto& c : cases) EXPECT_EQ(chapter_points(c.seconds, c.minutes), c.points) << c.seconds << " " << c.minutes;
}

// A titleset per run of titles with the same shape and audio; every title's
// end goes back through the menu, which sends "play all" on to the next.
TEST(DvdAuthoring, ControlFileSplitsTitlesetsAndChainsTitles)
{
    // The first two titles share shape and audio. The third is wide, and the fourth is wide with
    // other audio. That makes three titlesets.
    DvdLayout layout{Norm::ntsc, 5, "menu.mpg", true,
                     {{"t1.mpg", 60, false, "ac3"}, {"t2.mpg", 60, false, "ac3"}, {"t3.mpg", 60, true, "ac3"},
                      {"t4.mpg", 60, true, "mp2"}}};
    const std::string xml = dvdauthor_xml(layout, "DVD");
    EXPECT_EQ(count_of(xml, "<titleset>"), 3) << xml;
    EXPECT_EQ(count_of(xml, "<vob file=\"t"), 4);
    EXPECT_EQ(count_of(xml, "aspect=\"16:9\""), 3) << "two wide titlesets and the wide menu\n" << xml;
    EXPECT_NE(xml.find("<fpc>g1 = 0; jump vmgm menu 1;</fpc>"), std::string::npos) << "the menu plays first";
    EXPECT_NE(xml.find("<button name=\"all\">g1 = 1; jump title 1;</button>"), std::string::npos);
    // g1 carries the play-all position, so each title's end checks it to pick the next title.
    EXPECT_NE(xml.find("if (g1 eq 4) jump title 4;"), std::string::npos);
    // After the fourth title, g1 is set to 5 before the call back to the menu, as the expected
    // string shows.
    EXPECT_NE(xml.find("if (g1 gt 0) g1 = 5; call vmgm menu entry title;"), std::string::npos);
    EXPECT_EQ(count_of(xml, "format=\"ntsc\""), 4);

    // With no menu file, first-play sets g1 to 1 itself, so the play-all chain starts at once.
    layout.menu_file.clear();
    const std::string plain = dvdauthor_xml(layout, "DVD");
    EXPECT_NE(plain.find("<fpc>g1 = 1; jump title 1;</fpc>"), std::string::npos) << "without a menu all titles play";
    EXPECT_EQ(plain.find("<button"), std::string::npos);
    EXPECT_EQ(plain.find("<vob file=\"menu"), std::string::npos);
}

TEST(DvdAuthoring, NamesInTheControlFileAreOnlyText)
{
    // The title's file name and the destination hold quotes, an ampersand, angle brackets and
    // apostrophes. Each must come out as its XML entity. The leading '-' of the destination stays
    // plain text.
    DvdLayout layout{Norm::pal, 5, "", false, {{"a \"b\" & <c> 'd'.mpg", 10, false, ""}}};
    const std::string xml = dvdauthor_xml(layout, "-dest & <x>");
    EXPECT_NE(xml.find("file=\"a &quot;b&quot; &amp; &lt;c&gt; &apos;d&apos;.mpg\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("dest=\"-dest &amp; &lt;x&gt;\""), std::string::npos) << xml;
}

TEST(DvdAuthoring, LabelsNormsAndImageNames)
{
    // Letters are upper-cased, and each run of other characters becomes one underscore: " & "
    // gives a single "_".
    EXPECT_EQ(volume_label("My holiday 2026: Rome & Paris"), "MY_HOLIDAY_2026_ROME_PARIS");
    // Letters outside ASCII are dropped, so only the "n" is left. A name with nothing left falls
    // back to DVD_VIDEO.
    EXPECT_EQ(volume_label("ünï"), "N");
    EXPECT_EQ(volume_label("日本"), "DVD_VIDEO");
    EXPECT_EQ(volume_label(std::string(40, 'a')).size(), 32u);
    // The list names a norm by most rates. Two NTSC rates against one 25 gives NTSC. An empty list
    // gives PAL.
    EXPECT_EQ(norm_of_most({25, 29.97002997, 30000.0 / 1001}), Norm::ntsc);
    EXPECT_EQ(norm_of_most({25, 50, 30000.0 / 1001}), Norm::pal);
    EXPECT_EQ(norm_of_most({24000.0 / 1001, 12, 25}), Norm::pal) << "a tie goes to PAL";
    EXPECT_EQ(norm_of_most({}), Norm::pal);
    // A number goes before the extension only when there is more than one image. A dot in a
    // directory name is not taken as an extension.
    EXPECT_EQ(numbered_image("out/list.cue", 2, 3), "out/list-2.cue");
    EXPECT_EQ(numbered_image("out/list.cue", 1, 1), "out/list.cue");
    EXPECT_EQ(numbered_image("a.b/list", 1, 2), "a.b/list-1");
}

// The buttons stay inside the picture, apart, with even rows (subpictures
// are interlaced), for short and long lists in both norms.
TEST(DvdMenu, ButtonsFitThePictureWithoutOverlap)
{
    for (Norm norm : {Norm::pal, Norm::ntsc})
        for (int titles : {1, 3, 9, 20, 29}) {
            MenuLayout layout{norm, false, "Title", std::vector<std::string>(std::size_t(titles), "name")};
            const std::vector<ButtonBox> boxes = menu_buttons(layout);
            // One box is expected for each title, plus one more.
            ASSERT_EQ(boxes.size(), std::size_t(titles + 1));
            const int height = norm == Norm::pal ? 576 : 480;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const ButtonBox& b = boxes[i];
                EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= 720 && b.y1 <= height && b.x0 < b.x1 && b.y0 < b.y1);
                EXPECT_EQ(b.y0 % 2, 0);
                for (std::size_t j = 0; j < i; ++j) {
                    const ButtonBox& o = boxes[j];
                    // Two boxes are apart when one lies wholly left of, right of, above or below
                    // the other. Shared edges count as apart.
                    EXPECT_TRUE(b.x1 <= o.x0 || o.x1 <= b.x0 || b.y1 <= o.y0 || o.y1 <= b.y0) << i << " overlaps " << j;
                }
            }
        }
}

class ToolRunTest : public ::testing::Test {
protected:
    test::ScratchDir scratch{"tool-run"};
};

TEST_F(ToolRunTest, MissingProgramNamesItsPackage)
{
    // The error names the package from package_of. A tool with no entry is its own package name.
    EXPECT_EQ(package_of("spumux"), "dvdauthor");
    EXPECT_EQ(package_of("genisoimage"), "genisoimage");
    const ToolResult result = run_tool({{"quillon-no-such-tool"}}, "making the thing");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "making the thing needs quillon-no-such-tool, which is not installed (Debian package quillon-no-such-tool)");
}

// Arguments reach the program as they are: no shell reads them.
TEST_F(ToolRunTest, ArgumentsAreNeverReadByAShell)
{
    // If a shell read these, "$(touch x)" would create x in the scratch directory. The check after
    // the run looks for that file.
    const std::vector<std::string> hostile = {"-n", "a b", "\"q\"", "$(touch x)", "; rm -rf y", "&", "<z", "ünï 日本", "*"};
    // printf repeats its "[%s]" format for each argument, so each one comes back bracketed and can
    // be compared exactly. "-n" is just an argument here.
    ToolCall call{{"printf", "[%s]"}, scratch.path().string()};
    call.args.insert(call.args.end(), hostile.begin(), hostile.end());
    const ToolResult result = run_tool(call, "echoing");
    ASSERT_TRUE(result.ok) << result.error;
    std::string expected;
    for (const std::string& arg : hostile) expected += "[" + arg + "]";
    EXPECT_EQ(result.output, expected);
    EXPECT_FALSE(fs::exists(scratch / "x"));
}

TEST_F(ToolRunTest, ExitStatusAndMessagesBecomeOurWords)
{
    const ToolResult failed = run_tool({{"sh", "-c", "echo working; echo 'ERR:  no video format specified' >&2; exit 3"}},
                                       "making the DVD-Video folder");
    EXPECT_FALSE(failed.ok);
    // Only the standard error line is quoted, with its double space kept. The "working" line on
    // standard output is not.
    EXPECT_EQ(failed.error, "making the DVD-Video folder failed (sh, exit status 3): ERR:  no video format specified");
    // The shell kills itself, so the result names the signal, not an exit status.
    const ToolResult killed = run_tool({{"sh", "-c", "kill -9 $$"}}, "writing");
    EXPECT_EQ(killed.error, "writing failed (sh, ended by signal 9)");
}

TEST_F(ToolRunTest, StandardInputAndOutputGoToFiles)
{
    const fs::path in = scratch / "in put", out = scratch / "out put";
    std::ofstream(in) << "video bytes";
    // The fields hold the command, the working directory, the files for standard input and output,
    // and the extra environment entries. Both paths contain a space.
    ToolCall call{{"tr", "a-z", "A-Z"}, "", in.string(), out.string(), {"VIDEO_FORMAT=PAL"}};
    ASSERT_TRUE(run_tool(call, "copying").ok);
    std::ifstream read(out);
    std::string text;
    std::getline(read, text);
    EXPECT_EQ(text, "VIDEO BYTES");
    // With no output file, standard output comes back in the result, and the environment entry
    // reaches the child.
    const ToolResult env = run_tool({{"sh", "-c", "printf %s \"$VIDEO_FORMAT\""}, "", "", "", {"VIDEO_FORMAT=NTSC"}}, "env");
    EXPECT_EQ(env.output, "NTSC");
}

} // namespace
} // namespace quillon::disc
