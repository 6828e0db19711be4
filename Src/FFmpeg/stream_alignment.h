// StreamAlignment keeps a run's input timestamps true to the content: it
// aligns the streams of a file that start further apart than the file
// lasts, cuts out jumps within a stream longer than any plausible pause, and
// follows the discontinuities of formats that have them. It owns nothing:
// the shifts go to the stream records and to JobFiles' file offsets.
#pragma once

#include <cstdint>

#include "FFmpeg/engine_sinks.h"
#include "FFmpeg/job_files.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/progress_report.h"
#include "FFmpeg/run_tables.h"

namespace quillon {

class StreamAlignment {
public:
    StreamAlignment(const JobOptions& options, JobFiles& files, RunTables& tables, ProgressReport& progress,
                    const EngineReports& reports)
        : job_options(options), job_files(files), tables(tables), progress(progress), reports(reports)
    {
    }

    // At set-up; the expected length follows the content when the streams are re-aligned.
    void align_stream_starts(int file_index);
    // Per packet, its timestamps already offset and scaled.
    void correct_discontinuity(int file_index, InputStreamState& ist, AVPacket* packet);
    void cut_out_timestamp_jump(InputStreamState& ist, AVPacket* packet);

private:
    int64_t content_length_us(int file_index) const;
    void log(int level, const std::string& text) const { reports.log(level, text); }

    const JobOptions& job_options;
    JobFiles& job_files;
    RunTables& tables;
    ProgressReport& progress;
    const EngineReports& reports;
};

} // namespace quillon
