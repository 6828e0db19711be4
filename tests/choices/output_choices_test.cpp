// The mapping of output choices onto the options records: fields per format,
// quality presets and "Auto", names and collisions, and the disc formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "ChoiceMapping/disc_formats.h"
#include "ChoiceMapping/output_choices.h"
#include "support/test_support.h"

namespace quillon {
namespace {

// Finds a format by its Name in OutputFormats; an unknown name records a test failure and returns
// 0 so the test can go on.
int format_named(std::string_view name)
{
    for (std::size_t i = 0; i < OutputFormats().size(); ++i)
        if (OutputFormats()[i].Name == name) return int(i);
    ADD_FAILURE() << "no format " << name;
    return 0;
}

// Positional fields: the path, an empty second field, then 700000, 96000 and 4/3; the first test
// shows the two numbers coming back as the video and audio bit rates.
const ChoiceSource source{"/videos/clip.avi", "", 700000, 96000, 4.0f / 3.0f};

// Reports every name as free, so names built with it are the plain first choice whatever is on
// disk.
NameTaken nothing_taken = [](const std::string&) { return false; };

// Defaults to the "/out/" folder and the shared source.
TOutputOptions build(const OutputChoices& choices, const std::string& folder = "/out/")
{
    return BuildOutputOptions(choices, folder, source, nothing_taken);
}

TEST(OutputChoices, Mpeg1WithAutoChoicesTakesTheSourcesRatesAndFixedTexts)
{
    // All-default choices give MPEG-1 with Auto everywhere: the source's bit rates pass through,
    // while frame rate and sample rate come out as "29" and 22050.
    const TOutputOptions o = build({});
    EXPECT_EQ(o.FileName, "/out/clip.mpeg");
    EXPECT_EQ(o.FileFormat, "mpeg");
    EXPECT_EQ(o.VideoCodec, "mpeg1video");
    EXPECT_EQ(o.AudioCodec, "libmp3lame");
    EXPECT_EQ(o.AudioSampleRate, 22050);
    EXPECT_EQ(o.FrameRate, "29");
    EXPECT_EQ(o.VideoBitrate, 700000);
    EXPECT_EQ(o.AudioBitrate, 96000);
    EXPECT_EQ(o.FrameSize, "");
    EXPECT_EQ(o.FrameAspectRatio, "");
    EXPECT_EQ(o.AudioChannels, -1);
    EXPECT_EQ(o.AudioVolume, -1);
    EXPECT_EQ(o.Target, 0);
    EXPECT_EQ(o.Info.TimeStamp, 0.0);
    EXPECT_TRUE(o.DisableSubtitle);
}

struct FormatCase {
    std::string_view name;
    bool avi;
    std::string file_format, video_codec, audio_codec, file_name;
    int target;
};

TEST(OutputChoices, EachFormatSetsItsContainerCodecsTargetAndName)
{
    // Disc formats (targets 1 to 3) leave container and codecs empty and end the name in _vcd,
    // _svcd or _dvd with .mpg; the others use their own extension and keep target 0, and an AVI
    // choice shows up in the container for mpeg2 and m2v but not for svcd.
    const FormatCase cases[] = {
        {"mpeg1", false, "mpeg", "mpeg1video", "libmp3lame", "/out/clip.mpeg", 0},
        {"mpeg2", false, "mpeg", "mpeg2video", "libmp3lame", "/out/clip.mpeg", 0},
        {"mpeg2", true, "avi", "mpeg2video", "libmp3lame", "/out/clip.mpeg", 0},
        {"m1v", false, "", "", "", "/out/clip.m1v", 0},
        {"m2v", true, "avi", "mpeg2video", "", "/out/clip.m2v", 0}, // video only, also in AVI
        {"vcd", false, "", "", "", "/out/clip_vcd.mpg", 1},
        {"svcd", true, "", "", "", "/out/clip_svcd.mpg", 2},
        {"dvd", false, "", "", "", "/out/clip_dvd.mpg", 3},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.avi ? " avi" : ""));
        // Only Format and AviContainer are set; every other choice stays at its default.
        const TOutputOptions o = build({.Format = format_named(c.name), .AviContainer = c.avi});
        EXPECT_EQ(o.FileFormat, c.file_format);
        EXPECT_EQ(o.VideoCodec, c.video_codec);
        EXPECT_EQ(o.AudioCodec, c.audio_codec);
        EXPECT_EQ(o.FileName, c.file_name);
        EXPECT_EQ(o.Target, c.target);
        EXPECT_EQ(o.DefaultNorm, 1);
        // True only for an "m?v" name with AVI chosen, which in this table is m2v in AVI; m1v
        // without AVI keeps its audio.
        EXPECT_EQ(o.DisableAudio, c.name[0] == 'm' && c.name[2] == 'v' && c.avi);
    }
}

