/*
 * Implements the run suites' bench: a library loader, a small-clip generator, a component that
 * counts reported task ends on worker threads, and RunListView, which stores what the run pushes
 * to it for each row. RunBench wires them together: the component gets the Qt hand-off and a 100
 * ms progress interval, the view's folder is the scratch folder's out subfolder, and each add_file
 * creates a task and a matching row keyed by the task id. ConversionRun then drives the view
 * through its overrides, and wait_for_end watches the run's Finished signal.
 */
#include "support/run_bench.h"

#include <QSignalSpy>
#include <QTest>

#include "FFmpegLoader/loader.h"
#include "Formatting/display_text.h"
#include "fixtures/fixture.h"
#include "run/qt_handoff.h"

namespace quillon::test {

bool load_app_libraries()
{
    TFFmpegLoader::set_library_folder((build_dir() / "lib").string());
    return TFFmpegLoader::load(required_libraries);
}

std::filesystem::path small_clip(const std::filesystem::path& folder, const std::string& name, double seconds)
{
    const std::filesystem::path file = folder / name;
    // Only the name and the length vary per call; the picture is always 160x120 with 44100 Hz
    // audio in an MPEG program stream.
    fixtures::make_clip(file, fixtures::ClipSpec{.container = fixtures::Container::mpeg_ps,
                                                 .duration = seconds,
                                                 .width = 160,
                                                 .height = 120,
                                                 .sample_rate = 44100});
    return file;
}

bool ObservedComponent::wait_for_task_ends(int count, int timeout_ms)
{
    std::unique_lock guard(lock_);
    // The predicate returns at once when the count was already reached and guards against spurious
    // wakeups; false means the timeout passed with fewer ends.
    return ended_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return task_ends_ >= count; });
}

void ObservedComponent::DoLog(TCustomFFmpeg* sender, int level, LogSeverity severity, const std::string& text)
{
    // Pauses only for a log line from a worker (a sender, not the main thread); exchange clears
    // the flag, so just the first such line pauses even when several workers log at once.
    if (sender && !IsMainThread() && pause_at_first_log.exchange(false)) PauseConvert();
    TConversionComponent::DoLog(sender, level, severity, text);
}

void ObservedComponent::DoTerminate(TCustomFFmpeg& sender)
{
    // The base handling runs first and the count is raised afterwards under the lock, so
    // wait_for_task_ends returns only after the base has handled that end.
    TConversionComponent::DoTerminate(sender);
    std::lock_guard guard(lock_);
    ++task_ends_;
    ended_.notify_all();
}

int RunListView::RowOf(TaskId task) const
{
    // A task id of 0 never matches, so rows whose id is unset are not found; -1 when no row has
    // the task.
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (task != 0 && rows[row].file.Task.id == task) return int(row);
    return -1;
}

// The bench's rows are named by their tests; the run puts them into the folder.
void RunListView::DecideOutputNames()
{
    // Only the file name of each output is kept and joined onto folder, e.g. "sub/a.mpeg" with
    // folder "/tmp/out" becomes "/tmp/out/a.mpeg".
    for (Row& row : rows)
        row.output.FileName = (std::filesystem::path(folder) / std::filesystem::path(row.output.FileName).filename()).string();
}

QString RunListView::cell(int row, int column) const
{
    const auto& cells = rows.at(row).cells;
    const auto found = cells.find(column);
    // A column that was never set reads as an empty QString rather than throwing.
    return found == cells.end() ? QString() : found->second;
}

QStringList RunListView::log_lines_starting(const QString& prefix) const
{
    QStringList lines;
    for (const QString& line : log)
        if (line.startsWith(prefix)) lines << line;
    return lines;
}

// The cells the list shows for the record (FileRow reads them from it).
void RunListView::RecordChanged(int row)
{
    Row& shown = rows.at(row);
    const app::FileRow& file = shown.file;
    // A waiting task shows no cells; clearing drops anything shown before.
    if (file.Task.state == TaskState::waiting) return shown.cells.clear();
    // Percent, time and size appear once the task has reported a frame or bytes, or when it is
    // done even with nothing reported.
    const bool reported = file.Task.progress.frame > 0 || file.Task.progress.size > 0;
    if (reported || file.Task.state == TaskState::done) {
        shown.cells[colPercent] = QString::number(file.Percent());
        // Only changes are recorded: shown values 10, 10, 25 leave percents as 10, 25.
        if (shown.percents.isEmpty() || shown.percents.back() != shown.cells[colPercent]) shown.percents << shown.cells[colPercent];
        // time_ms is cut to whole seconds before formatting, e.g. 2500 ms is formatted as 2 s.
        shown.cells[colTime] = QString::fromStdString(FormatTime(file.Task.progress.time_ms / 1000));
        shown.cells[colSize] = QString::fromStdString(FormatSize(file.Task.progress.size));
    }
    // The FPS cell keeps its last value when the figure drops to 0.
    if (file.FPS() > 0) shown.cells[colFPS] = QString::number(file.FPS());
    shown.cells[colStatus] = QString::number(int(file.Status()));
    shown.cells[colTimeLeft] = file.TimeLeft();
}

void RunListView::TaskEnded(int row)
{
    Row& shown = rows.at(row);
    shown.end = shown.file.Task.state;
    shown.message = QString::fromStdString(shown.file.Task.message);
    // produced is true only when the run ended the task as done.
    shown.produced = shown.end == TaskState::done;
}

void RunListView::SetBar(int maximum, int position)
{
    bar_maximum = maximum;
    bar_position = position;
}

void RunListView::SetTitlePercent(std::optional<int> percent)
{
    title_percent = percent;
    // title_percents gains every non-empty percent, repeats included; an empty optional only
    // clears title_percent.
    if (percent) title_percents.push_back(*percent);
}

RunBench::RunBench()
{
    component.SetMainThreadHandoff(app::QtHandoff::Instance());
    component.SetProgressInterval(100);
    // The out folder exists before any run, so DecideOutputNames points rows at a real folder.
    std::filesystem::create_directories(scratch.path() / "out");
    view.folder = (scratch.path() / "out").string();
    // Counting in a lambda lets wait_for_end see a Finished emitted before it started waiting.
    QObject::connect(&run, &app::ConversionRun::Finished, [this] { ++finished_signals; });
}

bool RunBench::add_file(const std::filesystem::path& input, const std::string& output_name)
{
    const int index = component.AddTask(input.string());
    // A negative index means the component refused the file; no row is added then.
    if (index < 0) return false;
    RunListView::Row row;
    row.file.Task.id = component.TaskIdOf(index);
    // The caption is the file name with a leading space, e.g. " clip.mpg".
    row.caption = " " + QString::fromStdString(input.filename().string());
    row.output.FileName = output_name;
    view.rows.push_back(row);
    return true;
}

bool RunBench::wait_for_end(int timeout_ms)
{
    if (finished_signals > 0) return true;
    QSignalSpy finished(&run, &app::ConversionRun::Finished);
    // The counter is checked again after the spy's wait, so a Finished counted by the lambda still
    // reports true.
    return finished.wait(timeout_ms) || finished_signals > 0;
}

} // namespace quillon::test
