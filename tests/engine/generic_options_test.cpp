// Generic options: library codec, container and scaler options kept in option
// holders by media type, the media-type prefix fallback, refused values, the
// debug rule, and copying the recorded options into real contexts.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "FFmpegLoader/owners.h"
#include "engine/engine_fixture.h"

using namespace quillon;

namespace {

// Library log lines of level error or worse, captured while a test runs.
std::vector<std::string> library_errors;

// Log callback installed by the fixture. Lower libav levels are more severe, so only AV_LOG_ERROR
// and worse are kept. Each call adds one entry, cut to 1023 characters, and the format's trailing
// newline is kept, which the exact-message checks below depend on.
void capture_library_log(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    library_errors.emplace_back(line);
}

// library_errors is shared by every test, so SetUp clears it. The log level is saved because the
// debug test raises it, and TearDown restores the default callback and that level. The callback is
// installed after the base SetUp, so anything the base setup logs is not captured.
class GenericOptionsTest : public test::PreparedEngine {
protected:
    void SetUp() override
    {
        PreparedEngine::SetUp();
        library_errors.clear();
        level_ = lib::av_log_get_level();
        lib::av_log_set_callback(capture_library_log);
    }
    void TearDown() override
    {
        lib::av_log_set_callback(lib::av_log_default_callback);
        lib::av_log_set_level(level_);
    }

    // Returns the codec context that the engine's library options keep for one media type. Tests
    // read their fields to see where a generic option landed.
    AVCodecContext* holder(AVMediaType type) { return engine.library_options().codec(type); }

private:
    int level_ = 0;
};

// "g" must reach the video holder and the data holder, which takes every codec option, but not the
// audio or subtitle holders. set_names lists each accepted name in the order it was set, including
// names set through set_generic_option_int.
TEST_F(GenericOptionsTest, CodecOptionsGoToTheHoldersOfTheirMediaTypes)
{
    EXPECT_TRUE(engine.set_generic_option("g", "15"));
    EXPECT_EQ(holder(AVMEDIA_TYPE_VIDEO)->gop_size, 15);
    EXPECT_NE(holder(AVMEDIA_TYPE_AUDIO)->gop_size, 15) << "g is a video option";
    EXPECT_NE(holder(AVMEDIA_TYPE_SUBTITLE)->gop_size, 15);
    EXPECT_EQ(holder(AVMEDIA_TYPE_DATA)->gop_size, 15) << "data and attachment holders take every codec option";

    EXPECT_TRUE(engine.set_generic_option("ar", "22050"));
    EXPECT_EQ(holder(AVMEDIA_TYPE_AUDIO)->sample_rate, 22050);
    EXPECT_EQ(holder(AVMEDIA_TYPE_VIDEO)->sample_rate, 0);

    EXPECT_TRUE(engine.set_generic_option_int("maxrate", 2500000));
    EXPECT_EQ(holder(AVMEDIA_TYPE_VIDEO)->rc_max_rate, 2500000);
    EXPECT_EQ(engine.library_options().set_names(), (std::vector<std::string>{"g", "ar", "maxrate"}));
}

// Names no codec holder accepts are tried on the container context, then on the scaler context.
// "bilinear" must read back as the SWS_BILINEAR flag value.
TEST_F(GenericOptionsTest, ContainerAndScalerOptionsAreTriedNext)
{
    EXPECT_TRUE(engine.set_generic_option("packetsize", "2048"));
    EXPECT_EQ(engine.library_options().format()->packet_size, 2048u);
    EXPECT_TRUE(engine.set_generic_option("sws_flags", "bilinear"));
    int64_t flags = 0;
    ASSERT_GE(lib::av_opt_get_int(engine.library_options().scaler(), "sws_flags", 0, &flags), 0);
    EXPECT_EQ(flags, SWS_BILINEAR);
    EXPECT_EQ(engine.library_options().set_names(), (std::vector<std::string>{"packetsize", "sws_flags"}));
}

// A known name such as "ab" is set and recorded as given. For "vb", the leading media-type letter
// is stripped and "b" is set on the video holder only, so "b" is recorded. "x" is no media-type
// letter, so "xb" is refused.
TEST_F(GenericOptionsTest, MediaTypeLetterFallsBackToThatTypesHolder)
{
    EXPECT_TRUE(engine.set_generic_option("ab", "64000"));
    EXPECT_EQ(holder(AVMEDIA_TYPE_AUDIO)->bit_rate, 64000);
    EXPECT_NE(holder(AVMEDIA_TYPE_VIDEO)->bit_rate, 64000);
    EXPECT_TRUE(engine.set_generic_option("vb", "900000"));
    EXPECT_EQ(holder(AVMEDIA_TYPE_VIDEO)->bit_rate, 900000);
    EXPECT_EQ(holder(AVMEDIA_TYPE_AUDIO)->bit_rate, 64000);
    // The installed libraries know "ab" as an audio option of its own; "vb" falls back to "b".
    EXPECT_EQ(engine.library_options().set_names(), (std::vector<std::string>{"ab", "b"}));
    EXPECT_FALSE(engine.set_generic_option("xb", "1"));
}

// Blank, whitespace-only, non-ASCII and single-letter names, and empty or whitespace values, are
// refused without any error-level library log and without recording a name.
TEST_F(GenericOptionsTest, UnknownNamesAndEmptyTextsChangeNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"no_such_option", "1"}, {"", "1"}, {"g", ""}, {"  ", "1"}, {"g", " \t"}, {"\xC3\xA9", "1"}, {"a", "1"}};
    for (const auto& [name, value] : cases) EXPECT_FALSE(engine.set_generic_option(name, value)) << name;
    EXPECT_TRUE(engine.library_options().set_names().empty());
    EXPECT_TRUE(library_errors.empty());
    EXPECT_TRUE(engine.set_generic_option(" g ", " 20 ")) << "names and values are trimmed";
    EXPECT_EQ(holder(AVMEDIA_TYPE_VIDEO)->gop_size, 20);
}

