// The disc planner: media names and sizes, rates that fill a medium within
// the format's limits, refusals with their shortfall, CDs in list order, and
// plans redone from real sizes.
#include <gtest/gtest.h>

#include <numeric>

#include "Disc/disc_plan.h"

namespace quillon::disc {
namespace {

TEST(DiscMedium, NamesAndSizesInPowersOfThousand)
{
    const struct {
        const char* text;
        int64_t bytes; // 0: refused
    } cases[] = {{"dvd5", 4700000000}, {"dvd9", 8500000000}, {"cd700", 360000LL * 2352}, {"cd800", 405000LL * 2352},
                 {"500M", 500000000}, {"4.3G", 4300000000}, {"800k", 800000}, {"123456", 123456},
                 {"", 0}, {"dvd10", 0}, {"-5M", 0}, {"0", 0}, {"5X", 0}, {"M", 0}, {"nanG", 0}, {"1e20", 0}};
    for (const auto& c : cases) {
        const std::optional<int64_t> bytes = medium_bytes(c.text);
        if (c.bytes == 0) EXPECT_FALSE(bytes) << c.text;
        else EXPECT_EQ(bytes.value_or(-1), c.bytes) << c.text;
    }
}

PlanRequest request(DiscKind kind, int64_t medium, std::vector<double> seconds)
{
    PlanRequest r{kind, medium, 0, {}};
    for (double s : seconds) r.files.push_back({s});
    return r;
}

// Every file gets the same rate; the plan lands within the medium and close
// to the planned fill, whatever the list's length.
TEST(DiscPlanner, FillsTheMediumWithOneRateForEveryFile)
{
    const struct {
        DiscKind kind;
        int64_t medium;
        std::vector<double> seconds;
    } cases[] = {{DiscKind::dvd, 4700000000, std::vector<double>(20, 240.0)},
                 {DiscKind::dvd, 8500000000, {3600, 1800, 2700}},
                 {DiscKind::dvd, 6000000, {4, 3, 3}},
                 {DiscKind::svcd, 360000LL * 2352, {1200, 1500, 900}}};
    for (const auto& c : cases) {
        const DiscPlan plan = plan_disc(request(c.kind, c.medium, c.seconds));
        ASSERT_TRUE(plan.fits) << plan.refusal;
        ASSERT_EQ(plan.disc_totals.size(), 1u);
        for (const FilePlan& file : plan.files) EXPECT_EQ(file.video_bps, plan.files[0].video_bps);
        const DiscRules& rules = rules_for(c.kind);
        EXPECT_GE(plan.files[0].video_bps, rules.min_video_bps);
        EXPECT_LE(plan.files[0].video_bps, rules.max_video_bps);
        EXPECT_LE(plan.disc_totals[0], c.medium);
        EXPECT_GE(double(plan.disc_totals[0]), 0.96 * double(c.medium)) << "medium " << c.medium;
    }
}

TEST(DiscPlanner, KeepsTheFormatsLimitsWhenTheMediumIsLarge)
{
    const DiscPlan dvd = plan_disc(request(DiscKind::dvd, 8500000000, {60}));
    EXPECT_EQ(dvd.files[0].video_bps, rules_for(DiscKind::dvd).max_video_bps);
    EXPECT_LE(rules_for(DiscKind::dvd).max_video_bps, 9800000);
    EXPECT_LE(rules_for(DiscKind::dvd).max_video_bps + rules_for(DiscKind::dvd).audio_bps, 10080000);
    const DiscPlan svcd = plan_disc(request(DiscKind::svcd, 360000LL * 2352, {60}));
    EXPECT_LE(svcd.files[0].video_bps + rules_for(DiscKind::svcd).audio_bps, 2600000);
    const DiscPlan vcd = plan_disc(request(DiscKind::vcd, 360000LL * 2352, {60}));
    EXPECT_EQ(vcd.files[0].video_bps, 1150000);
}

// A list that does not fit even at the lowest rate is refused with the size
// it lacks; a list just within it still goes at the lowest rate.
TEST(DiscPlanner, RefusesAListThatCannotFitAndSaysByHowMuch)
{
    const DiscRules& rules = rules_for(DiscKind::dvd);
    const double seconds = 3600;
    const int64_t at_lowest = rules.fixed_bytes + rules.title_bytes + disc_bytes_for(rules, seconds, rules.min_video_bps);
    const DiscPlan refused = plan_disc(request(DiscKind::dvd, at_lowest - 5000000, {seconds}));
    EXPECT_FALSE(refused.fits);
    EXPECT_NE(refused.refusal.find("by 5.0 MB"), std::string::npos) << refused.refusal;
    const DiscPlan tight = plan_disc(request(DiscKind::dvd, at_lowest + 1000, {seconds}));
    EXPECT_TRUE(tight.fits) << tight.refusal;
    EXPECT_EQ(tight.files[0].video_bps, rules.min_video_bps);
}

// VCD files go onto CDs in list order, a new CD when the next does not fit,
// never one across two; a file longer than a CD is refused.
TEST(DiscPlanner, SplitsAVcdListIntoCdsInListOrder)
{
    const int64_t cd = 360000LL * 2352;
    const DiscPlan plan = plan_disc(request(DiscKind::vcd, cd, {1800, 1800, 1800, 600, 3000}));
    ASSERT_TRUE(plan.fits) << plan.refusal;
    std::vector<int> discs;
    for (const FilePlan& file : plan.files) discs.push_back(file.disc);
    EXPECT_EQ(discs, (std::vector<int>{1, 1, 2, 2, 3}));
    EXPECT_EQ(plan.disc_totals.size(), 3u);
    for (int64_t total : plan.disc_totals) EXPECT_LE(total, cd);

    const DiscPlan too_long = plan_disc(request(DiscKind::vcd, cd, {600, 5400}));
    EXPECT_FALSE(too_long.fits);
    EXPECT_NE(too_long.refusal.find("file 2"), std::string::npos) << too_long.refusal;
}

// An SVCD list longer than one CD at a sensible rate goes onto several.
TEST(DiscPlanner, SpreadsALongSvcdListOverCds)
{
    const DiscPlan plan = plan_disc(request(DiscKind::svcd, 360000LL * 2352, {3000, 3000, 3000}));
    ASSERT_TRUE(plan.fits) << plan.refusal;
    EXPECT_GT(plan.disc_totals.size(), 1u);
    for (int64_t total : plan.disc_totals) EXPECT_LE(total, 360000LL * 2352);
}

// After each file the real size replaces the plan: a file that came out
// larger lowers the rate of those still waiting, a smaller one raises it, a
// failed file gives its room to the others; the total stays on the medium.
TEST(DiscPlanner, ReplansTheWaitingFilesFromRealSizes)
{
    const int64_t medium = 4700000000;
    PlanRequest r = request(DiscKind::dvd, medium, std::vector<double>(4, 1800.0));
    const DiscPlan first = plan_disc(r);
    const int64_t planned = first.files[0].bytes;
    struct Case {
        double real_share; // of the planned size
        int direction;     // of the next files' rate
    } cases[] = {{1.10, -1}, {0.90, +1}, {1.00, 0}};
    for (const Case& c : cases) {
        r.files[0].real_bytes = int64_t(double(planned) * c.real_share);
        const DiscPlan again = plan_disc(r);
        ASSERT_TRUE(again.fits);
        const int change = again.files[1].video_bps - first.files[1].video_bps;
        EXPECT_EQ((change > 1000) - (change < -1000), c.direction) << c.real_share;
        EXPECT_LE(again.disc_totals[0], medium);
    }
    r.files[0].real_bytes = -1;
    r.files[1].left_out = true;
    EXPECT_GT(plan_disc(r).files[2].video_bps, first.files[2].video_bps);
}

// A file that missed its plan is converted again at the rate its own miss
// calls for: converted at that rate, it lands a little under the plan.
TEST(DiscPlanner, SecondPassRateBringsAFileUnderItsPlan)
{
    const DiscRules& rules = rules_for(DiscKind::dvd);
    const double seconds = 600;
    const struct {
        int rate;
        double miss; // real size over planned
    } cases[] = {{6000000, 1.25}, {4000000, 1.05}, {2000000, 2.0}, {6000000, 0.9}, {8000000, 0.8}};
    for (const auto& c : cases) {
        const int64_t planned = disc_bytes_for(rules, seconds, c.rate);
        const int64_t real = int64_t(double(planned) * c.miss);
        const int again = corrected_rate(rules, seconds, c.rate, planned, real);
        EXPECT_GE(again, rules.min_video_bps);
        EXPECT_LE(again, rules.max_video_bps);
        if (again > rules.min_video_bps && again < rules.max_video_bps) {
            // The encoder's miss repeats at the new rate: its extra bytes per second stay.
            const int64_t extra = real - planned;
            const int64_t second = disc_bytes_for(rules, seconds, again) + extra;
            EXPECT_LE(second, planned) << c.rate << " " << c.miss;
            EXPECT_GE(double(second), 0.97 * double(planned)) << c.rate << " " << c.miss;
        }
    }
}

TEST(DiscPlanner, CountsTheMenuAndGivesItsRoomBack)
{
    PlanRequest r = request(DiscKind::dvd, 12000000, {10, 10});
    const DiscPlan without = plan_disc(r);
    r.menu_bytes = 2000000;
    const DiscPlan with = plan_disc(r);
    EXPECT_LT(with.files[0].video_bps, without.files[0].video_bps);
    EXPECT_LE(with.disc_totals[0], r.medium);
}

} // namespace
} // namespace quillon::disc
