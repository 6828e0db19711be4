// What the options dialog's suites share: the libraries loaded once,
// generated clips made once per suite run in a scratch folder, and choosing
// an item of an option group as a user does.
#pragma once

#include <QString>
#include <filesystem>

#include "fixtures/fixture.h"

namespace quillon::app {
class OptionGroup;
}

namespace quillon::optionstest {

// Loads the required libraries from the build tree; the loader's error text
// on failure, empty on success.
QString LoadLibraries();

// The folder the suite's clips and outputs live in (removed at exit).
const std::filesystem::path& ScratchFolder();

// The clip of that name in the scratch folder, made on first use.
std::filesystem::path Clip(const std::string& file_name, const fixtures::ClipSpec& spec);

// Clicks the group's radio button with the text; false when it is not there
// or not shown.
bool ClickItem(app::OptionGroup* group, const QString& text);

} // namespace quillon::optionstest
