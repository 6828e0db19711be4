// The encoder on a thread of its own: with two threads the packet loop
// decodes while the encoder's thread encodes, and the scaling of each
// picture is split between the two. What comes out must not change, but for
// a heavy encoder, which splits its pictures into slices between threads.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "FFmpeg/slice_runner.h"
#include "FFmpegLoader/owners.h"
#include "support/disc_rules.h"
#include "support/engine_fixture.h"
#include "support/media_check.h"

using namespace quillon;
using namespace quillon::test;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

std::filesystem::path mp4_clip(const std::string& name, double seconds, int width, int height)
{
    fixtures::ClipSpec spec;
    spec.container = fixtures::Container::mp4;
    spec.duration = seconds;
    spec.width = width;
    spec.height = height;
    return clip(name, spec);
}

class EncoderThreadTest : public EngineTest {
protected:
    // Converts with the options; the file's bytes, empty when it failed.
    std::string converted(const std::filesystem::path& source, const std::string& output, const Options& options)
    {
        RecordingEngine engine;
        if (!engine.open_input_file(source)) return {};
        for (const auto& [name, value] : options) engine.parse_option(name, value);
        if (engine.open_output_file(scratch / output) < 1) return {};
        engine.start_job(false);
        EXPECT_FALSE(engine.failed()) << engine.error_message();
        std::ifstream file(scratch / output, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
};

// To the byte what one thread makes (the encoder itself on one thread in
// both): scaled, cropped and scaled, letterboxed with B-frames reordered.
TEST_F(EncoderThreadTest, TwoThreadsMakeTheFileOneThreadMakes)
{
    const auto source = mp4_clip("hd.mp4", 1.0, 1280, 720);
    const Options shapes[] = {
        {{"s", "720x576"}},
        {{"croptop", "16"}, {"cropbottom", "16"}, {"s", "704x480"}},
        {{"s", "720x432"}, {"padtop", "72"}, {"padbottom", "72"}, {"bf", "2"}},
    };
    for (const Options& shape : shapes) {
        std::vector<std::string> files;
        for (const char* threads : {"1", "2"}) {
            Options options{{"threads", threads}, {"vcodec", "mpeg2video"}, {"an", ""}};
            options.insert(options.end(), shape.begin(), shape.end());
            files.push_back(converted(source, std::string("threads-") + threads + ".mpg", options));
        }
        const std::string shown = shape.back().first + "=" + shape.back().second;
        EXPECT_GT(files[0].size(), 10000u) << shown;
        EXPECT_TRUE(files[0] == files[1]) << shown << ": two threads made another file";
    }
}

// Rate-distortion decisions and trellis quantisation make encoding the long
// stage, so the encoder's slices (four per thread) run on both threads,
// taken in whatever order the threads come: its file is another than one
// thread makes, but the same at every run, and a DVD keeps the disc's rules.
TEST_F(EncoderThreadTest, HeavyEncoderMakesTheSameFileForTheSameThreadCount)
{
    const auto source = mp4_clip("hd-sound.mp4", 1.0, 1280, 720);
    const char* threads[] = {"1", "2", "2"};
    std::string files[3];
    for (int run = 0; run < 3; ++run)
        files[run] = converted(source, "heavy-" + std::to_string(run) + ".mpg",
                               {{"target", "pal-dvd"}, {"mbd", "2"}, {"trellis", "1"}, {"threads", threads[run]}});
    ASSERT_GT(files[0].size(), 10000u);
    EXPECT_FALSE(files[0] == files[1]) << "the encoder did not take the second thread";
    EXPECT_TRUE(files[1] == files[2]) << "two runs with two threads made different files";
    const DiscRules dvd = disc_rules(DiscType::dvd, DiscNorm::pal, DisplayAspect::sixteen_nine);
    const auto broken = disc_rule_violations(scratch / "heavy-1.mpg", dvd);
    for (const std::string& rule : broken) ADD_FAILURE() << "two threads break a disc rule: " << rule;
}

// The most threads a job takes (64) are more slices than the encoder keeps
// or a small picture has rows for: it opens with fewer and converts.
TEST_F(EncoderThreadTest, HeavyEncoderTakesTheMostThreadsOnASmallPicture)
{
    const auto source = mp4_clip("small.mp4", 1.0, 352, 288);
    const std::string file =
        converted(source, "many.mpg", {{"target", "pal-vcd"}, {"mbd", "2"}, {"trellis", "1"}, {"threads", "64"}});
    EXPECT_GT(file.size(), 10000u);
}

// Heavy encoding whose B-pictures are placed by trial encodes keeps one
// encoder thread (slices would change the trials' choices): two threads
// make the file one thread makes.
TEST_F(EncoderThreadTest, TrialPlacedBPicturesKeepOneEncoderThread)
{
    const auto source = mp4_clip("sd.mp4", 1.0, 720, 576);
    const Options trials{{"vcodec", "mpeg2video"}, {"an", ""},  {"mbd", "2"},
                         {"trellis", "1"},         {"bf", "2"}, {"b_strategy", "2"}};
    std::string files[2];
    for (int threads = 1; threads <= 2; ++threads) {
        Options options = trials;
        options.emplace_back("threads", std::to_string(threads));
        files[threads - 1] = converted(source, "trials-" + std::to_string(threads) + ".mpg", options);
    }
    ASSERT_GT(files[0].size(), 10000u);
    EXPECT_TRUE(files[0] == files[1]) << "two threads made another file";
}

// Each call runs every job once, on whichever thread takes it first, hands
// back each job's result, and returns only when all are done: batches of
// every size, from none to more jobs than threads, back to back.
TEST_F(EngineTest, SliceRunnerRunsEachJobOnceAndWaitsForAll)
{
    CodecContextPtr encoder(lib::avcodec_alloc_context3(nullptr));
    ASSERT_TRUE(encoder);
    SliceRunner runner(encoder.get(), 3);
    struct Slice {
        std::atomic<int> runs{0};
        int number = 0;
    };
    for (int round = 0; round < 200; ++round) {
        for (int count : {0, 1, 2, 3, 8, 33}) {
            std::array<Slice, 33> slices;
            std::array<Slice*, 33> arguments{};
            std::array<int, 33> results{};
            for (int i = 0; i < count; ++i) {
                slices[i].number = i;
                arguments[i] = &slices[i];
            }
            auto job = [](AVCodecContext*, void* argument) {
                Slice& slice = **static_cast<Slice**>(argument);
                ++slice.runs;
                return slice.number * 2 + 1;
            };
            encoder->execute(encoder.get(), job, arguments.data(), results.data(), count, sizeof(Slice*));
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(slices[i].runs.load(), 1) << "job " << i << " of " << count;
                ASSERT_EQ(results[i], i * 2 + 1) << "job " << i << " of " << count;
            }
        }
    }
}

// A stop lands while a picture is half scaled and others wait in the
// encoder thread's queue: the job ends once, not failed, with what was
// encoded in a file that plays.
TEST_F(EncoderThreadTest, StopWithPicturesInTheEncodersHandsEndsCleanly)
{
    const auto source = mp4_clip("ten.mp4", 10.0, 640, 360);
    RecordingEngine engine;
    engine.options().rate_emu = true; // read at the clip's own pace so the stop lands mid-way
    engine.set_progress_interval_us(50000);
    ASSERT_TRUE(engine.open_input_file(source));
    for (const auto& [name, value] : Options{{"threads", "2"}, {"vcodec", "mpeg2video"}, {"s", "720x576"}, {"an", ""}})
        engine.parse_option(name, value);
    const auto out = scratch / "stopped.mpg";
    ASSERT_EQ(engine.open_output_file(out), 1);
    ASSERT_TRUE(engine.start_job(true));
    engine.resume_job();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) { // the first report, then the stop
        {
            std::lock_guard guard(engine.record_lock);
            if (!engine.progress.empty() && engine.progress.back().frame_number > 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.stop_job();
    EXPECT_EQ(engine.ends, 1);
    EXPECT_FALSE(engine.finished());
    EXPECT_FALSE(engine.failed()) << engine.error_message();
    const MediaFacts facts = read_media(out);
    ASSERT_TRUE(facts.opened);
    ASSERT_NE(facts.first(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_GT(facts.first(AVMEDIA_TYPE_VIDEO)->packets, 0);
    EXPECT_LT(facts.first(AVMEDIA_TYPE_VIDEO)->last_end, 9.0);
}

} // namespace
