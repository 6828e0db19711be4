// quillon disc on generated clips: DVD images read back with lsdvd and
// isoinfo, VCD/SVCD images with vcd-info, a medium it must fill, a list it
// must refuse, a file that fails on the way, and names that are only names.
#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "cli/cli_test_support.h"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

struct TitleInfo {
    double seconds;
    int chapters;
    int titleset;
    std::string format; // PAL, NTSC
    std::string aspect; // 4/3, 16/9
};

// The titles of a DVD image or folder as a player library reads them.
std::vector<TitleInfo> dvd_titles(const fs::path& disc)
{
    const ProgramResult r = run_program("/usr/bin/lsdvd", {{"-v", disc.string()}});
    EXPECT_EQ(r.exit_code, 0) << shown(r);
    std::vector<TitleInfo> titles;
    const std::regex title(R"(Title: \d+, Length: (\d+):(\d+):([\d.]+) Chapters: (\d+))");
    const std::regex video(R"(VTS: (\d+), TTN: \d+, FPS: [\d.]+, Format: (\w+), Aspect ratio: ([\d/]+))");
    std::smatch m;
    for (const std::string& line : r.out_lines()) {
        if (std::regex_search(line, m, title))
            titles.push_back({std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stod(m[3]), std::stoi(m[4]), 0, "", ""});
        else if (std::regex_search(line, m, video) && !titles.empty())
            titles.back() = {titles.back().seconds, titles.back().chapters, std::stoi(m[1]), m[2], m[3]};
    }
    return titles;
}

std::string iso_listing(const fs::path& image)
{
    const ProgramResult r = run_program("/usr/bin/isoinfo", {{"-f", "-i", image.string()}});
    EXPECT_EQ(r.exit_code, 0) << shown(r);
    return r.out;
}

int cd_entries(const fs::path& cue)
{
    const ProgramResult r = run_program("/usr/bin/vcd-info", {{"--no-banner", "--cue-file", cue.string()}});
    EXPECT_EQ(r.exit_code, 0) << shown(r);
    std::smatch m;
    const std::regex entries(R"(entries: (\d+))");
    return std::regex_search(r.out, m, entries) ? std::stoi(m[1]) : -1;
}

class CliDiscImageTest : public CliTest {
protected:
    fs::path source(const std::string& name, double seconds, int width = 320, int height = 240,
                    fixtures::Rational rate = {25, 1})
    {
        const fs::path made = clip("disc-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                                       std::to_string(rate.num) + "-" + std::to_string(int(seconds * 10)) + ".mp4",
                                   {.duration = seconds, .width = width, .height = height, .frame_rate = rate});
        fs::copy_file(made, scratch / name);
        return scratch / name;
    }
    ProgramResult disc(std::vector<std::string> options, const std::vector<fs::path>& files)
    {
        options.insert(options.begin(), "disc");
        options.push_back("--");
        for (const fs::path& f : files) options.push_back(f.string());
        return run_quillon({options, scratch.path(), std::chrono::seconds(240)});
    }
    // Nothing but the sources and `kept` is left in the scratch folder.
    void expect_only(const std::vector<fs::path>& kept)
    {
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            EXPECT_NE(std::find(kept.begin(), kept.end(), entry.path()), kept.end()) << "left behind: " << entry.path();
    }
};

