#include "run/conversion_run.h"

#include <algorithm>

#include <QMetaObject>

#include "Formatting/display_text.h"
#include "Probe/probe_records.h"
#include "run/error_boxes.h"

namespace quillon::app {

namespace {

using Clock = TaskRecord::Clock;

const QString summary_text =
    QStringLiteral("There were errors during a conversion process, please see a log for details.");

constexpr RunButtons converting_buttons{.add = false, .remove = false, .clear = false, .convert = false,
                                         .stop = true, .pause = true};

QString time_text(int64_t seconds)
{
    return QString::fromStdString(FormatTime(seconds));
}

bool running(const TaskRecord& task)
{
    return task.state == TaskState::converting || task.state == TaskState::paused;
}

} // namespace

ConversionRun::ConversionRun(RunView& view, TConversionComponent& component, QObject* parent)
    : QObject(parent), view_(view), component_(component)
{
    attach();
}

void ConversionRun::Detach() { component_.SetOnTaskEvent(nullptr); }

void ConversionRun::attach()
{
    component_.SetOnTaskEvent([this](const TaskEvent& event) { post([this, event] { task_event(event); }); });
}

// Queued calls posted from one thread, or under the component's event lock,
// run on the UI thread in the order they were posted.
void ConversionRun::post(std::function<void()> handler)
{
    QMetaObject::invokeMethod(this, [handler = std::move(handler)] { GuardedCall(handler); }, Qt::QueuedConnection);
}

void ConversionRun::Convert()
{
    GuardedCall([&] {
        const RunPreferences settings = view_.RunSettings();
        component_.SetPreview(false);
        component_.SetLogLevel(settings.log_level);
        component_.SetThreadPriority(settings.priority);
        set_buttons(converting_buttons);

        const int count = component_.TaskCount();
        finished_ms_ = 0;
        total_seconds_ = 0;
        run_tasks_.clear();
        for (int i = 0; i < count; ++i) {
            TFileStreamInfo info;
            component_.AVProbes(i).GetFileStreamInfo(info);
            total_seconds_ += static_cast<int>(info.Duration / 1000000);
            run_tasks_.push_back(component_.TaskIdOf(i));
        }
        for_each_task([&](int row, TaskRecord& task) {
            task.Restart(task.id);
            view_.RecordChanged(row);
        });
        view_.SetBar(total_seconds_, 0);
        view_.DecideOutputNames();
        for (int i = 0; i < count; ++i) {
            const int row = view_.RowOf(component_.TaskIdOf(i));
            if (row < 0) continue;
            TOutputOptions& record = view_.OutputRecord(row);
            component_.AddOutput(i, record.FileName, &record);
        }

        had_errors_ = false;
        start_count_ = count;
        converting_ = true;
        stopped_by_user_ = false;
        counts_ = {};
        failures_.clear();
        failure_box_ = nullptr; // a box of an earlier run stays as it is
        view_.SetTitlePercent(0);
        view_.SetStatusText(QString());
        inhibitor_.Acquire(QStringLiteral("Converting video files"));
        component_.StartConvert(std::max(1, settings.threads));
    });
}

void ConversionRun::Stop()
{
    GuardedCall([&] {
        stopped_by_user_ = true;
        RunButtons buttons = buttons_;
        buttons.stop = false;
        buttons.resume_visible = false;
        buttons.pause_visible = true;
        buttons.pause = false;
        set_buttons(buttons);
        component_.StopConvert();
    });
}

// A paused run shows it: the running rows say so and give no time left.
void ConversionRun::Pause()
{
    if (!buttons_.stop) return;
    GuardedCall([&] {
        RunButtons buttons = buttons_;
        buttons.pause_visible = false;
        buttons.resume_visible = true;
        set_buttons(buttons);
        component_.PauseConvert();
        const auto now = Clock::now();
        for_each_task([&](int row, TaskRecord& task) {
            task.Pause(now);
            view_.RecordChanged(row);
        });
        view_.SetStatusText(QStringLiteral("Paused"));
    });
}

void ConversionRun::Resume()
{
    GuardedCall([&] {
        RunButtons buttons = buttons_;
        buttons.pause_visible = true;
        buttons.resume_visible = false;
        set_buttons(buttons);
        const auto now = Clock::now();
        for_each_task([&](int row, TaskRecord& task) {
            task.Resume(now);
            view_.RecordChanged(row);
        });
        view_.SetStatusText(QString());
        component_.ResumeConvert();
    });
}

// Previewing on or off for every task, one step per task; off closes the windows.
void ConversionRun::Preview(bool on)
{
    GuardedCall([&] { component_.SetPreview(on); });
}

void ConversionRun::set_buttons(const RunButtons& buttons)
{
    buttons_ = buttons;
    view_.SetButtons(buttons);
}

// UI thread, in the order the component raised the events.
// A progress report or a task's end goes into the task's record first.
void ConversionRun::task_event(const TaskEvent& event)
{
    if (event.kind == TaskEvent::Kind::run_ended) return run_ended();
    const bool of_run = std::find(run_tasks_.begin(), run_tasks_.end(), event.id) != run_tasks_.end();
    const int row = of_run ? view_.RowOf(event.id) : -1;
    if (row >= 0) view_.Record(row).Apply(event, Clock::now());
    if (event.kind == TaskEvent::Kind::log) { // the text as the engine wrote it: task and level are no news to the user
        view_.AppendLog(QString::fromStdString(event.text));
        return;
    }
    if (row < 0) return;
    if (event.kind == TaskEvent::Kind::progress) progress_update(row, view_.Record(row));
    else task_ended(row, view_.Record(row));
}

void ConversionRun::for_each_task(const std::function<void(int row, TaskRecord& task)>& visit)
{
    for (const TaskId id : run_tasks_)
        if (const int row = view_.RowOf(id); row >= 0) visit(row, view_.Record(row));
}

// The task's latest values go to its row and to the overall bar.
void ConversionRun::progress_update(int row, const TaskRecord& task)
{
    if (task.progress.total_ms == 0) return; // no length known to measure against: nothing to show
    view_.RecordChanged(row);
    if (task.state == TaskState::paused) return; // a report that was on its way when the run paused
    int64_t running_ms = 0;
    for_each_task([&](int, TaskRecord& other) {
        if (running(other)) running_ms += other.progress.time_ms;
    });
    show_overall(finished_ms_ + running_ms);
    show_time_left();
}

void ConversionRun::show_overall(int64_t position_ms)
{
    const int position = static_cast<int>(std::min<int64_t>(position_ms / 1000, total_seconds_));
    view_.SetBar(total_seconds_, position);
    if (converting_) view_.SetTitlePercent(total_seconds_ > 0 ? position * 100 / total_seconds_ : 0);
}

// The status bar's estimate for the whole list, once every running file has a steady rate.
void ConversionRun::show_time_left()
{
    double rate = 0;
    int64_t running_ms = 0;
    bool steady = true;
    for_each_task([&](int, TaskRecord& task) {
        if (!running(task)) return;
        const auto task_rate = task.timer.Rate();
        steady = steady && task_rate.has_value();
        rate += task_rate.value_or(0);
        running_ms += task.progress.time_ms;
    });
    if (!steady) return;
    const auto left = RunSecondsLeft(int64_t(total_seconds_) * 1000 - finished_ms_ - running_ms, rate);
    if (left) view_.SetStatusText(QString("About %1 left (estimate)").arg(time_text(*left)));
}

void ConversionRun::task_ended(int row, const TaskRecord& task)
{
    if (task.state == TaskState::failed) task_failed(row, task.message);
    if (task.state == TaskState::done) task_finished(task);
    if (task.state == TaskState::stopped) ++counts_.stopped;
    if (task.state == TaskState::not_started) ++counts_.not_started;
    view_.TaskEnded(row);
    view_.RecordChanged(row);
}

// The failed row stays with its reason; the log and (unless suppressed) a box say it too.
void ConversionRun::task_failed(int row, const std::string& message)
{
    ++counts_.failed;
    had_errors_ = true;
    const QString file = view_.RowCaption(row).trimmed();
    view_.AppendLog(QString("ERROR: %1  (%2)").arg(QString::fromStdString(message), file));
    if (!view_.RunSettings().dialogs_suppressed) show_failure(file, QString::fromStdString(message));
}

// One box for the run's failures, over the window: each failure adds its line
// (a box the user closed is opened again with all of them).
void ConversionRun::show_failure(const QString& file, const QString& message)
{
    failures_ << file + ": " + message;
    const QString text = failures_.size() == 1
                             ? message
                             : QString("%1 files failed:\n\n%2").arg(failures_.size()).arg(failures_.join('\n'));
    if (failure_box_) failure_box_->setText(text);
    else failure_box_ = OpenFailureBox(view_.BoxParent(), text);
}

void ConversionRun::task_finished(const TaskRecord& task)
{
    ++counts_.converted;
    finished_ms_ += task.progress.time_ms;
}

// The rows keep their end states, so the list goes on from here: more files
// can be added and Convert converts every row that is not done.
void ConversionRun::run_ended()
{
    set_buttons({.add = true, .remove = true, .clear = true, .convert = true, .stop = false, .pause = false});
    component_.ClearTasks();
    // The bar fills when the run went to its end and converted something;
    // it stays where a stopped run got to.
    if (!stopped_by_user_ && counts_.converted > 0) view_.SetBar(total_seconds_, total_seconds_);
    else show_overall(finished_ms_);
    converting_ = false;
    const bool suppressed = view_.RunSettings().dialogs_suppressed;
    if (had_errors_ && start_count_ > 1 && suppressed) ShowFailureBox(summary_text);
    inhibitor_.Release();
    view_.SetTitlePercent(std::nullopt);
    view_.SetStatusText(RunSummaryText(counts_) + (counts_.failed > 0 ? QStringLiteral(" See the list.") : QString()));
    run_tasks_.clear();
    if (!view_.IsActiveWindow())
        NotifyDesktop(stopped_by_user_ ? QStringLiteral("Conversion stopped") : QStringLiteral("Conversion finished"),
                      RunSummaryText(counts_));
    emit Finished(counts_.converted, counts_.failed);
}

} // namespace quillon::app
