// The task options records: what each field sets in the engine, what a record
// left at its defaults changes, the order of preset, extra lines and fields,
// the extra option lines, hook time ranges and the output's time stamp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

#include "FFmpegLoader/owners.h"
#include "Options/options_apply.h"
#include "Options/stream_info.h"
#include "support/engine_fixture.h"

using namespace quillon;
using namespace quillon::test;
using fixtures::ClipSpec;

namespace {

// Runs the call and returns the message of any FFmpegException it throws. It returns an empty
// string if nothing is thrown; other exception types pass through.
std::string error_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const FFmpegException& error) {
        return error.what();
    }
    return {};
}

// A library option as text, looked up on the holder and its private object.
std::string option_text(void* holder, const char* name)
{
    // Returns "(none)" when there is no holder, the lookup fails or no text comes back. av_opt_get
    // allocates the text, so it is copied before av_free releases it.
    uint8_t* text = nullptr;
    if (!holder || av_opt_get(holder, name, AV_OPT_SEARCH_CHILDREN, &text) < 0 || !text) return "(none)";
    std::string value(reinterpret_cast<char*>(text));
    av_free(text);
    return value;
}

// The rate is not reduced: {30000, 1001} gives "30000/1001".
std::string rate_text(AVRational rate) { return std::to_string(rate.num) + "/" + std::to_string(rate.den); }

class OptionsRecordTest : public EngineTest {
public:
    // The base SetUp runs first. prepare_job then gives each test an engine whose library option
    // holders exist, which the option readers below need.
    void SetUp() override
    {
        EngineTest::SetUp();
        engine.prepare_job(); // the libraries are loaded now
        ASSERT_TRUE(engine.prepared());
    }
    // Each reads the codec option holder for one media type, where fields such as AudioBitrate and
    // GOPSize land.
    std::string video(const char* name) { return option_text(engine.library_options().codec(AVMEDIA_TYPE_VIDEO), name); }
    std::string audio(const char* name) { return option_text(engine.library_options().codec(AVMEDIA_TYPE_AUDIO), name); }
    // Shared format options such as packetsize are found on the common holder. A muxer's private
    // options, such as muxrate, are only on the holder of the last muxer chosen, so that holder is
    // tried when the common one has nothing.
    std::string container(const char* name)
    {
        const std::string shared = option_text(engine.library_options().format(), name);
        if (shared != "(none)" || !engine.library_options().last_muxer_holder()) return shared;
        return option_text(engine.library_options().last_muxer_holder(), name);
    }

    RecordingEngine engine;
};

// fill sets one record field, read renders the resulting engine value as text, and expected is
// that text.
struct FieldCase {
    const char* field;
    std::function<void(TOutputOptions&)> fill;
    std::function<std::string(OptionsRecordTest&, TCustomFFmpeg&)> read;
    std::string expected;
};

using T = OptionsRecordTest;
using E = TCustomFFmpeg;

std::string text(bool value) { return value ? "true" : "false"; }
// Renders a YUV triple as "Y,U,V".
std::string text(const std::array<int, 3>& yuv)
{
    return std::to_string(yuv[0]) + "," + std::to_string(yuv[1]) + "," + std::to_string(yuv[2]);
}

