// Room for the files of a long list: every task keeps its input open from
// AddTask and its output from AddOutput until it has run, two descriptors a
// file, while the usual soft limit on open files is 1024.
#pragma once

namespace quillon {

// Raises the process's soft limit on open files to its hard limit (a
// limit already at the hard one, or one that cannot be changed, stays).
void RaiseOpenFileLimit();

} // namespace quillon