TEST_F(CliDiscImageTest, ThreeFilesGiveADvdWithChaptersAndAMenu)
{
    const std::vector<fs::path> files = {source("one.mp4", 7), source("two.mp4", 4), source("three.mp4", 5)};
    const ProgramResult r = disc({"-f", "dvd", "--chapters", "0.05", "--title", "Summer 2026", "-o", "disc.iso"}, files);
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    EXPECT_NE(r.out.find("Image disc.iso: "), std::string::npos) << r.out;
    const std::vector<TitleInfo> titles = dvd_titles(scratch / "disc.iso");
    ASSERT_EQ(titles.size(), 3u) << shown(r);
    const double seconds[] = {7, 4, 5};
    const int chapters[] = {2, 1, 2}; // every 3 s, none in a title's last second
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(titles[i].seconds, seconds[i], 1.0) << "title " << i + 1;
        EXPECT_EQ(titles[i].chapters, chapters[i]) << "title " << i + 1;
        EXPECT_EQ(titles[i].format, "PAL");
    }
    const std::string listing = iso_listing(scratch / "disc.iso");
    EXPECT_NE(listing.find("/VIDEO_TS/VIDEO_TS.VOB"), std::string::npos) << "no menu domain:\n" << listing;
    EXPECT_NE(listing.find("/VIDEO_TS/VTS_01_1.VOB"), std::string::npos) << listing;
    expect_only({files[0], files[1], files[2], scratch / "disc.iso"});
}

// 4:3 and 16:9 titles need titlesets of their own; --folder writes the
// DVD-Video folder itself, which lsdvd reads as it reads a disc.
TEST_F(CliDiscImageTest, StandardAndWideTitlesGoIntoTwoTitlesets)
{
    const std::vector<fs::path> files = {source("a.mp4", 3), source("b.mp4", 3), source("wide.mp4", 3, 320, 180)};
    const ProgramResult r = disc({"--no-menu", "--folder", "VIDEO"}, files);
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    ASSERT_TRUE(fs::exists(scratch / "VIDEO" / "VIDEO_TS" / "VIDEO_TS.IFO"));
    const std::vector<TitleInfo> titles = dvd_titles(scratch / "VIDEO");
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0].titleset, 1);
    EXPECT_EQ(titles[1].titleset, 1);
    EXPECT_EQ(titles[2].titleset, 2);
    EXPECT_EQ(titles[0].aspect, "4/3");
    EXPECT_EQ(titles[2].aspect, "16/9");
}

// Every title in one norm: the one of most sources, or the one chosen.
TEST_F(CliDiscImageTest, PalAndNtscSourcesBecomeOneNorm)
{
    const fixtures::Rational ntsc{30000, 1001};
    const std::vector<fs::path> files = {source("n1.mp4", 2, 320, 240, ntsc), source("p.mp4", 2),
                                         source("n2.mp4", 2, 320, 240, ntsc)};
    const struct {
        const char* tv;
        const char* format;
    } cases[] = {{"auto", "NTSC"}, {"pal", "PAL"}};
    for (const auto& c : cases) {
        const std::string image = std::string(c.tv) + ".iso";
        const ProgramResult r = disc({"--tv", c.tv, "--no-menu", "-o", image}, files);
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const std::vector<TitleInfo> titles = dvd_titles(scratch / image);
        ASSERT_EQ(titles.size(), 3u);
        for (const TitleInfo& title : titles) EXPECT_EQ(title.format, c.format) << "--tv " << c.tv;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(titles[i].seconds, 2, 1.0);
    }
}

// A medium of a few MB: the plan fills it, the image stays within it.
TEST_F(CliDiscImageTest, SmallMediumIsFilledAndNotExceeded)
{
    const std::vector<fs::path> files = {source("a.mp4", 4), source("b.mp4", 3), source("c.mp4", 3)};
    const ProgramResult r = disc({"--medium", "6M", "--json", "-o", "small.iso"}, files);
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const int64_t size = int64_t(fs::file_size(scratch / "small.iso"));
    EXPECT_LE(size, 6000000);
    EXPECT_GE(size, 0.92 * 6000000);
    int converted = 0;
    for (const QJsonObject& line : json_lines(r)) {
        if (text(line["event"]) == "plan") {
            EXPECT_TRUE(line["fits"].toBool());
        }
        if (text(line["event"]) == "converted") ++converted;
        if (text(line["event"]) == "image") {
            EXPECT_EQ(line["bytes"].toInteger(), size);
        }
    }
    EXPECT_EQ(converted, 3);
}

