// Re-encoding from end to end: real clips into MPEG video with sound, checked
// by reading the outputs back (sizes, rates, frame counts, audio timing).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <cmath>
#include <fstream>
#include <utility>

#include "support/disc_rules.h"
#include "support/engine_fixture.h"
#include "support/media_check.h"

using namespace quillon;
using namespace quillon::test;
using fixtures::ClipSpec;
using fixtures::Container;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Two seconds of 1280x720 video in MP4, with every other field left at the fixture's defaults; the
// cases below expect 25 fps from it, and so 50 pictures in all.
ClipSpec hd_clip()
{
    ClipSpec spec;
    spec.container = Container::mp4;
    spec.duration = 2.0;
    spec.width = 1280;
    spec.height = 720;
    return spec;
}

// An MP4 clip of the given length at the fixture's default size and rates, used wherever the
// picture size does not matter.
ClipSpec small_clip(double seconds = 2.0)
{
    ClipSpec spec;
    spec.container = Container::mp4;
    spec.duration = seconds;
    return spec;
}

// Fixture whose helper runs a whole job on a caller-supplied engine, so that each case can inspect
// that engine's logs and progress afterwards.
class PipelineEncodeTest : public EngineTest {
protected:
    // Opens the input, applies the output options, converts; fails the test on any error.
    MediaFacts convert(const std::filesystem::path& input, const std::string& output, const Options& options,
                       RecordingEngine& engine)
    {
        // The input is opened before the options are parsed, so that they apply to the output
        // opened next rather than to the input; options given before this call go to the input
        // instead.
        if (!engine.open_input_file(input)) {
            ADD_FAILURE() << engine.last_error();
            // A failure is recorded and empty facts are returned, so the caller's own checks
            // decide whether to stop.
            return {};
        }
        // Options are parsed in vector order, so an entry placed first is parsed first.
        for (const auto& [name, value] : options) engine.parse_option(name, value);
        const auto out = scratch / output;
        // open_output_file reports success with a count of at least 1; anything lower is a
        // refusal, and its message is in last_error.
        if (engine.open_output_file(out) < 1) {
            ADD_FAILURE() << engine.last_error();
            return {};
        }
        // The job runs to its end within this call; failed and finished are checked only after it
        // returns.
        engine.start_job(false);
        EXPECT_FALSE(engine.failed()) << engine.error_message();
        EXPECT_TRUE(engine.finished());
        // The facts come from reading the written file back from disk, not from the engine's own
        // state.
        return read_media(out);
    }
};

// Compares how long the audio and video streams last rather than where they start, so a shared
// start offset does not matter.
void expect_audio_follows_video(const MediaFacts& facts, double tolerance = 0.04)
{
    const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
    const StreamFacts* audio = facts.first(AVMEDIA_TYPE_AUDIO);
    // ASSERT in a void helper returns only from this helper; the calling test goes on.
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    // Length is end minus start: video from 0.0 to 2.0 and audio from 0.0 to 2.03 differ by 0.03,
    // which passes the default 0.04.
    const double video_length = video->last_end - video->first_time;
    const double audio_length = audio->last_end - audio->first_time;
    EXPECT_NEAR(audio_length, video_length, tolerance);
}

