#include "run/conversion_run.h"

#include <algorithm>
#include <filesystem>

#include <QMetaObject>
#include <QPointer>

#include "Formatting/display_text.h"
#include "Probe/probe_records.h"
#include "run/error_boxes.h"

namespace quillon::app {

namespace {

using Clock = TTimeLeft::Clock;

const QString summary_text =
    QStringLiteral("There were errors during a conversion process, please see a log for details.");

constexpr TRunButtons converting_buttons{.add = false, .remove = false, .clear = false, .convert = false,
                                         .stop = true, .pause = true};

QString time_text(int64_t seconds)
{
    return QString::fromStdString(FormatTime(seconds));
}

} // namespace

TConversionRun::TConversionRun(TRunView& view, TRunComponent& component, QObject* parent)
    : QObject(parent), view_(view), component_(component)
{
    attach();
}

void TConversionRun::Detach()
{
    component_.SetOnProgress(nullptr);
    component_.SetOnLog(nullptr);
    component_.SetOnTerminate(nullptr);
}

void TConversionRun::attach()
{
    component_.SetOnProgress([this](int, int frame, int fps, int current_ms, float quality, float bit_rate,
                                    int64_t size, int total_ms) {
        on_progress(TRunComponent::CurrentTask(),
                    ProgressSnapshot{frame, fps, current_ms, size, total_ms, quality, bit_rate});
    });
    component_.SetOnLog([this](int index, TLogLevel level, const std::string& text) { on_log(index, level, text); });
    component_.SetOnTerminate([this](int index, bool finished, bool exception, const std::string& message) {
        on_terminate({index < 0 ? nullptr : TRunComponent::CurrentTask(), index, finished, exception, message});
    });
}

// Queued calls posted from one thread, or under the component's event lock,
// run on the UI thread in the order they were posted.
void TConversionRun::post(std::function<void()> handler)
{
    QMetaObject::invokeMethod(this, [handler = std::move(handler)] { GuardedCall(handler); }, Qt::QueuedConnection);
}

void TConversionRun::Convert()
{
    GuardedCall([&] {
        const TRunSettings settings = view_.RunSettings();
        component_.SetPreview(false);
        component_.SetLogLevel(settings.log_level);
        component_.SetThreadPriority(settings.priority);
        set_buttons(converting_buttons);

        const int count = component_.TaskCount();
        finished_ms_ = 0;
        total_seconds_ = 0;
        row_tasks_.clear();
        for (int i = 0; i < count; ++i) {
            TFileStreamInfo info;
            component_.AVProbes(i).GetFileStreamInfo(info);
            total_seconds_ += static_cast<int>(info.Duration / 1000000);
            row_tasks_.push_back(component_.KeyOf(i));
        }
        view_.SetBar(total_seconds_, 0);

        const std::filesystem::path folder = view_.OutputFolder();
        for (int i = 0; i < count; ++i) {
            TOutputOptions& record = view_.OutputRecord(i);
            record.FileName = (folder / std::filesystem::path(record.FileName).filename()).string();
        }
        for (int i = 0; i < count; ++i) {
            TOutputOptions& record = view_.OutputRecord(i);
            component_.AddOutput(i, record.FileName, &record);
        }

        had_errors_ = false;
        start_count_ = count;
        converting_ = true;
        stopped_by_user_ = false;
        clear_on_finish_ = false;
        failed_count_ = converted_count_ = 0;
        time_left_.clear();
        {
            std::lock_guard guard(snapshots_lock_);
            snapshots_.clear();
        }
        view_.SetTitlePercent(0);
        view_.SetStatusText(QString());
        inhibitor_.Acquire(QStringLiteral("Converting video files"));
        component_.StartConvert(std::max(1, settings.threads));
    });
}

void TConversionRun::Stop()
{
    GuardedCall([&] {
        stopped_by_user_ = true;
        TRunButtons buttons = buttons_;
        buttons.stop = false;
        buttons.resume_visible = false;
        buttons.pause_visible = true;
        buttons.pause = false;
        set_buttons(buttons);
        component_.StopConvert();
    });
}

void TConversionRun::Pause()
{
    if (!buttons_.stop) return;
    GuardedCall([&] {
        TRunButtons buttons = buttons_;
        buttons.pause_visible = false;
        buttons.resume_visible = true;
        set_buttons(buttons);
        component_.PauseConvert();
        const auto now = Clock::now();
        for (auto& [task, timer] : time_left_) timer.Pause(now);
    });
}

void TConversionRun::Resume()
{
    GuardedCall([&] {
        TRunButtons buttons = buttons_;
        buttons.pause_visible = true;
        buttons.resume_visible = false;
        set_buttons(buttons);
        const auto now = Clock::now();
        for (auto& [task, timer] : time_left_) timer.Resume(now);
        component_.ResumeConvert();
    });
}

// The hidden "Realtime Preview" check box flips and the component's preview
// is then set anyway, so a click always turns it on; one step per task.
void TConversionRun::Preview()
{
    GuardedCall([&] { component_.SetPreview(true); });
}

void TConversionRun::set_buttons(const TRunButtons& buttons)
{
    buttons_ = buttons;
    view_.SetButtons(buttons);
}

int TConversionRun::row_of(TaskKey task) const
{
    const auto found = std::find(row_tasks_.begin(), row_tasks_.end(), task);
    return found == row_tasks_.end() || !task ? -1 : static_cast<int>(found - row_tasks_.begin());
}

// Worker thread.
void TConversionRun::on_progress(TaskKey task, const ProgressSnapshot& values)
{
    {
        std::lock_guard guard(snapshots_lock_);
        snapshots_[task] = values;
    }
    post([this, task] { progress_update(task); });
}

void TConversionRun::on_log(int index, TLogLevel level, const std::string& text)
{
    const QString line = QString("#%1.%2: %3").arg(index).arg(static_cast<int>(level)).arg(QString::fromStdString(text));
    post([this, line] { view_.AppendLog(line); });
}

void TConversionRun::on_terminate(TerminateReport report)
{
    post([this, report = std::move(report)] { task_terminated(report); });
}

int64_t TConversionRun::current_ms_of(TaskKey task) const
{
    std::lock_guard guard(snapshots_lock_);
    const auto found = snapshots_.find(task);
    return found == snapshots_.end() ? 0 : found->second.current_ms;
}

// UI thread: the task's latest values go to its row and to the overall bar.
void TConversionRun::progress_update(TaskKey task)
{
    const int row = row_of(task);
    if (row < 0) return;
    ProgressSnapshot values;
    {
        std::lock_guard guard(snapshots_lock_);
        values = snapshots_[task];
    }
    auto& timer = time_left_[task];
    timer.Progress(Clock::now(), values.current_ms, values.total_ms);
    if (values.total_ms == 0) return; // no length known to measure against: nothing to show
    view_.ShowProgress(row, {values.current_ms * 100 / values.total_ms, values.fps, values.current_ms / 1000,
                             values.size});
    const auto left = timer.SecondsLeft();
    view_.SetTimeLeft(row, left ? time_text(*left) : QString());
    int64_t running_ms = 0;
    {
        std::lock_guard guard(snapshots_lock_);
        for (const auto& [other, snapshot] : snapshots_) running_ms += snapshot.current_ms;
    }
    show_overall(finished_ms_ + running_ms);
    show_time_left();
}

void TConversionRun::show_overall(int64_t position_ms)
{
    const int position = static_cast<int>(std::min<int64_t>(position_ms / 1000, total_seconds_));
    view_.SetBar(total_seconds_, position);
    if (converting_) view_.SetTitlePercent(total_seconds_ > 0 ? position * 100 / total_seconds_ : 0);
}

// The status bar's estimate for the whole list, once every running file has a steady rate.
void TConversionRun::show_time_left()
{
    double rate = 0;
    int64_t running_ms = 0;
    std::lock_guard guard(snapshots_lock_);
    for (const auto& [task, snapshot] : snapshots_) {
        const auto timer = time_left_.find(task);
        const auto task_rate = timer == time_left_.end() ? std::nullopt : timer->second.Rate();
        if (!task_rate) return;
        rate += *task_rate;
        running_ms += snapshot.current_ms;
    }
    const auto left = RunSecondsLeft(int64_t(total_seconds_) * 1000 - finished_ms_ - running_ms, rate);
    if (left) view_.SetStatusText(QString("About %1 left (estimate)").arg(time_text(*left)));
}

// UI thread, in event order, after the report on the worker returned.
void TConversionRun::task_terminated(const TerminateReport& report)
{
    const int row = row_of(report.task);
    if (report.exception) {
        ++failed_count_;
        const QString caption = row >= 0 ? view_.RowCaption(row) : QString();
        view_.AppendLog(QString("ERROR: %1  (VIDEO REMOVED: %2)").arg(QString::fromStdString(report.message), caption));
        if (row >= 0) {
            row_tasks_.erase(row_tasks_.begin() + row);
            view_.RemoveRow(row);
            view_.SetButtons(buttons_); // the list's removal sets its own button states
        }
        had_errors_ = true;
        if (component_.TaskCount() == 0) clear_on_finish_ = true;
    }
    if (report.index < 0) {
        set_buttons({.add = false, .remove = false, .clear = true, .convert = false, .stop = false, .pause = false});
        component_.ClearTasks();
    } else if (report.finished && !report.exception && row >= 0) {
        task_finished(row, report.task);
    }
    if (report.index >= 0 && !report.exception && row >= 0) view_.SetProduced(row);
    if (report.exception && !view_.RunSettings().dialogs_suppressed)
        ShowFailureBox(QString::fromStdString(report.message));
    if (report.task) {
        std::lock_guard guard(snapshots_lock_);
        snapshots_.erase(report.task);
    }
    if (report.index < 0) run_ended();
}

void TConversionRun::task_finished(int row, TaskKey task)
{
    ++converted_count_;
    view_.SetPercent(row, 100);
    finished_ms_ += current_ms_of(task);
    if (!stopped_by_user_) view_.SetDone(row);
    const auto timer = time_left_.find(task);
    if (timer != time_left_.end() && timer->second.Started()) {
        const auto took = timer->second.Elapsed(Clock::now());
        view_.SetTimeLeft(row, QString("took %1").arg(time_text((took.count() + 500) / 1000)));
        time_left_.erase(timer);
    }
    if (row == static_cast<int>(row_tasks_.size()) - 1) view_.SetBar(total_seconds_, total_seconds_);
}

// A stopped run leaves the bar where it got to, and the rows it stopped
// keep no estimate of a time left that will not come.
void TConversionRun::run_ended()
{
    if (!stopped_by_user_) view_.SetBar(total_seconds_, total_seconds_);
    for (const auto& [task, timer] : time_left_)
        if (const int row = row_of(task); row >= 0) view_.SetTimeLeft(row, QString());
    converting_ = false;
    if (clear_on_finish_) view_.ClearAll();
    const bool suppressed = view_.RunSettings().dialogs_suppressed;
    if (had_errors_ && start_count_ > 1 && suppressed) ShowFailureBox(summary_text);
    inhibitor_.Release();
    view_.SetTitlePercent(std::nullopt);
    view_.SetStatusText(QString());
    time_left_.clear();
    if (!view_.IsActiveWindow())
        NotifyDesktop(QStringLiteral("Conversion finished"), RunSummaryText(converted_count_, failed_count_));
    emit Finished(converted_count_, failed_count_);
}

} // namespace quillon::app
