#include "Component/open_file_limit.h"

#include <sys/resource.h>

namespace quillon {

// The soft limit stays low by default only for programs that use select();
// the libraries and Qt poll, so the hard limit is safe to take.
void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace quillon
