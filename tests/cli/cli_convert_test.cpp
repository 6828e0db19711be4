// quillon convert run as a child process on generated clips.
#include <fstream>
#include <regex>

#include "cli/cli_test_support.h"

namespace quillon::test {
namespace {

using fixtures::Container;
namespace fs = std::filesystem;

// One row of the format table: the options given to convert, the output's name inside the output
// folder, the container and codecs read back, and the sample rate, which is 0 when there is no
// audio.
struct FormatCase {
    std::vector<std::string> options;
    std::string name;   // of the output
    std::string format; // container as read back
    std::string video;
    std::string audio;  // empty: none
    int sample_rate;
};

// quillon convert -O OUT with these options, of one source.
ProgramResult convert_into(const fs::path& out, const std::vector<std::string>& options, const fs::path& source)
{
    // The argument order is the command, the output folder, the case's options and the source
    // last.
    std::vector<std::string> args{"convert", "-O", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(source.string());
    return run_quillon({args});
}

// Only -f and --avi are given, so every other setting is left to the program; the expected names
// show that mpeg1 and mpeg2 both write .mpeg, m1v and m2v keep their own extension, and --avi
// changes the container but not the name.
TEST_F(CliTest, EachFormatWithAutoChoices)
{
    const fs::path source = clip("tiny.mp4", tiny_clip());
    const FormatCase cases[] = {
        {{"-f", "mpeg1"}, "tiny.mpeg", "mpeg", "mpeg1video", "mp3", 48000},
        {{"-f", "mpeg2"}, "tiny.mpeg", "mpeg", "mpeg2video", "mp3", 48000},
        {{"-f", "m1v"}, "tiny.m1v", "mpegvideo", "mpeg1video", "", 0},
        {{"-f", "m2v"}, "tiny.m2v", "mpegvideo", "mpeg2video", "", 0},
        {{"-f", "mpeg1", "--avi"}, "tiny.mpeg", "avi", "mpeg1video", "mp3", 48000},
        {{"-f", "m2v", "--avi"}, "tiny.m2v", "avi", "mpeg2video", "", 0},
    };
    for (const FormatCase& c : cases) {
        // The trace names the format and adds " avi" when --avi follows it, e.g. "m2v avi".
        SCOPED_TRACE(c.options[1] + (c.options.size() > 2 ? " avi" : ""));
        // Each case gets a fresh folder; mpeg1 and mpeg2 both write tiny.mpeg, and in a shared
        // folder the second would be numbered instead of replacing the first.
        ScratchDir out("cli-out");
        const ProgramResult r = convert_into(out.path(), c.options, source);
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const MediaFacts facts = read_media(out / c.name);
        ASSERT_TRUE(facts.opened) << c.name << "\n" << shown(r);
        EXPECT_EQ(facts.format, c.format);
        ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr);
        EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->codec, c.video);
        EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->width, 160);
        EXPECT_NEAR(facts.first(AVMEDIA_TYPE_VIDEO)->frame_rate, 25, 0.01); // "Auto" keeps the source's 25 fps
        // The m1v and m2v video-only streams must have no audio stream at all.
        if (c.audio.empty()) {
            EXPECT_EQ(facts.count(AVMEDIA_TYPE_AUDIO), 0);
        } else {
            ASSERT_NE(facts.first(AVMEDIA_TYPE_AUDIO), nullptr);
            EXPECT_EQ(facts.first(AVMEDIA_TYPE_AUDIO)->codec, c.audio);
            EXPECT_EQ(facts.first(AVMEDIA_TYPE_AUDIO)->sample_rate, c.sample_rate);
        }
        EXPECT_NE(r.out.find("done"), std::string::npos) << shown(r);
    }
}