// Refused before anything is converted, with the shortfall; nothing written.
TEST_F(CliDiscImageTest, ListThatCannotFitIsRefusedBeforeConverting)
{
    const std::vector<fs::path> files = {source("a.mp4", 4), source("b.mp4", 3)};
    const struct {
        std::vector<std::string> options;
        const char* image;
    } cases[] = {{{"--medium", "1M", "-o", "full.iso"}, "full.iso"},
                 {{"-f", "vcd", "--medium", "400k", "-o", "full.cue"}, "full.cue"}};
    for (const auto& c : cases) {
        const ProgramResult r = disc(c.options, files);
        EXPECT_EQ(r.exit_code, 1) << shown(r);
        EXPECT_NE(r.err.find(" by "), std::string::npos) << shown(r);
        EXPECT_EQ(r.out.find("Converted"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(scratch / c.image));
    }
    expect_only(files);
}

// One image per CD in list order, each read back by vcd-info.
TEST_F(CliDiscImageTest, VcdAndSvcdImagesAreReadByVcdInfo)
{
    const std::vector<fs::path> files = {source("a.mp4", 4), source("b.mp4", 3), source("c.mp4", 3)};
    const struct {
        const char* format;
        const char* medium;
        const char* effort;
        std::vector<std::pair<std::string, int>> images; // cue, entries
    } cases[] = {{"vcd", "cd700", "best", {{"v.cue", 3}}},
                 {"vcd", "3.5M", "fast", {{"list-1.cue", 2}, {"list-2.cue", 1}}},
                 {"svcd", "cd700", "best", {{"s.cue", 3}}}};
    for (const auto& c : cases) {
        const std::string name = c.images.size() > 1 ? "list.cue" : c.images[0].first;
        const ProgramResult r = disc({"-f", c.format, "--medium", c.medium, "--effort", c.effort, "-o", name}, files);
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        for (const auto& [cue, entries] : c.images) {
            EXPECT_EQ(cd_entries(scratch / cue), entries) << cue;
            fs::path bin = scratch / cue;
            bin.replace_extension(".bin");
            EXPECT_LE(int64_t(fs::file_size(bin)), c.medium[0] == 'c' ? 846720000 : 3500000);
        }
    }
}

// A file that breaks after the plan is left out with its reason; the files
// after it get its room.
TEST_F(CliDiscImageTest, FailedFileIsLeftOutAndThePlanRedone)
{
    const std::vector<fs::path> files = {source("a.mp4", 4), source("breaks.mp4", 3), source("c.mp4", 3)};
    bool broken = false;
    ProgramRun run{{"disc", "--medium", "6M", "--json", "-o", "left.iso", "--", files[0].string(), files[1].string(),
                    files[2].string()},
                   scratch.path(), std::chrono::seconds(240)};
    run.interrupt_when = [&](const std::string& out) {
        if (!broken && out.find("\"event\":\"plan\"") != std::string::npos) {
            fs::resize_file(files[1], 0);
            broken = true;
        }
        return false;
    };
    const ProgramResult r = run_quillon(run);
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    int planned_rate = 0, last_rate = 0;
    std::string reason;
    for (const QJsonObject& line : json_lines(r)) {
        const std::string event = text(line["event"]);
        if (event == "plan") planned_rate = line["files"].toArray()[2].toObject()["video_bps"].toInt();
        if (event == "left_out") reason = text(line["reason"]);
        if (event == "converted" && line["index"].toInt() == 2) last_rate = line["video_bps"].toInt();
        if (event == "summary") {
            EXPECT_EQ(line["left_out"].toInt(), 1);
        }
    }
    EXPECT_FALSE(reason.empty()) << shown(r);
    EXPECT_GT(last_rate, planned_rate) << "the freed room goes to the last file";
    EXPECT_EQ(dvd_titles(scratch / "left.iso").size(), 2u);
}

// A first file far over its planned size is converted again at the disc's
// lowest rate (that once failed, the first conversion's file in its way).
// Noise this fine cannot be held to that rate: the file is then left out,
// saying so, and the other file makes a disc that fits its medium.
TEST_F(CliDiscImageTest, FileThatMissesItsPlanIsConvertedAgainThenLeftOutWhenItStillDoesNotFit)
{
    fs::copy_file(clip("detailed-720x576-6s.mpg", {.container = fixtures::Container::mpeg_ps, .duration = 6,
                                                     .width = 720, .height = 576, .detailed = true}),
                  scratch / "detailed.mpg");
    const std::vector<fs::path> files = {scratch / "detailed.mpg", source("plain.mp4", 6, 720, 576)};
    const ProgramResult r = disc({"--medium", "4M", "--no-menu", "--json", "-o", "again.iso"}, files);
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    std::vector<std::string> events;
    std::string reason;
    for (const QJsonObject& line : json_lines(r)) {
        const std::string event = text(line["event"]);
        if (event == "again" || event == "converted" || event == "left_out") events.push_back(event);
        if (event == "left_out") reason = text(line["reason"]);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"again", "left_out", "converted"})) << shown(r);
    EXPECT_NE(reason.find("more than the medium has room for"), std::string::npos) << reason;
    EXPECT_EQ(dvd_titles(scratch / "again.iso").size(), 1u);
    EXPECT_LE(int64_t(fs::file_size(scratch / "again.iso")), 4000000);
}