// Every field of the output record, alone on a default record, and the engine
// value it must set.
std::vector<FieldCase> field_cases()
{
    // Each case fills a value-initialized record, not DefaultOutputOptions. PadColor holds red in
    // the low byte: pure red 0x0000FF gives Y = 0.299×255 ≈ 76, U ≈ 85, V = 255. Info.TimeStamp
    // 25569.5 is noon of the day that converts to Unix time 0, so 43200 s, plus the standard-time
    // bias. Target 2 with TargetNorm 2 is SVCD NTSC, 480x480. The MuxRate case also sets
    // FileFormat "dvd" so that a muxer holds the muxrate option.
    return {
        {"FileFormat", [](TOutputOptions& o) { o.FileFormat = "mpeg"; },
         [](T&, E& e) { return std::string(e.options().forced_output_format ? e.options().forced_output_format->name : ""); }, "mpeg"},
        {"PacketSize", [](TOutputOptions& o) { o.PacketSize = 2048; }, [](T& t, E&) { return t.container("packetsize"); },
         "2048"},
        {"MuxRate", [](TOutputOptions& o) { o.FileFormat = "dvd", o.MuxRate = 10080000; },
         [](T& t, E&) { return t.container("muxrate"); }, "10080000"},
        {"MuxDelay", [](TOutputOptions& o) { o.MuxDelay = 1.5f; }, [](T&, E& e) { return std::to_string(e.options().mux_max_delay); },
         "1.500000"},
        {"MuxPreload", [](TOutputOptions& o) { o.MuxPreload = 0.25f; },
         [](T&, E& e) { return std::to_string(e.options().mux_preload); }, "0.250000"},
        {"AudioCodec", [](TOutputOptions& o) { o.AudioCodec = "mp2"; }, [](T&, E& e) { return e.options().audio_codec_name; }, "mp2"},
        {"DisableAudio", [](TOutputOptions& o) { o.DisableAudio = true; }, [](T&, E& e) { return text(e.options().audio_disable); },
         "true"},
        {"AudioVolume", [](TOutputOptions& o) { o.AudioVolume = 0; }, [](T&, E& e) { return std::to_string(e.options().audio_volume); },
         "0"},
        {"AudioChannels", [](TOutputOptions& o) { o.AudioChannels = 6; },
         [](T&, E& e) { return std::to_string(e.options().audio_channels); }, "6"},
        {"AudioSampleRate", [](TOutputOptions& o) { o.AudioSampleRate = 22050; },
         [](T&, E& e) { return std::to_string(e.options().audio_sample_rate); }, "22050"},
        {"AudioBitrate", [](TOutputOptions& o) { o.AudioBitrate = 192000; }, [](T& t, E&) { return t.audio("b"); }, "192000"},
        {"AudioBitrateTolerance", [](TOutputOptions& o) { o.AudioBitrateTolerance = 5000; },
         [](T& t, E&) { return t.audio("bt"); }, "5000"},
        {"AudioLanguage", [](TOutputOptions& o) { o.AudioLanguage = "fre"; }, [](T&, E& e) { return e.options().audio_language; },
         "fre"},
        {"AudioSync", [](TOutputOptions& o) { o.AudioSync = 1; },
         [](T&, E& e) { return std::to_string(e.options().audio_sync_method); }, "1"},
        {"AudioTag", [](TOutputOptions& o) { o.AudioTag = "abcd"; },
         [](T&, E& e) { return std::to_string(e.options().audio_codec_tag); }, std::to_string(MKTAG('a', 'b', 'c', 'd'))},
        {"VideoCodec", [](TOutputOptions& o) { o.VideoCodec = "mpeg2video"; }, [](T&, E& e) { return e.options().video_codec_name; },
         "mpeg2video"},
        {"DisableVideo", [](TOutputOptions& o) { o.DisableVideo = true; }, [](T&, E& e) { return text(e.options().video_disable); },
         "true"},
        {"FrameRate", [](TOutputOptions& o) { o.FrameRate = "30000/1001"; }, [](T&, E& e) { return rate_text(e.options().frame_rate); },
         "30000/1001"},
        {"FrameSize", [](TOutputOptions& o) { o.FrameSize = "640x480"; },
         [](T&, E& e) { return std::to_string(e.options().frame_width) + "x" + std::to_string(e.options().frame_height); }, "640x480"},
        {"FrameAspectRatio", [](TOutputOptions& o) { o.FrameAspectRatio = "16:9"; },
         [](T&, E& e) { return std::to_string(e.options().frame_aspect_ratio); }, std::to_string(16.0f / 9)},
        {"CropTop", [](TOutputOptions& o) { o.FrameSize = "640x480", o.CropTop = 8; },
         [](T&, E& e) { return std::to_string(e.options().crop_top) + " " + std::to_string(e.options().frame_height); }, "8 472"},
        {"CropBottom", [](TOutputOptions& o) { o.FrameSize = "640x480", o.CropBottom = 10; },
         [](T&, E& e) { return std::to_string(e.options().crop_bottom); }, "10"},
        {"CropLeft", [](TOutputOptions& o) { o.FrameSize = "640x480", o.CropLeft = 12; },
         [](T&, E& e) { return std::to_string(e.options().crop_left) + " " + std::to_string(e.options().frame_width); }, "12 628"},
        {"CropRight", [](TOutputOptions& o) { o.FrameSize = "640x480", o.CropRight = 14; },
         [](T&, E& e) { return std::to_string(e.options().crop_right); }, "14"},
        {"PadTop", [](TOutputOptions& o) { o.PadTop = 2; }, [](T&, E& e) { return std::to_string(e.options().pad_top); }, "2"},
        {"PadBottom", [](TOutputOptions& o) { o.PadBottom = 4; }, [](T&, E& e) { return std::to_string(e.options().pad_bottom); }, "4"},
        {"PadLeft", [](TOutputOptions& o) { o.PadLeft = 6; }, [](T&, E& e) { return std::to_string(e.options().pad_left); }, "6"},
        {"PadRight", [](TOutputOptions& o) { o.PadRight = 8; }, [](T&, E& e) { return std::to_string(e.options().pad_right); }, "8"},
        {"PadColor red", [](TOutputOptions& o) { o.PadColor = 0x0000FF; }, [](T&, E& e) { return text(e.options().pad_color); },
         "76,85,255"},
        {"PadColor blue", [](TOutputOptions& o) { o.PadColor = 0xFF0000; }, [](T&, E& e) { return text(e.options().pad_color); },
         "29,255,107"},
        {"GOPSize", [](TOutputOptions& o) { o.GOPSize = 13; }, [](T& t, E&) { return t.video("g"); }, "13"},
        {"VideoBitrate", [](TOutputOptions& o) { o.VideoBitrate = 800000; }, [](T& t, E&) { return t.video("b"); }, "800000"},
        {"VideoMaxRate", [](TOutputOptions& o) { o.VideoMaxRate = 2500000; }, [](T& t, E&) { return t.video("maxrate"); },
         "2500000"},
        {"VideoMinRate", [](TOutputOptions& o) { o.VideoMinRate = 100000; }, [](T& t, E&) { return t.video("minrate"); },
         "100000"},
        {"VideoBitrateTolerance", [](TOutputOptions& o) { o.VideoBitrateTolerance = 300000; },
         [](T& t, E&) { return t.video("bt"); }, "300000"},
        {"VideoBufSize", [](TOutputOptions& o) { o.VideoBufSize = 1835008; }, [](T& t, E&) { return t.video("bufsize"); },
         "1835008"},
        {"VideoSync", [](TOutputOptions& o) { o.VideoSync = 2; },
         [](T&, E& e) { return std::to_string(e.options().video_sync_method); }, "2"},
        {"VideoTag", [](TOutputOptions& o) { o.VideoTag = "XVID"; },
         [](T&, E& e) { return std::to_string(e.options().video_codec_tag); }, std::to_string(MKTAG('X', 'V', 'I', 'D'))},
        {"VideoFilters", [](TOutputOptions& o) { o.VideoFilters = "hflip"; }, [](T&, E& e) { return e.options().vfilters; }, "hflip"},
        {"DisableSubtitle", [](TOutputOptions& o) { o.DisableSubtitle = true; },
         [](T&, E& e) { return text(e.options().subtitle_disable); }, "true"},
        {"SubtitleLanguage", [](TOutputOptions& o) { o.SubtitleLanguage = "ger"; },
         [](T&, E& e) { return e.options().subtitle_language; }, "ger"},
        {"CopyTimestamps", [](TOutputOptions& o) { o.CopyTimestamps = true; }, [](T&, E& e) { return text(e.options().copy_ts); },
         "true"},
        {"StartTimeMS", [](TOutputOptions& o) { o.StartTimeMS = 1500; },
         [](T&, E& e) { return std::to_string(e.options().start_time); }, "1500000"},
        {"StartTimeUS wins", [](TOutputOptions& o) { o.StartTimeMS = 1500, o.StartTimeUS = 2000000; },
         [](T&, E& e) { return std::to_string(e.options().start_time); }, "2000000"},
        {"RecordingTimeMS", [](TOutputOptions& o) { o.RecordingTimeMS = 60000; },
         [](T&, E& e) { return std::to_string(e.options().recording_time) + " " + std::to_string(e.progress_report().total_duration_ms()); },
         "60000000 60000"},
        {"RecordingTimeUS wins", [](TOutputOptions& o) { o.RecordingTimeMS = 60000, o.RecordingTimeUS = 5000000; },
         [](T&, E& e) { return std::to_string(e.options().recording_time) + " " + std::to_string(e.progress_report().total_duration_ms()); },
         "5000000 5000"},
        {"Info.TimeStamp", [](TOutputOptions& o) { o.Info.TimeStamp = 25569.5; },
         [](T&, E& e) { return std::to_string(e.options().rec_timestamp); },
         std::to_string(43200 + int64_t(StandardTimeBiasMinutes()) * 60)},
        {"Target and TargetNorm", [](TOutputOptions& o) { o.Target = 2, o.TargetNorm = 2; },
         [](T&, E& e) { return std::to_string(e.options().frame_width) + "x" + std::to_string(e.options().frame_height); }, "480x480"},
        {"ExtOptions", [](TOutputOptions& o) { o.ExtOptions = "qscale=4"; },
         [](T&, E& e) { return std::to_string(e.options().video_qscale); }, "4.000000"},
    };
}

