// What the options dialog's suites share: the libraries loaded once, and
// generated clips made once per suite run in a scratch folder.
#pragma once

#include <QString>
#include <filesystem>

#include "fixtures/fixture.h"

namespace quillon::optionstest {

// Loads the required libraries from the build tree; the loader's error text
// on failure, empty on success.
QString LoadLibraries();

// The folder the suite's clips and outputs live in (removed at exit).
const std::filesystem::path& ScratchFolder();

// The clip of that name in the scratch folder, made on first use.
std::filesystem::path Clip(const std::string& file_name, const fixtures::ClipSpec& spec);

} // namespace quillon::optionstest
