// The run of the conversion list: Convert, Stop, Pause, Resume, Preview and
// the component's events carried to the UI thread.
//
// Placeholder: the run is built here. RunState holds the run's own state; the
// window's part is in main_window.h (Tavro, Files, Converting, LogLine,
// LogBlock, ShowMessage, SetAddEnabled, SetListButtons, UpdateListButtons,
// ProgressBar1, statusBar(), frmSettings).
#include "main/main_window.h"

namespace quillon::app {

struct TfrmMain::RunState {};

void TfrmMain::RunStateDelete::operator()(RunState* state) const { delete state; }

// Wires OnLog, OnProgress and OnTerminate of Tavro; called by the constructor.
void TfrmMain::WireComponentEvents() {}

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

void TfrmMain::bStartClick() {}
void TfrmMain::bStopClick() {}
void TfrmMain::bPauseClick() {}
void TfrmMain::bResumeClick() {}
void TfrmMain::bPreviewClick() {}

void TfrmMain::customEvent(QEvent* event) { QMainWindow::customEvent(event); }

} // namespace quillon::app