TEST_F(PipelineEncodeTest, HdClipBecomesMpegVideoWithSound)
{
    struct Case {
        const char* output;
        Options options;
        const char* video_codec;
        const char* audio_codec;
        int width, height;
        double audio_tolerance;
    };
    // The tolerance is doubled to 0.08 for the B-frame and MP3 cases, whose reasons the case
    // comments give.
    const Case cases[] = {
        {"hd.mpg", {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"s", "352x288"}}, "mpeg1video", "mp2", 352, 288, 0.04},
        // Two B-frames: the delayed pictures still reach the file when the encoder is drained (the
        // frame count proves it; the stream's last packet carries no duration, hence one frame more).
        {"hd-b.mpg", {{"vcodec", "mpeg2video"}, {"bf", "2"}, {"acodec", "mp2"}, {"s", "352x288"}}, "mpeg2video", "mp2",
         352, 288, 0.08},
        {"hd-dvd.mpg", {{"vcodec", "mpeg2video"}, {"acodec", "ac3"}, {"s", "720x576"}, {"ar", "48000"}},
         "mpeg2video", "ac3", 720, 576, 0.04},
        // MP3 in AVI: the encoder's delay and its frames of 1152 samples allow one frame more.
        {"hd.avi", {{"vcodec", "mpeg2video"}, {"acodec", "libmp3lame"}}, "mpeg2video", "mp3", 1280, 720, 0.08},
    };
    // One source is generated and shared by every case; each case writes its own output name.
    const auto source = clip("hd.mp4", hd_clip());
    for (const Case& c : cases) {
        // A fresh engine for each case keeps options and state from leaking into the next
        // conversion.
        RecordingEngine engine;
        const MediaFacts facts = convert(source, c.output, c.options, engine);
        const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr) << c.output;
        EXPECT_EQ(video->codec, c.video_codec) << c.output;
        EXPECT_EQ(facts.first(AVMEDIA_TYPE_AUDIO)->codec, c.audio_codec) << c.output;
        EXPECT_EQ(video->width, c.width) << c.output;
        EXPECT_EQ(video->height, c.height) << c.output;
        EXPECT_NEAR(video->frame_rate, 25.0, 0.01) << c.output;
        // Two seconds at 25 fps make 50 decoded pictures, with a margin of one for the B-frame
        // case.
        EXPECT_NEAR(count_decoded_video_frames(scratch / c.output), 50, 1) << c.output;
        expect_audio_follows_video(facts, c.audio_tolerance);
        // Picture 25 must show source frame 25; a dropped or repeated picture earlier in the
        // stream would shift the number.
        EXPECT_EQ(frame_number_of_picture(scratch / c.output, 25), 25) << c.output << ": no picture lost or repeated";
    }
}

TEST_F(PipelineEncodeTest, AudioIsResampledRemixedAndReformatted)
{
    // Mono 22.05 kHz WAV without video, to check upmixing and a rate change on a sound-only input.
    ClipSpec mono = small_clip();
    mono.video = false;
    mono.container = Container::wav;
    mono.channels = 1;
    mono.sample_rate = 22050;
    // Copied from the mono spec so that only the channel count and rate differ: stereo at 96 kHz.
    ClipSpec high_rate = mono;
    high_rate.channels = 2;
    high_rate.sample_rate = 96000;
    struct Case {
        const char* name;
        std::filesystem::path source;
        Options options;
        const char* output;
        int rate, channels;
    };
    // "vn" drops the video so the output holds sound only; the last case gives no options, so the
    // output rate comes from what MP2 accepts.
    const Case cases[] = {
        {"stereo 48k to mono 44.1k", clip("small.mp4", small_clip()), {{"vn", ""}, {"ar", "44100"}, {"ac", "1"}},
         "mono.mp2", 44100, 1},
        {"mono to stereo", clip("mono.wav", mono), {{"ac", "2"}, {"ar", "44100"}}, "stereo.mp2", 44100, 2},
        {"planar float to 16-bit", clip("small.mp4", small_clip()), {{"vn", ""}, {"ar", "48000"}}, "pcm.wav", 48000, 2},
        {"96k to the nearest rate MP2 carries", clip("96k.wav", high_rate), {}, "nearest.mp2", 48000, 2},
    };
    for (const Case& c : cases) {
        RecordingEngine engine;
        const MediaFacts facts = convert(c.source, c.output, c.options, engine);
        const StreamFacts* audio = facts.first(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr) << c.name;
        EXPECT_EQ(audio->sample_rate, c.rate) << c.name;
        EXPECT_EQ(audio->channels, c.channels) << c.name;
        // Whatever the rate conversion, the sound must still last 2 s within 60 ms.
        EXPECT_NEAR(audio->last_end - audio->first_time, 2.0, 0.06) << c.name;
    }
}

