/*
 * Process-wide helpers: SIGINT and SIGTERM bump a counter that interrupted() reads, and a second
 * signal ends the process at once. Library log lines pass through one lock to stderr, less their
 * addresses; the rest finds the program's folder and maps level names.
 */
#include "cli/cli_support.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "Component/log_text.h"
#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon::cli {
namespace {

std::atomic<int> interrupts{0};
// The handler touches only this counter, so it must be lock-free to be used from a signal.
static_assert(std::atomic<int>::is_always_lock_free);

void on_interrupt(int)
{
    // fetch_add returns the old count: the first signal gets 0 and only marks the run, while a
    // later one calls _exit.
    if (interrupts.fetch_add(1) > 0) _exit(exit_interrupted);
}

std::mutex stderr_lock;
int at_line_start = 1; // the libraries' own flag: the next piece starts a line (guarded by stderr_lock)

void library_line_to_stderr(void* context, int level, const char* format, va_list args)
{
    if (level > lib::av_log_get_level()) return;
    char line[1024];
    // The lock keeps at_line_start and the lines of different threads from mixing.
    std::lock_guard guard(stderr_lock);
    lib::av_log_format_line2(context, level, format, args, line, sizeof line, &at_line_start);
    std::fputs(without_log_addresses(line).c_str(), stderr);
}

} // namespace

void print_library_lines_to_stderr() { lib::av_log_set_callback(&library_line_to_stderr); }

void install_interrupt_handler()
{
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return interrupts.load() > 0; }

std::string program_folder()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path().string() + "/";
}

int log_level_index(std::string_view name)
{
    constexpr std::string_view names[] = {"quiet", "error", "info", "debug", "all"};
    for (int i = 0; i < 5; ++i)
        if (names[i] == name) return i;
    // An unknown name falls back to 1, "error".
    return 1;
}

std::string_view engine_level_name(int level)
{
    // Both -1 (failure) and 0 are shown as "error".
    if (level <= 0) return "error";
    if (level == 1) return "info";
    return "debug";
}

} // namespace quillon::cli
