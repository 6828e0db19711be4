/*
 * Keeps its held choices unless a row is given, whose own choices then replace them.
 */
#include "main/output_chooser.h"

namespace quillon::app {

bool DefaultOutputChooser::Choose(TAVProbe&, const TOutFileData* restore_from, QString&)
{
    if (restore_from) choices_ = ChoicesOf(*restore_from);
    return true;
}

} // namespace quillon::app
