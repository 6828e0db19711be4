// Inputs whose timestamps would make the engine work without end: each run
// in a bounded child process, so a hang fails the test instead of stalling it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "fixtures/container_table.h"
#include "support/bounded_child.h"
#include "support/engine_fixture.h"
#include "support/media_check.h"

using namespace quillon;
using namespace quillon::test;

namespace {

class EngineBounds : public EngineTest {};

using Options = std::initializer_list<std::pair<const char*, const char*>>;

// Converts `source` into `output` with the engine's options; "converted", or
// what went wrong. `check` may look at the finished engine (its log) and
// return a complaint.
std::string convert(const std::filesystem::path& source, const std::filesystem::path& output, Options options,
                    const std::function<std::string(RecordingEngine&)>& check = {})
{
    RecordingEngine engine;
    if (!engine.open_input_file(source)) return "input refused: " + engine.last_error();
    for (const auto& [name, value] : options) engine.parse_option(name, value);
    if (engine.open_output_file(output) < 1) return "output refused: " + engine.last_error();
    engine.start_job(false);
    if (engine.failed()) return "failed: " + engine.error_message();
    const std::string complaint = check ? check(engine) : std::string();
    return complaint.empty() ? "converted" : complaint;
}

// Video is filled up to a constant rate by repeating pictures; a timestamp
// eleven days ahead must not be filled beyond the recording limit.
TEST_F(EngineBounds, FarTimestampJumpIsNotFilledBeyondTheRecordingLimit)
{
    fixtures::ClipSpec spec{.container = fixtures::Container::matroska, .duration = 2.0};
    spec.jump_at = 1.0;
    spec.jump_by = 1e6;
    const auto source = clip("jump.mkv", spec);
    const auto output = scratch / "jump.mpg";
    ChildLimits limits;
    limits.seconds = 60;
    const ChildOutcome outcome = run_bounded(
        [&] { return convert(source, output, {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"t", "3"}}); }, limits);
    ASSERT_TRUE(outcome.ok()) << outcome.describe() << "\n" << outcome.errors;
    ASSERT_EQ(outcome.text, "converted");
    const MediaFacts facts = read_media(output);
    const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_LE(video->last_end - video->first_time, 3.1) << "pictures beyond the recording limit";
    EXPECT_LE(count_decoded_video_frames(output), 76);
}

// Streams that start hours apart, and a stream whose timestamps jump by hours:
// the output follows the content (about 4 s, picture and sound together)
// instead of filling the distance with copies, and memory stays bounded.
struct FarTimestampCase {
    const char* name;
    fixtures::ClipSpec spec;
    bool content_length_in_header; // the ASF header says what the content lasts, as other muxers write it
    const char* logged;
};

class FarTimestamps : public EngineBounds, public ::testing::WithParamInterface<FarTimestampCase> {};

// The ASF file properties object: its play and send durations (100 ns units,
// the play duration including the 3.1 s preroll) lie 64 bytes after its GUID.
void state_asf_duration(const std::filesystem::path& file, double seconds)
{
    const std::string guid("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
    std::string durations(16, '\0');
    const auto put = [&](int at, uint64_t value) {
        for (int i = 0; i < 8; ++i) durations[at + i] = char(value >> (8 * i) & 0xff);
    };
    put(0, uint64_t((seconds + 3.1) * 1e7));
    put(8, uint64_t(seconds * 1e7));
    ASSERT_EQ(fixtures::patch_after(file, guid, 64, durations), 1);
}

TEST_P(FarTimestamps, OutputFollowsTheContent)
{
    const FarTimestampCase& c = GetParam();
    const auto source = scratch / (std::string(c.name) + std::string(fixtures::container_info(c.spec.container).extension));
    fixtures::make_clip(source, c.spec);
    if (c.content_length_in_header) state_asf_duration(source, 4.18);
    const auto output = scratch / (std::string(c.name) + ".mpg");
    ChildLimits limits;
    limits.seconds = 90;
    limits.file_size = int64_t{64} << 20;
    const ChildOutcome outcome = run_bounded(
        [&] {
            return convert(source, output, {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}}, [&](RecordingEngine& engine) {
                return engine.logged(c.logged) ? std::string() : "nothing logged about it";
            });
        },
        limits);
    ASSERT_TRUE(outcome.ok()) << outcome.describe() << "\n" << outcome.errors;
    ASSERT_EQ(outcome.text, "converted");
    EXPECT_LT(outcome.peak_kib, 400 * 1024) << "resident memory";
    const MediaFacts facts = read_media(output);
    const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
    const StreamFacts* audio = facts.first(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_NEAR(video->last_end - video->first_time, 4.0, 0.3);
    EXPECT_NEAR(audio->last_end - audio->first_time, 4.0, 0.3);
    EXPECT_NEAR(video->first_time, audio->first_time, 0.2) << "picture and sound start together";
    EXPECT_NEAR(count_decoded_video_frames(output), 100, 3);
}

INSTANTIATE_TEST_SUITE_P(
    StartsAndJumps, FarTimestamps,
    ::testing::Values(
        FarTimestampCase{"asf_far_start", {.container = fixtures::Container::asf, .duration = 4.0, .video_offset = 36000},
                         true, "aligned to its own start"},
        FarTimestampCase{"asf_far_start_long_header",
                         {.container = fixtures::Container::asf, .duration = 4.0, .video_offset = 36000}, false,
                         "aligned to its own start"},
        FarTimestampCase{"matroska_jump",
                         {.container = fixtures::Container::matroska, .duration = 4.0, .jump_at = 2.0, .jump_by = 7200},
                         false, "the jump is cut out"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two recordings joined end to end: the picture size and the pixel format
// change mid-stream. Every picture reaches the output at the output's size.
TEST_F(EngineBounds, PictureSizeAndFormatChangingMidStreamAreConverted)
{
    fixtures::ClipSpec first{.container = fixtures::Container::mpeg_ts, .duration = 1.0, .width = 320, .height = 240};
    first.audio = false;
    fixtures::ClipSpec second = first;
    second.width = 160;
    second.height = 120;
    second.pixel_format = "yuv422p";
    const auto joined = scratch / "joined.ts";
    {
        std::ofstream out(joined, std::ios::binary);
        for (const auto& part : {clip("large.ts", first), clip("small.ts", second)})
            out << std::ifstream(part, std::ios::binary).rdbuf();
    }
    const auto output = scratch / "joined.mpg";
    const ChildOutcome outcome =
        run_bounded([&] { return convert(joined, output, {{"vcodec", "mpeg1video"}, {"s", "176x144"}}); });
    ASSERT_TRUE(outcome.ok()) << outcome.describe() << "\n" << outcome.errors;
    ASSERT_EQ(outcome.text, "converted");
    const MediaFacts facts = read_media(output);
    ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->width, 176);
    EXPECT_EQ(facts.first(AVMEDIA_TYPE_VIDEO)->height, 144);
    EXPECT_NEAR(count_decoded_video_frames(output), 50, 3) << "pictures of both parts";
    EXPECT_EQ(frame_number_of_picture(output, 10), 10);
    EXPECT_NEAR(frame_number_of_picture(output, 40), 15, 2) << "the second part's pictures are whole";
}

} // namespace
