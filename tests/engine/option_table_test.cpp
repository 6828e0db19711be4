// The option table: its vocabulary and order, the value kinds, the actions,
// the typed setters' guards, and bad values that must never crash.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <regex>

#include "FFmpeg/option_table.h"
#include "engine/engine_fixture.h"

using namespace quillon;

namespace {

// Each test gets an engine that is already prepared, plus the log lines it captured.
class OptionTableTest : public test::PreparedEngine {};

// Names are compared as one ordered vector, so an added, removed or reordered row fails here.
TEST(OptionTable, HoldsTheVocabularyInOrder)
{
    const std::vector<std::string_view> expected = {
        "L", "h", "version", "formats", "f", "i", "y", "map", "map_meta_data", "t", "fs", "ss", "itsoffset",
        "itsscale", "timestamp", "metadata", "dframes", "benchmark", "dump", "hex", "re", "loop_input",
        "loop_output", "v", "target", "threads", "vsync", "async", "adrift_threshold", "vglobal", "copyts",
        "shortest", "dts_delta_threshold", "programid", "xerror", "copyinkf", "b", "vb", "vframes", "r", "s",
        "aspect", "pix_fmt", "croptop", "cropbottom", "cropleft", "cropright", "padtop", "padbottom", "padleft",
        "padright", "padcolor", "intra", "vn", "vdt", "qscale", "rc_override", "vcodec", "me_threshold", "sameq",
        "pass", "passlogfile", "deinterlace", "psnr", "vstats", "vstats_file", "vhook", "vfilters", "intra_matrix",
        "inter_matrix", "top", "dc", "vtag", "newvideo", "qphist", "force_fps", "ab", "aframes", "aq", "ar", "ac",
        "an", "acodec", "atag", "vol", "newaudio", "alang", "sample_fmt", "sn", "scodec", "newsubtitle", "slang",
        "vc", "tvstd", "isync", "muxdelay", "muxpreload", "absf", "vbsf", "sbsf", "apre", "vpre", "spre",
        "auto_fields", "loudness"};
    std::vector<std::string_view> names;
    // Collects the names straight from the table rows, in table order.
    for (const OptionRow& row : option_table()) names.push_back(row.name);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(find_option("-t"), nullptr) << "names are compared whole, without a leading dash";
    EXPECT_EQ(find_option("T"), nullptr) << "names are case-sensitive";
}

TEST_F(OptionTableTest, FlagsAndSets)
{
    struct Case {
        const char* option;
        const char* value;
        bool expected;
        bool JobOptions::*field;
    };
    // Some flags read their value: an, sn and isync clear the field only for the exact text "0"
    // (so "00" and "no" still set it). copyts, xerror and dump set the field whatever the value.
    const Case cases[] = {
        {"an", "0", false, &JobOptions::audio_disable},    {"an", "", true, &JobOptions::audio_disable},
        {"an", "1", true, &JobOptions::audio_disable},     {"an", "no", true, &JobOptions::audio_disable},
        {"vn", "00", true, &JobOptions::video_disable},    {"sn", "0", false, &JobOptions::subtitle_disable},
        {"copyts", "0", true, &JobOptions::copy_ts},       {"xerror", "0", true, &JobOptions::exit_on_error},
        {"dump", "", true, &JobOptions::do_pkt_dump},      {"isync", "0", false, &JobOptions::input_sync},
    };
    for (const Case& c : cases) {
        // The field is first set to the opposite of the expected result, so a parse that changes
        // nothing fails.
        engine.options().*c.field = !c.expected;
        engine.parse_option(c.option, c.value);
        EXPECT_EQ(engine.options().*c.field, c.expected) << c.option << " '" << c.value << "'";
    }
}

TEST_F(OptionTableTest, OptionsThatDoNothingOnlySaySo)
{
    for (const char* option : {"y", "i", "h", "L", "version", "formats", "benchmark", "apre", "vpre", "spre"}) {
        // Each of these options must log exactly one "Do nothing" line and no other output.
        lines.clear();
        engine.parse_option(option, "whatever");
        EXPECT_EQ(lines, std::vector<std::string>{std::string("Do nothing: option - ") + option});
    }
    // With no log sink at all, a do-nothing option must still return without throwing.
    engine.sinks().log = nullptr;
    EXPECT_NO_THROW(engine.parse_option("y", ""));
}

TEST_F(OptionTableTest, ThreadsTakesACountFromZeroTo64)
{
    EXPECT_EQ(engine.options().thread_count, 0) << "not given: chosen when the codecs open";
    engine.parse_option("threads", "4");
    EXPECT_EQ(engine.options().thread_count, 4);
    engine.parse_option("threads", "64");
    EXPECT_EQ(engine.options().thread_count, 64);
    engine.parse_option("threads", "0");
    EXPECT_EQ(engine.options().thread_count, 0);
    engine.parse_option("threads", "3");
    // -1 and 65 lie just outside the 0 to 64 range, and 100000 is far outside it; each is refused
    // with the same wording.
    for (const char* bad : {"-1", "65", "100000"})
        EXPECT_EQ(option_error("threads", bad),
                  "Invalid thread count " + std::string(bad) + ": 0 (chosen from the processors) to 64");
    // A value that is not a number is refused too, with a message the test does not pin down.
    EXPECT_NE(option_error("threads", "many"), "");
    // The 3 set before the refusals must survive all four of them.
    EXPECT_EQ(engine.options().thread_count, 3) << "a refused value keeps the earlier one";
}

TEST_F(OptionTableTest, UnreadableNumbersNameTheOptionAndKeepTheEarlierValue)
{
    engine.parse_option("vframes", "10");
    // Each value is unreadable for its option's type: letters, empty text, a unit suffix, a comma
    // decimal, a fraction for an integer, and a colour name.
    const std::pair<const char*, const char*> cases[] = {{"vframes", "x"},  {"vframes", ""}, {"fs", "1k"},
                                                         {"qscale", "1,5"}, {"ar", "44.1"}, {"padcolor", "red"}};
    for (const auto& [option, value] : cases) {
        const std::string message = option_error(option, value);
        // Each message must name the option and quote the refused value.
        EXPECT_NE(message.find(option), std::string::npos) << message;
        EXPECT_NE(message.find(std::string("'") + value + "'"), std::string::npos) << message;
    }
    // The refusals change nothing: vframes keeps its 10 and padcolor keeps its default.
    EXPECT_EQ(engine.options().max_frames[0], 10);
    EXPECT_EQ(engine.options().pad_color, (std::array<int, 3>{16, 128, 128}));
}

TEST_F(OptionTableTest, PlainValuesReachTheirFields)
{
    // "$10", "0x20" and "x30" are all read as hexadecimal: 16, 32 and 48 in the first three frame
    // limits, while the fourth keeps INT_MAX.
    engine.parse_option("vframes", "$10");
    engine.parse_option("aframes", "0x20");
    engine.parse_option("dframes", "x30");
    // 5000000000 is beyond 32 bits and must reach limit_filesize intact.
    engine.parse_option("fs", "5000000000");
    engine.parse_option("vol", "-5");
    engine.parse_option("muxdelay", "-1");
    engine.parse_option("programid", "-2");
    engine.parse_option("ar", "0");
    engine.parse_option("ac", "-1");
    engine.parse_option("alang", "d\xC3\xA9u");
    engine.parse_option("rc_override", "2,10,-30");
    engine.parse_option("vfilters", "");
    // The four frame limits are checked as one array.
    EXPECT_EQ(engine.options().max_frames, (std::array<int, 4>{16, 32, 48, INT_MAX}));
    EXPECT_EQ(engine.options().limit_filesize, 5000000000);
    // Unlike set_audio_volume (see TypedSettersKeepTheirGuards), the option path keeps a negative
    // volume as given.
    EXPECT_EQ(engine.options().audio_volume, -5) << "the option path stores any value";
    EXPECT_FLOAT_EQ(engine.options().mux_max_delay, -1);
    EXPECT_EQ(engine.options().program_id, -2);
    EXPECT_EQ(engine.options().audio_sample_rate, 44100) << "ar and ac ignore values of 0 or less";
    EXPECT_EQ(engine.options().audio_channels, 2);
    EXPECT_EQ(engine.options().audio_language, "d\xC3\xA9u");
    EXPECT_EQ(engine.options().rc_override_text, "2,10,-30");
    EXPECT_TRUE(engine.options().vfilters.empty());

    // 3 and 0 are both refused with the same message; only 1 and 2 are taken.
    EXPECT_EQ(option_error("pass", "3"), "pass number can be only 1 or 2");
    EXPECT_EQ(option_error("pass", "0"), "pass number can be only 1 or 2");
    engine.parse_option("pass", "2");
    EXPECT_EQ(engine.options().do_pass, 2);
}

TEST_F(OptionTableTest, TypedSettersKeepTheirGuards)
{
    // Each guarded setter gets an out-of-range or empty value, which must leave the default in
    // place; an option given the same value might behave differently.
    engine.options().set_start_time(0);
    engine.options().set_program_id(-1);
    engine.options().set_mux_max_delay(0);
    engine.options().set_mux_preload(-1);
    engine.options().set_audio_volume(-1);
    engine.options().set_audio_channels(0);
    engine.options().set_audio_sample_rate(-8000);
    // A zero time and a negative millisecond length are both ignored: recording_time stays at the
    // largest int64 and no length is expected.
    engine.set_recording_time(0);
    engine.set_recording_time_ms(-1);
    engine.options().set_vfilters("");
    engine.options().set_frame_rate("");
    engine.set_input_format("");
    engine.set_output_format("");
    EXPECT_EQ(engine.options().start_time, 0);
    EXPECT_EQ(engine.options().program_id, 0);
    EXPECT_FLOAT_EQ(engine.options().mux_max_delay, 0.7f);
    EXPECT_FLOAT_EQ(engine.options().mux_preload, 0.5f);
    EXPECT_EQ(engine.options().audio_volume, 256);
    EXPECT_EQ(engine.options().audio_channels, 2);
    EXPECT_EQ(engine.options().audio_sample_rate, 44100);
    EXPECT_EQ(engine.options().recording_time, INT64_MAX);
    EXPECT_EQ(engine.progress_report().total_duration_ms(), -1);

    // 1500 ms is stored as 1500 * 1000 = 1500000 µs in recording_time, and kept as 1500 for the
    // progress report.
    engine.set_recording_time_ms(1500);
    // Negative audio sync and zero video sync pass, so these setters do not apply the
    // positive-only guard.
    engine.options().set_audio_sync(-3);
    engine.options().set_video_sync(0);
    engine.options().set_vfilters("scale=320:240");
    engine.options().add_metadata("a=b", "c");
    EXPECT_EQ(engine.options().recording_time, 1500000);
    EXPECT_EQ(engine.progress_report().total_duration_ms(), 1500);
    EXPECT_EQ(engine.options().audio_sync_method, -3);
    EXPECT_EQ(engine.options().video_sync_method, 0);
    EXPECT_EQ(engine.options().vfilters, "scale=320:240");
    ASSERT_EQ(engine.options().job_metadata.size(), 1u);
    // add_metadata keeps "a=b" as the key; only the metadata option splits at '='.
    EXPECT_EQ(engine.options().job_metadata[0].first, "a=b") << "add_metadata does not split";
}

TEST_F(OptionTableTest, VerbositySetsTheLibrariesLogLevel)
{
    // The library's log level is process-wide, so it is saved here and restored at the end,
    // leaving later tests unaffected.
    const int before = lib::av_log_get_level();
    // A verbosity of 2 maps to AV_LOG_DEBUG, and -1 to AV_LOG_QUIET.
    engine.parse_option("v", "2");
    EXPECT_EQ(engine.options().verbose, 2);
    EXPECT_EQ(lib::av_log_get_level(), AV_LOG_DEBUG);
    engine.options().set_verbosity(-1);
    EXPECT_EQ(lib::av_log_get_level(), AV_LOG_QUIET);
    lib::av_log_set_level(before);
}

struct MapCase {
    const char* text;
    StreamMap expected;
};

TEST_F(OptionTableTest, StreamMapsFollowTheRuntimeIntegerRules)
{
    // The cases cover sync defaults ("0:1", "2"), '.' or ':' separators, four explicit fields, 0x
    // and leading-zero octal, empty text, a sign with a leading space, values that saturate to
    // INT_MAX, and non-ASCII bytes read as zero.
    const MapCase cases[] = {
        {"0:1", {0, 1, 0, 1}},         {"0.1:0.0", {0, 1, 0, 0}},      {"1:2:3:4", {1, 2, 3, 4}},
        {"0x10:010", {16, 8, 16, 8}},  {"", {0, 0, 0, 0}},             {" -1:abc", {-1, 0, 0, 0}},
        {"2", {2, 0, 2, 0}},           {"99999999999:1", {INT_MAX, 1, INT_MAX, 1}},
        {"\xC3\xA9", {0, 0, 0, 0}},
    };
    for (const MapCase& c : cases) {
        // The list is cleared before each case, so the entry at index 0 is the one just parsed.
        engine.options().stream_maps.clear();
        engine.parse_option("map", c.text);
        ASSERT_EQ(engine.options().stream_maps.size(), 1u) << c.text;
        const StreamMap& m = engine.options().stream_maps[0];
        EXPECT_EQ((std::array{m.file_index, m.stream_index, m.sync_file_index, m.sync_stream_index}),
                  (std::array{c.expected.file_index, c.expected.stream_index, c.expected.sync_file_index,
                              c.expected.sync_stream_index}))
            << "'" << c.text << "'";
    }
}

TEST_F(OptionTableTest, MapListsRefuseToPassTheirLimits)
{
    // Fills the stream maps to the limit; the next map must be refused and leave the count
    // unchanged.
    for (int i = 0; i < MAX_STREAM_MAPS; ++i) engine.parse_option("map", "0:0");
    EXPECT_NE(option_error("map", "0:0"), "");
    EXPECT_EQ(engine.options().stream_maps.size(), size_t(MAX_STREAM_MAPS));

    engine.parse_option("map_meta_data", "1:0");
    // A single number fills out_file alone: "2" gives out_file 2, and in_file is not checked.
    engine.parse_option("map_meta_data", "2");
    EXPECT_EQ(engine.options().meta_data_maps[0].out_file, 1);
    EXPECT_EQ(engine.options().meta_data_maps[0].in_file, 0);
    EXPECT_EQ(engine.options().meta_data_maps[1].out_file, 2);
    // Starts at 2 because two metadata maps are already stored.
    for (int i = 2; i < MAX_META_DATA_MAPS; ++i) engine.parse_option("map_meta_data", "0:0");
    EXPECT_NE(option_error("map_meta_data", "0:0"), "");
    EXPECT_EQ(engine.options().meta_data_maps.size(), size_t(MAX_META_DATA_MAPS));
}

TEST_F(OptionTableTest, TimestampScaleAppliesToTheNextInputStream)
{
    // With no input open, the scale goes to slot 0, the file the next -i would open; index 19 is
    // the last stream slot that is taken.
    engine.parse_option("itsscale", "19:2.0");
    EXPECT_DOUBLE_EQ(engine.options().input_ts_scales[0][19], 2.0);
    engine.files().add_input("first", InputFilePtr(), 0, {}); // one input already opened
    // With one input open, the scale goes to slot 1, and a leading space before the index is
    // allowed.
    engine.parse_option("itsscale", " 3:0.5");
    EXPECT_DOUBLE_EQ(engine.options().input_ts_scales[1][3], 0.5);
    // The dummy inputs are cleared so that they do not carry into the rest of the test.
    engine.files().clear();

    // 20 is the first index past MAX_STREAMS and is refused, as is a negative index.
    EXPECT_EQ(option_error("itsscale", "20:2.0"), "stream index over MAX_STREAMS(20)");
    EXPECT_NE(option_error("itsscale", "-1:2.0"), "") << "a negative index would write outside the table";
    // Scans the whole table so that a refused index which still wrote somewhere would be caught.
    for (const auto& file : engine.options().input_ts_scales)
        for (double scale : file) EXPECT_TRUE(scale == 0 || scale == 2.0 || scale == 0.5);

    // With MAX_FILES inputs open there is no next file slot, so any scale is refused.
    for (int i = 0; i < MAX_FILES; ++i) engine.files().add_input("input", InputFilePtr(), 0, {}); // no further input can be opened
    EXPECT_NE(option_error("itsscale", "0:2.0"), "");
    engine.files().clear();
}

TEST_F(OptionTableTest, MetadataSplitsAtTheFirstEquals)
{
    // Only the first '=' splits: "title=A=B" keeps "A=B" as its value, and "=x" gives an empty
    // key.
    engine.parse_option("metadata", "title=A=B");
    engine.parse_option("metadata", "=x");
    EXPECT_EQ(option_error("metadata", "title"), "Missing =");
    EXPECT_EQ(option_error("metadata", ""), "Missing =");
    // Two entries show that the refused "title" and "" added nothing.
    ASSERT_EQ(engine.options().job_metadata.size(), 2u);
    EXPECT_EQ(engine.options().job_metadata[0], (std::pair<std::string, std::string>{"title", "A=B"}));
    EXPECT_EQ(engine.options().job_metadata[1], (std::pair<std::string, std::string>{"", "x"}));
}

TEST_F(OptionTableTest, BitRatesWarnWhenTheyLookLikeKilobits)
{
    const char* warning = "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
    // 800 is small enough to be taken for kbit/s and draws the warning; 1150000 draws none.
    engine.parse_option("vb", "800");
    EXPECT_EQ(lines, std::vector<std::string>{warning});
    lines.clear();
    engine.parse_option("vb", "1150000");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(engine.library_options().codec(AVMEDIA_TYPE_VIDEO)->bit_rate, 1150000);

    // ab writes to the audio holder and reads its own value for the warning: 64 warns and the
    // video rate set earlier stays.
    engine.parse_option("ab", "64");
    EXPECT_EQ(lines, std::vector<std::string>{warning}) << "ab reads the audio holder";
    EXPECT_EQ(engine.library_options().codec(AVMEDIA_TYPE_AUDIO)->bit_rate, 64);
    EXPECT_EQ(engine.library_options().codec(AVMEDIA_TYPE_VIDEO)->bit_rate, 1150000);
    lines.clear();
    // Empty or unreadable bit rates must log no warning.
    engine.parse_option("b", "");
    engine.parse_option("b", "abc");
    EXPECT_TRUE(lines.empty());
}

TEST_F(OptionTableTest, UnknownNamesGoToTheGenericOptions)
{
    // Names missing from the table fall through to the library options: g reaches the video
    // holder's gop_size.
    engine.parse_option("g", "15");
    EXPECT_EQ(engine.library_options().codec(AVMEDIA_TYPE_VIDEO)->gop_size, 15);
    EXPECT_NO_THROW(engine.parse_option("no_such_option", "1"));
    EXPECT_NO_THROW(engine.parse_option("", ""));
    // Unknown and empty names are dropped without logging, and only the name that was accepted is
    // recorded.
    EXPECT_EQ(engine.library_options().set_names(), std::vector<std::string>{"g"});
    EXPECT_TRUE(lines.empty());
}

TEST_F(OptionTableTest, CodecChoiceAndCopy)
{
    engine.parse_option("vcodec", "mpeg2video");
    EXPECT_EQ(engine.options().video_codec_name, "mpeg2video");
    // "copy" turns on stream copy and clears the codec name given before it.
    engine.parse_option("vcodec", "copy");
    EXPECT_EQ(engine.options().video_stream_copy, 1);
    EXPECT_TRUE(engine.options().video_codec_name.empty());
    engine.parse_option("acodec", "mp2");
    // An empty codec name is ignored, so mp2 stays and stream copy stays off.
    engine.parse_option("acodec", "");
    EXPECT_EQ(engine.options().audio_codec_name, "mp2");
    EXPECT_EQ(engine.options().audio_stream_copy, 0);
    engine.parse_option("scodec", "copy");
    EXPECT_EQ(engine.options().subtitle_stream_copy, 1);
}

TEST_F(OptionTableTest, CodecTagsAreFourCharacters)
{
    engine.parse_option("vtag", "XVID");
    // The four characters are packed with the first one in the lowest byte, so "XVID" is 'X' |
    // 'V'<<8 | 'I'<<16 | 'D'<<24.
    EXPECT_EQ(engine.options().video_codec_tag, uint32_t('X' | 'V' << 8 | 'I' << 16 | 'D' << 24));
    // Each byte is taken unsigned: 01 02 03 FF packs to 0xFF030201.
    engine.parse_option("atag", "\x01\x02\x03\xFF");
    EXPECT_EQ(engine.options().audio_codec_tag, 0xFF030201u);
    // An empty tag is ignored and the earlier tag stays.
    engine.parse_option("vtag", "");
    EXPECT_EQ(engine.options().video_codec_tag, uint32_t('X' | 'V' << 8 | 'I' << 16 | 'D' << 24));

    // Three, five or four non-ASCII bytes are all refused: the length check does not simply count
    // bytes.
    for (const char* bad : {"XVI", "XVIDX", "XVI\xC3\xA9", "\xC3\xA9\xC3\xA9"})
        EXPECT_EQ(option_error("vtag", bad), "video tag parameter must be 4 chars") << bad;
    EXPECT_EQ(option_error("atag", "mp"), "audio tag parameter must be 4 chars");
    EXPECT_EQ(engine.options().video_codec_tag, uint32_t('X' | 'V' << 8 | 'I' << 16 | 'D' << 24));
}

TEST_F(OptionTableTest, BitstreamFiltersArePendingPerMediaType)
{
    // Text with an empty name before '=', and empty text, add nothing.
    engine.parse_option("vbsf", "=h264_mp4toannexb");
    engine.parse_option("vbsf", "");
    EXPECT_TRUE(engine.options().pending_video_bsf.empty());
    // Anything after '=' is dropped, and filters are appended in the order given, in a separate
    // list for each media type.
    engine.parse_option("vbsf", "h264_mp4toannexb=ignored");
    engine.parse_option("vbsf", "null");
    engine.parse_option("absf", "aac_adtstoasc");
    engine.parse_option("sbsf", "null");
    EXPECT_EQ(engine.options().pending_video_bsf, (BitstreamFilterChain{"h264_mp4toannexb", "null"}));
    EXPECT_EQ(engine.options().pending_audio_bsf, (BitstreamFilterChain{"aac_adtstoasc"}));
    EXPECT_EQ(engine.options().pending_subtitle_bsf, (BitstreamFilterChain{"null"}));

    EXPECT_EQ(option_error("absf", "no_such_filter"), "Unknown bitstream filter no_such_filter");
    // The refused name is reported with its outer spaces trimmed, and nothing is appended.
    EXPECT_EQ(option_error("absf", " no_such_filter =x "), "Unknown bitstream filter no_such_filter =x");
    EXPECT_EQ(engine.options().pending_audio_bsf.size(), 1u);
}

TEST_F(OptionTableTest, PixelAndSampleFormatsAndTheirLists)
{
    engine.parse_option("pix_fmt", "yuv422p");
    EXPECT_EQ(engine.options().frame_pix_fmt, AV_PIX_FMT_YUV422P);
    // "list" prints and leaves the chosen format alone.
    engine.parse_option("pix_fmt", "list");
    EXPECT_EQ(engine.options().frame_pix_fmt, AV_PIX_FMT_YUV422P);
    int formats = 0;
    for (const AVPixFmtDescriptor* d = lib::av_pix_fmt_desc_next(nullptr); d; d = lib::av_pix_fmt_desc_next(d)) ++formats;
    // The listing is one header line plus one line for each pixel format descriptor the library
    // walks through.
    ASSERT_EQ(lines.size(), size_t(formats + 1));
    EXPECT_EQ(lines[0].rfind("name", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("yuv420p ", 0), 0u) << lines[1];
    // No listing line may be empty or carry a leading or trailing space.
    for (const std::string& line : lines) EXPECT_TRUE(!line.empty() && line.back() != ' ' && line.front() != ' ');

    lines.clear();
    engine.parse_option("sample_fmt", "list");
    EXPECT_EQ(lines.size(), size_t(AV_SAMPLE_FMT_NB + 1));
    engine.parse_option("sample_fmt", "s16");
    EXPECT_EQ(engine.options().audio_sample_fmt, AV_SAMPLE_FMT_S16);
    // An unknown sample format, or an empty pixel format, resets the field to NONE instead of
    // keeping the old value.
    engine.parse_option("sample_fmt", "no_such_format");
    EXPECT_EQ(engine.options().audio_sample_fmt, AV_SAMPLE_FMT_NONE);
    engine.parse_option("pix_fmt", "");
    EXPECT_EQ(engine.options().frame_pix_fmt, AV_PIX_FMT_NONE);
}

TEST_F(OptionTableTest, PadColourValues)
{
    const std::pair<const char*, std::array<int, 3>> cases[] = {
        {"0", {0, 128, 128}}, {"255", {76, 85, 255}}, {"16777215", {255, 128, 128}}, {"$FF", {76, 85, 255}}};
    for (const auto& [value, yuv] : cases) {
        engine.parse_option("padcolor", value);
        EXPECT_EQ(engine.options().pad_color, yuv) << value;
    }
}

TEST_F(OptionTableTest, FormatsAreLookedUpOnBothSides)
{
    // One name sets both the forced input and the forced output format.
    engine.parse_option("f", "mpeg");
    ASSERT_NE(engine.options().forced_input_format, nullptr);
    ASSERT_NE(engine.options().forced_output_format, nullptr);
    EXPECT_STREQ(engine.options().forced_output_format->name, "mpeg");

    EXPECT_EQ(option_error("f", "no_such_format"), "Unknown input or output format: no_such_format");
    // A rejected or empty name keeps the formats set before it.
    EXPECT_STREQ(engine.options().forced_output_format->name, "mpeg") << "a rejected name keeps the earlier formats";
    engine.parse_option("f", "");
    EXPECT_STREQ(engine.options().forced_output_format->name, "mpeg");

    // pgmyuv turns on the compatibility flag, logs its one warning and forces image2 as the output
    // format.
    engine.parse_option("f", "pgmyuv");
    EXPECT_EQ(engine.options().pgmyuv_compat, 1);
    EXPECT_EQ(lines, std::vector<std::string>{"pgmyuv format is deprecated, use image2"});
    EXPECT_STREQ(engine.options().forced_output_format->name, "image2");

    // The one-sided setters report which side failed in their messages.
    EXPECT_EQ(error_of([&] { engine.set_input_format("no_such_format"); }), "Unknown input format: no_such_format");
    EXPECT_EQ(error_of([&] { engine.set_output_format("no_such_format"); }), "Unknown output format: no_such_format");
    engine.set_input_format("wav");
    engine.set_output_format("avi");
    EXPECT_STREQ(engine.options().forced_input_format->name, "wav");
    EXPECT_STREQ(engine.options().forced_output_format->name, "avi");
}

TEST_F(OptionTableTest, StatisticsFileNames)
{
    engine.parse_option("vstats_file", "stats.log");
    EXPECT_EQ(engine.options().vstats_filename, "stats.log");
    engine.parse_option("vstats", "ignored");
    // The statistics name is built in the running executable's folder, found through
    // /proc/self/exe.
    const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // The pattern expects vstats_ followed by six digits, read as hour, minute and second, and
    // .log.
    EXPECT_TRUE(std::regex_match(engine.options().vstats_filename, std::regex(folder + "/vstats_[0-2][0-9][0-5][0-9][0-6][0-9]\\.log")))
        << engine.options().vstats_filename;
}

TEST_F(OptionTableTest, LaterWorkRefusesInsteadOfPretending)
{
    // Each of these options must fail with a clear message and leave no partial state, such as
    // vhook_active.
    EXPECT_EQ(option_error("target", "vcd"), "frame_rate is invalid."); // reaches the presets: no rate to detect from
    EXPECT_EQ(option_error("vhook", "hook.so arg"), "Failed to add video hook function: hook.so arg");
    EXPECT_FALSE(engine.options().vhook_active);
    for (const char* option : {"newvideo", "newaudio", "newsubtitle"})
        EXPECT_EQ(option_error(option, ""), "At least one output file must be specified") << option;
}

// Every option, and an unknown one, given values that are empty, huge,
// negative or not ASCII: a clear FFmpegException at worst, never a crash.
TEST_F(OptionTableTest, BadValuesNeverCrash)
{
    const int level = lib::av_log_get_level();
    // The values cover empty text, signs, numbers past int and int64 range, very long text,
    // invalid byte sequences, separators alone, and the special words list and copy.
    const std::string values[] = {"", "-1", "0", "-2147483649", std::string(300, '9'), std::string(5000, 'x'),
                                  "\xC3\xA9\xC3\xA8", "\xFF\xFE\x80", "1e999", "=", ":", "::::", ",", "\x01\x02",
                                  "-9223372036854775808", "list", "copy", "0x", "$"};
    std::vector<std::string> names;
    for (const OptionRow& row : option_table()) names.emplace_back(row.name);
    // Adds unknown names, library-option names and an empty name, so the fall-through path is
    // tried too.
    names.insert(names.end(), {"no_such_option", "g", "packetsize", "sws_flags", "ab", "\xC3\xA9", ""});
    for (const std::string& name : names) {
        for (const std::string& value : values) {
            // The map lists are cleared before each call, so their limits cannot cut short the
            // later values.
            engine.options().stream_maps.clear();
            engine.options().meta_data_maps.clear();
            try {
                engine.parse_option(name, value);
            } catch (const FFmpegException&) {
            } catch (const std::exception& other) {
                // Only FFmpegException is allowed; any other exception fails the case with the
                // first 20 characters of its value. A crash stops the whole run.
                ADD_FAILURE() << name << " '" << value.substr(0, 20) << "' raised " << other.what();
            }
        }
    }
    // Values passed to "v" may have changed the process-wide log level, so it is restored here.
    lib::av_log_set_level(level);
}

} // namespace