// Films' 5.1, 7.1 and 4.0 sound into every format: stereo for MP3, MP2 and
// the discs; and neither the sound nor the video buffer brings a warning.
TEST_F(CliTest, SurroundSourcesConvertToEveryFormat)
{
    std::vector<fs::path> sources;
    // Three half-second Matroska clips, one per channel layout, all converted together in each
    // case's single run.
    for (const std::string layout : {"5.1", "7.1", "4.0"})
        sources.push_back(clip("surround-" + layout + ".mkv",
                               {.container = Container::matroska, .duration = 0.5, .width = 160, .height = 120,
                                .channel_layout = layout}));
    struct Case {
        const char* format;
        const char* extension;
        const char* audio; // empty: none
    };
    // The disc formats put _vcd, _svcd or _dvd before .mpg, while the others use the format's own
    // extension.
    const Case cases[] = {{"mpeg1", ".mpeg", "mp3"}, {"mpeg2", ".mpeg", "mp3"},   {"m1v", ".m1v", ""},
                          {"m2v", ".m2v", ""},       {"vcd", "_vcd.mpg", "mp2"}, {"svcd", "_svcd.mpg", "mp2"},
                          {"dvd", "_dvd.mpg", "ac3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ScratchDir out("cli-out");
        // The info level makes the program print its informational and warning messages, so the
        // absence of the VBV buffer message checked below is meaningful.
        std::vector<std::string> args{"convert", "--log-level", "info", "-O", out.path().string(), "-f", c.format};
        for (const fs::path& source : sources) args.push_back(source.string());
        const ProgramResult r = run_quillon({args});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        // Both output streams are searched, so the check holds wherever the message would be
        // printed.
        EXPECT_EQ((r.out + r.err).find("VBV buffer size not set"), std::string::npos) << shown(r);
        for (const fs::path& source : sources) {
            // The output name is the source's stem plus the case's ending, e.g. surround-5.1.mkv
            // with dvd gives surround-5.1_dvd.mpg.
            const MediaFacts facts = read_media(out / (source.stem().string() + c.extension));
            ASSERT_TRUE(facts.opened) << source << "\n" << shown(r);
            EXPECT_EQ(facts.count(AVMEDIA_TYPE_VIDEO), 1);
            const StreamFacts* audio = facts.first(AVMEDIA_TYPE_AUDIO);
            // An empty C string in the table means the format has no audio stream.
            if (*c.audio == 0) {
                EXPECT_EQ(audio, nullptr);
                continue;
            }
            ASSERT_NE(audio, nullptr) << source;
            EXPECT_EQ(audio->codec, c.audio);
            // Whatever the source had, 6, 8 or 4 channels, each audio output must be stereo.
            EXPECT_EQ(audio->channels, 2) << source;
        }
    }
}

TEST_F(CliTest, ExplicitChoicesReachTheOutput)
{
    const fs::path source = clip("tiny.mp4", tiny_clip());
    const ProgramResult r = run_quillon({{"convert", "-O", scratch.path().string(), "-f", "mpeg2", "-q", "4", "--size",
                                          "96x72", "--rate", "25", "--aspect", "16:9", "--volume", "300",
                                          "--sample-rate", "44100", "--channels", "mono", "--duration", "600",
                                          source.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const MediaFacts facts = read_media(scratch / "tiny.mpeg");
    const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
    const StreamFacts* audio = facts.first(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio) << shown(r);
    EXPECT_EQ(video->width, 96);
    EXPECT_EQ(video->height, 72);
    EXPECT_NEAR(video->frame_rate, 25, 0.01);
    // The display aspect is width times sample aspect over height; 96x72 is 4:3, so reaching 16:9
    // needs a sample aspect of 4:3, since 96 times 4/3 over 72 is 16/9, about 1.778.
    EXPECT_NEAR(96.0 * video->sar_num / video->sar_den / 72, 16.0 / 9, 0.02) << video->sar_num << ":" << video->sar_den;
    EXPECT_EQ(audio->sample_rate, 44100);
    EXPECT_EQ(audio->channels, 1);
    // The span of the video from its first timestamp to the end of its last picture; the expected
    // 0.6 s of the 1 s clip shows that 600 is taken in milliseconds.
    EXPECT_NEAR(video->last_end - video->first_time, 0.6, 0.1); // --duration 600
}

TEST_F(CliTest, StartAndExtraOptionsReachTheRecords)
{
    const fs::path source = clip("tiny.mp4", tiny_clip());
    ProgramResult r = run_quillon({{"convert", "-O", scratch.path().string(), "--avi", "--rate", "25", "--start", "480",
                                    "-x", "metadata=title=Hello", "--input-option", "f=mov", source.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    // --avi changes the container only, so the output still carries the .mpeg name.
    const MediaFacts facts = read_media(scratch / "tiny.mpeg");
    EXPECT_EQ(facts.format, "avi");
    EXPECT_EQ(facts.title, "Hello");
    // 480 is also taken in milliseconds: 0.48 s at 25 fps is 12 pictures, so the first picture of
    // the output is picture 12.
    EXPECT_EQ(frame_number_of_picture(scratch / "tiny.mpeg", 0), 12); // 0.48 s into a 25 fps source
    // An input format the library does not know fails the file with exit 1, and the reason given
    // on standard output names the format.
    r = run_quillon({{"convert", "-O", (scratch / "bad").string(), "--input-option", "f=nosuchformat", source.string()}});
    EXPECT_EQ(r.exit_code, 1) << shown(r);
    EXPECT_NE(r.out.find("format: nosuchformat"), std::string::npos) << shown(r);
    // A misspelt name or a value of the wrong kind is refused before anything is made.
    for (const std::string refused : {"max_qdiff=1", "g=fifteen"}) {
        r = run_quillon({{"convert", "-O", (scratch / "refused").string(), "-x", refused, source.string()}});
        EXPECT_EQ(r.exit_code, 2) << refused << "\n" << shown(r);
        EXPECT_NE(r.err.find("no engine option takes -x " + refused), std::string::npos) << shown(r);
        // The -O folder is not even created when an -x option is refused.
        EXPECT_FALSE(fs::exists(scratch / "refused")) << refused;
    }
}

TEST_F(CliTest, OutputNamesNeverOverwriteAndDropOnlyTheLastExtension)
{
    // A source with two dots in its name, to check that only the last extension is replaced.
    const fs::path dotted = scratch / "a.b.avi";
    fs::copy_file(clip("tiny.avi", tiny_clip(Container::avi)), dotted);
    const fs::path mp4 = scratch / "clip.mp4";
    fs::copy_file(clip("tiny.mp4", tiny_clip()), mp4);
    // No output folder: next to the sources. Two sources with one base name in one run.
    fs::copy_file(clip("tiny.mkv", tiny_clip(Container::matroska)), scratch / "clip.mkv");
    // No -O, so each output goes next to its source; clip.mp4 and clip.mkv share the base name, so
    // the second becomes clip_(1).mpeg, and a.b.avi keeps its inner dot to give a.b.mpeg.
    ProgramResult r = run_quillon({{"convert", mp4.string(), (scratch / "clip.mkv").string(), dotted.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    EXPECT_TRUE(fs::exists(scratch / "clip.mpeg"));
    EXPECT_TRUE(fs::exists(scratch / "clip_(1).mpeg"));
    EXPECT_TRUE(fs::exists(scratch / "a.b.mpeg"));
    // A second run takes the next free numbers.
    r = run_quillon({{"convert", mp4.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    EXPECT_TRUE(fs::exists(scratch / "clip_(2).mpeg"));
    // DVD output has its own name ending, so clip_dvd.mpg is free and takes no number.
    r = run_quillon({{"convert", "-f", "dvd", "--tv", "pal", mp4.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    EXPECT_TRUE(fs::exists(scratch / "clip_dvd.mpg"));
    // clip_(1).mpeg came from the first run with the default format; its video must still read as
    // mpeg1video, so the later runs did not overwrite it.
    EXPECT_EQ(read_media(scratch / "clip_(1).mpeg").first(AVMEDIA_TYPE_VIDEO)->codec, "mpeg1video");
}

// Reads the whole file as raw bytes into one string; a file that cannot be opened reads as an
// empty string.
std::string bytes_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the list gets its own whole output: the same file twice, one
// name from two folders, a name a user's file has, a source's own name. No
// file that was there before is changed.
TEST_F(CliTest, EveryFileWritesItsOwnWholeOutput)
{
    const fs::path pal = clip("pal.avi", tiny_clip(Container::avi));
    fs::create_directories(scratch / "a");
    fs::create_directories(scratch / "b");
    fs::copy_file(pal, scratch / "a" / "pal.avi");
    fs::copy_file(pal, scratch / "b" / "pal.avi");
    fs::create_directories(scratch / "taken");
    // A file that is not media at the exact name the converter would choose in that folder.
    std::ofstream(scratch / "taken" / "pal.mpeg") << "the user's own file";
    fs::create_directories(scratch / "own");
    const fs::path own = scratch / "own" / "own.mpeg";
    // Converts once and renames the result to own.mpeg, so the last case has an .mpeg source whose
    // default output name would be its own name.
    ASSERT_EQ(run_quillon({{"convert", "-O", (scratch / "own").string(), pal.string()}}).exit_code, 0);
    fs::rename(scratch / "own" / "pal.mpeg", own);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> outputs; // relative to the scratch folder
    };
    const std::string a = (scratch / "a" / "pal.avi").string(), b = (scratch / "b" / "pal.avi").string();
    // Expected outputs are relative to the scratch folder; in the last case the source own.mpeg
    // must give own_(1).mpeg instead of overwriting itself.
    const Case cases[] = {
        {"the same file twice", {"-O", path("twice"), a, a}, {"twice/pal.mpeg", "twice/pal_(1).mpeg"}},
        {"one name from two folders", {"-O", path("two"), a, b}, {"two/pal.mpeg", "two/pal_(1).mpeg"}},
        {"a user's file in the folder", {"-O", path("taken"), a}, {"taken/pal_(1).mpeg"}},
        {"the source's own folder", {own.string()}, {"own/own_(1).mpeg"}},
    };
    // Both files are read before any case runs so their bytes can be compared once all cases have
    // run.
    const std::string users_file = bytes_of(scratch / "taken" / "pal.mpeg"), source = bytes_of(own);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run_quillon({args});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        for (const std::string& output : c.outputs) {
            const MediaFacts facts = read_media(scratch / output);
            ASSERT_TRUE(facts.opened && facts.first(AVMEDIA_TYPE_VIDEO)) << output << "\n" << shown(r);
            // An end past 0.9 s of the 1 s clip shows each output is complete, not a cut-off
            // piece.
            EXPECT_GT(facts.first(AVMEDIA_TYPE_VIDEO)->last_end, 0.9) << output;
        }
    }
    EXPECT_EQ(bytes_of(scratch / "taken" / "pal.mpeg"), users_file);
    EXPECT_EQ(bytes_of(own), source);
}

TEST_F(CliTest, TwoJobsConvertFourFiles)
{
    // Two jobs and four inputs, so both jobs must take more than one file.
    std::vector<std::string> args{"convert", "-j", "2", "-O", (scratch / "out").string()};
    for (int i = 0; i < 4; ++i) {
        const fs::path file = scratch / ("file" + std::to_string(i) + ".mp4");
        // Each input is a copy of the same clip under its own name, so the four outputs do not
        // collide.
        fs::copy_file(clip("tiny.mp4", tiny_clip()), file);
        args.push_back(file.string());
    }
    const ProgramResult r = run_quillon({args});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    for (int i = 0; i < 4; ++i) {
        const MediaFacts facts = read_media(scratch / "out" / ("file" + std::to_string(i) + ".mpeg"));
        ASSERT_TRUE(facts.opened) << i;
        // The 1 s clip at 25 fps must decode to 25 pictures in each output, give or take one.
        EXPECT_NEAR(count_decoded_video_frames(scratch / "out" / ("file" + std::to_string(i) + ".mpeg")), 25, 1) << i;
    }
}

// A long list keeps only the files in hand open: 40 files convert where the
// program may open 32 files in all (each file open means its input and output).
TEST_F(CliTest, ALongListConvertsWithFewOpenFiles)
{
    std::vector<std::string> args{"convert", "-j", "2", "-O", (scratch / "out").string()};
    const fs::path model = clip("tiny.mp4", tiny_clip());
    for (int i = 0; i < 40; ++i) {
        const fs::path file = scratch / ("many" + std::to_string(i) + ".mp4");
        // Hard links give 40 distinct names for one clip without copying its data.
        fs::create_hard_link(model, file);
        args.push_back(file.string());
    }
    // The child may hold only 32 open files in all, fewer than the 40 inputs, so the run can only
    // succeed if finished files are closed before later ones are opened.
    const ProgramResult r = run_quillon({.args = args, .open_files = 32});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    // Each of the 40 outputs must exist and be non-empty.
    for (int i = 0; i < 40; ++i) EXPECT_GT(fs::file_size(scratch / "out" / ("many" + std::to_string(i) + ".mpeg")), 0u) << i;
}

TEST_F(CliTest, DamagedFilesFailAloneWithTheSystemsMessage)
{
    const fs::path good = clip("tiny.mp4", tiny_clip());
    const fs::path text = scratch / "notes.avi", empty = scratch / "empty.mp4", cut = scratch / "cut.png";
    // Three damaged inputs: a text file that is not media, an empty file and a PNG cut short.
    fixtures::damage_file({}, text, fixtures::Damage::not_media);
    fixtures::damage_file({}, empty, fixtures::Damage::zero_length);
    fixtures::damage_file(clip("still.png", {.container = fixtures::Container::png}), cut, fixtures::Damage::truncated, 0.01);
    // One good source among four bad ones, one of which does not exist; the run ends with exit 1,
    // but the good file is still converted.
    const ProgramResult r = run_quillon({{"convert", "-O", (scratch / "out").string(), text.string(), good.string(),
                                          empty.string(), (scratch / "missing.mp4").string(), cut.string()}});
    EXPECT_EQ(r.exit_code, 1) << shown(r);
    EXPECT_TRUE(read_media(scratch / "out" / "tiny.mpeg").opened) << shown(r);
    // A failed file leaves no output of its own behind.
    EXPECT_FALSE(fs::exists(scratch / "out" / "notes.mpeg"));
    // The summary names each failure with the library's words.
    EXPECT_NE(r.out.find("notes.avi: Unknown format"), std::string::npos) << shown(r);
    EXPECT_NE(r.out.find("missing.mp4: no such file or directory"), std::string::npos) << shown(r);
    EXPECT_NE(r.out.find("empty.mp4: Unknown format"), std::string::npos) << shown(r);
    EXPECT_NE(r.out.find("cut.png: no picture of input stream #0.0 could be read; the file may be damaged"),
              std::string::npos)
        << shown(r);
}

// A disc format's own values win over the user's choices, and the program
// says which, once, before converting; choices the disc would give anyway
// and other formats bring no warning.
TEST_F(CliTest, DiscFormatsNameTheChoicesTheyOverride)
{
    // Each case gives the options and the one warning line expected at the start of standard
    // error; the last two cases expect none.
    const fs::path source = clip("tiny.mp4", tiny_clip());
    struct Case {
        std::vector<std::string> options;
        std::string warning; // empty: none
    };
    const Case cases[] = {
        {{"-f", "dvd", "--sample-rate", "8000", "--channels", "mono"},
         "quillon: warning: DVD keeps its own sample rate 48000 Hz instead of 8000 Hz; channels stereo instead of mono\n"},
        {{"-f", "vcd", "--tv", "pal", "--rate", "30", "--video-kbps", "2000", "--audio-kbps", "128"},
         "quillon: warning: VCD keeps its own frame rate 25 instead of 30; video bit rate 1150 kbit/s instead of 2000 "
         "kbit/s; audio bit rate 224 kbit/s instead of 128 kbit/s\n"},
        {{"-f", "svcd", "--tv", "ntsc", "--size", "640x480"},
         "quillon: warning: SVCD keeps its own size 480x480 instead of 640x480\n"},
        {{"-f", "svcd", "--tv", "ntsc", "--size", "480x480", "--sample-rate", "44100", "--channels", "stereo"}, ""},
        {{"-f", "mpeg1", "--sample-rate", "8000", "--channels", "mono"}, ""},
    };
    for (const Case& c : cases) {
        // options[1] is the format name, which labels the trace.
        SCOPED_TRACE(c.options[1]);
        ScratchDir out("cli-out");
        const ProgramResult r = convert_into(out.path(), c.options, source);
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        const std::size_t at = r.err.find("quillon: warning: ");
        if (c.warning.empty()) {
            EXPECT_EQ(at, std::string::npos) << shown(r);
            continue;
        }
        // The warning must be the very first text on standard error, printed before any conversion
        // output.
        EXPECT_EQ(r.err.substr(0, c.warning.size()), c.warning) << shown(r);
        // A search starting just past the first warning finds no second one, so it is printed
        // once.
        EXPECT_EQ(r.err.find("quillon: warning: ", at + 1), std::string::npos) << shown(r);
    }
    // The file has the disc's sound, as the warning says; with --json the warning is one JSON line.
    const ProgramResult r = run_quillon({{"convert", "--json", "-O", (scratch / "json").string(), "-f", "dvd",
                                          "--sample-rate", "8000", "--channels", "mono", source.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const MediaFacts facts = read_media(scratch / "json" / "tiny_dvd.mpg");
    ASSERT_NE(facts.first(AVMEDIA_TYPE_AUDIO), nullptr) << shown(r);
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_AUDIO)->sample_rate, 48000);
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_AUDIO)->channels, 2);
    const std::vector<QJsonObject> events = json_lines(r);
    ASSERT_FALSE(events.empty()) << shown(r);
    // The warning is the first JSON event, and each overridden choice is listed with what was
    // asked and the value kept.
    const QJsonObject warning = events.front();
    EXPECT_EQ(text(warning["level"]), "warning");
    EXPECT_EQ(text(warning["message"]), "DVD keeps its own sample rate 48000 Hz instead of 8000 Hz; channels stereo instead of mono");
    const QJsonArray overridden = warning["overridden"].toArray();
    // Two choices were overridden: the sample rate and the channels.
    ASSERT_EQ(overridden.size(), 2);
    EXPECT_EQ(text(overridden[0].toObject()["choice"]), "sample rate");
    EXPECT_EQ(text(overridden[0].toObject()["asked"]), "8000 Hz");
    EXPECT_EQ(text(overridden[0].toObject()["value"]), "48000 Hz");
    // In --json mode the warning goes only to standard output as JSON, so standard error holds no
    // warning text.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << shown(r);
}

TEST_F(CliTest, JsonLinesDescribeEveryEventAndTheSummary)
{
    const fs::path good = clip("tiny.mp4", tiny_clip());
    const fs::path notes = scratch / "notes.avi";
    fixtures::damage_file({}, notes, fixtures::Damage::not_media);
    const ProgramResult r = run_quillon({{"convert", "--json", "--log-level", "info", "-O",
                                          (scratch / "out").string(), good.string(), notes.string()}});
    EXPECT_EQ(r.exit_code, 1) << shown(r);
    const std::vector<QJsonObject> events = json_lines(r);
    ASSERT_FALSE(events.empty());
    int ends = 0, logs = 0;
    for (const QJsonObject& e : events) {
        // Comparing a QJsonValue with a string gives a bool, which adds 0 or 1 to the counters.
        ends += e["event"] == "end";
        logs += e["event"] == "log";
        // A done file's end line carries the size of what it wrote.
        if (e["event"] == "end" && e["status"] == "done") {
            EXPECT_GT(e["size"].toInteger(), 0) << text(e["output"]);
        }
    }
    // One end event per file, the failed file included.
    EXPECT_EQ(ends, 2);
    EXPECT_GT(logs, 0); // information lines of the conversion
    // The summary is always the last event and counts the one converted and the one failed file.
    const QJsonObject summary = events.back();
    EXPECT_EQ(text(summary["event"]), "summary");
    EXPECT_EQ(summary["exit_code"].toInt(), 1);
    EXPECT_EQ(summary["converted"].toInt(), 1);
    EXPECT_EQ(summary["failed"].toInt(), 1);
    // The files appear in command-line order: the good clip, then notes.avi.
    const QJsonArray files = summary["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(text(files[0].toObject()["status"]), "done");
    EXPECT_EQ(text(files[0].toObject()["output"]), (scratch / "out" / "tiny.mpeg").string());
    EXPECT_GT(files[0].toObject()["size"].toInteger(), 0);
    EXPECT_EQ(text(files[1].toObject()["status"]), "failed");
    EXPECT_FALSE(text(files[1].toObject()["message"]).empty());
}

TEST_F(CliTest, CtrlCStopsCleanlyAndKeepsThePartialOutput)
{
    // Long enough to be interrupted on a fast machine too: a minute of small
    // pictures scaled up for a DVD; the first report of the first file stops it.
    const fs::path source = clip("long.mp4", {.duration = 60, .width = 64, .height = 48});
    fs::copy_file(source, scratch / "second.mp4");
    const ProgramResult r = run_quillon({.args = {"convert", "--json", "-f", "dvd", "-O", (scratch / "out").string(),
                                                  source.string(), (scratch / "second.mp4").string()},
                                         .interrupt_when = [](const std::string& out) {
                                             return std::regex_search(out, std::regex("\"index\":0,[^\n]*\"time_ms\":[1-9]"));
                                         }});
    // 130 is the usual exit status for an interrupt: 128 plus signal 2, SIGINT.
    EXPECT_EQ(r.exit_code, 130) << shown(r);
    const std::vector<QJsonObject> events = json_lines(r);
    ASSERT_FALSE(events.empty()) << shown(r);
    const QJsonArray files = events.back()["files"].toArray();
    ASSERT_EQ(files.size(), 2) << shown(r);
    EXPECT_EQ(text(files[0].toObject()["status"]), "stopped");
    // The second file was never begun, and its status says so.
    EXPECT_EQ(text(files[1].toObject()["status"]), "not started");
    // What the stopped file wrote is kept under a name that says so, never the finished name.
    const fs::path partial = scratch / "out" / "long_dvd.partial.mpg";
    EXPECT_EQ(text(files[0].toObject()["output"]), partial.string());
    // No file exists under the finished name.
    EXPECT_FALSE(fs::exists(scratch / "out" / "long_dvd.mpg"));
    const MediaFacts facts = read_media(partial);
    ASSERT_TRUE(facts.opened) << shown(r);
    ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr);
    // The partial output is a readable file with some pictures, ending well before the 60 s of the
    // source.
    EXPECT_GT(facts.first(AVMEDIA_TYPE_VIDEO)->packets, 0);
    EXPECT_LT(facts.first(AVMEDIA_TYPE_VIDEO)->last_end, 59.0); // stopped before the end
    // The second file's output is either absent or empty.
    EXPECT_FALSE(fs::exists(scratch / "out" / "second_dvd.mpg") && fs::file_size(scratch / "out" / "second_dvd.mpg") > 0);
}

// A library warning (the MP3 demuxer estimating the length of a file without
// its "Info" frame) is labelled a warning, shown from "info" on, and a
// successful run at the default level prints no "error:" line.
TEST_F(CliTest, LibraryWarningsAreLabelledWarnings)
{
    const fs::path source = scratch / "no_info.mp3";
    fixtures::make_clip(source, {.container = Container::mp3, .duration = 1.0});
    // Overwrites the "Info" tag so the demuxer has to estimate the duration; the patch must report
    // 1 before the file is used.
    ASSERT_EQ(fixtures::patch_after(source, "Info", 0, "Zzzz"), 1);
    struct Case {
        const char* level;
        bool shows_warning;
    };
    // At the error level the library warning must be hidden, and at info it must appear.
    for (const Case c : {Case{"error", false}, Case{"info", true}}) {
        SCOPED_TRACE(c.level);
        ScratchDir out("cli-out");
        const ProgramResult r =
            run_quillon({{"convert", "--log-level", c.level, "-f", "mpeg2", "-O", out.path().string(), source.string()}});
        ASSERT_EQ(r.exit_code, 0) << shown(r);
        // Neither level may print an "error:" line for this successful run.
        EXPECT_EQ(r.err.find("error:"), std::string::npos) << shown(r);
        // Both the "[mp3]" label after "warning:" and the library's own text are required, so some
        // other warning does not count.
        const bool warned = r.err.find("warning: [mp3] ") != std::string::npos &&
                            r.err.find("Estimating duration from bitrate") != std::string::npos;
        EXPECT_EQ(warned, c.shows_warning) << shown(r);
    }
}

// The last progress line of a finished file says all of it was converted,
// and at what average speed (not the last instant's "0 fps").
TEST_F(CliTest, FinishedFileShowsWholeProgressAndAverageSpeed)
{
    const fs::path video = clip("tiny.mp4", tiny_clip());
    const fs::path sound = scratch / "tone.mp3";
    fixtures::make_clip(sound, {.container = Container::mp3, .duration = 1.0});
    const ProgramResult r = run_quillon(
        {{"convert", "-f", "mpeg1", "-O", (scratch / "out").string(), video.string(), sound.string()}});
    ASSERT_EQ(r.exit_code, 0) << shown(r);
    const std::vector<std::string> lines = r.out_lines();
    // Captures the file name from the last progress line, e.g. "[1/2] 100%  tiny.mp4  ..."; the
    // single \d fits the two files of this run.
    const std::regex last_line(R"(\[\d/2\] 100%  (\S+)  .*)");
    // The line must end with two spaces and a positive whole number of fps with no leading zero,
    // so "0 fps" fails.
    const std::regex average_speed(R"(.*  [1-9]\d* fps$)");
    int finished = 0;
    // Starts at 1 because each "done: " line is checked against the line before it.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].starts_with("done: ")) continue;
        ++finished;
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i - 1], parts, last_line)) << lines[i - 1] << "\n" << shown(r);
        // The done line must name the same file as the progress line above it.
        EXPECT_NE(lines[i].find(parts[1].str()), std::string::npos) << "the line belongs to the file that ended";
        // Only the video file's speed is checked, since the MP3 has no pictures to count.
        if (parts[1] == "tiny.mp4") {
            EXPECT_TRUE(std::regex_match(lines[i - 1], average_speed)) << lines[i - 1];
        }
    }
    // Both files must end with their own done line.
    EXPECT_EQ(finished, 2) << shown(r);
}

} // namespace
} // namespace quillon::test