// Sound of `layout` (the fixture's tones: 440 Hz times the channel's number
// from 1, in the layout's order) in a Matroska file with AAC, as films come.
std::filesystem::path surround_clip(const std::string& layout)
{
    // One second of sound in the given layout; the layout is part of the file name, so each layout
    // gets its own source file.
    ClipSpec spec = small_clip(1.0);
    spec.container = Container::matroska;
    spec.channel_layout = layout;
    return clip("surround-" + layout + ".mkv", spec);
}

// A stereo mixdown of a surround source holds the centre and the left and
// right surrounds at about -3 dB (each within a wide margin of the front
// speaker's tone), and no tone of the other side.
void expect_folded_in(const std::filesystem::path& file, int sample_rate, std::initializer_list<int> left_tones,
                      std::initializer_list<int> right_tones)
{
    // Decodes the file into one vector of samples per channel; a stereo mixdown must give exactly
    // two.
    const std::vector<std::vector<double>> channels = decoded_audio_channels(file);
    ASSERT_EQ(channels.size(), 2u) << file;
    // The first tone of each list is that side's front speaker. Every listed tone must exceed 0.4
    // of its level, which -3 dB (about 0.71) passes, and the other side's front tone must stay
    // below 0.05 of it.
    const auto check = [&](const std::vector<double>& side, std::initializer_list<int> tones, int other_front) {
        const double front = tone_level(side, sample_rate, *tones.begin());
        EXPECT_GT(front, 0.05) << file;
        for (const int tone : tones) EXPECT_GT(tone_level(side, sample_rate, tone), front * 0.4) << tone << " Hz";
        EXPECT_LT(tone_level(side, sample_rate, other_front), front * 0.05) << other_front << " Hz";
    };
    // Left is tested against the right front tone and right against the left front tone, so a
    // swapped or merged pair fails.
    check(channels[0], left_tones, *right_tones.begin());
    check(channels[1], right_tones, *left_tones.begin());
}

TEST_F(PipelineEncodeTest, SurroundSoundTakesTheNearestLayoutTheEncoderCan)
{
    struct Case {
        const char* layout;
        Options options;
        const char* output;
        const char* codec;
        int channels;
    };
    // MP3 and MP2 fall back to two channels from any of these layouts. AC-3 keeps six from 7.1 and
    // four from 4.0, and "ac 1" overrides the layout to mono.
    const Case cases[] = {
        {"5.1", {{"acodec", "libmp3lame"}}, "mp3.mpg", "mp3", 2},
        {"7.1", {}, "mp2.mpg", "mp2", 2}, // the muxer's own choice of encoder
        {"4.0", {{"acodec", "libmp3lame"}}, "quad.mpg", "mp3", 2},
        {"7.1", {{"acodec", "ac3"}}, "ac3.mpg", "ac3", 6},
        {"4.0", {{"acodec", "ac3"}}, "ac3-quad.mpg", "ac3", 4},
        {"5.1", {{"target", "pal-svcd"}}, "svcd.mpg", "mp2", 2},
        {"7.1", {{"target", "pal-dvd"}}, "dvd.mpg", "ac3", 6},
        {"5.1", {{"target", "pal-vcd"}}, "vcd.mpg", "mp2", 2},
        {"5.1", {{"acodec", "libmp3lame"}, {"ac", "1"}}, "mono.mpg", "mp3", 1},
    };
    for (const Case& c : cases) {
        // The trace names layout and output on every failure inside the loop, including those
        // raised in helpers.
        SCOPED_TRACE(std::string(c.layout) + " into " + c.output);
        RecordingEngine engine;
        const MediaFacts facts = convert(surround_clip(c.layout), c.output, c.options, engine);
        const StreamFacts* audio = facts.first(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codec, c.codec);
        EXPECT_EQ(audio->channels, c.channels);
        // A looser 0.1 s, since these cases mix several encoders and muxers.
        expect_audio_follows_video(facts, 0.1);
    }
}

