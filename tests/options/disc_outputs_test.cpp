// VCD, SVCD and DVD outputs made the way the conversion component makes them
// (input record, input file, output record, output file, run), checked
// against the disc rules by reading the files back.
#include <gtest/gtest.h>

#include "Options/options_apply.h"
#include "support/disc_rules.h"
#include "support/media_check.h"
#include "support/engine_fixture.h"

using namespace quillon;
using namespace quillon::test;
using fixtures::ClipSpec;
using fixtures::Container;

namespace {

// Describes a two-second MP4 clip with the given rate, size and channel count; other ClipSpec
// fields keep their defaults.
ClipSpec source_clip(fixtures::Rational rate, int width, int height, int channels)
{
    ClipSpec spec;
    spec.container = Container::mp4;
    spec.duration = 2.0;
    spec.width = width;
    spec.height = height;
    spec.frame_rate = rate;
    spec.channels = channels;
    return spec;
}

// Maps each source name in disc_cases to its own generated file. 320x240 is 4:3 and 320x180 is
// 16:9. Any unknown name, including "29.97fps-16:9", falls through to the wide 29.97 fps stereo
// clip.
std::filesystem::path source(const std::string& name)
{
    if (name == "25fps") return clip("disc-25.mp4", source_clip({25, 1}, 320, 240, 2));
    // 30000/1001 is the exact NTSC rate, about 29.97 frames per second.
    if (name == "29.97fps") return clip("disc-2997.mp4", source_clip({30000, 1001}, 320, 240, 2));
    if (name == "25fps-16:9-mono") return clip("disc-25-wide-mono.mp4", source_clip({25, 1}, 320, 180, 1));
    return clip("disc-2997-wide.mp4", source_clip({30000, 1001}, 320, 180, 2));
}

// What the engine holds for the output before it runs: the encoder and
// muxer settings the preset chose.
struct EngineSettings {
    // Field order matters: the preset tables below fill these by position, from bit_rate through
    // audio_bit_rate.
    int64_t bit_rate = 0, max_rate = 0, min_rate = 0;
    int buffer_size = 0, gop = 0;
    int packet_size = 0;
    // mux_rate and preload are read back as muxer options; preload is in microseconds.
    int64_t mux_rate = 0, preload = 0;
    int64_t audio_bit_rate = 0;
};

// Reads the first output file and its stream row after the output is opened and before the run.
// Video fields come from the video encoder and audio_bit_rate from the audio one; with several
// streams of one type, the last in the row wins.
EngineSettings settings_of(TCustomFFmpeg& engine)
{
    EngineSettings s;
    AVFormatContext* output = engine.files().output(0);
    for (const OutputStreamSetup& stream : engine.files().stream_row(0)) {
        const AVCodecContext* encoder = stream.encoder.get();
        if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
            s.bit_rate = encoder->bit_rate;
            s.max_rate = encoder->rc_max_rate;
            s.min_rate = encoder->rc_min_rate;
            s.buffer_size = encoder->rc_buffer_size;
            s.gop = encoder->gop_size;
        } else if (encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.audio_bit_rate = encoder->bit_rate;
        }
    }
    // The packet size is a field of the format context itself, while muxrate and preload need
    // AV_OPT_SEARCH_CHILDREN to reach the muxer's private options.
    s.packet_size = int(output->packet_size);
    av_opt_get_int(output, "muxrate", AV_OPT_SEARCH_CHILDREN, &s.mux_rate);
    av_opt_get_int(output, "preload", AV_OPT_SEARCH_CHILDREN, &s.preload);
    return s;
}

// One preset case: the record values to apply, the source to convert, the rules to check the file
// against, and the settings the engine must hold before the run.
struct DiscCase {
    const char* name;
    const char* source;
    int target;       // TOutputOptions::Target
    int target_norm;  // TOutputOptions::TargetNorm
    DiscType type;
    DiscNorm norm;
    DisplayAspect aspect;
    EngineSettings settings;
};

// Bit rates, buffer size, group of pictures and muxer values the presets give.
const EngineSettings vcd_pal{1150000, 1150000, 1150000, 327680, 15, 2324, 1411200, 439999, 224000};
// NTSC differs from PAL only in the group of pictures: 18 frames at 29.97 fps and 15 at 25 fps
// both last about 0.6 s. A preload of 0.44 s held as a float is 0.43999999…, which truncates to
// 439999 µs.
const EngineSettings vcd_ntsc{1150000, 1150000, 1150000, 327680, 18, 2324, 1411200, 439999, 224000};
// SVCD and DVD expect a minimum rate of 0 as read back; SVCD also expects a mux rate of 0.
const EngineSettings svcd_pal{2040000, 2516000, 0, 1835008, 15, 2324, 0, 500000, 224000};
const EngineSettings svcd_ntsc{2040000, 2516000, 0, 1835008, 18, 2324, 0, 500000, 224000};
// DVD uses 2048-byte packets, against 2324 for VCD and SVCD, and twice their audio bit rate.
const EngineSettings dvd_pal{6000000, 9000000, 0, 1835008, 15, 2048, 10080000, 500000, 448000};
const EngineSettings dvd_ntsc{6000000, 9000000, 0, 1835008, 18, 2048, 10080000, 500000, 448000};

