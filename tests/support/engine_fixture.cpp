/*
 * Makes each named test clip once per process in one shared scratch folder and hands back its path
 * on later calls, and gives RecordingEngine sinks that append every log line, every progress
 * report with its steady-clock time, and every end to public members under record_lock. Tests read
 * these back through logged() or the vectors after convert() has run a job.
 */
#include "support/engine_fixture.h"

#include <chrono>

namespace quillon::test {

std::filesystem::path clip(const std::string& name, const fixtures::ClipSpec& spec)
{
    static std::mutex lock;
    static std::map<std::string, std::filesystem::path> made;
    static ScratchDir folder("clips");
    std::lock_guard guard(lock);
    // A name already made returns its first path even when a later call passes a different spec.
    // The lock stays held across make_clip, so two threads asking for one name make it only once.
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    const std::filesystem::path path = folder / name;
    fixtures::make_clip(path, spec);
    made[name] = path;
    return path;
}

RecordingEngine::RecordingEngine()
{
    sinks().log = [this](TCustomFFmpeg&, int, const std::string& text) {
        std::lock_guard guard(record_lock);
        log_lines.push_back(text);
    };
    sinks().progress = [this](TCustomFFmpeg&, const ProgressFigures& figures) {
        std::lock_guard guard(record_lock);
        progress.push_back(figures);
        // Microseconds since the steady clock's own epoch, so only differences between entries
        // mean anything.
        progress_times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch()).count());
    };
    sinks().terminate = [this](TCustomFFmpeg&) {
        std::lock_guard guard(record_lock);
        ++ends;
    };
    prepare_job();
}

bool RecordingEngine::logged(const std::string& text)
{
    std::lock_guard guard(record_lock);
    for (const std::string& line : log_lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void RecordingEngine::convert(const std::filesystem::path& input, const std::filesystem::path& out,
                              const std::vector<std::pair<std::string, std::string>>& options)
{
    ASSERT_TRUE(open_input_file(input)) << last_error();
    for (const auto& [name, value] : options) parse_option(name, value);
    ASSERT_GE(open_output_file(out), 1) << last_error();
    start_job(false);
    ASSERT_FALSE(failed()) << error_message();
}

} // namespace quillon::test