TEST(OutputChoices, QualityPresetsAndCheckedBitRates)
{
    // Records hold bit/s, so preset 5 of mpeg1 is 1152 kbit/s video and 192 kbit/s audio.
    TOutputOptions o = build({.Format = format_named("mpeg1"), .Quality = 5});
    EXPECT_EQ(o.VideoBitrate, 1152000);
    EXPECT_EQ(o.AudioBitrate, 192000);
    o = build({.Format = format_named("mpeg2"), .Quality = 6});
    EXPECT_EQ(o.VideoBitrate, 5000000);
    EXPECT_EQ(o.AudioBitrate, 224000);
    // A checked bit rate wins over the preset; 0 is kept (and then not applied).
    o = build({.Format = format_named("m2v"), .Quality = 2, .SetVideoBitRate = true, .VideoKbps = 0,
               .SetAudioBitRate = true, .AudioKbps = 160});
    // The checked 0 replaces preset 2's rate and is stored as 0.
    EXPECT_EQ(o.VideoBitrate, 0);
    EXPECT_EQ(o.AudioBitrate, 160000);
    // A quality outside the format's list counts as "Auto".
    o = build({.Format = format_named("mpeg1"), .Quality = 6});
    // Quality 6 is past mpeg1's list, so the source's 700000 is used, as with Auto.
    EXPECT_EQ(o.VideoBitrate, 700000);
}

TEST(OutputChoices, PictureAndAudioChoices)
{
    // FrameRate, Aspect, SampleRate and Channels are list indexes: rate 1 gives "23", aspect 2
    // gives "16:9", sample rate 4 gives 44100 Hz.
    const TOutputOptions o = build({.FrameSize = "720x576", .FrameRate = 1, .Aspect = 2, .AdjustVolume = true,
                                    .Volume = 300, .SampleRate = 4, .Channels = 1});
    EXPECT_EQ(o.FrameSize, "720x576");
    EXPECT_EQ(o.FrameRate, "23");
    EXPECT_EQ(o.FrameAspectRatio, "16:9");
    EXPECT_EQ(o.AudioVolume, 300);
    EXPECT_EQ(o.AudioSampleRate, 44100);
    EXPECT_EQ(o.AudioChannels, 1);
    // Index 0 is Auto and, with the shared source, yields the same "29" as index 4.
    const std::pair<int, std::string> rates[] = {{0, "29"}, {2, "24"}, {3, "25"}, {4, "29"}, {5, "30"}};
    for (const auto& [index, text] : rates) EXPECT_EQ(build({.FrameRate = index}).FrameRate, text) << index;
    // Only the leading WxH of a size item is kept, and the Auto item gives an empty size.
    EXPECT_EQ(build({.FrameSize = "Auto - Original"}).FrameSize, "");
    EXPECT_EQ(build({.FrameSize = "640x480 VGA"}).FrameSize, "640x480");
    EXPECT_EQ(build({.Aspect = 1}).FrameAspectRatio, "4:3");
}

TEST(OutputChoices, AutoRatesKeepTheSourcesOrTakeTheNearestMpegRate)
{
    struct Case {
        double frame_rate;
        int sample_rate;
        std::string rate_text;
        int output_sample_rate;
    };
    // Rates MPEG can carry pass through, 23.976 as "24000/1001"; others move to the nearest
    // allowed one: 12.5 fps up to "24000/1001", 120 down to "60", 26 to "25"; 96000 Hz drops to
    // 48000, 7000 rises to 8000 and 46000 becomes 44100.
    const Case cases[] = {
        {25, 48000, "25", 48000},
        {24000.0 / 1001, 44100, "24000/1001", 44100},
        {30000.0 / 1001, 32000, "30000/1001", 32000},
        {60000.0 / 1001, 22050, "60000/1001", 22050},
        {50, 11025, "50", 11025},
        {12.5, 96000, "24000/1001", 48000}, // below and above what MPEG can carry
        {120, 7000, "60", 8000},
        {26, 46000, "25", 44100},
        {-1, -1, "29", 22050}, // unknown: 29.97 and 22050 Hz, as before
    };
    // The four non-disc formats are checked against the same table.
    for (const std::string_view format : {"mpeg1", "mpeg2", "m1v", "m2v"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " from " + std::to_string(c.frame_rate) + " fps " +
                         std::to_string(c.sample_rate) + " Hz");
            ChoiceSource rated = source;
            rated.FrameRate = c.frame_rate;
            rated.SampleRate = c.sample_rate;
            const OutputChoices automatic{.Format = format_named(format)};
            const TOutputOptions o = BuildOutputOptions(automatic, "/out/", rated, nothing_taken);
            EXPECT_EQ(o.FrameRate, c.rate_text);
            EXPECT_EQ(o.AudioSampleRate, c.output_sample_rate);
            // Explicit choices and the disc formats do not follow the source.
            const TOutputOptions chosen = BuildOutputOptions({.Format = format_named(format), .FrameRate = 3, .SampleRate = 3},
                                                             "/out/", rated, nothing_taken);
            // Index 3 gives "25" fps and 22050 Hz whatever the source's rates are.
            EXPECT_EQ(chosen.FrameRate, "25");
            EXPECT_EQ(chosen.AudioSampleRate, 22050);
        }
    }
    ChoiceSource film = source;
    film.FrameRate = 24000.0 / 1001;
    film.SampleRate = 44100;
    // A DVD with TV type 1 gets 25 fps and 48000 Hz even from a 23.976 fps, 44100 Hz film source.
    const TOutputOptions dvd = BuildOutputOptions({.Format = format_named("dvd"), .TVType = 1}, "/out/", film, nothing_taken);
    EXPECT_EQ(dvd.FrameRate, "25");
    EXPECT_EQ(dvd.AudioSampleRate, 48000);
}