constexpr auto four_three = DisplayAspect::four_three;
constexpr auto wide = DisplayAspect::sixteen_nine;

// Target 1, 2 and 3 select VCD, SVCD and DVD. TargetNorm 0 detects the norm from the source, 1
// forces PAL and 2 forces NTSC. Each name becomes both a test name and an output file name, so
// names must be unique and hold only letters and digits.
const DiscCase disc_cases[] = {
    // The norm detected from the source's rate.
    {"VcdPal", "25fps", 1, 0, DiscType::vcd, DiscNorm::pal, four_three, vcd_pal},
    {"VcdNtsc", "29.97fps", 1, 0, DiscType::vcd, DiscNorm::ntsc, four_three, vcd_ntsc},
    {"SvcdPal", "25fps", 2, 0, DiscType::svcd, DiscNorm::pal, four_three, svcd_pal},
    {"SvcdNtsc", "29.97fps", 2, 0, DiscType::svcd, DiscNorm::ntsc, four_three, svcd_ntsc},
    {"DvdPal", "25fps", 3, 0, DiscType::dvd, DiscNorm::pal, four_three, dvd_pal},
    {"DvdNtsc", "29.97fps", 3, 0, DiscType::dvd, DiscNorm::ntsc, four_three, dvd_ntsc},
    // The norm given against the source's rate (frames dropped or repeated),
    // wide pictures and mono sound.
    {"DvdPalFromNtscWide", "29.97fps-16:9", 3, 1, DiscType::dvd, DiscNorm::pal, wide, dvd_pal},
    {"SvcdNtscFromPalWideMono", "25fps-16:9-mono", 2, 2, DiscType::svcd, DiscNorm::ntsc, wide, svcd_ntsc},
    {"VcdNtscFromPal", "25fps", 1, 2, DiscType::vcd, DiscNorm::ntsc, four_three, vcd_ntsc},
};

// Found by argument-dependent lookup in this namespace, so gtest prints a failing case by its name
// rather than as raw bytes.
void PrintTo(const DiscCase& c, std::ostream* out) { *out << c.name; }

