// Outputs that only look finished when they are: a task writes each plain
// file under its partial name ("clip_dvd.partial.mpg") and gives it the
// final name when the task has run to its end. A stopped or failed task's
// file keeps the partial name, and converting again replaces it.
#pragma once

#include <string>

namespace quillon {

// "dir/clip_dvd.mpg" -> "dir/clip_dvd.partial.mpg"; "dir/clip" -> "dir/clip.partial".
std::string PartialOutputName(const std::string& file_name);

// Whether the output is a plain file that can be written under its partial
// name: not a device or other special file, not a protocol ("pipe:", "-")
// and not a numbered picture sequence ("%03d").
bool WritesThroughPartial(const std::string& file_name);

// Why a file cannot be created in its folder, as the system says it (the
// folder missing, not writable, on a read-only or full file system); empty
// when the folder looks fine.
std::string OutputFolderReason(const std::string& file_name);

// Renames the finished partial file to its final name, never replacing a
// file that took that name meanwhile. Empty on success, else the reason.
std::string FinishPartialOutput(const std::string& partial, const std::string& final_name);

} // namespace quillon