TEST_F(PipelineEncodeTest, MixdownFoldsCentreAndSurroundsIn)
{
    // Tones by channel: 5.1 is FL FR FC LFE BL BR, 7.1 adds SL SR, 4.0 is FL FR FC BC.
    struct Case {
        const char* layout;
        std::initializer_list<int> left, right;
    };
    // Channel n plays 440 times n Hz. For 5.1, FL 440, FR 880, FC 1320, LFE 1760, BL 2200 and BR
    // 2640. LFE's 1760 appears on neither side, while 4.0's BC at 1760 must reach both.
    const Case cases[] = {
        {"5.1", {440, 1320, 2200}, {880, 1320, 2640}},
        {"7.1", {440, 1320, 2200, 3080}, {880, 1320, 2640, 3520}},
        {"4.0", {440, 1320, 1760}, {880, 1320, 1760}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        RecordingEngine engine;
        const std::string output = std::string("mix-") + c.layout + ".wav";
        // The first pass mixes down to stereo 16-bit PCM in WAV, so the levels are checked without
        // a lossy codec.
        convert(surround_clip(c.layout), output, {{"vn", ""}, {"acodec", "pcm_s16le"}, {"ac", "2"}}, engine);
        expect_folded_in(scratch / output, 48000, c.left, c.right);
        RecordingEngine mp3_engine;
        const std::string mp3 = std::string("mix-") + c.layout + ".mp3";
        // The MP3 file gets no codec or channel option, so its codec and stereo layout come from
        // the engine's defaults; the same fold must hold.
        convert(surround_clip(c.layout), mp3, {{"vn", ""}}, mp3_engine);
        expect_folded_in(scratch / mp3, 48000, c.left, c.right);
    }
}

// The buffer reaches the sequence header and, in a program stream, the
// muxer's system header (6 KiB over the buffer) instead of its guess.
TEST_F(PipelineEncodeTest, MpegVideoDeclaresABufferThatFitsItsRate)
{
    struct Case {
        const char* name;
        std::filesystem::path source;
        Options options;
        const char* output;
        int64_t buffer_bits;
    };
    // One small source shared by every case except the HD one.
    const std::filesystem::path small = clip("small.mp4", small_clip());
    // buffer_bits is what the sequence header must declare. Only the last case sets bufsize; every
    // other value is chosen by the engine from codec, rate or size.
    const Case cases[] = {
        {"MPEG-1 at a constrained rate", small, {{"vcodec", "mpeg1video"}, {"vb", "1150000"}}, "mpeg1.mpg", 327680},
        {"MPEG-1 above it", small, {{"vcodec", "mpeg1video"}, {"vb", "4000000"}}, "mpeg1-fast.mpg", 1835008},
        {"MPEG-1 at a fixed quality", small, {{"vcodec", "mpeg1video"}, {"qscale", "2"}}, "mpeg1-q.mpg", 1835008},
        {"MPEG-2 at Main Level", small, {{"vcodec", "mpeg2video"}, {"vb", "2000000"}}, "mpeg2.mpg", 1835008},
        {"MPEG-2 above Main Level's size", clip("hd.mp4", hd_clip()), {{"vcodec", "mpeg2video"}}, "mpeg2-hd.mpg", 7340032},
        {"raw MPEG-2 video", small, {{"an", ""}}, "video.m2v", 1835008},
        {"a buffer given", small, {{"vcodec", "mpeg2video"}, {"bufsize", "983040"}}, "given.mpg", 983040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEngine engine;
        convert(c.source, c.output, c.options, engine);
        const VideoBufferFacts buffers = video_buffer_facts(scratch / c.output);
        EXPECT_EQ(buffers.sequence_header_bits, c.buffer_bits);
        // Only program streams have a system header; the raw .m2v case checks the sequence header
        // alone.
        if (std::string(c.output).ends_with(".mpg")) {
            // Bytes equal 6 KiB plus the buffer in bytes: 327680 bits is 40960 bytes, plus 6144,
            // which gives 47104.
            EXPECT_EQ(buffers.system_header_bytes, 6 * 1024 + c.buffer_bits / 8);
        }
    }
}

TEST_F(PipelineEncodeTest, FrameRateChangesDuplicateOrDropFrames)
{
    // A 30 fps source, so that converting to 25 fps has to drop pictures.
    ClipSpec thirty = small_clip();
    thirty.frame_rate = {30, 1};
    struct Case {
        const char* name;
        std::filesystem::path source;
        const char* rate;
        double expected_fps;
        int expected_frames;
        bool duplicates;
    };
    // From 25 to 29.97 fps, 2 s grow from 50 to 60 pictures, about 10 duplicates; from 30 to 25,
    // 60 shrink to 50, about 10 dropped. Both must show at least 8.
    const Case cases[] = {
        {"25 to 29.97", clip("small.mp4", small_clip()), "30000/1001", 29.97, 60, true},
        {"30 to 25", clip("thirty.mp4", thirty), "25", 25.0, 50, false},
    };
    for (const Case& c : cases) {
        RecordingEngine engine;
        // Every case writes the same rate.mpg and overwrites the previous one.
        const MediaFacts facts = convert(c.source, "rate.mpg",
                                         {{"vcodec", "mpeg2video"}, {"r", c.rate}, {"an", ""}, {"v", "3"}}, engine);
        ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr) << c.name;
        EXPECT_NEAR(facts.first(AVMEDIA_TYPE_VIDEO)->frame_rate, c.expected_fps, 0.01) << c.name;
        EXPECT_NEAR(count_decoded_video_frames(scratch / "rate.mpg"), c.expected_frames, 1) << c.name;
        if (c.duplicates) {
            // Both the progress counters and the log must show the duplicates or drops.
            EXPECT_GE(engine.progress_report().dup_count(), 8) << c.name;
            EXPECT_TRUE(engine.logged(" dup!")) << c.name;
        } else {
            EXPECT_GE(engine.progress_report().drop_count(), 8) << c.name;
            EXPECT_TRUE(engine.logged("*** drop!")) << c.name;
        }
    }
}

TEST_F(PipelineEncodeTest, CropScaleAndPadShapeThePicture)
{
    // Odd width and height, both kept when no size is given.
    ClipSpec odd = small_clip(1.0);
    odd.width = 322;
    odd.height = 242;
    struct Case {
        const char* name;
        std::filesystem::path source;
        Options options;
        int width, height;
    };
    // Crop removes 32 rows before scaling to 176x144; letterbox scales to 320x180 and pads 30 rows
    // above and below, giving 320x240.
    const Case cases[] = {
        {"crop then scale", clip("small.mp4", small_clip()),
         {{"croptop", "16"}, {"cropbottom", "16"}, {"s", "176x144"}}, 176, 144},
        {"letterbox", clip("small.mp4", small_clip()),
         {{"s", "320x180"}, {"padtop", "30"}, {"padbottom", "30"}, {"padcolor", "255"}}, 320, 240},
        {"odd source", clip("odd.mp4", odd), {}, 322, 242},
    };
    for (const Case& c : cases) {
        RecordingEngine engine;
        Options options = c.options;
        // The codec is put in front of the case's own options, so it is parsed before them.
        options.insert(options.begin(), {"vcodec", "mpeg4"});
        const MediaFacts facts = convert(c.source, "shaped.avi", options, engine);
        const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr) << c.name;
        EXPECT_EQ(video->width, c.width) << c.name;
        EXPECT_EQ(video->height, c.height) << c.name;
        if (std::string(c.name) == "letterbox") {
            int yuv[3] = {};
            // Point (160, 4) lies inside the 30-row top band, centred across the width, so it
            // shows only the pad colour.
            ASSERT_TRUE(pixel_yuv_at(scratch / "shaped.avi", 160, 4, yuv));
            // Wide margins allow for the lossy encode of the border.
            EXPECT_NEAR(yuv[0], 76, 12) << "the border is red";
            EXPECT_NEAR(yuv[2], 255, 16) << "the border is red";
        }
    }
}

