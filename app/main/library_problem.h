// What to tell the user when the FFmpeg libraries cannot be loaded: which
// library failed and which Debian package provides it.
#pragma once

#include <QString>
#include <string>

namespace quillon::app {

struct LibraryProblem {
    QString library; // file name, e.g. "libswscale.so.6"; empty when unknown
    QString package; // e.g. "libswscale6"; empty for Quillon's own libraries
    QString reason;  // the loader's message
};

// The library the loader's error names (the first one of the required set).
LibraryProblem DescribeLibraryProblem(const std::string& loader_error);
// The start-up box: the library, the reason and how to install it.
QString LibraryProblemMessage(const LibraryProblem& problem);
// One line for the status bar: why the list's buttons are off.
QString LibraryProblemStatus(const LibraryProblem& problem);

} // namespace quillon::app
