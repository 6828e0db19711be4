// HookStage owns the hook stage of the video path: the count of pictures the
// hooks and previews number by, the action the before-hook or the time
// segments chose, the frame-hook modules loaded by "vhook", and the RGB
// converter the custom hook's bitmap goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/rgb_converter.h"
#include "FFmpeg/stream_records.h"
#include "FrameHooks/frame_hook_chain.h"

namespace quillon {

class HookStage {
public:
    // `segment_index` is the engine's time segment in force, which the
    // segments move on as the pictures pass them.
    HookStage(JobOptions& options, const EngineReports& reports, std::size_t& segment_index)
        : job_options(options), reports(reports), segment_index(segment_index)
    {
    }

    // Lets the custom hook or the modules change a decoded picture; a changed
    // picture takes the place of the frame's own.
    void hook_video_frame(InputStreamState& ist, AVFrame* frame);
    // Loads one "vhook" module (the words of its option value); fhOk when it took.
    int add_module(const std::vector<std::string>& words) { return frame_hooks.add_module(words); }
    int frame_counter() const { return hook_frame_counter; }
    bool has_scalers() const { return hook_converter.has_scalers(); }
    // A new job: no picture counted yet, the hooks go on.
    void reset()
    {
        hook_frame_counter = 0;
        hook_action = haContinue;
    }
    // The module chain and the converter go with the job.
    void release();

private:
    void choose_hook_action(int64_t pts);
    FramePtr make_work_picture(const AVFrame* frame);
    void run_custom_hook(AVFrame* picture, int64_t pts);
    void run_frame_hooks(AVFrame* picture, int64_t pts);
    void log(int level, const std::string& text) const { reports.log(level, text); }

    JobOptions& job_options;
    const EngineReports& reports;
    std::size_t& segment_index;
    int hook_frame_counter = 0;
    THookAction hook_action = haContinue;
    FrameHookChain frame_hooks;
    RgbConverter hook_converter;
};

} // namespace quillon