TEST_F(PipelineEncodeTest, LateAudioGetsSilenceInFront)
{
    ClipSpec late = small_clip();
    late.container = Container::matroska;
    // Sound begins 0.5 s after the pictures.
    late.audio_start = 0.5;
    RecordingEngine engine;
    const MediaFacts facts = convert(clip("late-audio.mkv", late), "synced.mpg",
                                     {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"async", "1"}, {"v", "3"}}, engine);
    const StreamFacts* audio = facts.first(AVMEDIA_TYPE_AUDIO);
    const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(video, nullptr);
    // The log must show silence being inserted, and the sound must then start within 50 ms of the
    // first picture.
    EXPECT_TRUE(engine.logged("audio samples of silence"));
    EXPECT_NEAR(audio->first_time, video->first_time, 0.05) << "the silence starts with the pictures";
}

// Codec options given before the input are for streams that state no rate
// or layout of their own; a file that states them keeps its values, so sound
// told "1 Hz" is still timed at its real rate and lasts what it lasts.
TEST_F(PipelineEncodeTest, CodecOptionsBeforeTheInputKeepWhatTheFileStates)
{
    ClipSpec spec = small_clip();
    // MP2 sound in an MPEG-1 system stream, so the file states its own rate.
    spec.container = Container::mpeg1_system; // MP2 sound, whose decoder keeps the rate it is given
    RecordingEngine engine;
    // Parsed before convert opens the input, so "aar" is given to the input, not the output.
    engine.parse_option("aar", "1");
    const MediaFacts facts =
        convert(clip("stated.mpg", spec), "stated-out.mpg", {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}}, engine);
    const StreamFacts* audio = facts.first(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    // With the stated rate kept, sound lasts its real 2 s and video its 50 pictures; a 1 Hz timing
    // would stretch the sound far past either.
    EXPECT_NEAR(audio->last_end - audio->first_time, 2.0, 0.1);
    EXPECT_NEAR(count_decoded_video_frames(scratch / "stated-out.mpg"), 50, 1);
}

