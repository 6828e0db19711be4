// A conversion run of the window's list: Convert, Stop, Pause, Resume and
// Preview, and the component's events carried to the UI thread in the order
// they were raised, where they update the rows, the overall bar, the log and
// the buttons. Everything that frees tasks (removing a failed row, clearing
// the list at the end) runs there, after the event that caused it returned.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "Options/options_records.h"
#include "run/desktop_session.h"
#include "run/run_component.h"
#include "run/time_left.h"

namespace quillon::app {

// What a progress report shows in a row.
struct TRowProgress {
    int64_t percent = 0;
    int64_t fps = 0;     // shown only when above 0
    int64_t seconds = 0; // output time so far
    int64_t size = 0;    // bytes written so far
};

// Which toolbar buttons and menu items are enabled or shown.
struct TRunButtons {
    bool add = true, remove = true, clear = true, convert = true;
    bool stop = false, pause = false;
    bool pause_visible = true, resume_visible = false;
    bool operator==(const TRunButtons&) const = default;
};

struct TRunSettings {
    TLogLevel log_level = llInfo;
    TConvertPriority priority = tpNormal;
    int threads = 1;                  // "Conversions at once"
    bool dialogs_suppressed = false;  // "Do not show error messages in dialogs"
};

// What a run needs of the window. Rows are in task order when Convert is pressed.
class TRunView {
public:
    virtual ~TRunView() = default;
    virtual TRunSettings RunSettings() const = 0;
    // The output folder shown now, and row's output record (its FileName included).
    virtual std::string OutputFolder() const = 0;
    virtual TOutputOptions& OutputRecord(int row) = 0;
    virtual QString RowCaption(int row) const = 0; // column 0
    // The row's figures, and the converting status.
    virtual void ShowProgress(int row, const TRowProgress& progress) = 0;
    virtual void SetPercent(int row, int percent) = 0;
    virtual void SetDone(int row) = 0; // status "2"
    // Time left while converting; what the conversion took once done.
    virtual void SetTimeLeft(int row, const QString& text) = 0;
    virtual void SetProduced(int row) = 0;
    // Removes the row and its task (the list's own removal).
    virtual void RemoveRow(int row) = 0;
    // The list's Clear All (which enables Add Video again).
    virtual void ClearAll() = 0;
    virtual void SetButtons(const TRunButtons& buttons) = 0;
    virtual void AppendLog(const QString& line) = 0;
    virtual void SetBar(int maximum, int position) = 0;
    // Overall percentage for the title; none outside a run.
    virtual void SetTitlePercent(std::optional<int> percent) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual bool IsActiveWindow() const = 0;
};

class TConversionRun : public QObject {
    Q_OBJECT
public:
    // Connects the component's events; create it on the UI thread. Before it
    // goes, Detach it (or clear the component's handlers otherwise).
    TConversionRun(TRunView& view, TRunComponent& component, QObject* parent = nullptr);
    void Detach();

    void Convert();
    void Stop();
    void Pause();
    void Resume();
    void Preview();

    bool Converting() const { return converting_; }
    const TRunButtons& Buttons() const { return buttons_; }
    int TotalSeconds() const { return total_seconds_; }

signals:
    // The run ended (after the end-of-run handling).
    void Finished(int converted, int failed);

private:
    // The last progress values of one task (integers widened to 64 bits).
    struct ProgressSnapshot {
        int64_t frame = 0, fps = 0, current_ms = 0, size = 0, total_ms = 0;
        double quality = 0, bit_rate = 0;
    };
    struct TerminateReport {
        TaskKey task;
        int index;
        bool finished, exception;
        std::string message;
    };

    void attach();
    // Worker side: copies and posts; nothing else.
    void on_progress(TaskKey task, const ProgressSnapshot& values);
    void on_log(int index, TLogLevel level, const std::string& text);
    void on_terminate(TerminateReport report);
    // UI side.
    void progress_update(TaskKey task);
    void task_terminated(const TerminateReport& report);
    void task_finished(int row, TaskKey task);
    void run_ended();
    void post(std::function<void()> handler);

    int row_of(TaskKey task) const;
    void set_buttons(const TRunButtons& buttons);
    void show_overall(int64_t position_ms);
    void show_time_left();
    int64_t current_ms_of(TaskKey task) const;

    TRunView& view_;
    TRunComponent& component_;

    // Run state (UI thread).
    bool converting_ = false;
    bool had_errors_ = false;
    int start_count_ = 0;
    bool stopped_by_user_ = false;
    bool clear_on_finish_ = false;
    int64_t finished_ms_ = 0;
    int total_seconds_ = 0;
    int failed_count_ = 0;
    int converted_count_ = 0;
    std::vector<TaskKey> row_tasks_; // row i shows task row_tasks_[i]
    TRunButtons buttons_;
    std::map<TaskKey, TTimeLeft> time_left_;
    TSleepInhibitor inhibitor_;

    // Written by workers, read on the UI thread.
    mutable std::mutex snapshots_lock_;
    std::map<TaskKey, ProgressSnapshot> snapshots_;
};

} // namespace quillon::app
