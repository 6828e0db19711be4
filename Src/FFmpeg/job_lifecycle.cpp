// Starting, running, stopping, pausing and ending a job; the runner holds the
// worker and the flags, the engine gives it the pipeline and the end report.
#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpeg/engine_rooms.h"

namespace quillon {

bool TCustomFFmpeg::start_job(bool threaded, TConvertPriority priority)
{
    // Filled in by the check so the failure names what is lacking; with neither inputs nor outputs
    // the output message wins, since outputs are tested first.
    const char* missing = nullptr;
    const auto lacks = [&] {
        missing = rooms_->job_files.output_count() == 0  ? "At least one output file must be specified"
                  : rooms_->job_files.input_count() == 0 ? "At least one input file must be specified"
                                                 : nullptr;
        return missing;
    };
    // The check runs under the runner's lifecycle lock; unthreaded, run_job runs here before start
    // returns.
    const JobRunner::Start start = rooms_->runner.start(threaded, priority, lacks, [this] { run_job(); });
    // cannot_start has already marked the job terminated, so this is its only end report.
    if (start == JobRunner::Start::cannot_start) {
        release_job();
        fail_job(missing);
        finish_job();
    }
    // True only when a suspended worker was created, which the caller must resume.
    return start == JobRunner::Start::on_worker;
}

void TCustomFFmpeg::fail_job(const std::string& message)
{
    log(-1, message);
    rooms_->runner.fail(message);
}

void TCustomFFmpeg::record_failure(const std::string& message) { rooms_->runner.fail(message); }

void TCustomFFmpeg::run_job()
{
    rooms_->runner.set_finished(false);
    try {
        run_pipeline();
    } catch (const std::exception& e) {
        fail_job(e.what());
    }
    // Reached after a failed run too; a cleanup error is recorded only without an earlier failure,
    // keeping the first message.
    try {
        rooms_->run_tables.free();
        release_job();
    } catch (const std::exception& e) {
        if (!rooms_->runner.failed()) fail_job(e.what());
    }
    rooms_->preview_delivery.close_preview_window();
    finish_job();
}

// The run: set-up, then the packet loop to the end.
void TCustomFFmpeg::run_pipeline()
{
    rooms_->setup.set_up();
    rooms_->setup.start_encoder_workers();
    rooms_->loop.run();
}

void TCustomFFmpeg::finish_job()
{
    rooms_->runner.finish([this] {
        if (rooms_->job_sinks.terminate) rooms_->job_sinks.terminate(*this);
    });
}

void TCustomFFmpeg::stop_job() { rooms_->runner.stop(); }

void TCustomFFmpeg::terminate_job()
{
    // A running job is stopped and waited for; one that never ran gets finish_job on a short-lived
    // thread, once.
    rooms_->runner.terminate([this] { finish_job(); });
}

void TCustomFFmpeg::pause_job() { rooms_->runner.pause(); }

void TCustomFFmpeg::resume_job() { rooms_->runner.resume(); }

bool TCustomFFmpeg::reap_worker() { return rooms_->runner.reap(); }

} // namespace quillon