// Puts each line after a newline and two spaces, so failure messages list one violation per line;
// an empty list gives an empty string.
std::string lines_of(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

class DiscOutputTest : public EngineTest, public ::testing::WithParamInterface<DiscCase> {
protected:
    // What the conversion component does for one task: input record, input
    // file, output record, output file, the second pass of the extra options.
    bool add_task(RecordingEngine& engine, const std::string& source_name, TOutputOptions& output)
    {
        TInputOptions input;
        input.FileName = source(source_name).string();
        ApplyInputOptions(engine, input);
        if (!engine.open_input_file(input.FileName)) {
            ADD_FAILURE() << engine.last_error();
            return false;
        }
        ApplyOutputOptions(engine, output);
        if (engine.open_output_file(output.FileName, output.Join) < 1) {
            ADD_FAILURE() << engine.last_error();
            return false;
        }
        ApplyExtOptions(engine, output.ExtOptions, true);
        return true;
    }

    // Both checks are EXPECTs, so each failure shows its message. The combined result lets the
    // caller stop with ASSERT_TRUE before it reads a file that was never finished.
    bool run(RecordingEngine& engine)
    {
        engine.start_job(false);
        EXPECT_FALSE(engine.failed()) << engine.error_message();
        EXPECT_TRUE(engine.finished());
        return !engine.failed() && engine.finished();
    }
};

TEST_P(DiscOutputTest, KeepsTheDiscRules)
{
    const DiscCase& c = GetParam();
    RecordingEngine engine;
    TOutputOptions output;
    // Each case writes its own file under scratch, named after the case.
    output.FileName = (scratch / (std::string(c.name) + ".mpg")).string();
    output.Target = c.target;
    output.TargetNorm = c.target_norm;
    ASSERT_TRUE(add_task(engine, c.source, output));

    // Read before run(), so these are the values the preset and record put into the encoders and
    // muxer, not values the run may change.
    const EngineSettings settings = settings_of(engine);
    const EngineSettings& expected = c.settings;
    EXPECT_EQ(settings.bit_rate, expected.bit_rate);
    EXPECT_EQ(settings.max_rate, expected.max_rate);
    EXPECT_EQ(settings.min_rate, expected.min_rate);
    EXPECT_EQ(settings.buffer_size, expected.buffer_size);
    EXPECT_EQ(settings.gop, expected.gop);
    EXPECT_EQ(settings.packet_size, expected.packet_size);
    EXPECT_EQ(settings.mux_rate, expected.mux_rate);
    EXPECT_EQ(settings.preload, expected.preload) << "0.44 s held as a 32-bit float, truncated to microseconds";
    EXPECT_EQ(settings.audio_bit_rate, expected.audio_bit_rate);

    ASSERT_TRUE(run(engine));
    // An empty list means the file read back keeps every rule for that disc type, norm and aspect.
    const std::vector<std::string> broken = disc_rule_violations(output.FileName, disc_rules(c.type, c.norm, c.aspect));
    EXPECT_TRUE(broken.empty()) << c.name << " breaks the disc rules:" << lines_of(broken);
}

// Frame-threaded decoding of the H.264 source and slice-threaded encoding
// (more threads than processors, so that slices split): the disc rules hold
// and every picture and all the sound are there, as in a one-thread output.
TEST_P(DiscOutputTest, ManyThreadsKeepTheRulesAndEveryPictureAndSound)
{
    const DiscCase& c = GetParam();
    std::filesystem::path outputs[2];
    // The one-thread output is the reference. outputs[threads > 1] puts it at index 0 and the
    // four-thread output at index 1.
    for (int threads : {1, 4}) {
        RecordingEngine engine;
        TOutputOptions output;
        output.FileName = (scratch / (std::string(c.name) + "-threads" + std::to_string(threads) + ".mpg")).string();
        output.Target = c.target;
        output.TargetNorm = c.target_norm;
        ASSERT_TRUE(add_task(engine, c.source, output));
        // Given after add_task, so it follows the record and both passes of the extra lines, and
        // takes effect for the run.
        engine.parse_option("threads", std::to_string(threads));
        ASSERT_TRUE(run(engine));
        outputs[threads > 1] = output.FileName;
    }
    const std::vector<std::string> broken = disc_rule_violations(outputs[1], disc_rules(c.type, c.norm, c.aspect));
    EXPECT_TRUE(broken.empty()) << c.name << " with 4 threads breaks the disc rules:" << lines_of(broken);
    // Compared with the one-thread output rather than a fixed count, because dropping or repeating
    // frames for a forced norm changes the count.
    EXPECT_EQ(count_decoded_video_frames(outputs[1]), count_decoded_video_frames(outputs[0]));
    const MediaFacts one = read_media(outputs[0]), many = read_media(outputs[1]);
    // These ASSERTs stop the test before a missing audio stream would be dereferenced below.
    ASSERT_NE(one.first(AVMEDIA_TYPE_AUDIO), nullptr);
    ASSERT_NE(many.first(AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_EQ(many.first(AVMEDIA_TYPE_AUDIO)->packets, one.first(AVMEDIA_TYPE_AUDIO)->packets);
    // The audio end time must match to within a few units in the last place, so threading may not
    // lose or add any sound.
    EXPECT_DOUBLE_EQ(many.first(AVMEDIA_TYPE_AUDIO)->last_end, one.first(AVMEDIA_TYPE_AUDIO)->last_end);
}

// The generator names each instance after its case, e.g.
// Presets/DiscOutputTest.KeepsTheDiscRules/VcdPal.
INSTANTIATE_TEST_SUITE_P(Presets, DiscOutputTest, ::testing::ValuesIn(disc_cases),
                         [](const ::testing::TestParamInfo<DiscCase>& info) { return std::string(info.param.name); });

// Record fields and extra options override the preset; where that breaks a
// disc rule, the checks say which.
TEST_F(DiscOutputTest, OverridesThatBreakARuleAreCaught)
{
    // Each case gives a preset, one change to the record, the rules to check the file against, and
    // a text that must appear among the violations.
    const struct {
        const char* name;
        int target;
        void (*change)(TOutputOptions&);
        DiscType rules;
        const char* broken;
    } cases[] = {
        {"DvdLongGop", 3, [](TOutputOptions& o) { o.GOPSize = 30; }, DiscType::dvd, "group of pictures of 30 frames"},
        {"SvcdNoScanOffset", 2, [](TOutputOptions& o) { o.ExtOptions = "scan_offset=0"; }, DiscType::svcd,
         "no scan offset user data"},
        {"VcdLargeBuffer", 1, [](TOutputOptions& o) { o.VideoBufSize = 1835008; }, DiscType::vcd,
         "video buffer size: 1835008, expected 327680"},
        {"SvcdAudioRate", 2, [](TOutputOptions& o) { o.AudioSampleRate = 48000; }, DiscType::svcd,
         "audio sample rate: 48000, expected 44100"},
        {"DvdAsVcd", 3, [](TOutputOptions&) {}, DiscType::vcd, "video codec: mpeg2video, expected mpeg1video"},
    };
    // Every case converts the 25 fps source, so the PAL 4:3 rules match it. SCOPED_TRACE tags each
    // failure with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEngine engine;
        TOutputOptions output;
        output.FileName = (scratch / (std::string(c.name) + ".mpg")).string();
        output.Target = c.target;
        // Applied after Target is set and before add_task, so the changed field is in the record
        // when the preset is applied and overrides it.
        c.change(output);
        ASSERT_TRUE(add_task(engine, "25fps", output));
        ASSERT_TRUE(run(engine));
        const std::vector<std::string> broken =
            disc_rule_violations(output.FileName, disc_rules(c.rules, DiscNorm::pal, DisplayAspect::four_three));
        bool found = false;
        // A substring match, so a violation line needs only to contain the expected text.
        for (const std::string& line : broken) found = found || line.find(c.broken) != std::string::npos;
        EXPECT_TRUE(found) << "expected \"" << c.broken << "\" among:" << lines_of(broken);
    }
}

} // namespace
