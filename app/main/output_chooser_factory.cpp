// Which chooser the window uses: the options dialog.
#include "main/main_window.h"
#include "options/dialog_output_chooser.h"

namespace quillon::app {

std::unique_ptr<OutputChooser> MakeOutputChooser(QWidget* parent)
{
    return std::make_unique<DialogOutputChooser>(qobject_cast<TfrmMain*>(parent));
}

} // namespace quillon::app