TEST_F(PipelineEncodeTest, TwoPassesGiveAValidFile)
{
    const auto source = clip("small.mp4", small_clip());
    // Both passes share this prefix, so the second pass reads the statistics the first one wrote
    // to prefix-0.log.
    const std::string prefix = (scratch / "passlog").string();
    // Pass 1 must run before pass 2 in the same order; each pass uses a fresh engine.
    for (const char* pass : {"1", "2"}) {
        RecordingEngine engine;
        const MediaFacts facts = convert(source, std::string("pass") + pass + ".avi",
                                         {{"vcodec", "mpeg4"}, {"b", "300000"}, {"an", ""}, {"pass", pass},
                                          {"passlogfile", prefix}},
                                         engine);
        ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr) << "pass " << pass;
        EXPECT_TRUE(std::filesystem::exists(prefix + "-0.log"));
    }
    // After both passes the log holds more than 100 bytes of statistics.
    EXPECT_GT(std::filesystem::file_size(prefix + "-0.log"), 100u);
    EXPECT_NEAR(count_decoded_video_frames(scratch / "pass2.avi"), 50, 1);
}

// A second pass needs the first one's statistics: an empty log is refused
// with the unreadable-log message instead of reaching the encoder.
TEST_F(PipelineEncodeTest, SecondPassWithAnEmptyLogFailsClearly)
{
    const auto source = clip("small.mp4", small_clip());
    const std::string prefix = (scratch / "emptylog").string();
    // Creating the stream and closing it at once leaves a zero-byte log in place of pass-1
    // statistics.
    std::ofstream(prefix + "-0.log").close();
    RecordingEngine engine;
    ASSERT_TRUE(engine.open_input_file(source)) << engine.last_error();
    for (const auto& [name, value] : Options{{"vcodec", "mpeg1video"}, {"an", ""}, {"pass", "2"}, {"passlogfile", prefix}})
        engine.parse_option(name, value);
    // Opening the output still succeeds; the empty log is only refused once the job starts.
    ASSERT_EQ(engine.open_output_file(scratch / "pass2.mpg"), 1) << engine.last_error();
    engine.start_job(false);
    EXPECT_TRUE(engine.failed());
    // The exact message, including the full log path, is part of the checked behaviour.
    EXPECT_EQ(engine.error_message(), "Cannot read log file " + prefix + "-0.log for pass-2 encoding");
}