// A value the library refuses makes the call return false, leaves one exact error line in the log
// and records nothing, for codec and container options alike.
TEST_F(GenericOptionsTest, RefusedValueIsReportedThroughTheLibraryLog)
{
    EXPECT_FALSE(engine.set_generic_option("g", "abc"));
    ASSERT_FALSE(library_errors.empty());
    EXPECT_EQ(library_errors.back(), "Invalid value \"abc\" for option \"g\"\n");
    EXPECT_TRUE(engine.library_options().set_names().empty());
    EXPECT_FALSE(engine.set_generic_option("packetsize", "-5"));
    EXPECT_EQ(library_errors.back(), "Invalid value \"-5\" for option \"packetsize\"\n");
}

// "debug" sets verbose to 2 and the library level to AV_LOG_DEBUG. The second engine has no
// verbosity callback, and its level is forced to quiet first, so the later check shows "fdebug"
// raised it while verbose becomes only 1.
TEST_F(GenericOptionsTest, DebugOptionRaisesTheVerbosity)
{
    EXPECT_TRUE(engine.set_generic_option("debug", "pict"));
    EXPECT_EQ(engine.options().verbose, 2);
    EXPECT_EQ(lib::av_log_get_level(), AV_LOG_DEBUG);

    TCustomFFmpeg quiet;
    quiet.prepare_job();
    quiet.library_options().set_verbosity_callback(nullptr);
    lib::av_log_set_level(AV_LOG_QUIET);
    EXPECT_TRUE(quiet.set_generic_option("fdebug", "ts"));
    EXPECT_EQ(quiet.options().verbose, 1);
    EXPECT_EQ(lib::av_log_get_level(), AV_LOG_DEBUG) << "without a callback the library level is raised";
}

// An engine that never ran prepare_job refuses even an option the prepared engine accepts.
TEST_F(GenericOptionsTest, UnpreparedEngineTakesNoGenericOptions)
{
    TCustomFFmpeg unprepared;
    EXPECT_FALSE(unprepared.set_generic_option("g", "15"));
}

// apply_generic_options copies a recorded option only when its flags match the given ones. "g" is
// a video encoding option, so an audio target or a decoding target keeps the gop size of a freshly
// allocated context, measured once in default_gop. The last two calls only check that a null
// target or a null holder returns.
TEST_F(GenericOptionsTest, RecordedOptionsAreCopiedWhenTheirFlagsMatch)
{
    ASSERT_TRUE(engine.set_generic_option("g", "15"));
    ASSERT_TRUE(engine.set_generic_option("ab", "64000"));
    ASSERT_TRUE(engine.set_generic_option("packetsize", "4096"));

    CodecContextPtr video(lib::avcodec_alloc_context3(nullptr));
    engine.apply_generic_options(video.get(), holder(AVMEDIA_TYPE_VIDEO), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(video->gop_size, 15);

    CodecContextPtr audio(lib::avcodec_alloc_context3(nullptr));
    const int default_gop = audio->gop_size;
    engine.apply_generic_options(audio.get(), holder(AVMEDIA_TYPE_AUDIO), AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(audio->bit_rate, 64000);
    EXPECT_EQ(audio->gop_size, default_gop) << "g is not an audio option";

    CodecContextPtr decoder(lib::avcodec_alloc_context3(nullptr));
    engine.apply_generic_options(decoder.get(), holder(AVMEDIA_TYPE_VIDEO), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
    EXPECT_EQ(decoder->gop_size, default_gop) << "g is an encoding option";

    FormatContextPtr output(lib::avformat_alloc_context());
    engine.apply_generic_options(output.get(), engine.library_options().format(), AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(output->packet_size, 4096u);

    engine.apply_generic_options(nullptr, holder(AVMEDIA_TYPE_VIDEO), 0);
    engine.apply_generic_options(video.get(), nullptr, 0);
}

} // namespace
