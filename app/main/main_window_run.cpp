// The run of the conversion list: Convert, Stop, Pause, Resume, Preview and
// the component's events carried to the UI thread (ConversionRun), shown in
// this window's rows, bar, log, buttons, title and status bar.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>

#include "Formatting/display_text.h"
#include "main/desktop.h"
#include "main/main_window.h"
#include "run/conversion_run.h"
#include "run/error_boxes.h"
#include "run/preview_window.h"
#include "run/qt_handoff.h"

namespace quillon::app {

// The window as the run sees it.
class WindowRunView : public RunView {
public:
    explicit WindowRunView(TfrmMain& window) : window_(window) {}

    RunPreferences RunSettings() const override
    {
        const AppSettings& settings = window_.Settings();
        return {TLogLevel(settings.log_level), TConvertPriority(settings.priority), settings.conversions_at_once,
                settings.suppress_error_dialogs};
    }
    int RowOf(TaskId task) const override
    {
        for (int row = 0; row < window_.Files->Count(); ++row)
            if (task != 0 && window_.Files->Row(row).Task.id == task) return row;
        return -1;
    }
    TaskRecord& Record(int row) override { return window_.Files->Row(row).Task; }
    void DecideOutputNames() override { window_.DecideOutputNames(); }
    TOutputOptions& OutputRecord(int row) override { return window_.Files->Row(row).Data.OutputOptions; }
    QString RowCaption(int row) const override
    {
        return window_.Files->data(window_.Files->index(row, FileListModel::ColFile), Qt::DisplayRole).toString();
    }
    void RecordChanged(int row) override { window_.Files->RowChanged(row); }
    void TaskEnded(int row) override
    {
        FileRow& file = window_.Files->Row(row);
        file.Produced = file.Task.state == TaskState::done;
    }
    void SetButtons(const RunButtons& buttons) override
    {
        window_.SetAddEnabled(buttons.add);
        window_.bRemove->setEnabled(buttons.remove);
        window_.bRemoveAll->setEnabled(buttons.clear);
        window_.mnuClear->setEnabled(buttons.clear);
        window_.bStart->setEnabled(buttons.convert && any_row_to_convert());
        window_.bStop->setEnabled(buttons.stop);
        window_.bPause->setEnabled(buttons.pause);
        window_.bPause->setVisible(buttons.pause_visible);
        window_.bResume->setVisible(buttons.resume_visible);
    }
    void AppendLog(const QString& line) override { window_.LogLine(line); }
    void SetBar(int maximum, int position) override
    {
        // A range of 0..0 would show a busy bar; an empty run shows an empty one.
        window_.ProgressBar1->setRange(0, std::max(maximum, 1));
        window_.ProgressBar1->setValue(maximum > 0 ? position : 0);
    }
    void SetTitlePercent(std::optional<int> percent) override
    {
        window_.setWindowTitle(percent ? QString("%1% - %2").arg(*percent).arg(TfrmMain::Caption())
                                       : TfrmMain::Caption());
    }
    void SetStatusText(const QString& text) override { window_.statusBar()->showMessage(text); }
    bool IsActiveWindow() const override { return window_.isActiveWindow(); }
    QWidget* BoxParent() const override { return &window_; }

private:
    bool any_row_to_convert() const
    {
        for (int row = 0; row < window_.Files->Count(); ++row)
            if (window_.Files->Row(row).ToConvert()) return true;
        return false;
    }
    TfrmMain& window_;
};

struct TfrmMain::RunState {
    RunState(TfrmMain& window, TConversionComponent& component) : view(window), run(view, component) {}
    WindowRunView view;
    ConversionRun run;
};

void TfrmMain::RunStateDelete::operator()(RunState* state) const { delete state; }

// Wires OnLog, OnProgress and OnTerminate of Tavro; called by the constructor,
// before any task exists, so every task hands its window work to this thread.
void TfrmMain::WireComponentEvents()
{
    Tavro->SetMainThreadHandoff(QtHandoff::Instance());
    RegisterPreviewWindows(QtHandoff::Instance());
    SetDialogsSuppressedQuery([this] { return settings_.suppress_error_dialogs; });
    run_.reset(new RunState(*this, *Tavro));
    connect(&run_->run, &ConversionRun::Finished, this, [this] { Converting = false; });
}

// Clears every event handler of Tavro; called when the window closes, before
// the run is stopped, so that no row or log line changes after that.
void TfrmMain::DetachComponentEvents()
{
    Tavro->SetOnBeforeHook(nullptr);
    Tavro->SetOnCustomHook(nullptr);
    Tavro->SetOnLog(nullptr);
    Tavro->SetOnProgress(nullptr);
    Tavro->SetOnTerminate(nullptr);
    Tavro->SetOnTaskEvent(nullptr);
}

// What the rows to convert will write, from their bit rates and lengths
// (1 Mbit/s where a rate is not known).
int64_t TfrmMain::estimated_output_bytes() const
{
    int64_t bytes = 0;
    for (int row = 0; row < Files->Count(); ++row) {
        const FileRow& file = Files->Row(row);
        if (!file.ToConvert()) continue;
        const TOutputOptions& output = file.Data.OutputOptions;
        int64_t rate = int64_t(std::max(output.VideoBitrate, 0)) + std::max(output.AudioBitrate, 0);
        if (rate <= 0) rate = 1000000;
        bytes += file.DurationSeconds * rate / 8;
    }
    return bytes;
}

// The output folder as Convert needs it: there (made when missing), a
// folder, writable, with room for the estimated outputs. Empty when it will
// do, else the one reason. No folder: each output goes beside its source.
QString TfrmMain::output_folder_problem()
{
    const QString folder = OutputFolder();
    if (folder.isEmpty()) return {};
    const QString shown = QDir::toNativeSeparators(folder);
    const QFileInfo info(QDir::cleanPath(folder)); // "file/" names no file at all
    if (info.exists() && !info.isDir())
        return tr("The output folder \"%1\" is a file, not a folder.").arg(shown);
    if (!QDir().mkpath(folder)) return tr("The output folder \"%1\" does not exist and cannot be made.").arg(shown);
    if (const QString refusal = OutputFolderRefusal(folder); !refusal.isEmpty()) return refusal;
    const int64_t free = FreeSpace ? FreeSpace(folder) : -1;
    const int64_t needed = estimated_output_bytes();
    if (free >= 0 && free < needed)
        return tr("The output folder \"%1\" has %2 free, and the files to convert need about %3.")
            .arg(shown, QString::fromStdString(FormatSize(free)), QString::fromStdString(FormatSize(needed)));
    return {};
}

void TfrmMain::bStartClick()
{
    if (Converting || IsAdding() || Files->Count() == 0) return;
    if (const QString problem = output_folder_problem(); !problem.isEmpty()) {
        ShowMessage(problem, QMessageBox::Warning); // nothing started, the rows as they were
        return;
    }
    if (PrepareRunTasks() == 0) {
        statusBar()->showMessage(tr("Every file of the list is converted. \"Convert Again\" on a row converts it once more."));
        return;
    }
    Converting = true;
    run_->run.Convert();
    Converting = run_->run.Converting();
    if (Converting && bPreview->isChecked()) run_->run.Preview(true); // Convert starts without previews
}

void TfrmMain::bStopClick() { run_->run.Stop(); }
void TfrmMain::bPauseClick() { run_->run.Pause(); }
void TfrmMain::bResumeClick() { run_->run.Resume(); }
void TfrmMain::bPreviewClick() { run_->run.Preview(bPreview->isChecked()); }

} // namespace quillon::app
