// The hook stage: time segments, the before-hook, the custom hook on the RGB
// picture, deinterlacing, and the refusal to copy a stream that is hooked.
// Every case converts a generated clip and reads the pictures back.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "Bitmap/bitmap.h"
#include "FFmpeg/deinterlace.h"
#include "FFmpeg/rgb_converter.h"
#include "hooks/hook_support.h"

using namespace quillon;
using namespace quillon::test;
using fixtures::ClipSpec;
using fixtures::Container;

namespace {

// The square that the marker module draws, that draw_mark blackens and that has_mark looks for:
// columns and rows 96 to 127.
constexpr int mark_x = 96, mark_y = 96, mark_size = 32;
// Shared output options: MPEG-1 at a fine quantiser, so marks and embedded frame numbers can still
// be read from the decoded pictures.
const Options mpeg_out{{"vcodec", "mpeg1video"}, {"qscale", "2"}};

// The name comes from the whole seconds, so silent_clip(14) asks for hooks-14s.mp4; the clips have
// video only.
std::filesystem::path silent_clip(double seconds)
{
    return clip("hooks-" + std::to_string(static_cast<int>(seconds)) + "s.mp4",
                ClipSpec{.duration = seconds, .audio = false});
}

// Taken by value so the caller's list is untouched; the extra options go after the base ones and
// are therefore parsed after them.
Options with(Options options, const Options& more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

void draw_mark(TBitmap& bitmap)
{
    // In the BGR24 bitmap each pixel is three bytes, so each row of the square is 96 zero bytes
    // starting at byte 288.
    for (int y = mark_y; y < mark_y + mark_size; ++y) std::memset(bitmap.ScanLine(y) + 3 * mark_x, 0, 3 * mark_size);
}

class HookStageTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        marker::reset();
    }
    // Which pictures of the output carry the mark, by index.
    std::vector<bool> marks(const std::filesystem::path& file)
    {
        // Each picture's embedded frame number must equal its index, which catches dropped,
        // doubled or reordered pictures; returning true reads on to the end of the file.
        std::vector<bool> found;
        for_each_bgr_picture(file, [&](const BgrPicture& picture) {
            found.push_back(has_mark(picture, mark_x, mark_y, mark_size));
            EXPECT_EQ(fixtures::read_frame_number(picture.pixels.data(), picture.width, picture.height, picture.stride()),
                      picture.index)
                << "the hooked pictures keep their order and content";
            return true;
        });
        return found;
    }
};

TEST_F(HookStageTest, SegmentsHookExactlyTheFramesInsideThem)
{
    HookEngine engine;
    // Segments are in microseconds and given out of order; both must still apply.
    engine.set_segments({{10000000, 12000000}, {2000000, 4000000}});
    const auto out = scratch / "segments.mpg";
    ASSERT_TRUE(engine.set_up(silent_clip(14), with(mpeg_out, {{"vhook", marker::hook("marker", mark_x, mark_y, mark_size)}}), out));
    engine.run_here();
    ASSERT_FALSE(engine.failed()) << engine.error_message();

    // 2.00 s to 4.00 s and 10.00 s to 12.00 s at 25 pictures a second, both ends included.
    EXPECT_EQ(marker::calls(), 51 + 51);
    for (int i = 0; i < marker::calls(); ++i) {
        const int64_t pts = marker::pts(i);
        EXPECT_TRUE((pts >= 2000000 && pts <= 4000000) || (pts >= 10000000 && pts <= 12000000)) << pts;
    }
    EXPECT_FALSE(engine.options().vhook_active) << "after the last segment the modules are done for the job";
    const std::vector<bool> found = marks(out);
    // 14 seconds at 25 pictures a second is 350 pictures. 2.00 s is picture 50, 4.00 s picture
    // 100, 10.00 s picture 250 and 12.00 s picture 300, so the map checks each edge from both
    // sides plus points well outside.
    ASSERT_EQ(found.size(), 350u);
    const std::map<int, bool> expected{{25, false}, {49, false}, {50, true},  {75, true},  {100, true}, {101, false},
                                       {150, false}, {275, true}, {300, true}, {301, false}, {325, false}, {349, false}};
    for (const auto& [index, marked] : expected) EXPECT_EQ(found[index], marked) << "picture " << index;
}

