/*
 * Turns the libraries' log callback into whole lines offered to every registered component.
 * library_log_callback drops messages above the cached level, then handle_message, under the
 * registry lock, joins any text left pending for this thread with the newly formatted message. It
 * offers each complete line to every component through RouteLogLine and keeps the unfinished tail
 * as this thread's pending text. install_library_log_callback has the loader reinstall the
 * callback whenever it loads, and installs it at once when avutil is already loaded.
 */
#include "Component/library_log.h"

#include <mutex>
#include <thread>

#include "Component/component_registry.h"
#include "Component/conversion_component.h"
#include "Component/log_text.h"
#include "Component/pending_lines.h"
#include "FFmpeg/library_log_level.h"
#include "FFmpegLoader/ffmpeg_api.h"
#include "FFmpegLoader/loader.h"

namespace quillon {

namespace {

// Set for the whole of handle_message on this thread, so inside_library_log_callback can tell code
// reached from within a log delivery.
thread_local bool in_callback = false;

void offer_line(std::thread::id thread, int level, const std::string& line)
{
    const int verbosity = verbosity_of_library_level(level);
    const LogSeverity severity = severity_of_library_level(level);
    ComponentRegistry::ForEach(
        [&](TCustomConversionComponent& component) { component.RouteLogLine(thread, verbosity, severity, line); });
}

void handle_message(void* context, int level, const char* format, va_list args)
{
    // The registry lock is held across formatting and delivery, so the set of components cannot
    // change while a line is offered, and each thread's pending text is read and stored in one
    // step with its lines.
    std::lock_guard registry(ComponentRegistry::Lock());
    in_callback = true;
    struct Leave {
        ~Leave() { in_callback = false; }
    } leave;
    const AVClass* descriptor = context ? *static_cast<const AVClass* const*>(context) : nullptr;
    const std::thread::id thread = std::this_thread::get_id();
    std::string start = pending_log_lines().Pending(thread);
    // A prefix only begins a new line; text pending from an earlier message on this thread already
    // carries its start.
    if (start.empty() && descriptor) start = log_prefix(descriptor, context);
    LogText text = compose_log_text(start, format, args);
    for (const std::string& line : text.lines) offer_line(thread, level, line);
    pending_log_lines().SetPending(thread, std::move(text.rest));
}

void install_now() { lib::av_log_set_callback(&library_log_callback); }

} // namespace

void library_log_callback(void* context, int level, const char* format, va_list args)
{
    // The level check comes before any lock: filtered messages cost one comparison.
    if (level > cached_library_log_level()) return;
    try {
        handle_message(context, level, format, args);
    } catch (...) {
        // The libraries call us from C: nothing may escape.
    }
}

bool inside_library_log_callback() { return in_callback; }

void install_library_log_callback()
{
    static std::once_flag once;
    // call_once registers the loader hook once, however often this is called; later loads
    // reinstall through the hook.
    std::call_once(once, [] { TFFmpegLoader::set_log_callback_hook(&install_now); });
    if (TFFmpegLoader::is_loaded(Library::avutil)) install_now();
}

} // namespace quillon
