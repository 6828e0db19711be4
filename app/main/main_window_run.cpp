// The run of the conversion list: Convert, Stop, Pause, Resume, Preview and
// the component's events carried to the UI thread (TConversionRun), shown in
// this window's rows, bar, log, buttons, title and status bar.
#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>

#include "Formatting/display_text.h"
#include "main/main_window.h"
#include "run/conversion_run.h"
#include "run/error_boxes.h"
#include "run/preview_window.h"
#include "run/qt_handoff.h"
#include "settings/settings_dialog.h"

namespace quillon::app {

namespace {

// The window as the run sees it.
class WindowRunView : public TRunView {
public:
    explicit WindowRunView(TfrmMain& window) : window_(window) {}

    TRunSettings RunSettings() const override
    {
        const TfrmSettings& settings = *window_.frmSettings;
        return {TLogLevel(settings.LogLevelIndex()), TConvertPriority(settings.PriorityIndex()),
                settings.ConversionsAtOnce(), settings.SuppressErrorDialogs()};
    }
    std::string OutputFolder() const override { return window_.OutputFolder().toStdString(); }
    TOutputOptions& OutputRecord(int row) override { return window_.Files->Row(row).Data.OutputOptions; }
    QString RowCaption(int row) const override
    {
        return window_.Files->data(window_.Files->index(row, FileListModel::ColFile), Qt::DisplayRole).toString();
    }
    void ShowProgress(int row, const TRowProgress& progress) override
    {
        FileRow& file = window_.Files->Row(row);
        file.Percent = static_cast<int>(progress.percent);
        if (progress.fps > 0) file.FPS = static_cast<int>(progress.fps);
        file.CurrentSeconds = progress.seconds;
        file.CurrentSize = progress.size;
        file.Status = RowStatus::converting;
        window_.Files->RowChanged(row);
    }
    void SetPercent(int row, int percent) override { change(row, [&](FileRow& file) { file.Percent = percent; }); }
    void SetDone(int row) override { change(row, [](FileRow& file) { file.Status = RowStatus::done; }); }
    void SetTimeLeft(int row, const QString& text) override
    {
        change(row, [&](FileRow& file) { file.TimeLeft = text; });
    }
    void SetProduced(int row) override { change(row, [](FileRow& file) { file.Produced = true; }); }
    void RemoveRow(int row) override { window_.RemoveRow(row); }
    void ClearAll() override { window_.mnuClearClick(); }
    void SetButtons(const TRunButtons& buttons) override
    {
        window_.SetAddEnabled(buttons.add);
        window_.bRemove->setEnabled(buttons.remove);
        window_.bRemoveAll->setEnabled(buttons.clear);
        window_.mnuClear->setEnabled(buttons.clear);
        window_.bStart->setEnabled(buttons.convert);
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

private:
    template <typename Change>
    void change(int row, Change&& apply)
    {
        apply(window_.Files->Row(row));
        window_.Files->RowChanged(row);
    }

    TfrmMain& window_;
};

} // namespace

struct TfrmMain::RunState {
    RunState(TfrmMain& window, TRunComponent& component) : view(window), run(view, component) {}
    WindowRunView view;
    TConversionRun run;
};

void TfrmMain::RunStateDelete::operator()(RunState* state) const { delete state; }

// Wires OnLog, OnProgress and OnTerminate of Tavro; called by the constructor,
// before any task exists, so every task hands its window work to this thread.
void TfrmMain::WireComponentEvents()
{
    Tavro->SetMainThreadHandoff(TQtHandoff::Instance());
    RegisterPreviewWindows(TQtHandoff::Instance());
    SetDialogsSuppressedQuery([this] { return frmSettings && frmSettings->SuppressErrorDialogs(); });
    run_.reset(new RunState(*this, static_cast<TRunComponent&>(*Tavro)));
    connect(&run_->run, &TConversionRun::Finished, this, [this] { Converting = false; });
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
}

void TfrmMain::bStartClick()
{
    if (Converting || IsAdding() || Files->Count() == 0) return;
    Converting = true;
    run_->run.Convert();
    Converting = run_->run.Converting();
}

void TfrmMain::bStopClick() { run_->run.Stop(); }
void TfrmMain::bPauseClick() { run_->run.Pause(); }
void TfrmMain::bResumeClick() { run_->run.Resume(); }
void TfrmMain::bPreviewClick() { run_->run.Preview(); }

} // namespace quillon::app
