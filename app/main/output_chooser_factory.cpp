// Which chooser the window uses. The options dialog replaces this file with
// its own definition of MakeOutputChooser().
#include "main/output_chooser.h"

namespace quillon::app {

std::unique_ptr<OutputChooser> MakeOutputChooser(QWidget*)
{
    return std::make_unique<DefaultOutputChooser>();
}

} // namespace quillon::app
