// Shared set-up for the run suites: generated clips, a real component on the
// window's hand-off, and a stand-in for the list that records what a run
// shows (cells, log, bar, buttons, title) the way the main window would.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "main/file_list_model.h"
#include "run/conversion_run.h"
#include "support/test_support.h"

namespace quillon::test {

// Loads the libraries from the build tree once; false when that fails.
bool load_app_libraries();

// A clip of the fixture generator, 160x120 MPEG-2 in a program stream.
std::filesystem::path small_clip(const std::filesystem::path& folder, const std::string& name, double seconds);

// The window's component, also counting on the workers the task ends it
// reported, so a test can act between a report and its handling on the UI thread.
class ObservedComponent : public TConversionComponent {
public:
    ~ObservedComponent() override { Shutdown(); }
    // Blocks (without serving the UI loop) until that many task ends were reported.
    bool wait_for_task_ends(int count, int timeout_ms = 60000);
    // Lets a test call the progress dispatcher with figures of its own.
    using TConversionComponent::DoProgress;
    // When set, the run pauses itself at the first log line of a task's
    // worker, before that task has converted anything.
    std::atomic<bool> pause_at_first_log{false};

protected:
    void DoLog(TCustomFFmpeg* sender, int level, LogSeverity severity, const std::string& text) override;
    void DoTerminate(TCustomFFmpeg& sender) override;

private:
    std::mutex lock_;
    std::condition_variable ended_;
    int task_ends_ = 0;
};

// Keeps each row's cells as the list shows them, by column.
class RunListView : public app::RunView {
public:
    enum Column { colTime = 4, colSize = 5, colFPS = 6, colPercent = 7, colStatus = 9, colTimeLeft = 10 };

    struct Row {
        QString caption;
        std::map<int, QString> cells;
        bool produced = false;
        app::FileRow file;                  // its task's record, and the cells as the list derives them
        TaskState end = TaskState::waiting; // as the run's end showed it
        QString message;
        TOutputOptions output;
        QStringList percents; // every percentage the row showed
    };

    RunListView() = default;

    app::RunPreferences settings;
    std::string folder;
    std::vector<Row> rows;
    QStringList log;
    int bar_maximum = 0, bar_position = 0;
    std::vector<int> title_percents; // every percentage the title showed
    std::optional<int> title_percent;
    QString status;
    bool active = true;
    app::RunButtons buttons;

    QString cell(int row, int column) const;
    QStringList log_lines_starting(const QString& prefix) const;

    app::RunPreferences RunSettings() const override { return settings; }
    int RowOf(TaskId task) const override;
    void DecideOutputNames() override;
    TOutputOptions& OutputRecord(int row) override { return rows.at(row).output; }
    QString RowCaption(int row) const override { return rows.at(row).caption; }
    TaskRecord& Record(int row) override { return rows.at(row).file.Task; }
    void RecordChanged(int row) override;
    void TaskEnded(int row) override;
    void SetButtons(const app::RunButtons& value) override { buttons = value; }
    void AppendLog(const QString& line) override { log << line; }
    void SetBar(int maximum, int position) override;
    void SetTitlePercent(std::optional<int> percent) override;
    void SetStatusText(const QString& text) override { status = text; }
    bool IsActiveWindow() const override { return active; }
};

// A component, a list and a run, with files added as the window adds them.
class RunBench {
public:
    RunBench();
    ~RunBench() { run.Detach(); }
    // Adds the file as a task and a row whose output is named `output_name`
    // (the run puts it into the output folder); false when the task cannot be added.
    bool add_file(const std::filesystem::path& input, const std::string& output_name);
    // Waits for the end of the run; false after the timeout.
    bool wait_for_end(int timeout_ms = 120000);
    std::filesystem::path output(const std::string& name) const { return scratch.path() / "out" / name; }

    ScratchDir scratch{"app-run"};
    ObservedComponent component;
    RunListView view;
    app::ConversionRun run{view, component};
    int finished_signals = 0;
};

} // namespace quillon::test
