// Interlaced sources: the field order is found (stated by the stream, or
// judged from the pictures), an MPEG-2 output at the source's height keeps
// the fields in that order, and a progressive-only or resized output is
// deinterlaced; a progressive source is left alone.
#include <gtest/gtest.h>

#include <utility>

#include "FFmpeg/field_order.h"
#include "support/disc_rules.h"
#include "support/engine_fixture.h"
#include "support/media_check.h"

using namespace quillon;
using namespace quillon::test;
using fixtures::ClipSpec;
using fixtures::Container;
using fixtures::Fields;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// A PAL 576-line clip; the moving bar steps 9 pixels per field.
ClipSpec pal_clip(Fields fields, Container container = Container::mpeg_ps, bool flagged = true)
{
    ClipSpec spec;
    spec.container = container;
    spec.duration = 1.0;
    spec.width = 720;
    spec.height = 576;
    spec.fields = fields;
    spec.fields_flagged = flagged;
    if (container == Container::matroska) spec.video_codec = "ffv1";
    return spec;
}

class InterlaceTest : public EngineTest {
protected:
    // Converts with the per-output handling of fields on.
    static void convert(RecordingEngine& engine, const std::filesystem::path& input, const std::filesystem::path& out,
                        const Options& options)
    {
        engine.parse_option("auto_fields", "");
        engine.convert(input, out, options);
    }
};

} // namespace

TEST_F(InterlaceTest, FieldOrderIsStatedOrJudgedFromThePictures)
{
    struct Case {
        const char* name;
        ClipSpec spec;
        FieldOrder order;
        const char* basis;
    };
    const Case cases[] = {
        {"tff.mpg", pal_clip(Fields::top_first), FieldOrder::top_first, "stream"},
        {"bff.mkv", pal_clip(Fields::bottom_first, Container::matroska), FieldOrder::bottom_first, "stream"},
        {"progressive.mpg", pal_clip(Fields::progressive), FieldOrder::progressive, "stream"},
        {"unstated-tff.mkv", pal_clip(Fields::top_first, Container::matroska, false), FieldOrder::top_first, "idet"},
        {"unstated-bff.mkv", pal_clip(Fields::bottom_first, Container::matroska, false), FieldOrder::bottom_first, "idet"},
        {"unstated-progressive.mkv", pal_clip(Fields::progressive, Container::matroska), FieldOrder::progressive, "idet"},
    };
    for (const Case& c : cases) {
        RecordingEngine engine;
        const auto out = scratch / (std::string(c.name) + ".m2v");
        convert(engine, clip(c.name, c.spec), out, {{"vcodec", "mpeg2video"}, {"f", "mpeg2video"}, {"t", "0.4"}});
        const std::string expected = field_order_text({c.order, ""});
        const std::string order = expected.substr(0, expected.size() - 3); // without the empty basis
        EXPECT_TRUE(engine.logged("the source is " + order + " (" + c.basis)) << c.name;
    }
}

// SVCD scales the width only: each field stays on its own rows, so the
// pictures comb as much as the source's.
TEST_F(InterlaceTest, MpegTwoDiscsKeepTheFieldsInTheSourcesOrder)
{
    struct Case {
        Fields fields;
        const char* source;
        const char* target;
        DiscType disc;
    };
    const Case cases[] = {
        {Fields::top_first, "tff", "pal-dvd", DiscType::dvd},
        {Fields::bottom_first, "bff", "pal-dvd", DiscType::dvd},
        {Fields::top_first, "tff", "pal-svcd", DiscType::svcd},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.source) + "-" + c.target;
        RecordingEngine engine;
        const auto out = scratch / (name + ".mpg");
        const auto source = clip(std::string(c.source) + ".mpg", pal_clip(c.fields));
        convert(engine, source, out, {{"target", c.target}});
        const bool top = c.fields == Fields::top_first;
        EXPECT_TRUE(engine.logged(std::string("fields kept, coded interlaced ") + (top ? "top" : "bottom")))
            << name;
        const FieldFacts facts = read_field_facts(out);
        EXPECT_EQ(facts.stream_field_order, top ? AV_FIELD_TT : AV_FIELD_BB) << name;
        EXPECT_EQ(facts.pictures, 25) << name;
        EXPECT_EQ(facts.interlaced, facts.pictures) << name << ": every picture is coded as fields";
        EXPECT_EQ(facts.top_first, top ? facts.pictures : 0) << name;
        EXPECT_GT(comb_level(out), 0.7 * comb_level(source)) << name << ": the fields are not mixed";
        EXPECT_EQ(disc_rule_violations(out, disc_rules(c.disc, DiscNorm::pal, DisplayAspect::four_three)),
                  std::vector<std::string>{})
            << name;
    }
}