TEST_F(HookStageTest, BeforeHookDecidesPerFrameAndStopsTheModulesWhenItFails)
{
    struct Case {
        const char* name;
        std::function<THookAction(int call)> decide; // may throw
        int module_calls;
        int asked;
        std::function<bool(int picture)> marked;
    };
    // decide gets the 1-based call number, and the picture index is one less. Ignoring odd calls
    // skips pictures 0, 2, 4 and so on, leaving 25 marked. A throw on call 10, or haStop on call
    // 5, stops the modules from that picture on, so only the earlier 9 or 4 pictures are marked.
    const Case cases[] = {
        {"odd frames ignored", [](int call) { return call % 2 ? haIgnore : haContinue; }, 25, 50,
         [](int picture) { return picture % 2 == 1; }},
        {"fails at the tenth frame",
         [](int call) -> THookAction {
             if (call == 10) throw std::runtime_error("boom");
             return haContinue;
         },
         9, 10, [](int picture) { return picture < 9; }},
        {"stops at the fifth frame", [](int call) { return call == 5 ? haStop : haContinue; }, 4, 5,
         [](int picture) { return picture < 4; }},
    };
    for (const Case& c : cases) {
        marker::reset();
        HookEngine engine;
        int asked = 0;
        engine.sinks().before_hook = [&](TCustomFFmpeg&, int64_t pts, THookAction& action) {
            // At 25 pictures a second each picture is 40000 microseconds later. asked still holds
            // the count before this call, which is the picture's index.
            EXPECT_EQ(pts, 40000 * asked) << c.name;
            action = c.decide(++asked);
        };
        const auto out = scratch / "before.mpg";
        ASSERT_TRUE(engine.set_up(silent_clip(2), with(mpeg_out, {{"vhook", marker::hook("marker", mark_x, mark_y, mark_size)}}), out));
        engine.run_threaded(); // the hooks are asked on the worker
        ASSERT_FALSE(engine.failed()) << c.name << ": " << engine.error_message();
        EXPECT_EQ(marker::calls(), c.module_calls) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name << ": the before-hook is not asked once the modules stopped";
        const std::vector<bool> found = marks(out);
        ASSERT_EQ(found.size(), 50u) << c.name;
        for (int i = 0; i < 50; ++i) EXPECT_EQ(found[i], c.marked(i)) << c.name << ", picture " << i;
    }
}

TEST_F(HookStageTest, BeforeHookFailureIsLogged)
{
    HookEngine engine;
    // Throwing on the very first picture stops the modules before they run even once, so the count
    // stays 0.
    engine.sinks().before_hook = [](TCustomFFmpeg&, int64_t, THookAction&) { throw std::runtime_error("no answer"); };
    ASSERT_TRUE(engine.set_up(silent_clip(2), with(mpeg_out, {{"vhook", marker::hook("marker", 0, 0, 16)}}), scratch / "b.mpg"));
    engine.run_here();
    EXPECT_FALSE(engine.failed()) << "a hook failure does not end the job";
    EXPECT_TRUE(engine.logged("Error occurs OnBeforeHook: no answer"));
    EXPECT_EQ(marker::calls(), 0);
}