// prepare_job before each case starts it from a fresh state, so no field leaks into the next case.
// Crop fields also shrink the frame size, e.g. 640x480 with CropTop 8 gives a height of 472.
TEST_F(OptionsRecordTest, EveryOutputFieldReachesTheEngine)
{
    for (const FieldCase& c : field_cases()) {
        engine.prepare_job();
        TOutputOptions options;
        c.fill(options);
        ApplyOutputOptions(engine, options);
        EXPECT_EQ(c.read(*this, engine), c.expected) << c.field;
    }
}

TEST_F(OptionsRecordTest, EveryInputFieldReachesTheEngine)
{
    TInputOptions options;
    options.FileFormat = "wav";
    options.StartTimeMS = 1500;
    options.ProgramID = 0;
    // The extra lines are applied too: the field's "wav" overrides "f=mp3", and "itsoffset=2"
    // becomes 2000000 µs.
    options.ExtOptions = "f=mp3\nnewaudio\nitsoffset=2";
    ApplyInputOptions(engine, options); // "newaudio" would fail without an output: it waits for the second pass
    ASSERT_NE(engine.options().forced_input_format, nullptr);
    EXPECT_STREQ(engine.options().forced_input_format->name, "wav") << "the field wins over the extra line";
    EXPECT_EQ(engine.options().start_time, 1500000);
    EXPECT_EQ(engine.options().input_ts_offset, 2000000);
    // Set to 7 first, so the next call shows that a ProgramID of 0 is written and not skipped.
    engine.options().program_id = 7;
    options.ProgramID = 0;
    // StartTimeUS, when set, wins over StartTimeMS.
    options.StartTimeUS = 2000000;
    ApplyInputOptions(engine, options);
    EXPECT_EQ(engine.options().program_id, 0) << "0 is a programme number too";
    EXPECT_EQ(engine.options().start_time, 2000000);
    // With -1 the value stays at 0, from the call before.
    options.ProgramID = -1;
    ApplyInputOptions(engine, options);
    EXPECT_EQ(engine.options().program_id, 0);
}