TEST(OutputChoices, BaseNameDropsOnlyTheLastExtension)
{
    // Only the text after the file name's last dot is dropped; a dot in a folder name is not taken
    // for an extension.
    const std::pair<std::string, std::string> cases[] = {
        {"/videos/a.b.avi", "/out/a.b.mpeg"},
        {"/videos/clip", "/out/clip.mpeg"},
        {"/videos.d/clip.mp4", "/out/clip.mpeg"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(BuildOutputOptions({}, "/out/", {.FileName = in}, nothing_taken).FileName, out) << in;
    // No folder: next to the source; a folder without a separator gets one.
    EXPECT_EQ(BuildOutputOptions({}, "", {.FileName = "/videos.d/a.b.avi"}, nothing_taken).FileName, "/videos.d/a.b.mpeg");
    // A bare name with no folder stays bare.
    EXPECT_EQ(BuildOutputOptions({}, "", {.FileName = "clip.avi"}, nothing_taken).FileName, "clip.mpeg");
    EXPECT_EQ(BuildOutputOptions({}, "/out", {.FileName = "clip.avi"}, nothing_taken).FileName, "/out/clip.mpeg");
}

TEST(OutputChoices, TakenNamesGetTheFirstFreeNumber)
{
    // The NameTaken argument is left out here, so the files in the real scratch folder decide
    // which names are taken.
    test::ScratchDir dir("choices");
    const ChoiceSource clip{.FileName = "/videos/clip.avi"};
    const std::string folder = dir.path().string() + "/";
    EXPECT_EQ(BuildOutputOptions({}, folder, clip).FileName, folder + "clip.mpeg");
    std::ofstream(folder + "clip.mpeg") << "x";
    // With clip.mpeg present the name takes "_(1)" before the extension; with clip_(1).mpeg
    // present too, "_(2)".
    EXPECT_EQ(BuildOutputOptions({}, folder, clip).FileName, folder + "clip_(1).mpeg");
    std::ofstream(folder + "clip_(1).mpeg") << "x";
    EXPECT_EQ(BuildOutputOptions({}, folder, clip).FileName, folder + "clip_(2).mpeg");
    // The disc names count the same way, before "_dvd.mpg" as a whole.
    std::set<std::string> reserved{folder + "clip_dvd.mpg"};
    const NameTaken taken = [&](const std::string& name) { return reserved.count(name) > 0; };
    // The number goes before the "_dvd.mpg" suffix as a whole, giving clip_(1)_dvd.mpg.
    EXPECT_EQ(BuildOutputOptions({.Format = format_named("dvd")}, folder, clip, taken).FileName,
              folder + "clip_(1)_dvd.mpg");
}

// Every row's name is decided against the disk, the other rows' outputs and
// every row's input, however the paths are spelled.
TEST(OutputChoices, UniqueNamesAcrossTheListAndTheDisk)
{
    test::ScratchDir dir("unique");
    const std::string out = dir.path().string() + "/out/";
    const std::string src = dir.path().string() + "/src/";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(src);
    // kept.mpeg is a file already in the output folder, and own.mpeg a source whose name equals
    // its own planned output.
    std::ofstream(out + "kept.mpeg") << "the user's file";
    std::ofstream(src + "own.mpeg") << "a source";
    struct Case {
        const char* what;
        std::vector<OutputNameWish> wishes;
        std::vector<std::string> inputs;
        std::vector<std::string> names;
    };
    // Each wish is a base path and a suffix; numbering counts only among equal full names, so
    // a_dvd.mpg stays unnumbered beside a.mpeg and a_(1).mpeg. In the last case "../src/./b.mpeg"
    // resolves to src/b.mpeg, so the wished b.mpeg collides with that input and becomes
    // b_(1).mpeg.
    const Case cases[] = {
        {"the same file twice", {{out + "pal", ".mpeg"}, {out + "pal", ".mpeg"}}, {src + "pal.avi", src + "pal.avi"},
         {out + "pal.mpeg", out + "pal_(1).mpeg"}},
        {"one name from three folders", {{out + "a", ".mpeg"}, {out + "a", ".mpeg"}, {out + "a", "_dvd.mpg"}},
         {"/x/a.avi", "/y/a.avi", "/z/a.avi"}, {out + "a.mpeg", out + "a_(1).mpeg", out + "a_dvd.mpg"}},
        {"a file already there", {{out + "kept", ".mpeg"}}, {src + "kept.avi"}, {out + "kept_(1).mpeg"}},
        {"a source's own name", {{src + "own", ".mpeg"}}, {src + "own.mpeg"}, {src + "own_(1).mpeg"}},
        {"another row's input, spelled otherwise", {{src + "b", ".mpeg"}}, {src + "../src/./b.mpeg", src + "own.mpeg"},
         {src + "b_(1).mpeg"}},
    };
    // The whole result is compared, one name per wish, in order.
    for (const Case& c : cases) EXPECT_EQ(UniqueOutputNames(c.wishes, c.inputs), c.names) << c.what;
}

struct DiscCase {
    std::string_view format;
    int tv_type;
    std::string size, rate;
    int sample_rate, audio_bit_rate;
};

TEST(OutputChoices, DiscFormatsKeepTheDiscsAudioAndTheNormsPicture)
{
    // TV type 0 leaves size and rate empty; types 1 and 2 give 25 and 30000/1001 fps pictures,
    // e.g. 352x288 and 352x240 for VCD. Audio is fixed per disc: 44100 Hz at 224 kbit/s for VCD
    // and SVCD, 48000 Hz at 448 kbit/s for DVD.
    const DiscCase cases[] = {
        {"vcd", 0, "", "", 44100, 224000},           {"vcd", 1, "352x288", "25", 44100, 224000},
        {"vcd", 2, "352x240", "30000/1001", 44100, 224000}, {"svcd", 1, "480x576", "25", 44100, 224000},
        {"svcd", 2, "480x480", "30000/1001", 44100, 224000}, {"dvd", 0, "", "", 48000, 448000},
        {"dvd", 1, "720x576", "25", 48000, 448000},   {"dvd", 2, "720x480", "30000/1001", 48000, 448000},
    };
    for (const DiscCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " tv " + std::to_string(c.tv_type));
        // Choices a disc cannot take: another size, rate, sample rate, mono, low audio rate.
        const TOutputOptions o = build({.Format = format_named(c.format), .Quality = 1, .FrameSize = "640x480",
                                        .FrameRate = 5, .TVType = c.tv_type, .SampleRate = 1, .Channels = 1});
        // TargetNorm is the chosen TV type as it stands, 0 included.
        EXPECT_EQ(o.TargetNorm, c.tv_type);
        EXPECT_EQ(o.FrameSize, c.size);
        EXPECT_EQ(o.FrameRate, c.rate);
        EXPECT_EQ(o.AudioSampleRate, c.sample_rate);
        EXPECT_EQ(o.AudioBitrate, c.audio_bit_rate);
        // The mono choice (Channels index 1) is replaced by 2.
        EXPECT_EQ(o.AudioChannels, 2);
    }
}

TEST(OutputChoices, DiscVideoBitRatesStayWithinTheDiscsLimits)
{
    struct Case {
        std::string_view format;
        bool set;
        int kbps;
        int quality;
        int expected;
    } const cases[] = {
        {"vcd", false, 0, 1, 1150000},   {"vcd", false, 0, 5, 1150000},   {"vcd", true, 200, 0, 1150000},
        {"vcd", false, 0, 0, 1150000},   {"svcd", false, 0, 5, 2500000},  {"svcd", true, 5000, 0, 2516000},
        {"svcd", true, 0, 0, 0},         {"dvd", false, 0, 6, 5000000},   {"dvd", true, 5000, 0, 5000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.kbps) + " q" + std::to_string(c.quality));
        const TOutputOptions o = build({.Format = format_named(c.format), .Quality = c.quality,
                                        .SetVideoBitRate = c.set, .VideoKbps = c.kbps});
        EXPECT_EQ(o.VideoBitrate, c.expected);
    }
    // "Auto" with a source above the DVD limit.
    const TOutputOptions o = BuildOutputOptions({.Format = format_named("dvd")}, "/out/",
                                                {.FileName = "a.mkv", .VideoBitRate = 20000000}, nothing_taken);
    // Auto takes the source's 20000000 bit/s and clamps it to the DVD's 9000000.
    EXPECT_EQ(o.VideoBitrate, 9000000);
}