TEST_F(HookStageTest, CustomHookDrawsOnTheRgbPictureInsteadOfTheModules)
{
    HookEngine engine;
    std::vector<int> numbers;
    std::vector<int64_t> times;
    // frame_number is 1-based while the number drawn into each generated picture starts at 0,
    // hence frame_number - 1. update starts true and stop false on each call.
    engine.sinks().custom_hook = [&](TCustomFFmpeg&, TBitmap& bitmap, int frame_number, int64_t pts, bool& update, bool& stop) {
        EXPECT_TRUE(update);
        EXPECT_FALSE(stop);
        EXPECT_EQ(bitmap.Width(), 320);
        EXPECT_EQ(bitmap.Height(), 240);
        EXPECT_EQ(fixtures::read_frame_number(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride()),
                  frame_number - 1)
            << "the bitmap shows the decoded picture";
        numbers.push_back(frame_number);
        times.push_back(pts);
        draw_mark(bitmap);
    };
    const auto out = scratch / "custom.mpg";
    // A vhook module is configured too, to show it is not called while a custom hook is set.
    ASSERT_TRUE(engine.set_up(silent_clip(2), with(mpeg_out, {{"vhook", marker::hook("marker", 0, 0, 16)}}), out));
    engine.run_threaded();
    ASSERT_FALSE(engine.failed()) << engine.error_message();
    ASSERT_EQ(numbers.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        // The 2-second clip gives 50 pictures, and the hook sees each one once and in order.
        EXPECT_EQ(numbers[i], i + 1) << "frame numbers count the decoded pictures";
        EXPECT_EQ(times[i], 40000 * i);
    }
    EXPECT_EQ(marker::calls(), 0) << "with a custom hook the modules do not run";
    const std::vector<bool> found = marks(out);
    EXPECT_EQ(std::count(found.begin(), found.end(), true), 50);
}

TEST_F(HookStageTest, CustomHookStopsForTheRestOfTheJobOrSkipsAFrameThatFails)
{
    struct Case {
        const char* name;
        // Draws, then sets flags or throws, for one frame number.
        std::function<void(int frame_number, bool& update, bool& stop)> act;
        int calls;
        std::function<bool(int picture)> marked;
        const char* line;
    };
    // On a 6-second clip of 150 pictures the mark is drawn before act runs. Setting stop at frame
    // 100 keeps that picture's mark (picture 99), and no later call follows. Clearing update at
    // frame 7 drops the drawing for picture 6 only. A throw at frame 5 drops picture 4's drawing
    // and is logged, and the calls go on.
    const Case cases[] = {
        {"stop flag at frame 100", [](int n, bool&, bool& stop) { stop = n == 100; }, 100,
         [](int picture) { return picture < 100; }, nullptr},
        {"no update at frame 7", [](int n, bool& update, bool&) { update = n != 7; }, 150,
         [](int picture) { return picture != 6; }, nullptr},
        {"failure at frame 5",
         [](int n, bool&, bool&) {
             if (n == 5) throw std::runtime_error("brush lost");
         },
         150, [](int picture) { return picture != 4; }, "Error occurs OnCustomHook: brush lost"},
    };
    for (const Case& c : cases) {
        HookEngine engine;
        int calls = 0;
        engine.sinks().custom_hook = [&](TCustomFFmpeg&, TBitmap& bitmap, int n, int64_t, bool& update, bool& stop) {
            ++calls;
            draw_mark(bitmap);
            c.act(n, update, stop);
        };
        const auto out = scratch / "stop.mpg";
        // No vhook here: the custom hook runs with no module configured.
        ASSERT_TRUE(engine.set_up(silent_clip(6), mpeg_out, out));
        engine.run_here();
        ASSERT_FALSE(engine.failed()) << c.name << ": " << engine.error_message();
        EXPECT_EQ(calls, c.calls) << c.name;
        if (c.line) {
            EXPECT_TRUE(engine.logged(c.line)) << c.name;
        }
        const std::vector<bool> found = marks(out);
        ASSERT_EQ(found.size(), 150u) << c.name;
        for (int i = 0; i < 150; ++i) EXPECT_EQ(found[i], c.marked(i)) << c.name << ", picture " << i;
    }
}

