// Running task lists for real: sequential and threaded runs, the order and
// limit of starts, stopping, pausing, failures, and freeing tasks while their
// workers report.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

#include "component/component_fixture.h"
#include "support/media_check.h"

using namespace quillon;
using namespace quillon::test;
using namespace std::chrono_literals;

namespace {

// Read at the clip's own pace, so a task is still running when the test acts.
const std::string paced = "re";

// Gives the task index of each event in order, with -1 for the end of the run.
std::vector<int> indexes(const std::vector<Event>& events)
{
    std::vector<int> result;
    for (const Event& event : events) result.push_back(event.index);
    return result;
}

class ComponentRunTest : public ComponentTest {};

// StartConvert(0) runs every task on the calling thread and returns only after the last end
// report, so the reports are read here without waiting. The run end (-1) comes after tasks 0, 1
// and 2. Each output is expected to decode to 25 frames.
TEST_F(ComponentRunTest, SequentialRunReportsEveryTaskThenTheEndBeforeReturning)
{
    for (int i = 0; i < 3; ++i) add_task(tiny_clip(), "seq" + std::to_string(i) + ".mpg");
    component.StartConvert(0);

    const std::vector<Event> ends = recorder.terminations();
    EXPECT_EQ(indexes(ends), (std::vector<int>{0, 1, 2, -1}));
    for (const Event& end : ends) {
        EXPECT_TRUE(end.finished) << end.index;
        EXPECT_FALSE(end.exception) << end.text;
        EXPECT_EQ(end.thread, std::this_thread::get_id()) << "sequential runs stay on the calling thread";
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(component.Task(i).ThreadID.load(), std::this_thread::get_id());
        EXPECT_TRUE(recorder.saw_progress(i)) << i;
        EXPECT_EQ(count_decoded_video_frames(scratch / ("seq" + std::to_string(i) + ".mpg")), 25) << i;
    }
}

TEST_F(ComponentRunTest, TwoThreadsRunFiveTasksInListOrderNeverMoreThanTwoAtOnce)
{
    // Paced 0.6-second clips keep each task running long enough for starts to overlap while ends
    // arrive.
    for (int i = 0; i < 5; ++i) add_task(tiny_clip(0.6), "pair" + std::to_string(i) + ".mpg", paced);
    // At every end report, see which tasks have a worker: always a prefix of
    // the list, and at most two more than the tasks that ended before.
    std::vector<std::vector<bool>> started_at_end;
    // Ended workers are joined as the run goes on, so a thread identifier may
    // come back for a later task: the kernel's thread numbers tell them apart.
    std::set<pid_t> worker_tids;
    std::set<int> ended;
    bool ends_on_own_worker = true;
    component.SetOnTerminate([&](int index, bool finished, bool exception, const std::string& message) {
        if (index >= 0) {
            // gettid is the kernel's id for this thread, so two workers stay distinct even if a
            // `std::thread::id` is reused.
            worker_tids.insert(gettid());
            // The worker giving the report must be the one recorded as the task's ThreadID.
            ends_on_own_worker = ends_on_own_worker && component.Task(index).ThreadID.load() == std::this_thread::get_id();
            std::vector<bool> started;
            ended.insert(index);
            for (int i = 0; i < 5; ++i) // an ended task's worker may be joined already
                started.push_back(ended.count(i) || component.Task(i).ThreadID.load() != std::thread::id());
            started_at_end.push_back(started);
        }
        recorder.add({Event::terminate, index, llQuiet, message, finished, exception, std::this_thread::get_id()});
    });
    component.StartConvert(2);
    ASSERT_TRUE(recorder.wait_for_end());

    ASSERT_EQ(started_at_end.size(), 5u);
    // At report m, m tasks ended earlier, so at most 2+m have started and at least one fewer than
    // that (capped at 5). For example, report 0 allows 1 or 2, and report 3 allows 4 or 5.
    for (std::size_t m = 0; m < started_at_end.size(); ++m) {
        const std::vector<bool>& started = started_at_end[m];
        const auto count = std::count(started.begin(), started.end(), true);
        // `is_partitioned` holds only when every started task comes before every unstarted one,
        // that is, when the started tasks form a prefix of the list.
        EXPECT_TRUE(std::is_partitioned(started.begin(), started.end(), [](bool b) { return b; }))
            << "tasks start in list order (report " << m << ")";
        EXPECT_LE(count, static_cast<long>(2 + m)) << "at most two tasks at once (report " << m << ")";
        EXPECT_GE(count, static_cast<long>(std::min<std::size_t>(5, 2 + m)) - 1) << "report " << m;
    }
    const std::vector<Event> ends = recorder.terminations();
    ASSERT_EQ(ends.size(), 6u);
    EXPECT_EQ(ends.back().index, -1) << "the end of the run comes after the fifth task";
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(ends[i].finished);
        EXPECT_NE(ends[i].thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(ends_on_own_worker) << "a task's end report comes from the worker it names";
    // Five distinct kernel thread ids mean no task shared a worker.
    EXPECT_EQ(worker_tids.size(), 5u) << "every task had a worker of its own";
}

// Every task holds its input and output open until it has run, so a list of
// 40 files needs more than the 64 open files a low soft limit allows.
TEST_F(ComponentRunTest, AListLongerThanTheSoftLimitOnOpenFilesConvertsWhole)
{
    // Restores the saved limit when the scope ends, including when an assertion returns early.
    struct SoftLimit {
        rlimit saved{};
        SoftLimit() { getrlimit(RLIMIT_NOFILE, &saved); }
        ~SoftLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    } limit;
    // The test needs a hard limit of at least 256 and is skipped otherwise.
    if (limit.saved.rlim_max < 256) GTEST_SKIP() << "the hard limit on open files is " << limit.saved.rlim_max;
    // Lowers only the soft limit to 64 and keeps the hard limit as it was.
    const rlimit low{64, limit.saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    TConversionComponent long_list; // made while the soft limit is low, as in a desktop session
    // A separate recorder, because the fixture's recorder is attached to `component`, not to
    // `long_list`.
    EventRecorder events;
    events.attach(long_list);
    // One clip file serves as the input of all 40 tasks.
    const std::filesystem::path clip = tiny_clip(0.2);
    for (int i = 0; i < 40; ++i) {
        TInputOptions in;
        TOutputOptions out;
        const int task = long_list.AddTask(clip, &in);
        ASSERT_GE(task, 0) << "file " << i << ": " << long_list.LastError();
        ASSERT_TRUE(long_list.AddOutput(task, scratch / ("long" + std::to_string(i) + ".mpg"), &out))
            << "file " << i << ": " << long_list.LastError();
    }
    long_list.StartConvert(2);
    ASSERT_TRUE(events.wait_for_end());
    const std::vector<Event> ends = events.terminations();
    // Counts only task ends that finished; the run end (-1) is excluded.
    EXPECT_EQ(std::count_if(ends.begin(), ends.end(), [](const Event& e) { return e.index >= 0 && e.finished; }), 40);
}

TEST_F(ComponentRunTest, MoreThreadsThanTasksStartsEveryTaskAtOnce)
{
    for (int i = 0; i < 2; ++i) add_task(tiny_clip(), "wide" + std::to_string(i) + ".mpg", paced);
    // Five threads for two tasks: both workers are expected to exist as soon as StartConvert
    // returns.
    component.StartConvert(5);
    // Both workers exist before either could have ended.
    EXPECT_NE(component.Task(0).ThreadID.load(), std::thread::id());
    EXPECT_NE(component.Task(1).ThreadID.load(), std::thread::id());
    ASSERT_TRUE(recorder.wait_for_progress(0));
    ASSERT_TRUE(recorder.wait_for_progress(1));
    // Both tasks have reported progress while neither has ended.
    EXPECT_TRUE(recorder.terminations().empty()) << "both ran side by side";
    ASSERT_TRUE(recorder.wait_for_end());
    // Two task ends plus the run end.
    EXPECT_EQ(recorder.terminations().size(), 3u);
}

// With no tasks, neither a sequential nor a threaded run reports anything, not even a run end. The
// sleep gives a threaded report time to arrive if one were sent.
TEST_F(ComponentRunTest, RunWithoutTasksRaisesNothing)
{
    component.StartConvert(0);
    component.StartConvert(2);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.count(), 0u);
}

// Finished tasks are not run again, and no run end is reported either.
TEST_F(ComponentRunTest, SecondRunOfFinishedTasksDoesNothing)
{
    for (int i = 0; i < 2; ++i) add_task(tiny_clip(), "again" + std::to_string(i) + ".mpg");
    component.StartConvert(0);
    ASSERT_EQ(recorder.terminations().size(), 3u);
    recorder.clear();
    component.StartConvert(0);
    component.StartConvert(1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.count(), 0u);
}

// One thread runs task 0 while tasks 1 to 3 wait. After the stop, every task reports unfinished
// with no exception and empty text, in list order, followed by the run end.
TEST_F(ComponentRunTest, StopEndsRunningTasksAndReportsThoseNeverStarted)
{
    for (int i = 0; i < 4; ++i) add_task(tiny_clip(2.0), "stop" + std::to_string(i) + ".mpg", paced);
    component.StartConvert(1);
    ASSERT_TRUE(recorder.wait_for_progress(0));
    component.StopConvert();
    ASSERT_TRUE(recorder.wait_for_end(5s));

    const std::vector<Event> ends = recorder.terminations();
    EXPECT_EQ(indexes(ends), (std::vector<int>{0, 1, 2, 3, -1}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(ends[i].finished) << i;
        EXPECT_FALSE(ends[i].exception) << ends[i].text;
        EXPECT_EQ(ends[i].text, "");
    }
    for (int i = 1; i < 4; ++i) {
        // Tasks that never ran still report from a thread other than the caller's.
        EXPECT_NE(ends[i].thread, std::this_thread::get_id()) << "a never-run task reports from its own thread";
        EXPECT_FALSE(recorder.saw_progress(i));
    }
    // A stopped output keeps only its partial name; fewer than 50 video packets shows it was cut
    // short.
    EXPECT_FALSE(std::filesystem::exists(scratch / "stop0.mpg")) << "a stopped file never looks finished";
    const MediaFacts stopped = read_media(scratch / "stop0.partial.mpg");
    ASSERT_TRUE(stopped.opened) << "the stopped task still closed its file";
    ASSERT_NE(stopped.first(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_LT(stopped.first(AVMEDIA_TYPE_VIDEO)->packets, 50);
}

// The way a batch opens its next files while the first ones convert.
TEST_F(ComponentRunTest, OpenRunTakesTasksWhileItGoesAndStartsThemAsWorkersFreeUp)
{
    add_task(tiny_clip(2.0), "open0.mpg", paced);
    component.StartConvert(2, true);
    ASSERT_TRUE(recorder.wait_for_progress(0));
    // The sources of these tasks are not paced, so they finish quickly.
    add_task(tiny_clip(), "open1.mpg");
    add_task(tiny_clip(), "open2.mpg");
    ASSERT_TRUE(component.QueueNewTasks());
    // Task 0 holds one of the two workers, so task 1 starts at once and task 2 waits.
    EXPECT_NE(component.Task(1).ThreadID.load(), std::thread::id()) << "a free worker takes the first queued task";
    EXPECT_EQ(component.Task(2).ThreadID.load(), std::thread::id()) << "two run already";

    // All three tasks have ended, but the open run has not reported its end.
    ASSERT_TRUE(recorder.wait_for_task_ends(3));
    EXPECT_EQ(recorder.terminations().size(), 3u) << "an open run does not end while tasks may still come";
    add_task(tiny_clip(), "open3.mpg");
    ASSERT_TRUE(component.QueueNewTasks()) << "an open run whose tasks have all ended still takes more";
    ASSERT_TRUE(recorder.wait_for_task_ends(4));
    component.CloseRun();
    EXPECT_FALSE(component.QueueNewTasks()) << "a closed run takes no more";
    ASSERT_TRUE(recorder.wait_for_end(5s));

    const std::vector<Event> ends = recorder.terminations();
    ASSERT_EQ(ends.size(), 5u);
    EXPECT_EQ(ends.back().index, -1) << "closing a run whose tasks have all ended ends it; its end comes last";
    std::multiset<int> tasks;
    // A multiset, because tasks that run side by side may end in either order.
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) tasks.insert(ends[i].index);
    EXPECT_EQ(tasks, (std::multiset<int>{0, 1, 2, 3})) << "one end report per task";
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ends[i].finished) << ends[i].index << ": " << ends[i].text;
        const std::string output = "open" + std::to_string(i) + ".mpg";
        // Task 0's 2-second clip is expected to give 50 frames; the others give 25.
        EXPECT_EQ(count_decoded_video_frames(scratch / output), i == 0 ? 50 : 25) << output;
    }
}

// One worker runs task 0; task 1 is queued but has no worker, and task 2 is only listed. A stop
// ends all three without progress for the waiting ones, then ends the run, and afterwards the run
// refuses new tasks.
TEST_F(ComponentRunTest, StoppingAnOpenRunEndsQueuedAndListedTasksBeforeTheRun)
{
    add_task(tiny_clip(2.0), "stopopen0.mpg", paced);
    component.StartConvert(1, true);
    ASSERT_TRUE(recorder.wait_for_progress(0));
    add_task(tiny_clip(), "stopopen1.mpg");
    ASSERT_TRUE(component.QueueNewTasks());
    add_task(tiny_clip(), "stopopen2.mpg"); // listed, not queued yet
    component.StopConvert();
    ASSERT_TRUE(recorder.wait_for_end(5s));
    EXPECT_FALSE(component.QueueNewTasks()) << "a stopped run takes no more";

    const std::vector<Event> ends = recorder.terminations();
    EXPECT_EQ(indexes(ends), (std::vector<int>{0, 1, 2, -1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(ends[i].finished) << i;
        EXPECT_FALSE(ends[i].exception) << ends[i].text;
    }
    EXPECT_FALSE(recorder.saw_progress(1));
    EXPECT_FALSE(recorder.saw_progress(2));
}

// Each engine learns how many conversions go at once, so that its automatic
// thread count shares the processors with them.
TEST_F(ComponentRunTest, EachTaskLearnsHowManyRunAtOnce)
{
    for (int i = 0; i < 3; ++i) add_task(tiny_clip(0.6), "once" + std::to_string(i) + ".mpg", paced);
    std::map<int, int> at_once;
    component.SetOnTerminate([&](int index, bool finished, bool exception, const std::string& message) {
        if (index >= 0) at_once[index] = component.Task(index).tasks_at_once();
        recorder.add({Event::terminate, index, llQuiet, message, finished, exception, std::this_thread::get_id()});
    });
    component.StartConvert(2);
    ASSERT_TRUE(recorder.wait_for_end());
    // The first two tasks start together; the third starts either beside the second or alone.
    EXPECT_EQ(at_once[0], 2);
    EXPECT_EQ(at_once[1], 2);
    EXPECT_GE(at_once[2], 1) << "the last task starts alone or beside the second";
    EXPECT_LE(at_once[2], 2);

    // Clearing the recorder keeps tasks 0 to 2 listed; they are finished and not run again, so the
    // new tasks are indexes 3 and 4.
    recorder.clear();
    for (int i = 0; i < 2; ++i) add_task(tiny_clip(0.2), "seqonce" + std::to_string(i) + ".mpg");
    component.StartConvert(0);
    // A sequential run counts one conversion at a time.
    EXPECT_EQ(at_once[3], 1);
    EXPECT_EQ(at_once[4], 1);
}

// After a pause, the worker stops at its gate. 200 ms lets it reach the gate, then 500 ms with no
// new event shows that nothing reports. After resuming, the file is expected to be whole, with 50
// frames.
TEST_F(ComponentRunTest, PauseHoldsEveryEventAndResumeCompletesTheFile)
{
    add_task(tiny_clip(2.0), "paused.mpg", paced);
    component.StartConvert(1);
    ASSERT_TRUE(recorder.wait_for_progress(0));
    component.PauseConvert();
    std::this_thread::sleep_for(200ms); // the worker reaches its gate
    const std::size_t before = recorder.count();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder.count(), before) << "no progress and no log while paused";
    component.ResumeConvert();
    ASSERT_TRUE(recorder.wait_for_end());
    const std::vector<Event> ends = recorder.terminations();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[0].finished);
    EXPECT_EQ(count_decoded_video_frames(scratch / "paused.mpg"), 50);
}

TEST_F(ComponentRunTest, StartFailureIsReportedAndTheRunGoesOn)
{
    // A task without an output fails when it starts, not when it is listed.
    const int without_output = component.AddTask(tiny_clip());
    ASSERT_EQ(without_output, 0) << component.LastError();
    add_task(tiny_clip(), "after.mpg");
    component.StartConvert(1);
    ASSERT_TRUE(recorder.wait_for_end());
    const std::vector<Event> ends = recorder.terminations();
    // Task 0's start failure does not stop the run; task 1 still runs and finishes.
    ASSERT_EQ(indexes(ends), (std::vector<int>{0, 1, -1}));
    EXPECT_FALSE(ends[0].finished);
    EXPECT_TRUE(ends[0].exception);
    EXPECT_EQ(ends[0].text, "At least one output file must be specified");
    EXPECT_TRUE(ends[1].finished);
    bool logged = false;
    for (const Event& line : recorder.logs(0))
        logged |= line.level == llQuiet && line.text == "At least one output file must be specified";
    EXPECT_TRUE(logged) << "the failure is also logged, at the level never filtered";
}

TEST_F(ComponentRunTest, FailureWhileRunningCarriesItsText)
{
    // MPEG-1 video has no pictures this large: opening the encoder fails.
    add_task(tiny_clip(), "too-large.mpg", {}, "vcodec=mpeg1video\ns=4096x4096");
    component.StartConvert(1);
    ASSERT_TRUE(recorder.wait_for_end());
    const std::vector<Event> ends = recorder.terminations();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_FALSE(ends[0].finished);
    EXPECT_TRUE(ends[0].exception);
    // `rfind` at position 0 tests that the text starts with this message.
    EXPECT_EQ(ends[0].text.rfind("Error while opening codec for output stream #0.0", 0), 0u) << ends[0].text;
    EXPECT_EQ(ends[1].index, -1);
}

// A listed task holds its input open; a file emptied or cut before the run
// would convert only what the opening read into memory, and one replaced by a
// new file renamed over it the old content, so the run refuses both. A file
// that grew (still being written when listed) converts as before.
TEST_F(ComponentRunTest, InputCutOrReplacedAfterItWasListedFailsTheTaskAndGrowingOneConverts)
{
    const std::filesystem::path cut = scratch / "cut.mpg", replaced = scratch / "replaced.mpg",
                                grown = scratch / "grown.mpg", new_take = scratch / "new-take.mpg";
    // Each task gets its own copy, so changing one input affects no other task.
    for (const auto& file : {cut, replaced, grown, new_take}) std::filesystem::copy_file(tiny_clip(), file);
    add_task(cut, "cut-out.mpg");
    add_task(replaced, "replaced-out.mpg");
    add_task(grown, "grown-out.mpg");
    // These changes come after every AddTask and before the run starts.
    std::filesystem::resize_file(cut, 0);
    std::filesystem::rename(new_take, replaced);
    std::filesystem::resize_file(grown, std::filesystem::file_size(grown) + 4096);
    component.StartConvert(1);
    ASSERT_TRUE(recorder.wait_for_end());
    const std::vector<Event> ends = recorder.terminations();
    ASSERT_EQ(indexes(ends), (std::vector<int>{0, 1, 2, -1}));
    EXPECT_FALSE(ends[0].finished);
    EXPECT_NE(ends[0].text.find("the file has become shorter since it was added (0 bytes, was "), std::string::npos)
        << ends[0].text;
    EXPECT_FALSE(ends[1].finished);
    EXPECT_EQ(ends[1].text, replaced.string() + ": the file has been replaced since it was added; add it again");
    for (const char* output : {"cut-out.mpg", "replaced-out.mpg"})
        EXPECT_FALSE(std::filesystem::exists(scratch / output)) << output;
    EXPECT_TRUE(ends[2].finished) << ends[2].text;
}

// An input that cannot be opened gives -1, sets a reason and adds nothing. A forced unknown format
// also fails, with the format's name in the message.
TEST_F(ComponentRunTest, InputThatCannotBeOpenedGivesMinusOneAndTheReason)
{
    const int index = component.AddTask((scratch / "missing.mpg").string());
    EXPECT_EQ(index, -1);
    EXPECT_NE(component.LastError(), "");
    EXPECT_EQ(component.TaskCount(), 0);

    TInputOptions forced;
    forced.FileFormat = "no-such-format";
    EXPECT_EQ(component.AddTask(tiny_clip(), &forced), -1);
    EXPECT_NE(component.LastError().find("no-such-format"), std::string::npos) << component.LastError();
}

TEST_F(ComponentRunTest, RecordsAreCopiedAndFilledIn)
{
    TInputOptions in;
    const int index = component.AddTask(tiny_clip(), &in);
    ASSERT_EQ(index, 0);
    // AddTask writes the given name back into the caller's record only when its FileName is empty.
    EXPECT_EQ(in.FileName, tiny_clip().string()) << "an empty FileName gets the given name";
    EXPECT_EQ(component.Task(0).InputOptions.FileName, in.FileName);

    TInputOptions named;
    named.FileName = "kept";
    ASSERT_EQ(component.AddTask(tiny_clip(), &named), 1);
    EXPECT_EQ(named.FileName, "kept");

    // Without a record: the default output options, no join.
    ASSERT_TRUE(component.AddOutput(0, scratch / "plain.mpg")) << component.LastError();
    EXPECT_EQ(component.Task(0).OutputOptions.FileName, "");
    EXPECT_FALSE(component.Task(0).OutputOptions.Join);
    // Task index 7 does not exist, so AddOutput throws instead of returning false.
    EXPECT_THROW(component.AddOutput(7, scratch / "none.mpg"), std::out_of_range);
    component.RemoveTask(1);
    component.StartConvert(0);
    EXPECT_EQ(count_decoded_video_frames(scratch / "plain.mpg"), 25);
}

// Every event names its task by an id that a removal does not change, and a
// task's end says how it ended. Only a file that ran to its end has its final
// name; what a stopped or failed task wrote keeps its partial name.
TEST_F(ComponentRunTest, TaskEventsCarryStableIdsEndStatesAndFinalNames)
{
    std::mutex lock;
    std::map<TaskId, TaskState> ends;
    std::set<TaskId> progressed;
    int run_ends = 0;
    // Events arrive on worker threads, so the maps are written under `lock`.
    component.SetOnTaskEvent([&](const TaskEvent& event) {
        std::lock_guard guard(lock);
        if (event.kind == TaskEvent::Kind::ended) ends[event.id] = event.state;
        if (event.kind == TaskEvent::Kind::progress) progressed.insert(event.id);
        if (event.kind == TaskEvent::Kind::run_ended) ++run_ends;
    });
    add_task(tiny_clip(), "removed.mpg");
    const std::vector<std::pair<std::string, std::string>> tasks = {
        {"done.mpg", ""}, {"failed.mpg", "vcodec=mpeg1video\ns=4096x4096"}, {"stopped.mpg", ""}, {"never.mpg", ""}};
    std::vector<TaskId> ids;
    for (const auto& [name, options] : tasks) {
        const int index = add_task(name == "stopped.mpg" ? tiny_clip(10.0) : tiny_clip(), name,
                                   name == "stopped.mpg" ? paced : "", options);
        ids.push_back(component.TaskIdOf(index));
    }
    component.RemoveTask(0);
    EXPECT_EQ(component.IndexOf(ids[0]), 0);
    EXPECT_EQ(component.IndexOf(ids[3]), 3);
    component.StartConvert(1);
    // After the removal, index 2 is "stopped.mpg".
    ASSERT_TRUE(recorder.wait_for_progress(2));
    component.StopConvert();
    ASSERT_TRUE(recorder.wait_for_end());
    // The results are read under the same mutex the callback writes them with.
    std::lock_guard guard(lock);
    EXPECT_EQ(ends[ids[0]], TaskState::done);
    EXPECT_EQ(ends[ids[1]], TaskState::failed);
    EXPECT_EQ(ends[ids[2]], TaskState::stopped);
    EXPECT_EQ(ends[ids[3]], TaskState::not_started);
    EXPECT_TRUE(progressed.count(ids[2]));
    EXPECT_EQ(run_ends, 1);
    component.ClearTasks();
    const auto there = [&](const std::string& name) { return std::filesystem::exists(scratch / name); };
    EXPECT_TRUE(there("done.mpg") && !there("done.partial.mpg"));
    EXPECT_FALSE(there("failed.mpg") || there("stopped.mpg") || there("never.mpg"));
    EXPECT_TRUE(there("stopped.partial.mpg"));
    EXPECT_FALSE(there("never.partial.mpg")) << "nothing written, nothing kept";
}

// A name in use is refused before anything is opened: a file already there
// (a stopped file's partial name is not in use) and the task's own input.
TEST_F(ComponentRunTest, AnOutputNeverReplacesAFile)
{
    std::ofstream(scratch / "taken.mpg") << "the user's file";
    std::ofstream(scratch / "again.partial.mpg") << "left by a stopped run";
    const std::filesystem::path input = scratch / "input.mpg";
    std::filesystem::copy_file(tiny_clip(), input);
    ASSERT_EQ(component.AddTask(input.string()), 0);
    EXPECT_FALSE(component.AddOutput(0, (scratch / "taken.mpg").string()));
    // The expected message quotes the full path.
    EXPECT_EQ(component.LastError(), "Output file '" + (scratch / "taken.mpg").string() + "' exists already");
    EXPECT_FALSE(component.AddOutput(0, input.string()));
    EXPECT_NE(component.LastError().find("is the same file as input file"), std::string::npos) << component.LastError();
    ASSERT_TRUE(component.AddOutput(0, (scratch / "again.mpg").string())) << component.LastError();
    component.StartConvert(0);
    EXPECT_EQ(count_decoded_video_frames(scratch / "again.mpg"), 25);
    EXPECT_FALSE(std::filesystem::exists(scratch / "again.partial.mpg")) << "converting again replaces the partial file";
    std::ifstream kept(scratch / "taken.mpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's file");
}

// After removal, the remaining tasks have Index 0 and 1, and index 2 is out of range. The run
// writes the outputs of the former tasks 1 and 2, and never that of the removed task 0.
TEST_F(ComponentRunTest, RemovingATaskRenumbersTheRest)
{
    for (int i = 0; i < 3; ++i) add_task(tiny_clip(), "renumber" + std::to_string(i) + ".mpg");
    component.RemoveTask(0);
    ASSERT_EQ(component.TaskCount(), 2);
    EXPECT_EQ(component.Task(0).Index, 0);
    EXPECT_EQ(component.Task(1).Index, 1);
    EXPECT_THROW(component.RemoveTask(2), std::out_of_range);
    component.StartConvert(0);
    EXPECT_EQ(indexes(recorder.terminations()), (std::vector<int>{0, 1, -1}));
    EXPECT_FALSE(std::filesystem::exists(scratch / "renumber0.mpg"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "renumber2.mpg"));
}

TEST_F(ComponentRunTest, PropertiesKeepTheirRules)
{
    // 50 comes back as 100, while 250 is kept as given.
    component.SetProgressInterval(50);
    EXPECT_EQ(component.ProgressInterval(), 100);
    component.SetProgressInterval(250);
    EXPECT_EQ(component.ProgressInterval(), 250);
    EXPECT_EQ(component.Version(), QUILLON_VERSION);
    EXPECT_EQ(component.LogLevel(), llInfo);
    EXPECT_EQ(component.ThreadPriority(), tpNormal);

    add_task(tiny_clip(), "flags.mpg");
    component.SetPreviewBitmap(true);
    component.SetPreview(true);
    component.SetPreview(false);
    // SetPreview turned on and then off leaves only the bit set by SetPreviewBitmap, read as 2.
    EXPECT_EQ(component.Task(0).preview_flags(), 2) << "each setter changes its own bit on every task";
    const int later = component.AddTask(tiny_clip());
    // A task added after the setters takes the flags as they are now.
    EXPECT_EQ(component.Task(later).preview_flags(), 2) << "new tasks take the current flags";
}

// ClearTasks during a threaded run returns with no tasks left. No event arrives afterwards, and
// task 0's output is closed under its partial name.
TEST_F(ComponentRunTest, ClearingTasksWhileWorkersReportWaitsForThem)
{
    for (int i = 0; i < 3; ++i) add_task(tiny_clip(), "clear" + std::to_string(i) + ".mpg", paced);
    component.StartConvert(2);
    ASSERT_TRUE(recorder.wait_for_progress(0));
    component.ClearTasks();
    EXPECT_EQ(component.TaskCount(), 0);
    const std::size_t after = recorder.count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.count(), after) << "nothing reports once the tasks are gone";
    EXPECT_TRUE(read_media(scratch / "clear0.partial.mpg").opened) << "the stopped file is closed, under its partial name";
}

TEST_F(ComponentRunTest, DestroyingTheComponentDuringAThreadedRunStopsAndWaits)
{
    // Owned through a pointer so the component can be destroyed mid-run while `events` stays alive
    // to count any late report.
    auto doomed = std::make_unique<TConversionComponent>();
    EventRecorder events;
    events.attach(*doomed);
    for (int i = 0; i < 3; ++i) {
        TInputOptions in;
        in.ExtOptions = paced;
        const int index = doomed->AddTask(tiny_clip(2.0), &in);
        ASSERT_GE(index, 0) << doomed->LastError();
        ASSERT_TRUE(doomed->AddOutput(index, scratch / ("doomed" + std::to_string(i) + ".mpg")));
    }
    doomed->StartConvert(2);
    ASSERT_TRUE(events.wait_for_progress(0));
    // Destroying the component during the run must stop and wait for its workers before returning;
    // the unchanged count afterwards shows that no worker reported later.
    doomed.reset();
    const std::size_t after = events.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events.count(), after);
    EXPECT_TRUE(read_media(scratch / "doomed0.partial.mpg").opened);
}

