// quillon engine, probe, frame, help and usage errors, run as a child process.
#include <fstream>
#include <regex>

#include "cli/cli_test_support.h"
#include "support/disc_rules.h"

namespace quillon::test {
namespace {

using fixtures::Container;
namespace fs = std::filesystem;

// Copies both streams of the generated clip into a Matroska file with the engine's -vcodec copy
// and -acodec copy options, then reads the file back to check that the container changed while the
// codecs and the 160-pixel width came through as they were.
TEST_F(CliTest, EngineCopiesStreamsWithTheEngineVocabulary)
{
    const auto source = clip("tiny.mp4", tiny_clip());
    const ProgramResult r = run_quillon({{"engine", "-i", source.string(), "-vcodec", "copy", "-acodec", "copy",
                                         path("copy.mkv")}});
    // The ASSERT ends the test on a non-zero exit so the checks below never read an output that
    // may not exist; the result of shown(r) goes into the failure message.
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const MediaFacts facts = read_media(path("copy.mkv"));
    ASSERT_TRUE(facts.opened) << facts.error;
    EXPECT_EQ(facts.format, "matroska,webm");
    // first() yields a pointer that may be null when no stream of that type was found, so the
    // video stream is checked before it is dereferenced below.
    ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->codec, "h264");
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->width, 160);
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_AUDIO)->codec, "aac");
    EXPECT_NE(r.out.find("done"), std::string::npos) << shown(r);
}

// The options between the input and small.mpeg all bind to that output, so the file read back must
// show their combined effect: no audio, the mpeg1video codec and the 96-pixel width from -s 96x72.
TEST_F(CliTest, EngineOptionsApplyToTheFollowingInputOrOutput)
{
    const auto source = clip("tiny.mp4", tiny_clip());
    // -an is a flag without a value; -s and -r belong to the output after them.
    const ProgramResult r = run_quillon({{"engine", "-i", source.string(), "-an", "-vcodec", "mpeg1video", "-s",
                                         "96x72", "-r", "25", path("small.mpg")}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const MediaFacts facts = read_media(path("small.mpg"));
    EXPECT_EQ(facts.count(AVMEDIA_TYPE_AUDIO), 0);
    ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->codec, "mpeg1video");
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->width, 96);
}

