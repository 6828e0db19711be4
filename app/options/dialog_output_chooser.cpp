#include "options/dialog_output_chooser.h"

#include "main/main_window.h"
#include "options/option_dialog.h"

namespace quillon::app {

DialogOutputChooser::DialogOutputChooser(TfrmMain* window) : window_(window) {}

DialogOutputChooser::~DialogOutputChooser()
{
    delete dialog_;
}

TfrmOption& DialogOutputChooser::Dialog()
{
    if (!dialog_) dialog_ = new TfrmOption(window_);
    return *dialog_;
}

bool DialogOutputChooser::Choose(TAVProbe& probe, const TOutFileData* restore_from)
{
    TfrmOption& dialog = Dialog();
    dialog.SetProbe(&probe);
    if (restore_from) dialog.RestoreChoices(ChoicesOf(*restore_from));
    dialog.SetOutputFolder(window_ ? window_->OutputFolder() : QString());
    if (dialog.exec() != QDialog::Accepted) return false;
    if (window_ && window_->OutputFolder().isEmpty()) window_->SetOutputFolder(dialog.OutputFolder());
    choices_ = dialog.Choices();
    return true;
}

} // namespace quillon::app