// The outputs that cannot keep the fields come out as whole pictures: they
// comb no more than the same clip filmed progressive, converted alike.
TEST_F(InterlaceTest, ProgressiveOnlyAndResizedOutputsAreDeinterlaced)
{
    struct Case {
        const char* name;
        Options options;
        const char* reason;
    };
    const Case cases[] = {
        {"mpeg1-full.mpg", {{"vcodec", "mpeg1video"}, {"f", "mpeg"}, {"b", "6000k"}, {"ab", "128k"}}, "progressive only"},
        {"vcd.mpg", {{"target", "pal-vcd"}}, "progressive only"},
        {"half-height.mpg", {{"vcodec", "mpeg2video"}, {"f", "mpeg"}, {"s", "720x288"}, {"b", "4000k"}, {"ab", "128k"}}, "height changes"},
    };
    const auto interlaced = clip("tff.mpg", pal_clip(Fields::top_first));
    const auto progressive = clip("progressive.mpg", pal_clip(Fields::progressive));
    const double source_comb = comb_level(interlaced);
    for (const Case& c : cases) {
        RecordingEngine engine;
        const auto out = scratch / c.name;
        convert(engine, interlaced, out, c.options);
        EXPECT_TRUE(engine.logged(std::string("deinterlaced with bwdif")) &&
                    engine.logged(c.reason))
            << c.name;
        RecordingEngine reference_engine;
        const auto reference = scratch / (std::string("progressive-") + c.name);
        convert(reference_engine, progressive, reference, c.options);
        const double comb = comb_level(out), reference_comb = comb_level(reference);
        EXPECT_GT(source_comb, 3 * reference_comb) << c.name << ": the source combs";
        EXPECT_LT(comb, 1.3 * reference_comb) << c.name << ": the output combs like a progressive one";
        EXPECT_EQ(read_field_facts(out).interlaced, 0) << c.name;
        EXPECT_EQ(count_decoded_video_frames(out), 25) << c.name << ": one picture per frame";
    }
}

TEST_F(InterlaceTest, ProgressiveSourceIsLeftAlone)
{
    RecordingEngine engine;
    const auto out = scratch / "progressive-dvd.mpg";
    convert(engine, clip("progressive.mpg", pal_clip(Fields::progressive)), out, {{"target", "pal-dvd"}});
    EXPECT_TRUE(engine.logged("not deinterlaced: the source is progressive (stream)"));
    const FieldFacts facts = read_field_facts(out);
    EXPECT_EQ(facts.stream_field_order, AV_FIELD_PROGRESSIVE);
    EXPECT_EQ(facts.interlaced, 0);
    EXPECT_EQ(disc_rule_violations(out, disc_rules(DiscType::dvd, DiscNorm::pal, DisplayAspect::four_three)),
              std::vector<std::string>{});
}

TEST_F(InterlaceTest, DeinterlaceOptionStillForcesIt)
{
    RecordingEngine engine;
    const auto out = scratch / "forced.mpg";
    convert(engine, clip("tff.mpg", pal_clip(Fields::top_first)), out, {{"target", "pal-dvd"}, {"deinterlace", ""}});
    EXPECT_TRUE(engine.logged("deinterlaced with bwdif, as asked"));
    EXPECT_EQ(read_field_facts(out).interlaced, 0);
}