// The component's own prober opens files independently of any task. A task's prober borrows the
// task's open input, shows -1 streams once the run has closed that input, and index 1 is out of
// range with one task listed.
TEST_F(ComponentRunTest, TaskProbersAnswerUntilTheTaskRuns)
{
    ASSERT_TRUE(component.AVProbe().LoadFile(tiny_avi_clip())) << component.AVProbe().LastError();
    EXPECT_EQ(component.AVProbe().FormatName(), "avi");

    add_task(tiny_clip(), "probed.mpg");
    TAVProbe& probe = component.AVProbes(0);
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.FirstVideoStream(), 0);
    EXPECT_FALSE(probe.OwnsContext()) << "the task's input is only borrowed";
    EXPECT_THROW(component.AVProbes(1), std::out_of_range);
    component.StartConvert(0);
    EXPECT_EQ(probe.StreamCount(), -1) << "the run closed the input, so the prober let go of it";
    EXPECT_EQ(component.AVProbe().FormatName(), "avi") << "the component's own prober is untouched";
}

// When both hooks are asked for, only the custom hook sink is set; a before-hook sink exists only
// when the custom hook is off.
TEST_F(ComponentRunTest, OutputRecordsChooseOneHookModeAndReportBadValues)
{
    struct Case {
        bool custom, before;
        bool custom_sink, before_sink;
    };
    const Case cases[] = {
        {true, true, true, false}, {true, false, true, false}, {false, true, false, true}, {false, false, false, false}};
    for (const Case& c : cases) {
        const int index = component.AddTask(tiny_clip());
        ASSERT_GE(index, 0) << component.LastError();
        TOutputOptions out;
        out.CustomHook = c.custom;
        out.BeforeHook = c.before;
        ASSERT_TRUE(component.AddOutput(index, scratch / ("hooks" + std::to_string(index) + ".mpg"), &out))
            << component.LastError();
        // AddOutput fills the record's FileName with the path it was given.
        EXPECT_EQ(out.FileName, (scratch / ("hooks" + std::to_string(index) + ".mpg")).string());
        EXPECT_EQ(static_cast<bool>(component.Task(index).sinks().custom_hook), c.custom_sink) << index;
        EXPECT_EQ(static_cast<bool>(component.Task(index).sinks().before_hook), c.before_sink) << index;
    }

    TOutputOptions bad;
    bad.FrameSize = "wide";
    // A frame size that cannot be read makes AddOutput return false, with the reason in LastError.
    EXPECT_FALSE(component.AddOutput(0, scratch / "bad.mpg", &bad));
    EXPECT_EQ(component.LastError(), "Incorrect frame size");
    component.ClearTasks();
    // ClearTasks also empties LastError.
    EXPECT_EQ(component.LastError(), "");
}

} // namespace
