// The thread count of a conversion's codecs: what is decided for a given
// "threads" value, processor count and number of conversions at once.
#include <gtest/gtest.h>
#include <sched.h>

#include "FFmpeg/thread_count.h"
#include "FFmpeg/threaded_scaler.h"
#include "support/test_support.h"

using namespace quillon;

namespace {

struct ThreadCase {
    int requested, processors, tasks_at_once;
    int expected;
};

TEST(ThreadCountTest, SharesTheProcessorsAmongTheConversionsAtOnce)
{
    const ThreadCase cases[] = {
        // Given: taken as it is, up to the libraries' bound, whatever runs beside it.
        {3, 2, 1, 3},
        {1, 16, 1, 1},
        {8, 2, 4, 8},
        {500, 4, 1, 64},
        // Chosen: one conversion takes every processor.
        {0, 1, 1, 1},
        {0, 2, 1, 2},
        {0, 8, 1, 8},
        // Chosen: conversions at once share them, to the nearest whole number.
        {0, 2, 2, 1},
        {0, 8, 2, 4},
        {0, 3, 2, 2},
        {0, 4, 3, 1},
        {0, 16, 3, 5},
        // More conversions than processors still get one thread each.
        {0, 2, 8, 1},
        // Many processors: no more than 16 for one conversion.
        {0, 64, 1, 16},
        {0, 64, 2, 16},
        {0, 64, 8, 8},
        // Nonsense counts from the caller are read as one.
        {0, 0, 0, 1},
        {0, 4, 0, 4},
        {0, -3, 1, 1},
    };
    for (const ThreadCase& c : cases)
        EXPECT_EQ(choose_thread_count(c.requested, c.processors, c.tasks_at_once), c.expected)
            << "threads=" << c.requested << ", " << c.processors << " processors, " << c.tasks_at_once << " at once";
}

// A conversion confined to some processors (taskset, a container's CPU
// set) counts only those.
TEST(ThreadCountTest, CountsOnlyTheProcessorsTheProcessMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(available_processors(), CPU_COUNT(&all));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int confined = available_processors();
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(confined, 1);
}

} // namespace

// The rows of each picture are split between the packet loop's thread
// (above) and the encoder's (below): from the middle, a step toward the
// thread that waited, never past the picture.
TEST(RowSplitTest, MovesAStepTowardTheThreadThatWaited)
{
    RowSplit split(576, 2);
    EXPECT_EQ(split.rows_above(), 288);
    split.first_waited();
    EXPECT_EQ(split.rows_above(), 290);
    split.second_waited();
    split.second_waited();
    EXPECT_EQ(split.rows_above(), 286);
    for (int i = 0; i < 1000; ++i) split.first_waited();
    EXPECT_EQ(split.rows_above(), 576);
    for (int i = 0; i < 1000; ++i) split.second_waited();
    EXPECT_EQ(split.rows_above(), 0);

    RowSplit coarse(100, 8); // the split stays on a step
    EXPECT_EQ(coarse.rows_above(), 48);
    for (int i = 0; i < 20; ++i) coarse.first_waited();
    EXPECT_EQ(coarse.rows_above(), 96);
    EXPECT_EQ(RowSplit().rows_above(), 0);
}

// The check made before the scaling is split: two contexts that scale the
// same way pass; one that scales otherwise (another filter) is caught.
TEST(RowSplitTest, BandCheckCatchesContextsThatDisagree)
{
    test::load_libraries();
    const PictureLayout source{AV_PIX_FMT_YUV420P, 1280, 720};
    const PictureLayout destination{AV_PIX_FMT_YUV420P, 720, 576};
    const auto scaler = [&](int flags) {
        return make_threaded_scaler(source.width, source.height, source.format, destination.width, destination.height,
                                    destination.format, flags, 2);
    };
    const ScalerPtr above = scaler(SWS_BICUBIC);
    const ScalerPtr below = scaler(SWS_BICUBIC);
    const ScalerPtr other = scaler(SWS_POINT);
    ASSERT_TRUE(above && below && other);
    EXPECT_TRUE(bands_match_whole(above.get(), below.get(), source, destination, 2));
    EXPECT_FALSE(bands_match_whole(above.get(), other.get(), source, destination, 2));
}