// -target pal-vcd is one option standing for a whole set of settings; the output is judged against
// the PAL 4:3 VCD rules from disc_rules rather than against single fields.
TEST_F(CliTest, EngineMakesATargetFile)
{
    const auto source = clip("tiny.mp4", tiny_clip());
    const ProgramResult r = run_quillon({{"engine", "-i", source.string(), "-target", "pal-vcd", path("vcd.mpg")}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const std::vector<std::string> broken =
        disc_rule_violations(path("vcd.mpg"), disc_rules(DiscType::vcd, DiscNorm::pal, DisplayAspect::four_three));
    // Each broken rule becomes its own non-fatal failure, so one run lists every violation, and an
    // empty list passes.
    for (const std::string& line : broken) ADD_FAILURE() << line;
}

// Table-driven: each case gives the arguments, the exit status and a fragment of the message. Exit
// 1 is for a file that cannot be read or yields no stream; exit 2 is for bad command lines such as
// an unknown option, an odd width (97 is not a multiple of 2), no output name or an option without
// its value.
TEST_F(CliTest, EngineReportsItsErrorsWithExitStatuses)
{
    // Converted to a string once so it can sit directly in the argument vectors of the table.
    const auto source = clip("tiny.mp4", tiny_clip()).string();
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    } const cases[] = {
        {{"engine", "-i", path("missing.mp4"), path("o.mpg")}, 1, "missing.mp4"},
        {{"engine", "-i", source, "-nosuchoption", "1", path("o.mpg")}, 2, "-nosuchoption"},
        {{"engine", "-i", source, "-s", "97x72", path("o.mpg")}, 2, "Frame size must be a multiple of 2"},
        {{"engine", "-i", source}, 2, "At least one output file must be specified"},
        {{"engine", "-i", source, "-b"}, 2, "-b needs a value"},
        {{"engine", "-i", source, "-an", "-vn", path("o.mpg")}, 1, "does not contain any stream"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = run_quillon({c.args});
        EXPECT_EQ(r.exit_code, c.exit_code) << shown(r);
        // Standard output and standard error are joined before the search, so the test does not
        // depend on which stream the message goes to.
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << shown(r);
    }
}

TEST_F(CliTest, HelpVersionAndUsageErrors)
{
    ProgramResult r = run_quillon({{"--version"}});
    EXPECT_EQ(r.exit_code, 0);
    // rfind with a start position of 0 can only match at the very beginning, so this is a
    // starts-with test on the version line.
    EXPECT_EQ(r.out.rfind("quillon ", 0), 0u) << r.out;
    r = run_quillon({{"--help"}});
    EXPECT_EQ(r.exit_code, 0);
    // The top-level help must name each of the four commands.
    for (const char* command : {"convert", "engine", "probe", "frame"}) EXPECT_NE(r.out.find(command), std::string::npos);
    r = run_quillon({{"convert", "--help"}});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"--output-dir", "--format", "--quality", "--jobs", "--json", "--sample-rate"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // Each vector is one command line that must be refused as a usage error. None of the named
    // files exist, and a missing file gives exit 1 elsewhere, so exit 2 here also shows that the
    // arguments are checked before any file is opened.
    const std::vector<std::string> usage_errors[] = {
        {"convert", "--no-such-option", "a.avi"},
        {"convert"},
        {"convert", "-f", "mkv", "a.avi"},
        {"convert", "-f", "vcd", "-q", "6", "a.avi"},
        {"convert", "--volume", "513", "a.avi"},
        {"convert", "--size", "big", "a.avi"},
        {"convert", "--rate", "50", "a.avi"},
        {"convert", "-j", "0", "a.avi"},
        {"convert", "--loudness=-80", "a.avi"},
        {"convert", "--loudness=loud", "a.avi"},
        {"frame", "a.avi", "-o", "x.png"},
        {"probe"},
        {"transmogrify"},
    };
    for (const auto& args : usage_errors) {
        r = run_quillon({args});
        // The first two arguments are printed with the failure so the failing case can be found; a
        // one-word case prints an empty second part.
        EXPECT_EQ(r.exit_code, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n" << shown(r);
        EXPECT_NE(r.err.find("quillon: "), std::string::npos) << shown(r);
    }
}

TEST_F(CliTest, ProbePrintsTheInformationTextOrItsRecordsAsJson)
{
    const fs::path source = clip("tiny.mp4", tiny_clip());
    ProgramResult r = run_quillon({{"probe", source.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    // The text form carries the duration and the frame size of the 1 s, 160x120 clip.
    EXPECT_NE(r.out.find("Duration: 00:00:01"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("160x120"), std::string::npos) << r.out;
    r = run_quillon({{"probe", "--json", source.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const std::vector<QJsonObject> objects = json_lines(r);
    // One probed file gives exactly one JSON record.
    ASSERT_EQ(objects.size(), 1u);
    const QJsonObject& o = objects[0];
    EXPECT_EQ(text(o["file"]), source.string());
    EXPECT_EQ(o["streams"].toInt(), 2);
    // The duration is in microseconds and may differ from 1 s by up to 10 percent, that is 1e6
    // plus or minus 1e5.
    EXPECT_NEAR(o["info"].toObject()["duration_us"].toDouble(), 1e6, 0.1e6);
    const QJsonObject video = o["video"].toArray()[0].toObject();
    EXPECT_EQ(video["width"].toInt(), 160);
    // The rate is an integer division of numerator by denominator, e.g. 25/1 gives 25; std::max
    // keeps the divisor at least 1 because toInt gives 0 for a missing field.
    EXPECT_EQ(video["frame_rate_num"].toInt() / std::max(1, video["frame_rate_den"].toInt()), 25);
    EXPECT_EQ(o["audio"].toArray()[0].toObject()["sample_rate"].toInt(), 48000);
    // An unreadable file is a failure with exit 1, not a usage error, and its name appears in
    // standard error.
    r = run_quillon({{"probe", (scratch / "missing.mp4").string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("missing.mp4"), std::string::npos) << shown(r);
}

TEST_F(CliTest, FrameWritesThePictureAtThePosition)
{
    const fs::path source = clip("tiny.mp4", tiny_clip());
    ProgramResult r = run_quillon({{"frame", source.string(), "--at", "0.6", "-o", path("f.png")}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const MediaFacts facts = read_media(path("f.png"));
    ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr) << shown(r);
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->codec, "png");
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->width, 160);
    // The first picture the seek reaches at or after the position, as printed.
    std::smatch at;
    // The time the program prints is parsed out so the picture in the PNG can be checked against
    // it.
    ASSERT_TRUE(std::regex_search(r.out, at, std::regex("the picture at ([0-9.]+) s"))) << r.out;
    const double seconds = std::stod(at[1]);
    // The printed time is rounded to three decimals, hence the tolerance of one millisecond below
    // 0.6.
    EXPECT_GE(seconds, 0.6 - 0.001);
    // At 25 fps the number of the picture written must be the printed time times 25, rounded; e.g.
    // a printed 0.640 s must give picture 16.
    EXPECT_EQ(frame_number_of_picture(path("f.png"), 0), int(std::lround(seconds * 25)));
    // 30 s lies past the end of the 1 s clip: the command fails with exit 1, gives the file's
    // length and the asked time with three decimals, and leaves no PNG behind.
    r = run_quillon({{"frame", source.string(), "--at", "30", "-o", path("late.png")}});
    EXPECT_EQ(r.exit_code, 1) << shown(r);
    EXPECT_NE(r.err.find("the file is only 1.0"), std::string::npos) << shown(r);
    EXPECT_NE(r.err.find("shorter than 30.000 s"), std::string::npos) << shown(r);
    EXPECT_FALSE(fs::exists(path("late.png")));
}

// Picture groups of 4 s: the picture written is the one at the position, not
// the next key picture, and the time printed is its own.
TEST_F(CliTest, FrameOnLongPictureGroupsIsThePictureAtThePosition)
{
    // At 25 fps a key interval of 100 pictures makes the 4 s groups, so positions inside a group
    // show whether the picture was decoded up to the position or taken from a key picture.
    const fs::path source = clip("long_gop.mp4", {.duration = 8, .width = 160, .height = 120, .audio = false,
                                                  .key_interval = 100});
    const struct {
        const char* at;
        int frame;
    } cases[] = {{"5.3", 133}, {"2.5", 63}, {"0.04", 1}, {"7.9", 198}};
    for (const auto& c : cases) {
        const ProgramResult r = run_quillon({{"frame", source.string(), "--at", c.at, "-o", path("gop.png")}});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        EXPECT_EQ(frame_number_of_picture(path("gop.png"), 0), c.frame) << c.at;
        // The printed time must be the picture's own, e.g. 133 / 25.0 prints as 5.320 s.
        EXPECT_NE(r.out.find(QString::asprintf("the picture at %.3f s", c.frame / 25.0).toStdString()), std::string::npos)
            << c.at << ": " << r.out;
    }
}

// A file the libraries cannot read is named once; with --json the failure is
// one JSON line on standard output too.
TEST_F(CliTest, ProbeOfABadFileNamesItOnceAndAnswersJsonInJsonMode)
{
    const fs::path bad = scratch / "text.avi";
    // The temporary stream writes the text and closes at the end of the statement, before the
    // program reads the file.
    std::ofstream(bad) << "this is not a video\n";
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"probe", bad.string()};
        // The same file is probed again with --json placed before the file name.
        if (json) args.insert(args.begin() + 1, "--json");
        const ProgramResult r = run_quillon({args});
        EXPECT_EQ(r.exit_code, 1) << shown(r);
        // The last line says it once; the libraries' warnings before it carry no addresses.
        EXPECT_TRUE(r.err.ends_with("\nquillon: " + bad.string() + ": Unknown format\n") ||
                    r.err == "quillon: " + bad.string() + ": Unknown format\n")
            << shown(r);
        EXPECT_EQ(r.err.find(" @ 0x"), std::string::npos) << shown(r);
        if (!json) {
            // Without --json a failed probe writes nothing at all to standard output.
            EXPECT_EQ(r.out, "") << shown(r);
            continue;
        }
        const std::vector<QJsonObject> objects = json_lines(r);
        // With --json the failure is a single record naming the file and the library's error text.
        ASSERT_EQ(objects.size(), 1u) << shown(r);
        EXPECT_EQ(text(objects[0]["file"]), bad.string());
        EXPECT_EQ(text(objects[0]["error"]), "Unknown format");
    }
}

} // namespace
} // namespace quillon::test