// A default record resets only the values it stores unchanged.
TEST_F(OptionsRecordTest, DefaultOutputRecordChangesOnlyItsStoredValues)
{
    // Values a default record stores are first set away from their defaults, so the test can see
    // the record reset them.
    engine.parse_option("async", "5");
    engine.parse_option("vsync", "2");
    for (const char* flag : {"an", "vn", "sn", "copyts"}) engine.parse_option(flag, "1");
    engine.parse_option("alang", "fre");
    engine.parse_option("slang", "ger");
    engine.parse_option("padcolor", "255");
    // Values a default record must leave alone.
    engine.parse_option("s", "640x480");
    engine.parse_option("r", "25");
    engine.parse_option("vcodec", "mpeg2video");
    engine.parse_option("ar", "22050");
    engine.parse_option("muxpreload", "0.3");
    engine.parse_option("vol", "512");

    TOutputOptions defaults;
    // Fills the record with its default values, which can differ from a value-initialized record.
    DefaultOutputOptions(defaults);
    ApplyOutputOptions(engine, defaults);

    EXPECT_EQ(engine.options().audio_sync_method, 0);
    EXPECT_EQ(engine.options().video_sync_method, -1);
    EXPECT_FALSE(engine.options().audio_disable);
    EXPECT_FALSE(engine.options().video_disable);
    EXPECT_FALSE(engine.options().subtitle_disable);
    EXPECT_FALSE(engine.options().copy_ts);
    EXPECT_EQ(engine.options().audio_language, "");
    EXPECT_EQ(engine.options().subtitle_language, "");
    EXPECT_EQ(engine.options().pad_color, (std::array<int, 3>{0, 128, 128})) << "black, not the default (16, 128, 128)";

    EXPECT_EQ(engine.options().frame_width, 640);
    EXPECT_EQ(rate_text(engine.options().frame_rate), "25/1");
    EXPECT_EQ(engine.options().video_codec_name, "mpeg2video");
    EXPECT_EQ(engine.options().audio_sample_rate, 22050);
    EXPECT_FLOAT_EQ(engine.options().mux_preload, 0.3f);
    EXPECT_EQ(engine.options().audio_volume, 512);
    EXPECT_EQ(engine.options().forced_output_format, nullptr);
    EXPECT_EQ(engine.options().start_time, 0);
    // With no recording limit, the progress report's total duration is -1 ms.
    EXPECT_EQ(engine.options().recording_time, NO_RECORDING_LIMIT);
    EXPECT_EQ(engine.progress_report().total_duration_ms(), -1);
    EXPECT_EQ(engine.options().rec_timestamp, 0);
    EXPECT_TRUE(engine.options().job_metadata.empty());
    EXPECT_TRUE(engine.library_options().set_names().empty());
    EXPECT_TRUE(engine.options().segments.empty());
}