// Every quality item says the rates the record really gets, for every
// format: a VCD's items all say 1150 kbit/s, a DVD's sound 448 kbit/s.
TEST(OutputChoices, QualityTextsSayTheRatesTheFileGets)
{
    // Captures the video and audio kbps at the end of a quality text, with or without a space
    // before the slash.
    const std::regex rates(R"(Video:(\d+)kbps ?/Audio:(\d+)kbps$)");
    for (std::size_t format = 0; format < OutputFormats().size(); ++format) {
        const FormatItem& item = OutputFormats()[format];
        // Index 0 of every format is the plain text "Auto", with no rates.
        ASSERT_EQ(QualityText(item, 0), "Auto");
        for (int quality = 1; quality < int(item.Quality.size()); ++quality) {
            const std::string text = QualityText(item, quality);
            SCOPED_TRACE(std::string(item.Name) + ": " + text);
            std::smatch match;
            ASSERT_TRUE(std::regex_search(text, match, rates));
            // The first three characters, e.g. "1. ", stay as in the format's table.
            EXPECT_EQ(text.substr(0, 3), std::string(item.Quality[quality].Text.substr(0, 3))) << "the item's name stays";
            const TOutputOptions o = build({.Format = int(format), .Quality = quality});
            EXPECT_EQ(o.VideoBitrate, std::stoi(match[1]) * 1000);
            // The audio figure is checked only for records with audio enabled, and not for the M1V
            // and M2V items.
            if (!o.DisableAudio && item.Tip.ShortName != "M1V" && item.Tip.ShortName != "M2V") {
                EXPECT_EQ(o.AudioBitrate, std::stoi(match[2]) * 1000);
            }
        }
    }
    // Two spaces separate the item's name from its rates.
    EXPECT_EQ(QualityText(OutputFormats()[format_named("vcd")], 1), "1. Low Quality  Video:1150kbps/Audio:224kbps");
    EXPECT_EQ(QualityText(OutputFormats()[format_named("dvd")], 6), "6. SuperB Quality  Video:5000kbps/Audio:448kbps");
}