// The encoders divide by every matrix coefficient and write 8 bits of it: a
// matrix they cannot take is refused when the output is opened.
TEST_F(PipelineEncodeTest, MatrixCoefficientsOutsideTheEncodersRangeAreRefused)
{
    const auto source = clip("small.mp4", small_clip());
    // Each entry is the option, its leading coefficients, and the refusal message expected when
    // the output is opened.
    for (const auto& [option, coefficients, message] :
         {std::tuple{"intra_matrix", "8,16,0", "new_video_stream fail: Invalid intra matrix: coefficient 2 is 0 (1 to 255 allowed)"},
          std::tuple{"inter_matrix", "16,300", "new_video_stream fail: Invalid inter matrix: coefficient 1 is 300 (1 to 255 allowed)"}}) {
        std::string text = coefficients;
        // The list is padded with 16 up to 64 coefficients: "8,16,0" has 2 commas, so i starts at
        // 3 and 61 entries are added; "16,300" gets 62. The messages count from 0, so coefficient
        // 2 is the third entry.
        for (int i = int(std::count(text.begin(), text.end(), ',')) + 1; i < 64; ++i) text += ",16";
        RecordingEngine engine;
        ASSERT_TRUE(engine.open_input_file(source)) << engine.last_error();
        engine.parse_option("vcodec", "mpeg2video");
        engine.parse_option(option, text);
        // The refusal comes from opening the output; the error text then names the stream setup
        // that failed.
        EXPECT_LT(engine.open_output_file(scratch / "matrix.mpg"), 1) << option;
        EXPECT_EQ(engine.last_error(), message);
    }
}

TEST_F(PipelineEncodeTest, TimestampJumpKeepsTheOutputContinuous)
{
    // Three seconds of MPEG-TS whose timestamps leap forward 20 s at the one-second mark.
    ClipSpec jumping = small_clip(3.0);
    jumping.container = Container::mpeg_ts;
    jumping.jump_at = 1.0;
    jumping.jump_by = 20.0;
    RecordingEngine engine;
    const MediaFacts facts = convert(clip("jump.ts", jumping), "continuous.mpg",
                                     {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}, {"v", "3"}}, engine);
    const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(engine.logged("timestamp discontinuity"));
    // A span under 3.5 s shows the 20 s gap was closed, not carried into the output.
    EXPECT_LT(video->last_end - video->first_time, 3.5) << "no 20 s hole";
    // Three seconds at 25 fps make 75 pictures, allowing 2 for the jump.
    EXPECT_NEAR(count_decoded_video_frames(scratch / "continuous.mpg"), 75, 2);
}

