// Library log lines reaching OnLog: pieces joined per thread, the prefix rule,
// the level filter and mapping, lines cut at the buffer's end, and lines
// attributed to the task whose thread printed them.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <regex>

#include "Component/log_text.h"
#include "component/component_fixture.h"

using namespace quillon;
using namespace quillon::test;
using namespace std::chrono_literals;

namespace {

// A library context of our own: what the log callback sees of a real one.
struct FakeContext {
    // `av_log` reads a context's first member as a pointer to its AVClass, so this single field is
    // enough for the callback to find a class name.
    const AVClass* av_class;
};

// Only the name differs between the classes built here; `av_default_item_name` makes the item name
// the class name, which is what the "[alpha] " prefix checked below relies on.
AVClass make_class(const char* name)
{
    AVClass descriptor{};
    descriptor.class_name = name;
    descriptor.item_name = av_default_item_name;
    descriptor.version = LIBAVUTIL_VERSION_INT;
    return descriptor;
}

// Declaration order sets initialization order within this file, so both classes exist before
// `alpha` and `beta` take their addresses.
const AVClass alpha_class = make_class("alpha");
const AVClass beta_class = make_class("beta");
FakeContext alpha{&alpha_class};
FakeContext beta{&beta_class};

// Gives the start a prefixed line is expected to have; for example, `prefix(alpha_class)` is
// "[alpha] ".
std::string prefix(const AVClass& descriptor)
{
    return std::string("[") + descriptor.class_name + "] ";
}

// Keeps only the text of each event, so the comparisons below ignore level, index and thread.
std::vector<std::string> texts(const std::vector<Event>& events)
{
    std::vector<std::string> result;
    for (const Event& event : events) result.push_back(event.text);
    return result;
}

// Reads each lead byte to get the sequence length: below 0x80 gives one byte, 0xC0 and up two,
// 0xE0 and up three, 0xF0 and up four. A continuation byte in lead position gives length 0 and
// fails. A sequence that runs past the end also fails, which is how a line cut through a character
// shows up here.
bool valid_utf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Sets llInfo for every test, so AV_LOG_INFO lines pass and verbose ones are filtered unless a
// test changes the level.
class ComponentLogTest : public ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        component.SetLogLevel(llInfo);
    }
};

// The expected lines show that only the context of a line's first piece sets its prefix, and later
// pieces of that line add text only. Lines that follow a line feed inside the same piece, such as
// "two", and blank lines get no prefix. A line whose first piece has no context gets none either.
TEST_F(ComponentLogTest, PiecesBecomeWholeLinesWithOnePrefix)
{
    struct Piece {
        FakeContext* context;
        const char* text;
    };
    struct Case {
        std::vector<Piece> pieces;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{{&alpha, "first "}, {&beta, "second\n"}}, {prefix(alpha_class) + "first second"}},
        {{{&alpha, "one\ntwo\n"}}, {prefix(alpha_class) + "one", "two"}},
        {{{&beta, "above\n\nbelow\n"}}, {prefix(beta_class) + "above", "", "below"}},
        {{{nullptr, "no context\n"}}, {"no context"}},
        {{{&alpha, "open "}, {nullptr, "middle "}, {&beta, "close\n"}, {&beta, "next\n"}},
         {prefix(alpha_class) + "open middle close", prefix(beta_class) + "next"}},
    };
    for (const Case& c : cases) {
        // Every case ends with a line feed, so nothing is left pending into the next case;
        // clearing removes the previous case's lines.
        recorder.clear();
        // Passing the text through "%s" keeps any percent sign in a piece from being read as a
        // format.
        for (const Piece& piece : c.pieces) lib::av_log(piece.context, AV_LOG_INFO, "%s", piece.text);
        // No task exists in this test, so lines printed on the main thread are expected under
        // index -1.
        const std::vector<Event> lines = recorder.logs(-1);
        EXPECT_EQ(texts(lines), c.lines);
        for (const Event& line : lines) EXPECT_EQ(line.level, llInfo);
    }
}