TEST_F(HookStageTest, Bgr24SourceIsHookedWithoutAScaler)
{
    // Raw BGR24 for one second at 25 pictures a second gives 25 pictures.
    const auto source = clip("hooks-bgr24.avi", ClipSpec{.container = Container::avi, .duration = 1,
                                                        .video_codec = "rawvideo", .pixel_format = "bgr24", .audio = false});
    HookEngine engine;
    int calls = 0;
    engine.sinks().custom_hook = [&](TCustomFFmpeg&, TBitmap& bitmap, int, int64_t, bool&, bool&) {
        ++calls;
        // Asked from inside the hook, while the bitmap holds the current picture.
        EXPECT_FALSE(engine.hook_scalers()) << "the rows are copied straight between picture and bitmap";
        draw_mark(bitmap);
    };
    const auto out = scratch / "bgr.mpg";
    ASSERT_TRUE(engine.set_up(source, mpeg_out, out));
    engine.run_here();
    ASSERT_FALSE(engine.failed()) << engine.error_message();
    EXPECT_EQ(calls, 25);
    const std::vector<bool> found = marks(out);
    EXPECT_EQ(std::count(found.begin(), found.end(), true), 25);
}

// Allocates a picture of the given layout and fills every byte of each plane's buffer, padding
// included, with value. The loop ends at the first plane with no data, and alignment 0 lets the
// library choose.
FramePtr test_picture(AVPixelFormat format, int width, int height, uint8_t value)
{
    FramePtr picture(lib::av_frame_alloc());
    picture->format = format;
    picture->width = width;
    picture->height = height;
    EXPECT_GE(lib::av_frame_get_buffer(picture.get(), 0), 0);
    for (int plane = 0; plane < 4 && picture->data[plane]; ++plane)
        std::memset(picture->data[plane], value, picture->buf[plane] ? picture->buf[plane]->size : 0);
    return picture;
}

TEST_F(HookStageTest, RgbConverterCopiesBgrRowsStraightAndConvertsOtherFormats)
{
    RgbConverter converter;
    FramePtr bgr = test_picture(AV_PIX_FMT_BGR24, 33, 7, 0);
    // Three bytes per pixel makes 33 pixels 99 bytes a row, each byte set to column plus row so
    // that rows differ.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 99; ++x) bgr->data[0][y * bgr->linesize[0] + x] = static_cast<uint8_t>(x + y);
    ASSERT_TRUE(converter.to_rgb(bgr.get()));
    EXPECT_FALSE(converter.has_scalers());
    // The reference is used again after later to_rgb calls and after reset, so the converter keeps
    // one bitmap object and resizes it.
    TBitmap& bitmap = converter.bitmap();
    ASSERT_EQ(bitmap.Width(), 33);
    EXPECT_EQ(bitmap.Stride(), 100) << "rows of 99 bytes padded to 4";
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(6), bgr->data[0] + 6 * bgr->linesize[0], 99), 0);
    // A change in the bitmap must come back through from_rgb as the same byte at row 3, byte 5.
    bitmap.ScanLine(3)[5] = 250;
    ASSERT_TRUE(converter.from_rgb(bgr.get()));
    EXPECT_EQ(bgr->data[0][3 * bgr->linesize[0] + 5], 250);
    EXPECT_FALSE(converter.has_scalers());

    FramePtr yuv = test_picture(AV_PIX_FMT_YUV420P, 64, 48, 128);
    ASSERT_TRUE(converter.to_rgb(yuv.get()));
    EXPECT_EQ(bitmap.Width(), 64) << "a picture of another size re-sizes the bitmap";
    // Luma 128 with neutral chroma in limited range maps to about (128 - 16) * 255 / 219, near
    // 130.
    EXPECT_NEAR(bitmap.ScanLine(10)[30], 130, 3) << "mid grey";
    std::memset(bitmap.ScanLine(0), 255, bitmap.Stride());
    ASSERT_TRUE(converter.from_rgb(yuv.get()));
    EXPECT_TRUE(converter.has_scalers());
    EXPECT_GT(yuv->data[0][5], 220) << "the white row reached the picture";
    converter.reset();
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(converter.has_scalers());
    EXPECT_FALSE(converter.from_rgb(yuv.get())) << "nothing to write back after a reset";
}

