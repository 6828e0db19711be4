// The encoder on a thread of its own: with two threads the packet loop
// decodes while the encoder's thread encodes, and the scaling of each
// picture is split between the two. What comes out must not change.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/engine_fixture.h"

using namespace quillon;
using namespace quillon::test;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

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
        EXPECT_FALSE(engine.failed) << engine.error_message;
        std::ifstream file(scratch / output, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
};

// To the byte what one thread makes (the encoder itself on one thread in
// both): scaled, cropped and scaled, letterboxed with B-frames reordered.
TEST_F(EncoderThreadTest, TwoThreadsMakeTheFileOneThreadMakes)
{
    fixtures::ClipSpec spec;
    spec.container = fixtures::Container::mp4;
    spec.duration = 1.0;
    spec.width = 1280;
    spec.height = 720;
    const auto source = clip("hd.mp4", spec);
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

} // namespace