TEST_F(InterlaceTest, TheTopOptionNamesTheKeptOrder)
{
    RecordingEngine engine;
    const auto out = scratch / "asked-bottom.mpg";
    convert(engine, clip("tff.mpg", pal_clip(Fields::top_first)), out, {{"target", "pal-dvd"}, {"top", "0"}});
    const FieldFacts facts = read_field_facts(out);
    EXPECT_EQ(facts.stream_field_order, AV_FIELD_BB);
    EXPECT_EQ(facts.interlaced, facts.pictures);
    EXPECT_EQ(facts.top_first, 0);
}

// A source whose chroma has a row for each picture row (4:2:2, or DV's
// 4:1:1) loses half of them on the way to a disc's 4:2:0. Rows of one field
// must become one row, so the fields' colours stay apart where a red bar moves.
TEST_F(InterlaceTest, KeptFieldsKeepTheirOwnColoursOnTheWayToFourTwoZero)
{
    struct Case {
        const char* name;
        const char* pixel_format;
        Fields fields;
        const char* target;
        DiscType disc;
        DiscNorm norm;
    };
    const Case cases[] = {
        {"pal-422-dvd", "yuv422p", Fields::top_first, "pal-dvd", DiscType::dvd, DiscNorm::pal},
        {"ntsc-411-dvd", "yuv411p", Fields::bottom_first, "ntsc-dvd", DiscType::dvd, DiscNorm::ntsc},
        {"pal-422-svcd", "yuv422p", Fields::top_first, "pal-svcd", DiscType::svcd, DiscNorm::pal},
    };
    const int red_difference = 2; // the Cr plane
    for (const Case& c : cases) {
        ClipSpec spec = pal_clip(c.fields, Container::matroska);
        spec.pixel_format = c.pixel_format;
        spec.bar_colour = {255, 0, 0};
        if (c.norm == DiscNorm::ntsc) spec.height = 480, spec.frame_rate = {30000, 1001}, spec.sample_aspect = {8, 9};
        const auto source = clip(std::string(c.name) + ".mkv", spec);
        RecordingEngine engine;
        const auto out = scratch / (std::string(c.name) + ".mpg");
        convert(engine, source, out, {{"target", c.target}});
        EXPECT_TRUE(engine.logged(std::string("colours converted field by field, ") + c.pixel_format + " to yuv420p"))
            << c.name;
        const double source_comb = comb_level(source, red_difference), out_comb = comb_level(out, red_difference);
        EXPECT_GT(out_comb, 0.6 * source_comb) << c.name << ": the fields' colours are not mixed";
        EXPECT_GT(comb_level(out), 0.7 * comb_level(source)) << c.name << ": nor their pictures";
        const DiscRules rules = disc_rules(c.disc, c.norm, DisplayAspect::four_three);
        EXPECT_EQ(disc_rule_violations(out, rules), std::vector<std::string>{}) << c.name << ": 4:2:0, main profile";
    }
}

// A pixel format asked before the input is a demuxer option: a looped still
// picture then states that format while its decoder gives its own. The
// pictures, not the statement, decide how the field order is judged.
TEST_F(InterlaceTest, PicturesOfAnotherFormatThanStatedAreStillJudged)
{
    RecordingEngine engine;
    engine.parse_option("auto_fields", "");
    engine.parse_option("pix_fmt", "yuv420p");
    engine.parse_option("loop_input", "");
    const auto still = clip("still.png", ClipSpec{.container = Container::png, .width = 640, .height = 480});
    engine.convert(still, scratch / "still-dvd.mpg", {{"target", "pal-dvd"}, {"t", "1"}});
    EXPECT_TRUE(engine.logged("not deinterlaced: the source is progressive (idet"));
    EXPECT_EQ(count_decoded_video_frames(scratch / "still-dvd.mpg"), 25);
}