// Rows alternate between a bright and a dark level in every plane, starting
// with the bright one in even phases: two fields that disagree, and swap.
FramePtr combed_picture(AVPixelFormat format, int phase)
{
    // For 8 bits the levels are 7 << 5 = 224 and 1 << 5 = 32; for 10 bits they are 896 and 128,
    // the same share of the range. Chroma planes get fewer rows by the format's vertical
    // subsampling, 24 for 4:2:0.
    FramePtr picture = test_picture(format, 64, 48, 0);
    const AVPixFmtDescriptor* descriptor = lib::av_pix_fmt_desc_get(format);
    const int depth = descriptor->comp[0].depth;
    for (int plane = 0; plane < 4 && picture->data[plane]; ++plane) {
        const int rows = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(48, descriptor->log2_chroma_h) : 48;
        for (int y = 0; y < rows; ++y) {
            const int level = ((y + phase) % 2 ? 1 : 7) << (depth - 3);
            uint8_t* row = picture->data[plane] + y * picture->linesize[plane];
            // Deeper samples are written as 16-bit words. For 8-bit planes whose rows are shorter
            // than 64 bytes, the linesize check keeps the writes inside the row.
            for (int x = 0; x < 64; ++x)
                if (depth > 8) reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(level);
                else if (x < picture->linesize[plane]) row[x] = static_cast<uint8_t>(level);
        }
    }
    return picture;
}

// Mean difference of luma rows 20 and 21, as a fraction of the format's range.
double row_contrast(const AVFrame* picture)
{
    // Samples 48 columns, 8 to 55, away from the edges. With the levels of combed_picture an 8-bit
    // picture gives (224 - 32) / 255, about 0.75.
    const int depth = lib::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format))->comp[0].depth;
    double sum = 0;
    for (int x = 8; x < 56; ++x) {
        const auto sample = [&](int y) {
            const uint8_t* row = picture->data[0] + y * picture->linesize[0];
            return depth > 8 ? double(reinterpret_cast<const uint16_t*>(row)[x]) : double(row[x]);
        };
        sum += std::abs(sample(20) - sample(21));
    }
    return sum / 48 / double((1 << depth) - 1);
}

TEST_F(HookStageTest, DeinterlacerTakesEveryPlanarDepthAndReportsARefusalOnce)
{
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P10LE,
                                 AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_GRAY16LE, AV_PIX_FMT_BGR24, AV_PIX_FMT_PAL8}) {
        const char* name = lib::av_get_pix_fmt_name(format);
        PictureDeinterlacer deinterlacer;
        std::vector<FramePtr> out;
        constexpr int pictures = 6;
        // Six combed pictures whose fields swap each time, then a null push that flushes whatever
        // the deinterlacer still holds.
        for (int k = 0; k <= pictures; ++k) {
            FramePtr source = k < pictures ? combed_picture(format, k % 2) : nullptr;
            if (source) {
                ASSERT_GT(row_contrast(source.get()), 0.5) << name;
            }
            // Every push here must be accepted, including the final null one.
            ASSERT_TRUE(deinterlacer.push(source.get(), 40000 * k)) << name;
            while (FramePtr picture = deinterlacer.pull()) out.push_back(std::move(picture));
            // Pull drains everything ready after each push, so after push k at least k - 1
            // pictures are out.
            EXPECT_GE(static_cast<int>(out.size()), k - 1) << name << ": at most one picture is held back";
        }
        ASSERT_EQ(static_cast<int>(out.size()), pictures) << name << ": one picture out per picture in";
        for (int k = 0; k < pictures; ++k) {
            EXPECT_EQ(out[k]->format, format) << name;
            EXPECT_EQ(out[k]->width, 64) << name;
            EXPECT_EQ(out[k]->pts, 40000 * k) << name << ": each picture keeps its time";
            EXPECT_LT(row_contrast(out[k].get()), 0.1) << name << ", picture " << k;
        }
    }
    PictureDeinterlacer deinterlacer;
    FramePtr two_rows = test_picture(AV_PIX_FMT_YUV420P, 64, 2, 1); // too few rows to rebuild a field from
    EXPECT_FALSE(deinterlacer.push(two_rows.get(), 0));
    EXPECT_TRUE(deinterlacer.first_failure());
    EXPECT_FALSE(deinterlacer.first_failure()) << "a refusal is reported once";
    FramePtr planar = combed_picture(AV_PIX_FMT_YUV420P, 0);
    EXPECT_TRUE(deinterlacer.push(planar.get(), 0)) << "a refused layout does not stop later ones";
}

