/*
 * Supplies the program's chooser as one modal options dialog, created lazily and reused. Choose
 * passes in the prober, any restored row choices and the folder, and copies folder and choices
 * back only on OK.
 */
#include "options/dialog_output_chooser.h"

#include "options/option_dialog.h"

namespace quillon::app {

std::unique_ptr<OutputChooser> MakeOutputChooser(QWidget* parent)
{
    return std::make_unique<DialogOutputChooser>(parent);
}

DialogOutputChooser::DialogOutputChooser(QWidget* window) : window_(window) {}

DialogOutputChooser::~DialogOutputChooser()
{
    // The QPointer becomes null once the parent window has destroyed the dialog, so this delete
    // then does nothing.
    delete dialog_;
}

TfrmOption& DialogOutputChooser::Dialog()
{
    if (!dialog_) dialog_ = new TfrmOption(window_);
    return *dialog_;
}

bool DialogOutputChooser::Choose(TAVProbe& probe, const TOutFileData* restore_from, QString& output_folder)
{
    TfrmOption& dialog = Dialog();
    dialog.SetProbe(&probe);
    if (restore_from) dialog.RestoreChoices(ChoicesOf(*restore_from));
    dialog.SetOutputFolder(output_folder);
    if (dialog.exec() != QDialog::Accepted) return false;
    output_folder = dialog.OutputFolder();
    choices_ = dialog.Choices();
    return true;
}

} // namespace quillon::app
