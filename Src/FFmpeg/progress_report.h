// ProgressReport owns what a run counts and tells: the bytes written per
// kind, the packets handed to the muxers, the duplicated and dropped
// pictures, the run's start time, the expected length, how often progress is
// told, the progress and totals lines, and the per-frame video statistics file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FFmpeg/job_options.h"
#include "FFmpeg/stream_records.h"

namespace quillon {

// The figures of one progress report.
struct ProgressFigures {
    int frame_number = -1;        // first video stream's frames; -1 without video
    int fps = -1;                 // -1 without video
    int current_duration_ms = 0;  // output position
    float quality = -1;           // quantiser; -1 for copy or without video
    float bitrate_kbps = 0;
    int64_t current_size = 0;     // bytes of output file 0
    int total_duration_ms = -1;   // expected length, -1 when unknown
};

class ProgressReport {
public:
    // One report: `tell` when it is to be told, as figures or as the line.
    struct Report {
        bool made = false; // false before the first picture: nothing to tell
        bool tell = false;
        ProgressFigures figures;
        std::string line;
        int64_t total_size = 0;
    };
    using OutputStreams = std::vector<std::unique_ptr<OutputStreamState>>;

    explicit ProgressReport(const JobOptions& options) : options_(options) {}

    // A new job: no expected length, the statistics file closed.
    void reset();
    // A run begins: its clock starts and no packet is written yet.
    void start_run();
    // True, once per interval, when progress is due at `now` (microseconds).
    bool due(int64_t now);
    // The report of the run so far; `figures_wanted` when a sink takes figures.
    Report make(bool last, AVIOContext* output, const OutputStreams& streams, bool figures_wanted) const;
    std::string totals_line(int64_t total_size) const;
    // Appends the line of one encoded video frame to the statistics file.
    void write_video_stats(const OutputStreamState& ost, int frame_size);
    void close_stats_file();

    void count_packet(AVMediaType type, int size);
    void count_header(int size) { extra_size_ += size; }
    void count_written() { ++packets_written_; }
    void count_drop() { ++drop_count_; }
    void count_duplicates(int count) { dup_count_ += count; }
    int64_t packets_written() const { return packets_written_; }
    int dup_count() const { return dup_count_; }
    int drop_count() const { return drop_count_; }

    // The job's expected length in milliseconds, -1 when unknown.
    int total_duration_ms() const { return total_duration_ms_; }
    void set_total_duration_ms(int milliseconds) { total_duration_ms_ = milliseconds; }
    void set_interval_us(int64_t microseconds) { interval_us_ = microseconds; }
    int64_t interval_us() const { return interval_us_; }

private:
    std::string first_video_text(const OutputStreamState& ost, bool last, Report& report) const;

    const JobOptions& options_;
    int64_t video_size_ = 0, audio_size_ = 0, extra_size_ = 0;
    int64_t packets_written_ = 0; // packets handed to the muxers in this run
    int dup_count_ = 0, drop_count_ = 0;
    int64_t timer_start_ = 0;
    int64_t last_report_ = 0;
    int total_duration_ms_ = -1;
    int64_t interval_us_ = 500000;
    FILE* stats_file_ = nullptr; // opened with my_fopen on the first frame
};

} // namespace quillon