// Mean brightness difference between neighbouring rows of a square: large for
// interlaced (combed) content, small once deinterlaced.
double comb_contrast(const BgrPicture& picture, int x, int y, int size)
{
    // Uses the green byte of each BGR pixel and stays 4 pixels inside the square. Each row pair's
    // difference of sums is divided by the column count, then averaged over the rows. For a 64
    // square both divisors are 56 and the result is in 0 to 255 levels.
    double sum = 0;
    for (int row = y + 4; row < y + size - 4; ++row) {
        double a = 0, b = 0;
        for (int column = x + 4; column < x + size - 4; ++column) {
            a += picture.at(column, row)[1];
            b += picture.at(column, row + 1)[1];
        }
        sum += std::abs(a - b) / (size - 8);
    }
    return sum / (size - 8);
}

// A clip whose pictures hold two fields in the comb square, kept losslessly
// in the given pixel format.
std::filesystem::path combed_clip(const std::filesystem::path& folder, const std::string& pixel_format, int x, int y,
                                  int size)
{
    // The comb mode of the marker module writes the combed square and FFV1 stores it without loss;
    // there is one file per pixel format, named after it.
    const auto combed = folder / ("combed-" + pixel_format + ".mkv");
    HookEngine maker;
    EXPECT_TRUE(maker.set_up(silent_clip(2),
                             {{"vcodec", "ffv1"}, {"pix_fmt", pixel_format}, {"vhook", marker::hook("comb", x, y, size)}},
                             combed));
    maker.run_here();
    EXPECT_FALSE(maker.failed()) << maker.error_message();
    return combed;
}