// Lines formatted by the libraries themselves (the command line's standard
// error) lose the context address of their prefix, and nothing else.
TEST(LogAddresses, PrefixAddressesAreDroppedAndOtherTextKept)
{
    // The cases expect only " @ 0x" followed by hex digits inside a bracketed prefix to be
    // removed. "x @ 0xzz" outside brackets, an address in plain text, and a bare "@ 0x" with no
    // digits are all kept as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"[avi @ 0x5622d127c580] Format avi detected only with low score of 1", "[avi] Format avi detected only with low score of 1"},
        {"[a @ 0x12] [b @ 0xABCdef] two prefixes", "[a] [b] two prefixes"},
        {"[mpeg2video @ 0x1] the end: x @ 0xzz", "[mpeg2video] the end: x @ 0xzz"},
        {"mail me @ 0x1f later", "mail me @ 0x1f later"},
        {"ends with @ 0x", "ends with @ 0x"},
        {"no prefix at all\n", "no prefix at all\n"},
        {"", ""},
    };
    // Streaming the input line names the failing case in the message.
    for (const auto& [line, shown] : cases) EXPECT_EQ(without_log_addresses(line), shown) << line;
}

// Each case gives the level setting, the library level printed, whether the line arrives, and the
// level it arrives with. Warnings arrive as llError, verbose is dropped at llInfo, trace needs
// llAll, and llQuiet drops even a panic.
TEST_F(ComponentLogTest, LevelsAreFilteredAndMapped)
{
    struct Case {
        TLogLevel setting;
        int library_level;
        bool delivered;
        TLogLevel arrives_as;
    };
    const std::vector<Case> cases = {
        {llInfo, AV_LOG_ERROR, true, llError},     {llInfo, AV_LOG_WARNING, true, llError},
        {llInfo, AV_LOG_INFO, true, llInfo},       {llInfo, AV_LOG_VERBOSE, false, llQuiet},
        {llDebug, AV_LOG_DEBUG, true, llDebug},    {llDebug, AV_LOG_TRACE, false, llQuiet},
        {llAll, AV_LOG_TRACE, true, llAll},        {llError, AV_LOG_INFO, false, llQuiet},
        {llError, AV_LOG_ERROR, true, llError},    {llQuiet, AV_LOG_PANIC, false, llQuiet},
        {llQuiet, AV_LOG_ERROR, false, llQuiet},
    };
    for (const Case& c : cases) {
        recorder.clear();
        // The setting changes between cases without any restart, so the filter is expected to take
        // effect at once.
        component.SetLogLevel(c.setting);
        lib::av_log(&alpha, c.library_level, "level %d\n", c.library_level);
        const std::vector<Event> lines = recorder.logs(-1);
        // An assertion rather than an expectation, so `lines[0]` is never read when nothing
        // arrived.
        ASSERT_EQ(lines.size(), c.delivered ? 1u : 0u) << "setting " << c.setting << ", level " << c.library_level;
        if (c.delivered) {
            EXPECT_EQ(lines[0].level, c.arrives_as) << "level " << c.library_level;
        }
    }
}

// TLogLevel folds errors and warnings into llError; the severity the line was
// written with travels beside it, so a front end can label warnings.
TEST_F(ComponentLogTest, SeverityTravelsWithTheLine)
{
    // Collects each line's level and severity from the second callback, which runs alongside
    // OnLog.
    std::vector<std::pair<TLogLevel, LogSeverity>> seen;
    // The callback receives task index, level, severity and text; only level and severity are
    // kept.
    component.SetOnLogLine([&](int, TLogLevel level, LogSeverity severity, const std::string&) {
        seen.emplace_back(level, severity);
    });
    // llDebug lets verbose lines through; the table expects them to arrive mapped to llDebug.
    component.SetLogLevel(llDebug);
    struct Case {
        int library_level;
        TLogLevel level;
        LogSeverity severity;
    };
    const Case cases[] = {
        {AV_LOG_FATAL, llError, LogSeverity::error},   {AV_LOG_ERROR, llError, LogSeverity::error},
        {AV_LOG_WARNING, llError, LogSeverity::warning}, {AV_LOG_INFO, llInfo, LogSeverity::info},
        {AV_LOG_VERBOSE, llDebug, LogSeverity::debug}, {AV_LOG_DEBUG, llDebug, LogSeverity::debug},
    };
    for (const Case& c : cases) {
        seen.clear();
        lib::av_log(&alpha, c.library_level, "level %d\n", c.library_level);
        ASSERT_EQ(seen.size(), 1u) << "level " << c.library_level;
        EXPECT_EQ(seen[0].first, c.level) << "level " << c.library_level;
        // Compares the names of the severities, so a mismatch prints readable words.
        EXPECT_EQ(severity_name(seen[0].second), std::string(severity_name(c.severity))) << "level " << c.library_level;
    }
    EXPECT_EQ(recorder.logs(-1).size(), std::size(cases)) << "OnLog still receives every line";

    seen.clear();
    // A task with no output is listed successfully; the failure only comes when it starts.
    ASSERT_EQ(component.AddTask(tiny_clip()), 0) << component.LastError();
    component.StartConvert(0); // no output: the start fails
    ASSERT_FALSE(seen.empty());
    // The line reporting the failed start is expected to come last, at llQuiet with the failure
    // severity.
    EXPECT_EQ(seen.back().first, llQuiet);
    EXPECT_EQ(seen.back().second, LogSeverity::failure);
}

