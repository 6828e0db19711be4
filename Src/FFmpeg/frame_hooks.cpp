// The hook stage: every decoded (and, with "deinterlace", deinterlaced)
// picture may be changed by the custom hook (on an RGB bitmap) or by the
// frame-hook modules.
#include <exception>
#include <mutex>

#include "Bitmap/bitmap.h"
#include "FFmpeg/hook_stage.h"
#include "FFmpeg/stream_values.h"

namespace quillon {

namespace {

std::string exception_text()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace

void HookStage::hook_video_frame(InputStreamState& ist, AVFrame* frame)
{
    ++hook_frame_counter;
    const int64_t pts = ist.pts;
    if (!reports.sinks().custom_hook && job_options.vhook_active) choose_hook_action(pts);
    const bool modules = job_options.vhook_active && hook_action == haContinue;
    if (!reports.sinks().custom_hook && !modules) return;
    // Hooks work on a copy with its own buffers: the decoder may still use
    // the decoded picture, and encoders may keep the hooked one.
    FramePtr work = make_work_picture(frame);
    if (!work) return;
    if (reports.sinks().custom_hook) run_custom_hook(work.get(), pts);
    else if (modules) run_frame_hooks(work.get(), pts);
    lib::av_frame_unref(frame);
    lib::av_frame_move_ref(frame, work.get());
}

// The before-hook decides per frame; without one, the time segments do.
void HookStage::choose_hook_action(int64_t pts)
{
    if (reports.sinks().before_hook) {
        try {
            reports.sinks().before_hook(reports.sender(), pts, hook_action);
        } catch (...) {
            log(0, "Error occurs OnBeforeHook: " + exception_text());
            hook_action = haStop;
        }
        if (hook_action == haStop) job_options.vhook_active = false;
        return;
    }
    if (job_options.segments.empty()) return;
    hook_action = haIgnore;
    for (std::size_t i = segment_index; i < job_options.segments.size(); ++i) {
        if (job_options.segments[i].start <= pts && pts <= job_options.segments[i].end) {
            segment_index = i;
            hook_action = haContinue;
            return;
        }
        if (i + 1 == job_options.segments.size() && pts > job_options.segments[i].end) {
            hook_action = haStop;
            job_options.vhook_active = false;
        }
    }
}

// A writable copy of the picture.
FramePtr HookStage::make_work_picture(const AVFrame* frame)
{
    FramePtr work = allocate_picture(static_cast<AVPixelFormat>(frame->format), frame->width, frame->height);
    if (!work || lib::av_frame_copy_props(work.get(), frame) < 0) {
        log(0, "hook buf malloc error.");
        return nullptr;
    }
    if (lib::av_frame_copy(work.get(), frame) < 0) {
        log(0, "hook buf malloc error.");
        return nullptr;
    }
    return work;
}

void HookStage::run_custom_hook(AVFrame* picture, int64_t pts)
{
    bool stop = !hook_converter.to_rgb(picture);
    if (stop) {
        log(0, "Cannot initialize the toRGB conversion context");
    } else {
        bool update = true;
        TBitmap& bitmap = hook_converter.bitmap();
        try {
            std::lock_guard canvas(bitmap.CanvasLock());
            reports.sinks().custom_hook(reports.sender(), bitmap, hook_frame_counter, pts, update, stop);
        } catch (...) {
            log(0, "Error occurs OnCustomHook: " + exception_text());
            update = false;
        }
        if (update && !hook_converter.from_rgb(picture)) {
            log(0, "Cannot initialize the fromRGB conversion context");
            stop = true;
        }
    }
    if (stop) { // no hook of any kind runs again in this job
        reports.sinks().custom_hook = nullptr;
        hook_action = haStop;
        job_options.vhook_active = false;
    }
}

void HookStage::run_frame_hooks(AVFrame* picture, int64_t pts)
{
    FrameHookPicture planes{};
    for (int i = 0; i < 4; ++i) {
        planes.data[i] = picture->data[i];
        planes.linesize[i] = picture->linesize[i];
    }
    frame_hooks.process(planes, picture->format, picture->width, picture->height, pts);
}

void HookStage::release()
{
    frame_hooks.release();
    hook_converter.reset();
}

} // namespace quillon
