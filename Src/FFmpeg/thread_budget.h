// ThreadBudget owns how many conversions run at the same time as this one,
// and answers from it, the job's "threads" value and its files how many
// threads each codec and stage of the run takes, and whether the video
// encoders run on threads of their own.
#pragma once

#include "FFmpeg/job_files.h"
#include "FFmpeg/job_options.h"

namespace quillon {

class ThreadBudget {
public:
    ThreadBudget(const JobOptions& options, const JobFiles& files) : job_options(options), job_files(files) {}

    // Set by whoever runs several conversions; the automatic count shares the processors among them.
    int tasks_at_once() const { return tasks_at_once_; }
    void set_tasks_at_once(int count) { tasks_at_once_ = count; }

    // The thread count every codec and filter graph of the job opens with.
    int codec_thread_count() const;
    bool encodes_on_own_thread() const;
    int stage_thread_count() const;

private:
    const JobOptions& job_options;
    const JobFiles& job_files;
    int tasks_at_once_ = 1;
};

} // namespace quillon