// Fields win over the first pass of the extra lines, and both over the preset.
TEST_F(OptionsRecordTest, LaterSettingsOverrideEarlierOnes)
{
    // DVD PAL preset; the extra lines change size, group of pictures and bit rate, and the GOPSize
    // field changes the group again.
    TOutputOptions options;
    options.Target = 3;
    options.TargetNorm = 1;
    options.ExtOptions = "s=640x480\ng=5\nb=4000000";
    options.GOPSize = 9;
    ApplyOutputOptions(engine, options);
    EXPECT_EQ(engine.options().frame_width, 640) << "extra line over preset";
    EXPECT_EQ(video("b"), "4000000") << "extra line over preset";
    EXPECT_EQ(video("g"), "9") << "field over extra line";
    EXPECT_EQ(video("maxrate"), "9000000") << "the preset's other values stay";

    // The second round prepares the engine again and adds a FrameSize field over the same
    // "s=640x480" line.
    engine.prepare_job();
    options.FrameSize = "320x240";
    ApplyOutputOptions(engine, options);
    EXPECT_EQ(engine.options().frame_width, 320) << "field over extra line";
}

TEST_F(OptionsRecordTest, TargetNormsAndDefaultNorm)
{
    TOutputOptions options;
    options.Target = 1;
    // With no input open, the automatic norm has no frame rate to detect from and throws.
    EXPECT_EQ(error_of([&] { ApplyOutputOptions(engine, options); }), "frame_rate is invalid.")
        << "auto needs a rate to detect from";

    ClipSpec spec;
    spec.container = fixtures::Container::mpeg_ps;
    spec.duration = 0.5;
    spec.frame_rate = {50, 1};
    const auto input = clip("records-50fps.mpg", spec);
    // 50 fps is neither 25 nor 29.97, so DefaultNorm decides. 1 gives the PAL VCD height 288,
    // while 2 and 0 give the NTSC height 240. Each round prepares the engine and opens the input
    // again.
    for (const auto& [default_norm, height] : {std::pair{1, 288}, std::pair{2, 240}, std::pair{0, 240}}) {
        engine.prepare_job();
        ASSERT_TRUE(engine.open_input_file(input.string())) << engine.last_error();
        options.DefaultNorm = default_norm;
        ApplyOutputOptions(engine, options);
        EXPECT_EQ(engine.options().frame_height, height) << "DefaultNorm " << default_norm;
    }
    // Target 4 is no disc preset, so the frame height stays 0 even with an out-of-range
    // TargetNorm.
    options.Target = 4; // not a disc preset: nothing
    options.TargetNorm = 7;
    engine.prepare_job();
    ApplyOutputOptions(engine, options);
    EXPECT_EQ(engine.options().frame_height, 0);
}

