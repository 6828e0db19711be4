// A prepared engine holds every default, re-preparing releases what it held,
// segments come back sorted, and the job lists refuse to pass their limits.
#include <gtest/gtest.h>

#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpeg/engine_rooms.h"
#include "FFmpegLoader/loader.h"
#include "support/test_support.h"

using namespace quillon;

namespace {

// Each test loads the media libraries first, so a test that unloads them (see
// EngineWithoutLibrariesStaysUnprepared) must load them again before it ends.
class JobStateTest : public ::testing::Test {
protected:
    void SetUp() override { test::load_libraries(); }
};

// An engine whose hook segment search and bit buffer size are in view.
struct InspectedEngine : TCustomFFmpeg {
    using TCustomFFmpeg::rooms;
};

// Pins every default that prepare_job sets; a changed default in the engine shows up here as a
// single failed line.
TEST_F(JobStateTest, FreshlyPreparedInstanceHoldsTheDefaults)
{
    InspectedEngine engine;
    // ASSERT rather than EXPECT: if preparation fails, the option reads below would only repeat
    // that failure.
    engine.prepare_job();
    ASSERT_TRUE(engine.prepared());
    EXPECT_EQ(engine.options().audio_channels, 2);
    EXPECT_EQ(engine.options().audio_sample_rate, 44100);
    EXPECT_FLOAT_EQ(engine.options().audio_qscale, -99999.0f);
    EXPECT_EQ(engine.options().top_field_first, -1);
    EXPECT_EQ(engine.options().loop_output, -1);
    EXPECT_EQ(engine.options().video_sync_method, -1);
    EXPECT_EQ(engine.options().intra_dc_precision, 8);
    EXPECT_EQ(engine.options().audio_volume, 256);
    EXPECT_FLOAT_EQ(engine.options().mux_preload, 0.5f);
    EXPECT_FLOAT_EQ(engine.options().mux_max_delay, 0.7f);
    EXPECT_FLOAT_EQ(engine.options().dts_delta_threshold, 10.0f);
    EXPECT_FLOAT_EQ(engine.options().audio_drift_threshold, 0.1f);
    EXPECT_EQ(engine.options().sws_flags, 4);
    EXPECT_EQ(engine.options().pad_color, (std::array<int, 3>{16, 128, 128}));
    // Every per-media-type frame limit starts at the largest int, and recording_time at the
    // largest int64.
    for (int limit : engine.options().max_frames) EXPECT_EQ(limit, 2147483647);
    EXPECT_EQ(engine.options().recording_time, INT64_MAX);
    EXPECT_EQ(engine.options().frame_pix_fmt, -1);
    EXPECT_EQ(engine.options().audio_sample_fmt, -1);
    EXPECT_EQ(engine.options().frame_rate.num, 0);
    EXPECT_EQ(engine.options().verbose, 1);
    EXPECT_EQ(engine.options().thread_count, 0); // chosen from the processors when the codecs open
    EXPECT_EQ(engine.progress_report().total_duration_ms(), -1);
    EXPECT_EQ(engine.progress_report().interval_us(), 500000);
    EXPECT_EQ(engine.preview_interval_us(), 100000);
    EXPECT_EQ(engine.rooms().setup.bit_buffer_size(), 262144);
    // One combined check: the join flag, the run flags and the finished and terminated states must
    // all start false.
    EXPECT_FALSE(engine.files().joined() || engine.running() || engine.stop_requested() || engine.finished() || engine.terminated());
    // A prepared engine holds one codec option holder for each media type and a scaler holder;
    // none may be null.
    for (int type = 0; type < LibraryOptions::media_type_count; ++type) EXPECT_NE(engine.library_options().codec(type), nullptr);
    EXPECT_NE(engine.library_options().scaler(), nullptr);
}

TEST_F(JobStateTest, PreparingAgainReleasesTheHeldJobAndRestoresDefaults)
{
    TCustomFFmpeg engine;
    engine.prepare_job();
    // A real format context is allocated and handed to InputFilePtr, so the second prepare_job has
    // an owned input to release.
    AVFormatContext* held = lib::avformat_alloc_context();
    engine.files().add_input("held", InputFilePtr(held), 0, {});
    engine.options().frame_width = 720;
    engine.options().video_codec_name = "mpeg2video";
    engine.options().stream_maps.push_back({0, 1, 0, 1});
    engine.request_stop(); // a run flag set, as a stopped run leaves it
    engine.set_recording_time_ms(5000); // also the expected length

    // The second preparation must drop the input, the options and the stop flag, and reset the
    // expected length that set_recording_time_ms set to 5000.
    engine.prepare_job();
    EXPECT_EQ(engine.files().input_count(), 0u);
    EXPECT_EQ(engine.options().frame_width, 0);
    EXPECT_TRUE(engine.options().video_codec_name.empty());
    EXPECT_TRUE(engine.options().stream_maps.empty());
    EXPECT_FALSE(engine.stop_requested());
    EXPECT_EQ(engine.progress_report().total_duration_ms(), -1);
}

TEST_F(JobStateTest, SegmentsAreSortedByEndWithTheIndexReset)
{
    InspectedEngine engine;
    // A non-zero index is set first, so that a reset by set_segments can be seen.
    engine.rooms().segment_index = 3;
    // The segments are given out of order; sorting by end puts {0, 5000000} first and {10000000,
    // 20000000} second.
    engine.set_segments({{10000000, 20000000}, {0, 5000000}});
    ASSERT_EQ(engine.options().segments.size(), 2u);
    EXPECT_EQ(engine.options().segments[0].start, 0);
    EXPECT_EQ(engine.options().segments[0].end, 5000000);
    EXPECT_EQ(engine.options().segments[1].start, 10000000);
    EXPECT_EQ(engine.rooms().segment_index, 0u);
}

TEST_F(JobStateTest, ListLimitsAreRefusedWithTheirName)
{
    struct Case {
        std::size_t count;
        int limit;
        const char* what;
        bool refused;
    };
    // Each pair sits just under and at a count the limit should refuse; refused cases also check
    // the message for the list's name and the limit's number.
    const Case cases[] = {
        {19, MAX_FILES, "input files", false},     {20, MAX_FILES, "input files", true},
        {399, MAX_STREAM_MAPS, "stream maps", false}, {400, MAX_STREAM_MAPS, "stream maps", true},
        {20, MAX_META_DATA_MAPS, "metadata maps", true},
    };
    for (const Case& c : cases) {
        if (!c.refused) {
            EXPECT_NO_THROW(check_list_limit(c.count, c.limit, c.what));
            continue;
        }
        try {
            check_list_limit(c.count, c.limit, c.what);
            // Reached only when check_list_limit returned normally for a count that should be
            // refused.
            ADD_FAILURE() << c.what << " at " << c.count << " was not refused";
        } catch (const FFmpegException& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.limit)), std::string::npos) << e.what();
        }
    }
}

TEST_F(JobStateTest, EngineWithoutLibrariesStaysUnprepared)
{
    TFFmpegLoader::unload(required_libraries);
    TCustomFFmpeg engine;
    engine.prepare_job();
    EXPECT_FALSE(engine.prepared());
    test::load_libraries();
}

} // namespace