TEST_F(PipelineEncodeTest, ProgressCarriesTheEncoderQuality)
{
    RecordingEngine engine;
    // A fixed qscale of 5 should be reported as the quality of the last progress entry.
    convert(clip("small.mp4", small_clip()), "quality.mpg", {{"vcodec", "mpeg1video"}, {"qscale", "5"}}, engine);
    ASSERT_FALSE(engine.progress.empty());
    EXPECT_NEAR(engine.progress.back().quality, 5.0f, 0.01f);
    // The last progress entry counts all 50 pictures of the 2 s clip.
    EXPECT_EQ(engine.progress.back().frame_number, 50);
}

TEST_F(PipelineEncodeTest, VolumeScalesTheDecodedSamples)
{
    // The volume works on the decoded sample format: 16-bit and float sources.
    struct Case {
        const char* source_codec;
        const char* vol;
        double factor;
    };
    // The factor is vol divided by 256: 128 gives 0.5 and 384 gives 1.5, from both 16-bit and
    // float sources.
    for (const Case& c : {Case{"pcm_s16le", "128", 0.5}, Case{"pcm_f32le", "128", 0.5}, Case{"pcm_f32le", "384", 1.5}}) {
        ClipSpec tone;
        tone.container = Container::wav;
        tone.video = false;
        tone.duration = 1.0;
        tone.audio_codec = c.source_codec;
        const auto source = clip(std::string("tone-") + c.source_codec + ".wav", tone);
        // The source's own peak is measured first, so the expectation is relative to it; a
        // near-silent source would make the check meaningless.
        const double original = peak_audio_level(source);
        ASSERT_GT(original, 0.1) << c.source_codec;
        RecordingEngine engine;
        const std::string out = std::string("vol-") + c.vol + "-" + c.source_codec + ".wav";
        // Float output leaves room for a 1.5× peak that would overflow a 16-bit range.
        convert(source, out, {{"vol", c.vol}, {"acodec", "pcm_f32le"}}, engine);
        EXPECT_NEAR(peak_audio_level(scratch / out), original * c.factor, 0.02) << c.vol << " " << c.source_codec;
    }
}

TEST_F(PipelineEncodeTest, StartPositionSkipsTheFirstPictures)
{
    ClipSpec spec = small_clip(3.0);
    RecordingEngine engine;
    // "ss" given before the input opens makes the input start at 1 s.
    engine.parse_option("ss", "1");
    const MediaFacts facts = convert(clip("three.mp4", spec), "from-one.avi", {{"vcodec", "mpeg4"}, {"an", ""}}, engine);
    ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr);
    // Three seconds minus the first one leave 50 pictures at 25 fps.
    EXPECT_NEAR(count_decoded_video_frames(scratch / "from-one.avi"), 50, 2);
    // Output picture 0 must be source frame 25, the one at 1 s.
    EXPECT_NEAR(frame_number_of_picture(scratch / "from-one.avi", 0), 25, 1) << "the first picture is the one at 1 s";
}

TEST_F(PipelineEncodeTest, StatisticsFileGetsALinePerPicture)
{
    RecordingEngine engine;
    const std::string stats = (scratch / "vstats.log").string();
    convert(clip("small.mp4", small_clip()), "stats.mpg",
            {{"vcodec", "mpeg2video"}, {"an", ""}, {"psnr", ""}, {"qphist", ""}, {"vstats_file", stats}}, engine);
    std::ifstream file(stats);
    std::string line;
    int lines = 0, intra = 0;
    while (std::getline(file, line)) {
        ++lines;
        EXPECT_NE(line.find("PSNR= "), std::string::npos) << line;
        EXPECT_NE(line.find("f_size= "), std::string::npos) << line;
        intra += line.find("type= I") != std::string::npos;
    }
    // One line per picture: 50 for 2 s, and at least one of them must be an intra picture.
    EXPECT_NEAR(lines, 50, 1);
    EXPECT_GE(intra, 1);
}

} // namespace
