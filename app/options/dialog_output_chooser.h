// The main window's chooser: the one "Output Options" dialog, created on
// first use and kept for the window's life, so each new file starts with the
// choices made last time.
#pragma once

#include <QPointer>

#include "main/output_chooser.h"

namespace quillon::app {

class TfrmMain;
class TfrmOption;

class DialogOutputChooser : public OutputChooser {
public:
    // The dialog is centred on the window and owned by it; OK fills the
    // window's output folder when it is empty. Without a window the dialog
    // stands alone and no folder is filled.
    explicit DialogOutputChooser(TfrmMain* window);
    // Closes the dialog before the window's prober goes: its preview thread
    // may not outlive the prober.
    ~DialogOutputChooser() override;

    // Shows the dialog modally for the prober's file (none loaded: several
    // files), after restoring the row's choices when given.
    bool Choose(TAVProbe& probe, const TOutFileData* restore_from) override;
    TOutputChoices Choices() const override { return choices_; }

    // The dialog, made on first use.
    TfrmOption& Dialog();

private:
    TfrmMain* window_;
    QPointer<TfrmOption> dialog_;
    TOutputChoices choices_{};
};

} // namespace quillon::app
