// The main window's chooser: the one "Output Options" dialog, created on
// first use and kept for the window's life, so each new file starts with the
// choices made last time.
#pragma once

#include <QPointer>

#include "main/output_chooser.h"

namespace quillon::app {

class TfrmOption;

class DialogOutputChooser : public OutputChooser {
public:
    // The dialog is centred on the window and owned by it; without a window
    // it stands alone.
    explicit DialogOutputChooser(QWidget* window);
    // Closes the dialog before the window's prober goes: its preview thread
    // may not outlive the prober.
    ~DialogOutputChooser() override;

    // Shows the dialog modally for the prober's file (none loaded: several
    // files), after restoring the row's choices when given. OK fills an
    // empty output folder with the folder of the shown file.
    bool Choose(TAVProbe& probe, const TOutFileData* restore_from, QString& output_folder) override;
    OutputChoices Choices() const override { return choices_; }

    // The dialog, made on first use.
    TfrmOption& Dialog();

private:
    QWidget* window_;
    QPointer<TfrmOption> dialog_;
    OutputChoices choices_{};
};

} // namespace quillon::app