// Even with everything filtered, the single line that ends the task reaches OnLog, attributed to
// task 0.
TEST_F(ComponentLogTest, QuietStillDeliversTheFailureThatEndsATask)
{
    component.SetLogLevel(llQuiet);
    ASSERT_EQ(component.AddTask(tiny_clip()), 0) << component.LastError();
    recorder.clear();
    component.StartConvert(0); // no output: the start fails
    // Task 0 gets the line even though StartConvert(0) runs on this thread.
    const std::vector<Event> lines = recorder.logs(0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, llQuiet);
    EXPECT_EQ(lines[0].text, "At least one output file must be specified");
}

// A thread that is neither the main thread nor a task's worker loses its lines entirely: nothing
// is recorded, not even under -1. The main thread's line goes to no task while no task has
// started.
TEST_F(ComponentLogTest, LinesOfOtherThreadsGoNowhereAndMainThreadLinesGoToNoTask)
{
    ASSERT_EQ(component.AddTask(tiny_clip()), 0);
    recorder.clear();
    std::thread stranger([] { lib::av_log(&alpha, AV_LOG_INFO, "from a stranger\n"); });
    // Joining before the count ensures the stranger's line was printed before it is checked.
    stranger.join();
    EXPECT_EQ(recorder.count(), 0u);
    lib::av_log(&alpha, AV_LOG_INFO, "from the main thread\n");
    EXPECT_EQ(texts(recorder.logs(-1)), std::vector<std::string>{prefix(alpha_class) + "from the main thread"});
}

// After a sequential run on this thread, the expectation is that a later main-thread line goes to
// task 0 and none go to -1.
TEST_F(ComponentLogTest, SequentialRunGivesMainThreadLinesToTheFirstStartedTask)
{
    for (int i = 0; i < 2; ++i) add_task(tiny_clip(), "owner" + std::to_string(i) + ".mpg");
    component.StartConvert(0);
    recorder.clear();
    lib::av_log(&alpha, AV_LOG_INFO, "afterwards\n");
    EXPECT_EQ(recorder.logs(0).size(), 1u);
    EXPECT_TRUE(recorder.logs(-1).empty());
}

// Each body is 3000 bytes of two-byte characters, and the test expects a line that long to be cut
// below `log_buffer_size`.
TEST_F(ComponentLogTest, LongLinesAreCutAtTheBufferWithoutBreakingACharacter)
{
    const std::string start = prefix(alpha_class);
    // With a fixed prefix length, a leading 'x' shifts every character boundary by one byte, so
    // whatever position the buffer ends at, one of the two runs would split a character there.
    for (int shift = 0; shift < 2; ++shift) {
        recorder.clear();
        const std::string body = std::string(shift, 'x') + [] {
            std::string accents;
            for (int i = 0; i < 1500; ++i) accents += "\xC3\xA9"; // é
            return accents;
        }();
        lib::av_log(&alpha, AV_LOG_INFO, "%s\n", body.c_str());
        lib::av_log(&alpha, AV_LOG_INFO, "after\n");
        const std::vector<std::string> lines = texts(recorder.logs(-1));
        ASSERT_EQ(lines.size(), 2u) << "shift " << shift;
        EXPECT_LT(lines[0].size(), log_buffer_size);
        // The cut may drop up to four bytes, the longest UTF-8 sequence, to end on a character
        // boundary.
        EXPECT_GE(lines[0].size(), log_buffer_size - 4);
        EXPECT_EQ(lines[0].rfind(start, 0), 0u);
        EXPECT_TRUE(valid_utf8(lines[0])) << "shift " << shift;
        // If the cut tail were still pending, it would appear at the front of this line.
        EXPECT_EQ(lines[1], start + "after") << "the cut line left nothing pending";
    }
}