TEST_F(HookStageTest, DeinterlaceWithAndWithoutHooks)
{
    constexpr int comb_x = 160, comb_y = 64, comb_size = 64;
    struct Case {
        const char* name;
        std::string pixel_format;
        Options options;
        bool custom_hook;
        bool deinterlaced;
        bool marked;
    };
    const Case cases[] = {
        {"no deinterlace", "yuv420p", {}, false, false, false},
        {"deinterlace", "yuv420p", {{"deinterlace", ""}}, false, true, false},
        {"deinterlace and a module", "yuv420p", {{"deinterlace", ""}, {"vhook", marker::hook("marker", mark_x, mark_y, mark_size)}}, false, true, true},
        {"deinterlace and the custom hook", "yuv420p", {{"deinterlace", ""}}, true, true, true},
        {"deinterlace a 10-bit source", "yuv420p10le", {{"deinterlace", ""}}, false, true, false},
        {"deinterlace a 4:4:4 source", "yuv444p", {{"deinterlace", ""}}, false, true, false},
        {"deinterlace a 10-bit 4:4:4 source", "yuv444p10le", {{"deinterlace", ""}}, false, true, false},
    };
    std::map<std::string, std::filesystem::path> sources;
    for (const Case& c : cases) {
        // The combed source is made once per pixel format and reused, so the 8-bit 4:2:0 one
        // serves four cases.
        if (!sources.count(c.pixel_format))
            sources[c.pixel_format] = combed_clip(scratch.path(), c.pixel_format, comb_x, comb_y, comb_size);
        HookEngine engine;
        // The custom hook blackens the same square the module draws, so both hooked cases expect
        // every picture marked.
        if (c.custom_hook) engine.sinks().custom_hook = [](TCustomFFmpeg&, TBitmap& bitmap, int, int64_t, bool&, bool&) { draw_mark(bitmap); };
        const auto out = scratch / "deinterlaced.mpg";
        ASSERT_TRUE(engine.set_up(sources[c.pixel_format], with(mpeg_out, c.options), out));
        engine.run_here();
        ASSERT_FALSE(engine.failed()) << c.name << ": " << engine.error_message();
        int pictures = 0;
        for_each_bgr_picture(out, [&](const BgrPicture& picture) {
            ++pictures;
            const double contrast = comb_contrast(picture, comb_x, comb_y, comb_size);
            if (c.deinterlaced) {
                // In 0 to 255 levels, a combed square measures above 100 and a deinterlaced one
                // below 20.
                EXPECT_LT(contrast, 20) << c.name << ", picture " << picture.index;
            } else {
                EXPECT_GT(contrast, 100) << c.name << ", picture " << picture.index;
            }
            EXPECT_EQ(has_mark(picture, mark_x, mark_y, mark_size), c.marked) << c.name << ", picture " << picture.index;
            EXPECT_EQ(fixtures::read_frame_number(picture.pixels.data(), picture.width, picture.height, picture.stride()),
                      picture.index)
                << c.name << ": the pictures keep their order";
            return true;
        });
        EXPECT_EQ(pictures, 50) << c.name << ": deinterlacing keeps every picture";
        EXPECT_FALSE(engine.logged("Deinterlacing failed.")) << c.name;
    }
}

TEST_F(HookStageTest, DeinterlacingARefusedPictureIsReportedOnceAndThePicturesGoOn)
{
    // Two rows hold no field to rebuild the other from: the filter refuses them.
    const auto source = clip("hooks-64x2.avi", ClipSpec{.container = Container::avi, .duration = 1, .width = 64,
                                                       .height = 2, .video_codec = "rawvideo",
                                                       .pixel_format = "yuv420p", .audio = false});
    HookEngine engine;
    const auto out = scratch / "two-rows.avi";
    ASSERT_TRUE(engine.set_up(source, {{"vcodec", "rawvideo"}, {"deinterlace", ""}}, out));
    engine.run_here();
    ASSERT_FALSE(engine.failed()) << engine.error_message();
    // All 25 pictures are refused, but the failure is logged once and all 25 still reach the
    // output.
    EXPECT_EQ(std::count(engine.log_lines.begin(), engine.log_lines.end(), "Deinterlacing failed."), 1);
    EXPECT_EQ(count_decoded_video_frames(out), 25);
}

TEST_F(HookStageTest, HookedStreamsCannotBeCopied)
{
    struct Case {
        const char* name;
        std::function<void(HookEngine&)> hook;
        const char* message;
    };
    // The preview case sets preview flags to 2, which the engine reports as PostHooks.
    const Case cases[] = {
        {"custom hook",
         [](HookEngine& e) { e.sinks().custom_hook = [](TCustomFFmpeg&, TBitmap&, int, int64_t, bool&, bool&) {}; },
         "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
        {"modules", [](HookEngine& e) { e.parse_option("vhook", marker::hook("marker", 0, 0, 16)); },
         "-vcodec copy and -vhook are incompatible (frames are not decoded)"},
        {"preview", [](HookEngine& e) { e.set_preview_flags(2); },
         "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
    };
    for (const Case& c : cases) {
        HookEngine engine;
        c.hook(engine);
        // Set-up succeeds; the conflict only surfaces when the job runs.
        ASSERT_TRUE(engine.set_up(silent_clip(2), {{"vcodec", "copy"}}, scratch / "copy.mkv"));
        engine.run_here();
        EXPECT_TRUE(engine.failed()) << c.name;
        EXPECT_EQ(engine.error_message(), c.message) << c.name;
    }
}

} // namespace