TEST_F(OptionsRecordTest, StreamInfoMetadataInItsOrder)
{
    TOutputOptions options;
    options.Info.Year = 2009;
    // A Track of 0 adds no pair; the pairs follow a fixed order and keep quotes as they are.
    options.Info.Track = 0; // not set
    options.Info.Title = "A Title";
    options.Info.Author = "Ann";
    options.Info.Comment = "said \"hi\"";
    options.Info.Genre = "Jazz";
    ApplyOutputOptions(engine, options);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(engine.options().job_metadata,
              (Pairs{{"year", "2009"}, {"title", "A Title"}, {"author", "Ann"}, {"comment", "said \"hi\""}, {"genre", "Jazz"}}));
    EXPECT_EQ(engine.options().rec_timestamp, 0) << "the default time stamp -1 stamps nothing";
}

TEST_F(OptionsRecordTest, TimeStampConversion)
{
    // The day count runs from 25569, which maps to Unix time 0; the bias is in minutes. Example:
    // 40179.75 is 14610 days after it, giving 1262304000 s, plus 0.75 × 86400 = 64800 s for 18:00.
    // A value too large for int64 is clamped to its maximum.
    EXPECT_EQ(DateTimeToUnixSeconds(25569.0, 0), 0);
    EXPECT_EQ(DateTimeToUnixSeconds(25569.5, 0), 43200);
    EXPECT_EQ(DateTimeToUnixSeconds(25569.5, 60), 43200 + 3600) << "UTC = local time + bias";
    EXPECT_EQ(DateTimeToUnixSeconds(25569.5, -330), 43200 - 330 * 60);
    EXPECT_EQ(DateTimeToUnixSeconds(40179.75, 0), 1262304000 + 18 * 3600); // 2010-01-01 18:00
    EXPECT_EQ(DateTimeToUnixSeconds(1e300, 0), std::numeric_limits<int64_t>::max()) << "held, not overflowed";

    // The standard-time bias, whatever the season.
    const char* saved = std::getenv("TZ");
    const std::string saved_tz = saved ? saved : "";
    setenv("TZ", "EST5EDT", 1);
    EXPECT_EQ(StandardTimeBiasMinutes(), 300);
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(StandardTimeBiasMinutes(), 0);
    if (saved) setenv("TZ", saved_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST_F(OptionsRecordTest, TimeStampZeroMeansNow)
{
    TOutputOptions options;
    options.Info.TimeStamp = 0;
    // The stamp is bracketed by the clock read before and after the call, with one second of slack
    // at each end for second boundaries.
    const std::time_t before = std::time(nullptr);
    ApplyOutputOptions(engine, options);
    const std::time_t after = std::time(nullptr);
    // Local wall-clock time taken back with the standard-time bias only:
    // during daylight saving time the stamp is the daylight offset ahead.
    std::tm local{};
    localtime_r(&before, &local);
    // In standard time tm_gmtoff equals minus the bias, so the shift is 0. In EST5EDT summer,
    // -14400 + 300 × 60 gives 3600.
    const int64_t shift = local.tm_gmtoff + int64_t(StandardTimeBiasMinutes()) * 60;
    EXPECT_GE(engine.options().rec_timestamp, before + shift - 1);
    EXPECT_LE(engine.options().rec_timestamp, after + shift + 1);
}

// ---- Extra option lines ----------------------------------------------------

TEST_F(OptionsRecordTest, ExtraLinesAreCutExactly)
{
    // Only the whole text is trimmed; names and values are passed as cut.
    ApplyExtOptions(engine,
                    " \r\n vn=1\r\nmetadata=k= v \rmetadata=plain=\n\n sn=1\nmetadata=last=x=y\r\n\t ", false);
    // Lines split at "\r\n", "\r" or "\n", and empty lines are skipped. Only the whole text loses
    // its outer blanks, so " vn=1" at the start is read as "vn=1".
    EXPECT_TRUE(engine.options().video_disable) << "leading blanks of the text are trimmed";
    EXPECT_FALSE(engine.options().subtitle_disable) << "\" sn\" is not \"sn\"";
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // A metadata value splits at the first '=' after its key, so "last=x=y" keeps "x=y" and " v "
    // keeps its blanks.
    EXPECT_EQ(engine.options().job_metadata, (Pairs{{"k", " v "}, {"plain", ""}, {"last", "x=y"}}))
        << "\"metadata=plain=\" has an empty value after its key";
}

TEST_F(OptionsRecordTest, ExtraLineErrorsAreTheDispatchersOwn)
{
    // The dispatcher's own messages pass through unchanged: a "metadata" line with no '=', a
    // thread count above 64, and "newaudio" in the second pass with no output file.
    EXPECT_EQ(error_of([&] { ApplyExtOptions(engine, "metadata", false); }), "Missing =");
    EXPECT_EQ(error_of([&] { ApplyExtOptions(engine, "threads=65", false); }),
              "Invalid thread count 65: 0 (chosen from the processors) to 64");
    EXPECT_EQ(error_of([&] { ApplyExtOptions(engine, "newaudio", true); }), "At least one output file must be specified");
    // Unknown names, an empty name, blank lines and an unknown flag throw nothing.
    EXPECT_EQ(error_of([&] { ApplyExtOptions(engine, "unknown_name=1\n=\n\nno_such_option", false); }), "");
}

TEST_F(OptionsRecordTest, NewStreamLinesWaitForTheOutput)
{
    ClipSpec spec;
    spec.container = fixtures::Container::mpeg_ps;
    spec.duration = 0.5;
    ASSERT_TRUE(engine.open_input_file(clip("records-ps.mpg", spec).string())) << engine.last_error();

    TOutputOptions options;
    options.ExtOptions = "newaudio\nab=128000";
    options.AudioCodec = "mp2";
    // The first pass sets "ab" but leaves "newaudio" for the second pass, because it needs an open
    // output file.
    ApplyOutputOptions(engine, options);
    EXPECT_EQ(audio("b"), "128000") << "ab before the output file";
    ASSERT_EQ(engine.open_output_file((scratch / "two-audio.mpg").string()), 1) << engine.last_error();
    // Opening the output gives two streams for this clip; the second pass of the extra lines then
    // adds an audio stream as the third, with the bit rate set by "ab".
    ASSERT_EQ(engine.files().stream_row(0).size(), 2u);
    ApplyExtOptions(engine, options.ExtOptions, true);
    ASSERT_EQ(engine.files().stream_row(0).size(), 3u) << "newaudio after it";
    const AVCodecContext* added = engine.files().stream_row(0)[2].encoder.get();
    EXPECT_EQ(added->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(added->bit_rate, 128000);
}

// ---- Hook time ranges ------------------------------------------------------

TEST_F(OptionsRecordTest, HookTimeRanges)
{
    // Range texts are in milliseconds and the result is in microseconds, sorted by end. In the
    // first case a reversed range and a lone number are both dropped, leaving only 1000–2000.
    const struct {
        const char* text;
        std::vector<std::pair<int64_t, int64_t>> kept; // microseconds, sorted by end
    } cases[] = {
        {"1000-2000, 5000-4000, 7000", {{1000000, 2000000}}},
        {"-500-3000", {}},
        {" 5000 - 6000 ,1000-2000 ", {{1000000, 2000000}, {5000000, 6000000}}},
        {"abc-2000", {{-1000, 2000000}}},
        {"0-0,,", {{0, 0}}},
        {"3000-x", {}},
        {"99999999999999999-1", {{-1000, 1000}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // An old segment is set before each case, so an empty or fully rejected text must replace
        // it with nothing rather than keep it.
        engine.set_segments({{1, 2}});
        ApplyHookTimeRanges(engine, c.text);
        std::vector<std::pair<int64_t, int64_t>> kept;
        for (const TimeSegment& s : engine.options().segments) kept.emplace_back(s.start, s.end);
        EXPECT_EQ(kept, c.kept) << '"' << c.text << '"';
    }
}

} // namespace