// The test makes each printer thread the worker of its own task, then checks that each task
// receives its 300 lines whole and in order. Each line is built from three pieces, with the middle
// one having no context, and takes the prefix of its first piece.
TEST_F(ComponentLogTest, ConcurrentThreadsKeepTheirLinesWholeAndAttributed)
{
    ASSERT_EQ(component.AddTask(tiny_clip()), 0);
    ASSERT_EQ(component.AddTask(tiny_clip()), 1);
    recorder.clear();
    constexpr int lines_each = 300;
    // Both threads spin until their ids are set as task ThreadIDs; a line printed before that
    // would be dropped, as the stranger test shows.
    std::atomic<bool> go{false};
    auto printer = [&](FakeContext* context, const char* name) {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < lines_each; ++i) {
            lib::av_log(context, AV_LOG_INFO, "%s-%d-", name, i);
            lib::av_log(nullptr, AV_LOG_INFO, "middle-");
            lib::av_log(context, AV_LOG_INFO, "end\n");
        }
    };
    std::thread first(printer, &alpha, "alpha");
    std::thread second(printer, &beta, "beta");
    // Stores the worker ids directly, standing in for the assignment a run would make.
    component.Task(0).ThreadID = first.get_id();
    component.Task(1).ThreadID = second.get_id();
    go = true;
    first.join();
    second.join();

    const std::pair<const AVClass*, const char*> owners[] = {{&alpha_class, "alpha"}, {&beta_class, "beta"}};
    for (int task = 0; task < 2; ++task) {
        const std::vector<std::string> lines = texts(recorder.logs(task));
        // Asserting the count first keeps the loop below from indexing past the end.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(lines_each)) << "task " << task;
        for (int i = 0; i < lines_each; ++i)
            ASSERT_EQ(lines[i], prefix(*owners[task].first) + owners[task].second + "-" + std::to_string(i) +
                                    "-middle-end");
    }
    // No piece from either thread may fall to -1.
    EXPECT_TRUE(recorder.logs(-1).empty());
}

// Two real conversions run side by side at llDebug. Every recorded log line is checked: it has no
// line feed except the engine's own "\r\n" ending, has at most one known class prefix (two would
// mean two threads' lines merged), and shows no address. Lines whose leading class appears in
// `owner` must belong to the task listed for it.
TEST_F(ComponentLogTest, LibraryLinesOfTwoConversionsReachTheirOwnTasks)
{
    component.SetLogLevel(llDebug);
    add_task(tiny_clip(), "from-ps.mpg", "re");
    add_task(tiny_avi_clip(), "from-avi.mpg", "re");
    recorder.clear(); // opening the inputs printed on this thread, for no task yet
    component.StartConvert(2);
    ASSERT_TRUE(recorder.wait_for_end());
    // Restores the fixture's level for anything the test does afterwards.
    component.SetLogLevel(llInfo);

    // Captures the name inside the first bracket, only at the start of the line.
    const std::regex prefixed(R"(^\[([^ \]]+)\])");
    // Counts known class prefixes anywhere in the line.
    const std::regex any_prefix(R"(\[(avi|mpeg4|mp3float|mpeg2video|mpeg|mp2|mpeg1video)\])");
    // Matches "@ " followed by at least eight hex digits, with or without "0x".
    const std::regex address(R"(@ (0x)?[0-9A-Fa-f]{8,})");
    // Classes not in this map are not checked for their task.
    const std::map<std::string, int> owner = {{"avi", 1}, {"mpeg4", 1}, {"mp3float", 1}, {"mpeg2video", 0}};
    std::map<int, int> owned_lines;
    for (const Event& event : recorder.events()) {
        if (event.kind != Event::log) continue;
        // Library lines come without their line feeds (the engine's totals line ends in its own "\r\n").
        const bool engine_line_end = event.text.size() >= 2 && event.text.ends_with("\r\n");
        // Library lines must contain no '\n'; an engine line's only '\n' is its final character.
        EXPECT_EQ(event.text.find('\n'), engine_line_end ? event.text.size() - 1 : std::string::npos) << event.text;
        const auto prefixes = std::distance(std::sregex_iterator(event.text.begin(), event.text.end(), any_prefix),
                                            std::sregex_iterator());
        EXPECT_LE(prefixes, 1) << "merged line: " << event.text;
        EXPECT_FALSE(std::regex_search(event.text, address)) << "a memory address: " << event.text;
        std::smatch match;
        if (!std::regex_search(event.text, match, prefixed)) continue;
        auto found = owner.find(match[1]);
        if (found == owner.end()) continue;
        EXPECT_EQ(event.index, found->second) << event.text;
        ++owned_lines[found->second];
    }
    // Both counts must be positive, so the attribution checks above cannot pass on zero lines.
    EXPECT_GT(owned_lines[0], 0) << "the first task's decoder printed nothing";
    EXPECT_GT(owned_lines[1], 0) << "the second task's demuxer and decoders printed nothing";
}

} // namespace
