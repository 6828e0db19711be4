// Seeking and frame requests: the answers from the kept picture, the seek
// rules, the end-of-stream memory, and closing.
#include "Probe/av_probe.h"

#include <algorithm>
#include <stdexcept>

#include "Formatting/formatting.h"
#include "Probe/probe_texts.h"

namespace quillon {

// The qualified call runs this class's cleanup; the base destructor's own CloseFile then finds the
// context already cleared.
TAVProbe::~TAVProbe()
{
    TAVProbe::CloseFile();
}

// No context logs and returns false; a borrowed context throws with the logged text; otherwise the
// seek lands on the next key picture, without dropping pictures.
bool TAVProbe::Seek(int stream, int64_t position)
{
    if (!require_context()) return false;
    if (!owns_context_) {
        fail(1, "file cannot be seeked, handle is readonly.");
        throw std::runtime_error(last_error_);
    }
    return seek_to(stream, position, false);
}

bool TAVProbe::seek_to(int stream, int64_t position, bool exact)
{
    // Cleared first so an early return, as for still pictures, leaves no pending drop from an
    // earlier exact seek.
    skip_before_target_ = false;
    if (is_still_image_format(context_->iformat)) {
        library_log(1, "\"image2\" format cannot to be seeked.\n");
        return true;
    }
    if (stream >= StreamCount()) {
        fail(0, printf_text("stream index #%d is invalid.", stream));
        return false;
    }
    // A negative stream takes the first video, else the first audio, else the first subtitle
    // stream; with none it stays -1 and the target stays in microseconds with the file's start
    // time.
    if (stream < 0) {
        for (int first : {FirstVideoStream(), FirstAudioStream(), FirstSubtitleStream()})
            if (stream < 0) stream = first;
    }
    // Negative positions clamp to 0; the target is then rescaled to the stream's base and shifted
    // by its start: 2000000 µs in a 1/90000 base with start 3600 gives 180000 + 3600 = 183600.
    int64_t target = std::max<int64_t>(position, 0);
    int64_t start = context_->start_time;
    if (stream >= 0) {
        AVStream* s = context_->streams[stream];
        repair_time_base(s);
        target = lib::av_rescale_q(target, AVRational{1, 1000000}, s->time_base);
        start = s->start_time;
    }
    if (start != AV_NOPTS_VALUE) target += start;
    // Flushing the decoder and forgetting the last position and end flag make the next frame
    // request decode afresh from the new place.
    if (decoder_) lib::avcodec_flush_buffers(decoder_.get());
    last_position_ = -1;
    end_of_stream_ = false;

    int result;
    if (position > 0 && exact) {
        // The key picture at or before the position; the pictures up to it
        // are decoded and dropped, so the one shown is the one at the position.
        skip_before_target_ = true;
        result = lib::av_seek_frame(context_, stream, target, AVSEEK_FLAG_BACKWARD);
        if (result < 0) result = lib::av_seek_frame(context_, stream, target, 0);
    } else if (position > 0) {
        result = lib::av_seek_frame(context_, stream, target, 0);
    } else {
        // At position 0 or below, timestamp 0 is tried backward first, then the start-adjusted
        // target.
        result = lib::av_seek_frame(context_, stream, 0, AVSEEK_FLAG_BACKWARD);
        if (result < 0) result = lib::av_seek_frame(context_, stream, target, 0);
    }
    if (result >= 0) return true;
    // The position is shown in seconds with three decimals, passing through float on the way.
    fail(0, printf_text("could not seek to position %0.3f", static_cast<double>(static_cast<float>(position / 1e6))));
    return false;
}

TBitmap& TAVProbe::GetFrameBitmap(int stream, int64_t position)
{
    // The previous call's flag is kept for the checks below; cached_ is reset so it ends true only
    // when this call is answered from kept_.
    const bool was_cached = cached_;
    cached_ = false;
    last_frame_pts_ = -1;
    // Unlike Seek, a missing context is not thrown here; check_frame_request reports it with an
    // empty picture.
    if (context_ && !owns_context_) {
        fail(1, "frame cannot be read, handle is readonly.");
        throw std::runtime_error(last_error_);
    }
    if (!check_frame_request(stream) || answer_without_decoding(stream, position, was_cached)) return bitmap_;
    int64_t target = -1;
    if (position >= 0) {
        // Ahead of a picture reached by decoding forward: keep decoding instead of seeking.
        const bool continue_forward = was_cached && skip_before_target_ && last_position_ >= 0 &&
                                      position > last_position_ && stream == last_stream_;
        // A forward request on the same stream after an exact seek keeps decoding from where the
        // last one stopped; any other request seeks exactly, and a failed seek returns the picture
        // unchanged.
        if (!continue_forward && !seek_to(stream, position, true)) {
            library_log(0, last_error_ + "\n");
            return bitmap_;
        }
        const AVStream* s = context_->streams[stream];
        // The same microsecond-to-tick conversion seek_to uses, handed to decode_picture; it stays
        // -1 for a negative position.
        target = lib::av_rescale_q(position, AVRational{1, 1000000}, s->time_base);
        if (s->start_time != AV_NOPTS_VALUE) target += s->start_time;
    }
    // Decoding happens only when open_decoder succeeds for the stream.
    if (open_decoder(stream)) decode_picture(stream, position, target);
    return bitmap_;
}

// The stream is taken by reference so -1 is replaced with the first video stream; each failure
// empties bitmap_ to 0×0 and records the reason.
bool TAVProbe::check_frame_request(int& stream)
{
    if (!context_) {
        set_empty("file not loaded.");
        return false;
    }
    if (stream < 0) {
        if (FirstVideoStream() < 0) {
            set_empty("no video stream.");
            return false;
        }
        stream = FirstVideoStream();
    }
    if (stream >= StreamCount()) {
        set_empty(printf_text("stream index #%d is invalid.", stream));
        return false;
    }
    if (context_->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        set_empty(printf_text("stream #%d is not video stream.", stream));
        return false;
    }
    return true;
}

// Still pictures, repeated requests and requests that ran into the end
// before are answered without reading the file.
bool TAVProbe::answer_without_decoding(int stream, int64_t position, bool was_cached)
{
    const bool same_request = position == last_position_ && stream == last_stream_;
    // A repeat of the last position and stream is served from kept_ only when the previous call
    // was itself served that way; a negative position never is, so it always decodes onwards.
    const bool from_kept = (last_from_still_ && is_still_image_format(context_->iformat)) ||
                           (position >= 0 && was_cached && same_request);
    if (from_kept) {
        // std::scoped_lock takes both canvas locks together, so neither picture can change during
        // the copy and the locking order cannot deadlock.
        std::scoped_lock canvas(bitmap_.CanvasLock(), kept_.CanvasLock());
        bitmap_.Assign(kept_);
        cached_ = true;
        return true;
    }
    // Only the exact request that hit the end gets the black picture without reading; any other
    // position or stream seeks again.
    if (position >= 0 && end_of_stream_ && same_request) {
        library_log(2, "stream eof reached.\n");
        last_error_ = "stream eof reached.";
        paint_black();
        return true;
    }
    return false;
}

// Records the request that reached the end so answer_without_decoding can answer the identical
// request at once.
void TAVProbe::reached_end(int stream, int64_t position)
{
    library_log(2, "stream eof reached.\n");
    last_error_ = "stream eof reached.";
    paint_black();
    last_position_ = position;
    last_stream_ = stream;
    end_of_stream_ = true;
}

void TAVProbe::set_empty(const std::string& text)
{
    fail(0, text);
    std::lock_guard canvas(bitmap_.CanvasLock());
    bitmap_.SetSize(0, 0);
}

void TAVProbe::paint_black()
{
    std::lock_guard canvas(bitmap_.CanvasLock());
    bitmap_.FillBlack();
}

void TAVProbe::CloseFile()
{
    // Every piece of request memory is reset so the next file starts with no cached answer,
    // pending drop or end mark.
    last_from_still_ = cached_ = skip_before_target_ = end_of_stream_ = false;
    last_frame_pts_ = last_position_ = -1;
    last_stream_ = -1;
    // Each picture is emptied under its own canvas lock, one at a time.
    for (TBitmap* bitmap : {&bitmap_, &kept_}) {
        std::lock_guard canvas(bitmap->CanvasLock());
        bitmap->SetSize(0, 0);
    }
    if (scaler_) lib::sws_freeContext(scaler_);
    scaler_ = nullptr;
    close_decoder();
    if (rgb_buffer_) lib::av_free(rgb_buffer_);
    rgb_buffer_ = nullptr;
    rgb_buffer_size_ = 0;
    // The base class closes the input last, after the decoder that read from it is gone.
    TCustomAVProbe::CloseFile();
}

} // namespace quillon
