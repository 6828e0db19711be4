// PreviewDelivery owns the preview of the pictures a job encodes: the flags
// that switch previews on (stored under preview_lock, read by the video path
// without it), the shortest time between two previews, the preview window
// (made with the first picture shown), the wall-clock time of the last
// preview, and the RGB converter the previewed pictures go through.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/hook_stage.h"
#include "FFmpeg/rgb_converter.h"
#include "FFmpeg/stream_records.h"
#include "Previewer/previewer.h"

namespace quillon {

class PreviewDelivery {
public:
    // What one delivery does: which flag bit it serves, and the window to show
    // it in (a copy of the engine's, so it stays alive while it is shown).
    struct PreviewTurn {
        uint8_t bit = 0; // 0: no delivery this time
        std::shared_ptr<TPreviewer> window;
    };

    // The pictures are numbered as the hook stage counts them.
    PreviewDelivery(const EngineReports& reports, const HookStage& hooks) : reports(reports), hooks(hooks) {}

    // Bit 0 preview window, bit 1 preview bitmaps (read without the lock).
    uint8_t flags() const { return preview_flags; }
    // True while some preview is switched on (read without the lock).
    bool wanted() const { return preview_flags != 0; }
    int64_t interval_us() const { return preview_interval_us; }
    void set_interval_us(int64_t microseconds) { preview_interval_us = microseconds; }
    // Under the lock: is a preview due, and where does it go?
    PreviewTurn claim_preview_turn();
    // Shows the picture as the turn says; a failed delivery clears its bit.
    void present_preview(const PreviewTurn& turn, const AVFrame* picture, const OutputStreamState& ost);
    void close_preview_window();
    void set_preview_flags(uint8_t flags);
    void set_preview_bit(uint8_t bit, bool on);
    bool has_window() const;
    // The converter goes with the job.
    void release() { preview_converter.reset(); }

private:
    bool show_preview(const PreviewTurn& turn, int64_t pts);
    void end_preview_turn(const PreviewTurn& turn, bool ok);
    std::shared_ptr<TPreviewer> store_preview_flags(uint8_t flags);
    void log(int level, const std::string& text) const { reports.log(level, text); }

    const EngineReports& reports;
    const HookStage& hooks;
    std::atomic<uint8_t> preview_flags{0};
    int64_t preview_interval_us = 100000;
    RgbConverter preview_converter;
    // Guarded by preview_lock. A copy is taken for each show, so the window
    // never goes away while a frame is shown; the last holder frees it.
    std::shared_ptr<TPreviewer> previewer;
    int64_t last_preview = 0; // wall clock of the last preview, microseconds
};

} // namespace quillon
