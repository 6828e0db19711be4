// Preview delivery: at most one encoded picture per preview interval goes to
// the preview-bitmap sink or to the engine's preview window.
//
// The sink and the window both wait for the main thread, and the main thread
// takes preview_lock when it changes the preview flags. So the lock is held
// only to read and store the flags, never while a picture is shown: the two
// waits cannot meet.
#include <mutex>

#include "FFmpeg/preview_delivery.h"

#include "FFmpeg/preview_lock.h"

namespace quillon {

namespace {
constexpr uint8_t preview_window_bit = 1;
constexpr uint8_t preview_bitmap_bit = 2;
} // namespace

void PreviewDelivery::present_preview(const PreviewTurn& turn, const AVFrame* picture, const OutputStreamState& ost)
{
    const AVCodecContext* encoder = ost.encoder;
    const int64_t pts = picture->pts == AV_NOPTS_VALUE
                            ? AV_NOPTS_VALUE
                            : lib::av_rescale_q(picture->pts, encoder->time_base, AVRational{1, 1000000});
    bool ok = preview_converter.to_rgb(picture);
    if (!ok) log(0, "Cannot initialize the toRGB conversion context");
    else ok = show_preview(turn, pts);
    end_preview_turn(turn, ok);
}

// Under the lock: is a preview due, and where does it go? Bitmaps take
// precedence over the window.
PreviewDelivery::PreviewTurn PreviewDelivery::claim_preview_turn()
{
    std::lock_guard guard(preview_lock());
    const uint8_t flags = preview_flags;
    PreviewTurn turn;
    if ((flags & preview_bitmap_bit) && reports.sinks().preview_bitmap) turn.bit = preview_bitmap_bit;
    else if (flags & preview_window_bit) turn.bit = preview_window_bit;
    else return turn;
    const int64_t now = lib::av_gettime();
    if (now - last_preview <= preview_interval_us) return PreviewTurn{};
    last_preview = now;
    if (turn.bit == preview_window_bit) {
        if (!previewer) previewer = CreatePreviewer();
        turn.window = previewer;
    }
    return turn;
}

// Outside the lock: hands the bitmap over and waits for it to be shown.
bool PreviewDelivery::show_preview(const PreviewTurn& turn, int64_t pts)
{
    TBitmap& bitmap = preview_converter.bitmap();
    if (turn.bit == preview_bitmap_bit) {
        reports.sinks().preview_bitmap(reports.sender(), bitmap, hooks.frame_counter(), pts);
        return true;
    }
    return turn.window && turn.window->ShowFrame(bitmap, hooks.frame_counter(), pts);
}

// A failed delivery clears its own bit, whatever else changed meanwhile. A
// window freed here is destroyed after the lock is released.
void PreviewDelivery::end_preview_turn(const PreviewTurn& turn, bool ok)
{
    if (ok) return;
    std::shared_ptr<TPreviewer> retired;
    {
        std::lock_guard guard(preview_lock());
        retired = store_preview_flags(static_cast<uint8_t>(preview_flags & ~turn.bit));
    }
}

// A job that ended shows nothing more: its window goes now, not when the
// engine is freed (which may be the end of a whole list). The flags stay, so
// previewing is still on for the task should it run again.
void PreviewDelivery::close_preview_window()
{
    std::shared_ptr<TPreviewer> retired;
    std::lock_guard guard(preview_lock());
    retired = std::move(previewer);
}

// Stores the flags (the caller holds preview_lock). When the window bit goes
// from set to clear, the engine lets go of its window and returns it, so the
// caller frees it once the lock is released.
std::shared_ptr<TPreviewer> PreviewDelivery::store_preview_flags(uint8_t flags)
{
    const bool window_closed = (preview_flags & preview_window_bit) && !(flags & preview_window_bit);
    preview_flags = flags;
    return window_closed ? std::move(previewer) : nullptr;
}

void PreviewDelivery::set_preview_flags(uint8_t flags)
{
    std::shared_ptr<TPreviewer> retired;
    std::lock_guard guard(preview_lock());
    retired = store_preview_flags(flags);
}

void PreviewDelivery::set_preview_bit(uint8_t bit, bool on)
{
    std::shared_ptr<TPreviewer> retired;
    std::lock_guard guard(preview_lock());
    const uint8_t flags = preview_flags;
    retired = store_preview_flags(static_cast<uint8_t>(on ? flags | bit : flags & ~bit));
}

bool PreviewDelivery::has_window() const
{
    std::lock_guard guard(preview_lock());
    return previewer != nullptr;
}

} // namespace quillon
