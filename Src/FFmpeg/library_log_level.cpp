/*
 * Maps the engine's verbosity scale (-1 to 3) to the libraries' AV_LOG levels and back, and sorts
 * library levels and verbosities into severities. apply_library_log_level sets the libraries'
 * process-wide level and keeps the level they report in an atomic, which the log filter reads
 * without calling back into the library.
 */
#include "FFmpeg/library_log_level.h"

#include <atomic>

#include "FFmpegLoader/ffmpeg_api.h"
#include "FFmpegLoader/loader.h"

namespace quillon {

int library_log_level(int verbosity)
{
    // Any negative value silences the libraries; 3 and above gives trace.
    if (verbosity < 0) return AV_LOG_QUIET;
    switch (verbosity) {
    case 0: return AV_LOG_WARNING;
    case 1: return AV_LOG_INFO;
    case 2: return AV_LOG_DEBUG;
    default: return AV_LOG_TRACE;
    }
}

namespace {
// Relaxed order is enough because only this one int is shared.
std::atomic<int> cached_level{AV_LOG_INFO};
}

int verbosity_of_library_level(int level)
{
    // AV_LOG levels grow with detail, so each test is an upper bound: AV_LOG_VERBOSE, between info
    // and debug, gives 2.
    if (level <= AV_LOG_QUIET) return -1;
    if (level <= AV_LOG_WARNING) return 0;
    if (level <= AV_LOG_INFO) return 1;
    if (level <= AV_LOG_DEBUG) return 2;
    return 3;
}

LogSeverity severity_of_library_level(int level)
{
    if (level <= AV_LOG_ERROR) return LogSeverity::error;
    if (level <= AV_LOG_WARNING) return LogSeverity::warning;
    if (level <= AV_LOG_INFO) return LogSeverity::info;
    return LogSeverity::debug;
}

LogSeverity severity_of_verbosity(int verbosity)
{
    if (verbosity < 0) return LogSeverity::failure;
    if (verbosity == 0) return LogSeverity::error;
    return verbosity == 1 ? LogSeverity::info : LogSeverity::debug;
}

const char* severity_name(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::failure: return "failure";
    case LogSeverity::error: return "error";
    case LogSeverity::warning: return "warning";
    case LogSeverity::info: return "info";
    case LogSeverity::debug: return "debug";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

void apply_library_log_level(int verbosity)
{
    if (!TFFmpegLoader::is_loaded(Library::avutil)) return;
    lib::av_log_set_level(library_log_level(verbosity));
    // The cache holds the level the library reports back, not the one requested.
    cached_level.store(lib::av_log_get_level(), std::memory_order_relaxed);
}

int cached_library_log_level() { return cached_level.load(std::memory_order_relaxed); }

} // namespace quillon