// Spaces, quotes, '&', '<', a leading '-' and Unicode, in the sources, the
// title and the image's name, are only names.
TEST_F(CliDiscImageTest, HostileNamesAreOnlyNames)
{
    const std::vector<fs::path> files = {source("-dash & amp.mp4", 2), source("quo\"te <lt> 'ap'.mp4", 2),
                                         source("ünï 日本 $(x).mp4", 2)};
    const std::string image = "-my \"disc\" & <x> 日本.iso";
    const ProgramResult r = disc({"--title", "<b>Bold</b> & \"so\"", "-o", image}, files);
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    EXPECT_EQ(dvd_titles(scratch / image).size(), 3u);
    expect_only({files[0], files[1], files[2], scratch / image});
}

// Ctrl-C during a conversion stops it: no image, no work folder left.
TEST_F(CliDiscImageTest, InterruptedRunWritesNoImage)
{
    const fs::path file = source("long.mp4", 20);
    ProgramRun run{{"disc", "--json", "-o", "stopped.iso", file.string()}, scratch.path(), std::chrono::seconds(120)};
    run.interrupt_when = [](const std::string& out) { return out.find("\"event\":\"plan\"") != std::string::npos; };
    const ProgramResult r = run_quillon(run);
    EXPECT_EQ(r.exit_code, 130) << shown(r);
    expect_only({file});
}

TEST_F(CliDiscImageTest, UsageErrorsAreRefused)
{
    const fs::path file = source("a.mp4", 1);
    std::vector<std::vector<std::string>> cases = {
        {"disc", file.string()},                                   // no image
        {"disc", "-o", "x.cue", file.string()},                    // a DVD image is .iso
        {"disc", "-f", "vcd", "-o", "x.iso", file.string()},       // a VCD image is .cue
        {"disc", "-f", "vcd", "--folder", "F", file.string()},     // folders are for DVD
        {"disc", "--medium", "big", "-o", "x.iso", file.string()}, // unknown medium
        {"disc", "--chapters", "0", "-o", "x.iso", file.string()},
        {"disc", "-f", "blu-ray", "-o", "x.iso", file.string()},
        {"disc", "--effort", "slow", "-o", "x.iso", file.string()},
        {"disc", "-o", "x.iso"}};
    std::vector<std::string> hundred = {"disc", "-o", "x.iso"}; // a DVD holds at most 99 titles
    hundred.insert(hundred.end(), 100, file.string());
    cases.push_back(hundred);
    for (const auto& args : cases) {
        const ProgramResult r = run_quillon({args, scratch.path()});
        EXPECT_EQ(r.exit_code, 2) << args[1] << " " << args[2] << "\n" << shown(r);
    }
}

} // namespace
} // namespace quillon::test
