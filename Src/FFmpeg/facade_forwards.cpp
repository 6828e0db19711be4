// The façade's operations that hand over to one room.
#include <utility>

#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpeg/engine_rooms.h"

namespace quillon {

// Every call reads through rooms_, so the rooms must exist; a reference returned stays valid only
// as long as they do.
JobOptions& TCustomFFmpeg::options() { return rooms_->job_options; }
EngineSinks& TCustomFFmpeg::sinks() { return rooms_->job_sinks; }
const JobOptions& TCustomFFmpeg::options() const { return rooms_->job_options; }
// Prepared means only that the option store was created; nothing else is checked here.
bool TCustomFFmpeg::prepared() const { return rooms_->option_store.created(); }
uint8_t TCustomFFmpeg::preview_flags() const { return rooms_->preview_delivery.flags(); }
// Both setters go to the same preview delivery room that preview_flags reads from.
void TCustomFFmpeg::set_preview_flags(uint8_t flags) { rooms_->preview_delivery.set_preview_flags(flags); }
void TCustomFFmpeg::set_preview_bit(uint8_t bit, bool on) { rooms_->preview_delivery.set_preview_bit(bit, on); }
int64_t TCustomFFmpeg::preview_interval_us() const { return rooms_->preview_delivery.interval_us(); }
void TCustomFFmpeg::set_preview_interval_us(int64_t microseconds) { rooms_->preview_delivery.set_interval_us(microseconds); }
// The task count lives in the thread budget room, not in the job options.
int TCustomFFmpeg::tasks_at_once() const { return rooms_->thread_budget.tasks_at_once(); }
void TCustomFFmpeg::set_tasks_at_once(int count) { rooms_->thread_budget.set_tasks_at_once(count); }
// Codec lookup, file opening and stream creation all go to the opener room; the caller's id is
// written only as the opener decides.
bool TCustomFFmpeg::find_codec_id(const std::string& name, AVMediaType type, bool encoder, AVCodecID& id) { return rooms_->opener.find_codec_id(name, type, encoder, id); }
bool TCustomFFmpeg::open_input_file(const std::string& file_name) { return rooms_->opener.open_input_file(file_name); }
// join is passed through as it is, and the int result is the opener's own.
int TCustomFFmpeg::open_output_file(const std::string& file_name, bool join) { return rooms_->opener.open_output_file(file_name, join); }
void TCustomFFmpeg::new_video_stream(AVFormatContext* context) { rooms_->opener.new_video_stream(context); }
void TCustomFFmpeg::new_audio_stream(AVFormatContext* context) { rooms_->opener.new_audio_stream(context); }
void TCustomFFmpeg::new_subtitle_stream(AVFormatContext* context) { rooms_->opener.new_subtitle_stream(context); }
InputMediaTypes TCustomFFmpeg::check_audio_video_sub_inputs(bool first_only) const { return rooms_->opener.check_audio_video_sub_inputs(first_only); }
// last_error is a string kept in the rooms themselves, apart from error_message, which the runner
// holds.
const std::string& TCustomFFmpeg::last_error() const { return rooms_->last_error; }
JobFiles& TCustomFFmpeg::files() { return rooms_->job_files; }
const JobFiles& TCustomFFmpeg::files() const { return rooms_->job_files; }
// Stopping, waiting and every status query go to the job runner; request_stop only forwards the
// request and does not wait.
void TCustomFFmpeg::request_stop() { rooms_->runner.request_stop(); }
void TCustomFFmpeg::wait_for_worker() { rooms_->runner.wait_for_worker(); }
std::thread::id TCustomFFmpeg::worker_id() const { return rooms_->runner.worker_id(); }
// The service is moved into the runner, so the caller's function object is left empty.
void TCustomFFmpeg::set_wait_service(std::function<void()> service) { rooms_->runner.set_wait_service(std::move(service)); }
bool TCustomFFmpeg::running() const { return rooms_->runner.running(); }
bool TCustomFFmpeg::stop_requested() const { return rooms_->runner.stop_requested(); }
bool TCustomFFmpeg::finished() const { return rooms_->runner.finished(); }
bool TCustomFFmpeg::terminated() const { return rooms_->runner.terminated(); }
bool TCustomFFmpeg::is_paused() const { return rooms_->runner.paused(); }
bool TCustomFFmpeg::failed() const { return rooms_->runner.failed(); }
const std::string& TCustomFFmpeg::error_message() const { return rooms_->runner.error_message(); }
// The room itself is returned, so later updates show through the same reference.
const ProgressReport& TCustomFFmpeg::progress_report() const { return rooms_->progress; }
void TCustomFFmpeg::set_progress_interval_us(int64_t microseconds) { rooms_->progress.set_interval_us(microseconds); }
bool TCustomFFmpeg::set_generic_option(const std::string& name, const std::string& value) { return rooms_->option_store.set(name, value); }
// The number is formatted with std::to_string and goes through set_generic_option, so 8 is stored
// as the text "8" and meets the same checks as any text value.
bool TCustomFFmpeg::set_generic_option_int(const std::string& name, int value) { return set_generic_option(name, std::to_string(value)); }
// Target, source and flags reach the option store unchanged.
void TCustomFFmpeg::apply_generic_options(void* target, void* source, int flags) const { rooms_->option_store.apply(target, source, flags); }
// The same store that set_generic_option writes and prepared asks about.
LibraryOptions& TCustomFFmpeg::library_options() { return rooms_->option_store; }
const LibraryOptions& TCustomFFmpeg::library_options() const { return rooms_->option_store; }

} // namespace quillon
