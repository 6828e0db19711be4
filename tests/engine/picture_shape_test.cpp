// Pictures keep their shape: sources whose display aspect the output cannot
// signal are fitted inside the frame with black bands, and sources that a
// display matrix turns (phone recordings) come out upright. Checked on the
// decoded output pictures.
#include <gtest/gtest.h>

#include "support/disc_rules.h"
#include "support/engine_fixture.h"
#include "support/media_check.h"

using namespace quillon;
using namespace quillon::test;
using fixtures::ClipSpec;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// The part of the picture inside the bands.
struct Inner {
    int top = 0, left = 0, width = 0, height = 0;
};

bool is_black(const BgrPicture& picture, int x0, int y0, int width, int height)
{
    double sum = 0;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) sum += picture.at(x, y)[0] + picture.at(x, y)[1] + picture.at(x, y)[2];
    return sum / (3.0 * width * height) < 24;
}

int number_inside(const BgrPicture& picture, const Inner& inner)
{
    return fixtures::read_frame_number(picture.at(inner.left, inner.top), inner.width, inner.height, picture.stride());
}

class PictureShapeTest : public EngineTest {
protected:
    std::filesystem::path convert(const std::filesystem::path& input, const std::string& output, const Options& options)
    {
        RecordingEngine engine;
        EXPECT_TRUE(engine.open_input_file(input)) << engine.last_error();
        for (const auto& [name, value] : options) engine.parse_option(name, value);
        const auto out = scratch / output;
        EXPECT_EQ(engine.open_output_file(out), 1) << engine.last_error();
        engine.start_job(false);
        EXPECT_FALSE(engine.failed()) << engine.error_message();
        return out;
    }

    // Every picture: black outside `inner`, the source's picture (its frame number) inside.
    void expect_fitted(const std::filesystem::path& out, const Inner& inner, const std::string& name)
    {
        int pictures = 0;
        for_each_bgr_picture(out, [&](const BgrPicture& picture) {
            ++pictures;
            const int bottom = picture.height - inner.top - inner.height;
            const int right = picture.width - inner.left - inner.width;
            if (inner.top > 4) {
                EXPECT_TRUE(is_black(picture, 0, 0, picture.width, inner.top - 4)) << name << ": rows above";
            }
            if (bottom > 4) {
                EXPECT_TRUE(is_black(picture, 0, picture.height - bottom + 4, picture.width, bottom - 4)) << name << ": rows below";
            }
            if (inner.left > 4) {
                EXPECT_TRUE(is_black(picture, 0, 0, inner.left - 4, picture.height)) << name << ": left columns";
            }
            if (right > 4) {
                EXPECT_TRUE(is_black(picture, picture.width - right + 4, 0, right - 4, picture.height)) << name << ": right columns";
            }
            EXPECT_EQ(number_inside(picture, inner), picture.index) << name << ": the picture, upright, inside the bands";
            return picture.index < 10;
        });
        EXPECT_GT(pictures, 0) << name;
    }
};

TEST_F(PictureShapeTest, WideFilmOnDvdIsLetterboxedUnlessTheUserChoseTheAspect)
{
    const auto film = clip("shape-848x360.mp4", ClipSpec{.duration = 1, .width = 848, .height = 360});
    // 848x360 (2.356:1) inside 720x576 shown at 16:9: 434 picture rows, 70 black rows above and 72 below.
    const auto letterboxed = convert(film, "film_dvd.mpg", {{"target", "pal-dvd"}});
    expect_fitted(letterboxed, {70, 0, 720, 434}, "letterbox");
    EXPECT_TRUE(disc_rule_violations(letterboxed, disc_rules(DiscType::dvd, DiscNorm::pal, DisplayAspect::sixteen_nine))
                    .empty());
    // The user's aspect wins: the picture fills the frame, as asked.
    const auto stretched = convert(film, "film_dvd_stretched.mpg", {{"target", "pal-dvd"}, {"aspect", "16:9"}});
    expect_fitted(stretched, {0, 0, 720, 576}, "the user's aspect");
    // So do the user's pad bands.
    const auto padded = convert(film, "film_dvd_padded.mpg",
                                {{"target", "pal-dvd"}, {"s", "720x512"}, {"padtop", "32"}, {"padbottom", "32"}});
    expect_fitted(padded, {32, 0, 720, 512}, "the user's pads");
}

TEST_F(PictureShapeTest, TurnedPhoneRecordingsComeOutUpright)
{
    struct Case {
        int rotation;
        const char* target;
        Inner inner;
        int width, height;
    };
    // Stored 320x240; turned 90 or 270 degrees the picture is 240x320. On a
    // 4:3 DVD frame it becomes 406 of 720 columns, pillarboxed.
    const Case cases[] = {
        {90, nullptr, {0, 0, 240, 320}, 240, 320},
        {180, nullptr, {0, 0, 320, 240}, 320, 240},
        {270, nullptr, {0, 0, 240, 320}, 240, 320},
        {90, "pal-dvd", {0, 156, 406, 576}, 720, 576},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rotation) + (c.target ? std::string(" to ") + c.target : "");
        const auto phone = clip("shape-turned-" + std::to_string(c.rotation) + ".mp4",
                                ClipSpec{.duration = 1, .rotation = c.rotation});
        Options options{{"vcodec", "mpeg1video"}, {"qscale", "2"}};
        if (c.target) options = {{"target", c.target}};
        const auto out = convert(phone, "turned.mpg", options);
        const MediaFacts facts = read_media(out);
        const StreamFacts* video = facts.first(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr) << name;
        EXPECT_EQ(video->width, c.width) << name;
        EXPECT_EQ(video->height, c.height) << name;
        expect_fitted(out, c.inner, name);
    }
}

} // namespace
