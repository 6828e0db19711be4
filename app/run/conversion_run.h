// A conversion run of the window's list: Convert, Stop, Pause, Resume and
// Preview, and the component's events carried to the UI thread in the order
// they were raised, where they update the rows, the overall bar, the log and
// the buttons. Everything that frees tasks (removing a failed row, clearing
// the list at the end) runs there, after the event that caused it returned.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Component/conversion_component.h"
#include "Component/task_model.h"
#include "Options/options_records.h"
#include "run/desktop_session.h"

namespace quillon::app {

// Which toolbar buttons and menu items are enabled or shown.
struct RunButtons {
    bool add = true, remove = true, clear = true, convert = true;
    bool stop = false, pause = false;
    bool pause_visible = true, resume_visible = false;
    bool operator==(const RunButtons&) const = default;
};

struct RunPreferences {
    TLogLevel log_level = llInfo;
    TConvertPriority priority = tpNormal;
    int threads = 1;                  // "Conversions at once"
    bool dialogs_suppressed = false;  // "Do not show error messages in dialogs"
};

// What a run needs of the window. Each row of the run holds the record of its
// task (TaskRecord, found by the task's id); the run feeds the task's events
// into that record and the row shows what it holds. Rows stay in place
// during a run.
class RunView {
public:
    virtual ~RunView() = default;
    virtual RunPreferences RunSettings() const = 0;
    // The row whose task has the id, or -1.
    virtual int RowOf(TaskId task) const = 0;
    virtual TaskRecord& Record(int row) = 0;
    // Gives the rows of this run their output names (the folder shown now),
    // then a row's output record (its FileName included).
    virtual void DecideOutputNames() = 0;
    virtual TOutputOptions& OutputRecord(int row) = 0;
    virtual QString RowCaption(int row) const = 0; // column 0
    // The row's record changed: its figures, status and time left show it.
    virtual void RecordChanged(int row) = 0;
    // The row's task ended (done, failed, stopped or not started, as its
    // record says); a done row's output becomes playable. The row stays.
    virtual void TaskEnded(int row) = 0;
    virtual void SetButtons(const RunButtons& buttons) = 0;
    virtual void AppendLog(const QString& line) = 0;
    virtual void SetBar(int maximum, int position) = 0;
    // Overall percentage for the title; none outside a run.
    virtual void SetTitlePercent(std::optional<int> percent) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual bool IsActiveWindow() const = 0;
    // The window failure boxes belong to.
    virtual QWidget* BoxParent() const { return nullptr; }
};

class ConversionRun : public QObject {
    Q_OBJECT
public:
    // Connects the component's events; create it on the UI thread. Before it
    // goes, Detach it (or clear the component's handlers otherwise).
    ConversionRun(RunView& view, TConversionComponent& component, QObject* parent = nullptr);
    void Detach();

    void Convert();
    void Stop();
    void Pause();
    void Resume();
    void Preview(bool on);

    bool Converting() const { return converting_; }
    const RunButtons& Buttons() const { return buttons_; }
    int TotalSeconds() const { return total_seconds_; }

signals:
    // The run ended (after the end-of-run handling).
    void Finished(int converted, int failed);

private:
    void attach();
    // Worker side: the event's copy is posted; nothing else.
    void post(std::function<void()> handler);
    // UI side, in event order.
    void task_event(const TaskEvent& event);
    // Calls visit(row, record) for each task of the run that has its row.
    void for_each_task(const std::function<void(int row, TaskRecord& task)>& visit);
    void progress_update(int row, const TaskRecord& task);
    void task_ended(int row, const TaskRecord& task);
    void task_failed(int row, const std::string& message);
    void show_failure(const QString& file, const QString& message);
    void task_finished(const TaskRecord& task);
    void run_ended();

    void set_buttons(const RunButtons& buttons);
    void show_overall(int64_t position_ms);
    void show_time_left();

    RunView& view_;
    TConversionComponent& component_;

    // Run state (UI thread).
    bool converting_ = false;
    bool had_errors_ = false;
    int start_count_ = 0;
    bool stopped_by_user_ = false;
    int64_t finished_ms_ = 0;
    int total_seconds_ = 0;
    RunCounts counts_; // how the run's files ended so far
    RunButtons buttons_;
    std::vector<TaskId> run_tasks_; // their records are the rows'

    SleepInhibitor inhibitor_;
    QStringList failures_;              // of this run, for its one failure box
    QPointer<QMessageBox> failure_box_; // open while the user has not closed it
};

} // namespace quillon::app