// The user's 4:3 or 16:9 where the disc can show it; otherwise the engine
// chooses from the source and keeps the picture's shape (the disc suites
// read the result back).
TEST(OutputChoices, DiscAspectIsTheUsersOrLeftToTheEngine)
{
    const int vcd = format_named("vcd"), dvd = format_named("dvd"), svcd = format_named("svcd");
    // VCD drops a chosen 16:9 and leaves the aspect empty, while DVD and SVCD keep 4:3 or 16:9.
    EXPECT_EQ(build({.Format = vcd, .Aspect = 2}).FrameAspectRatio, "");
    EXPECT_EQ(build({.Format = dvd, .Aspect = 1}).FrameAspectRatio, "4:3");
    EXPECT_EQ(build({.Format = svcd, .Aspect = 2}).FrameAspectRatio, "16:9");
    // With Auto aspect, no disc format sets an aspect for a 4:3, a 2.35 or an unknown (-1) source
    // shape.
    for (const float shape : {4.0f / 3.0f, 2.35f, -1.0f})
        for (const int format : {vcd, svcd, dvd})
            EXPECT_EQ(BuildOutputOptions({.Format = format}, "/out/", {.FileName = "a.mkv", .DisplayAspect = shape},
                                         nothing_taken)
                          .FrameAspectRatio,
                      "")
                << shape;
}

TEST(OutputChoices, InputRecordNamesTheSourceAndItsFormat)
{
    // Only the name and the container come from the source; ExtOptions stays empty.
    const TInputOptions in = BuildInputOptions({.FileName = "/videos/clip.avi", .FormatName = "avi"});
    EXPECT_EQ(in.FileName, "/videos/clip.avi");
    EXPECT_EQ(in.FileFormat, "avi");
    EXPECT_EQ(in.ExtOptions, "");
}

} // namespace
} // namespace quillon
