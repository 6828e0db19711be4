// EngineSinks holds the callbacks one engine reports through; EngineReports
// pairs them with the engine that sends, for the parts of the engine that
// log or call a sink without holding the engine itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "FFmpeg/job_options.h"
#include "FFmpeg/progress_report.h"

namespace quillon {

class TBitmap;
class TCustomFFmpeg;

// The callbacks an engine reports through; the component or the caller fills them.
struct EngineSinks {
    std::function<void(TCustomFFmpeg& sender, int level, const std::string& text)> log;
    std::function<void(TCustomFFmpeg& sender, const ProgressFigures& figures)> progress;
    std::function<void(TCustomFFmpeg& sender)> terminate;
    // The custom picture hook (set: frames are decoded); it may change the
    // picture (update) and end hooking for the rest of the job (stop_hook).
    std::function<void(TCustomFFmpeg& sender, TBitmap& bitmap, int frame_number, int64_t pts, bool& update,
                       bool& stop_hook)>
        custom_hook;
    // Asked before the hooks run on a frame; it may change the action.
    std::function<void(TCustomFFmpeg& sender, int64_t pts, THookAction& action)> before_hook;
    std::function<void(TCustomFFmpeg& sender, TBitmap& bitmap, int frame_number, int64_t pts)> preview_bitmap;
};

class EngineReports {
public:
    EngineReports(TCustomFFmpeg& sender, EngineSinks& sinks) : sender_(sender), sinks_(sinks) {}

    // The engine's own messages: level -1 job failure, 0 errors and warnings, 1 information.
    void log(int level, const std::string& text) const
    {
        if (sinks_.log) sinks_.log(sender_, level, text);
    }
    TCustomFFmpeg& sender() const { return sender_; }
    EngineSinks& sinks() const { return sinks_; }

private:
    TCustomFFmpeg& sender_;
    EngineSinks& sinks_;
};

} // namespace quillon
