// Loudness normalisation: sources of different loudness come out at the
// target (EBU R128 integrated loudness, measured on the outputs), and the
// gain never lifts the true peak above -1 dBTP.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "FFmpeg/loudness.h"
#include "support/engine_fixture.h"
#include "support/media_check.h"

using namespace quillon;
using namespace quillon::test;
using fixtures::ClipSpec;
using fixtures::Container;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

class LoudnessTest : public EngineTest {
protected:
    // No span and no further arguments: the whole file is measured, and the reading's measured
    // flag and error report whether that worked.
    static LoudnessReading measure(const std::filesystem::path& file)
    {
        return measure_loudness(file.string(), nullptr, nullptr, 0, {}, {});
    }

    // The fixture's tone (a sine of amplitude 0.5 on each channel), and a copy 10 dB quieter.
    std::pair<std::filesystem::path, std::filesystem::path> loud_and_quiet()
    {
        // A four-second audio-only WAV clip, so the test needs only the audio path.
        const auto loud = clip("tone.wav", ClipSpec{.container = Container::wav, .duration = 4, .video = false});
        const auto quiet = scratch / "quiet.wav";
        RecordingEngine engine;
        // 256 * 10^(-10/20) = 256 * 0.316 = 80.95, rounded to 81, so the copy sits about 10 dB
        // below the source.
        engine.convert(loud, quiet, {{"vol", "81"}}); // 256 * 10^(-10/20)
        return {loud, quiet};
    }
};

} // namespace

TEST_F(LoudnessTest, SourcesTenDecibelsApartComeOutAtTheTarget)
{
    const auto [loud, quiet] = loud_and_quiet();
    const LoudnessReading loud_source = measure(loud), quiet_source = measure(quiet);
    ASSERT_TRUE(loud_source.measured && quiet_source.measured) << loud_source.error << quiet_source.error;
    // Checks that the quiet copy really is 10 dB quieter (within 0.2) before the normalising runs
    // rely on that gap.
    EXPECT_NEAR(loud_source.integrated - quiet_source.integrated, 10, 0.2);
    // Both sources are taken to each of the two targets, so the output level cannot depend on
    // where the source started.
    for (const double target : {-23.0, -16.0}) {
        for (const auto& source : {loud, quiet}) {
            const std::string name = source.stem().string() + " to " + std::to_string(int(target));
            RecordingEngine engine;
            const auto out = scratch / (source.stem().string() + "-normalised.mp2");
            engine.convert(source, out, {{"acodec", "mp2"}, {"ab", "192k"}, {"loudness", std::to_string(target)}});
            // Both log phrases must appear: one reports the measured loudness and peak, the other
            // the gain applied.
            EXPECT_TRUE(engine.logged("LUFS, true peak") && engine.logged("dB applied for"))
                << name;
            const LoudnessReading result = measure(out);
            ASSERT_TRUE(result.measured) << name << ": " << result.error;
            // The output is measured again after MP2 coding, so 1 LU of slack is allowed around
            // the target.
            EXPECT_NEAR(result.integrated, target, 1.0) << name;
            EXPECT_LE(result.true_peak, -1.0 + 0.3) << name; // the coding may add a little
        }
    }
}

TEST_F(LoudnessTest, TheTruePeakHoldsTheGainBack)
{
    const auto [loud, quiet] = loud_and_quiet();
    RecordingEngine engine;
    const auto out = scratch / "held-back.wav";
    // A target of 0 LUFS would need more gain than the -1 dBTP peak ceiling allows, so the gain
    // has to be limited.
    engine.convert(loud, out, {{"loudness", "0"}});
    EXPECT_TRUE(engine.logged("held back to keep the true peak at -1 dBTP"));
    const LoudnessReading result = measure(out);
    ASSERT_TRUE(result.measured) << result.error;
    EXPECT_NEAR(result.true_peak, -1.0, 0.2);
    // The peak limit wins over the target: the integrated loudness must stay under -1, short of
    // the target of 0.
    EXPECT_LT(result.integrated, -1.0) << "short of the target, which the peak does not allow";
}

TEST_F(LoudnessTest, OffByDefaultAndBadTargetsRefused)
{
    const auto [loud, quiet] = loud_and_quiet();
    RecordingEngine engine;
    const auto out = scratch / "untouched.wav";
    engine.convert(loud, out, {});
    // With no loudness option the output must match the source's loudness within 0.1, and no LUFS
    // line may be logged.
    EXPECT_NEAR(measure(out).integrated, measure(loud).integrated, 0.1);
    EXPECT_FALSE(engine.logged("LUFS"));
    // Two numbers the option refuses and one value that is not a number; each must raise
    // FFmpegException while the option is read, before any conversion.
    for (const char* bad : {"-80", "3", "loud"}) {
        RecordingEngine refusing;
        EXPECT_THROW(refusing.parse_option("loudness", bad), FFmpegException) << bad;
    }
}

// Files joined into one output are each brought to the target.
TEST_F(LoudnessTest, JoinedFilesAreEachNormalised)
{
    const auto [loud, quiet] = loud_and_quiet();
    RecordingEngine engine;
    ASSERT_TRUE(engine.open_input_file(loud)) << engine.last_error();
    ASSERT_TRUE(engine.open_input_file(quiet)) << engine.last_error();
    engine.parse_option("loudness", "-20");
    const auto out = scratch / "joined.wav";
    // Both inputs are joined into one output; the call is expected to return 2, with last_error
    // explaining any other result.
    ASSERT_EQ(engine.open_output_file(out, true), 2) << engine.last_error();
    engine.start_job(false);
    ASSERT_FALSE(engine.failed()) << engine.error_message();
    constexpr int64_t second = 1000000;
    // Each source fills four seconds of the joined output, so 0-4 s and 4-8 s (in microseconds)
    // are measured on their own and must each reach -20.
    for (const MeasuredSpan part : {MeasuredSpan{0, 4 * second}, MeasuredSpan{4 * second, 8 * second}}) {
        const LoudnessReading reading = measure_loudness(out.string(), nullptr, nullptr, 0, part, {});
        ASSERT_TRUE(reading.measured) << reading.error;
        EXPECT_NEAR(reading.integrated, -20, 1.0) << "from " << part.from;
    }
}

// A pipe gives its data once: measuring it would leave the conversion
// without its start. The file converts whole, unmeasured, with a warning.
TEST_F(LoudnessTest, APipeIsConvertedWholeWithoutMeasuring)
{
    const auto [loud, quiet] = loud_and_quiet();
    const auto pipe = scratch / "tone.fifo";
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread and is joined only after convert has read the pipe.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ifstream in(loud, std::ios::binary);
        std::ofstream out(pipe, std::ios::binary);
        out << in.rdbuf();
    });
    RecordingEngine engine;
    const auto out = scratch / "from-pipe.wav";
    // The input format is given explicitly before the conversion.
    engine.parse_option("f", "wav");
    engine.convert(pipe, out, {{"loudness", "-23"}});
    writer.join();
    EXPECT_TRUE(engine.logged("loudness not normalised: the source cannot be read twice"));
    // Unchanged loudness shows that the whole pipe was converted and that no gain was applied.
    EXPECT_NEAR(measure(out).integrated, measure(loud).integrated, 0.1) << "every sample arrived, unchanged";
}
