// What a conversion run shows: a live progress line per running file on a
// terminal, plain lines otherwise, or one JSON object per line; and the
// summary at the end. The caller serialises the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Component/task_model.h"

namespace quillon::cli {

// A file of the run as the report shows it: its names, and the record of its
// task (state, failure text, progress and timing), which the component's
// events update as they do a row of the window's list.
struct RunFile {
    std::string source;
    std::string output;        // several outputs joined with ", "
    int64_t output_size = -1;  // bytes on disk at the end; -1 none
    TaskRecord record;

    TaskState state() const { return record.state; }
    const std::string& message() const { return record.message; }
    int percent() const { return record.Percent(); } // -1 unknown; 100 once done
    int shown_fps() const { return record.ShownFps(); }
    double seconds() const; // wall time of the conversion
    double seconds_left() const; // < 0 unknown
    void end(TaskState state, std::string message = {});
};

class RunReport {
public:
    virtual ~RunReport() = default;
    // `index`: the file (-1: none); `level`: "error", "info", "debug", ...
    virtual void log(const std::vector<RunFile>& files, int index, std::string_view level, const std::string& text) = 0;
    virtual void progress(const std::vector<RunFile>& files, int index) = 0;
    virtual void ended(const std::vector<RunFile>& files, int index) = 0;
    virtual void summary(const std::vector<RunFile>& files, int exit_code) = 0;
};

// JSON when asked; else live lines when `out` is a terminal; else plain lines.
std::unique_ptr<RunReport> make_run_report(bool json, std::FILE* out = stdout, std::FILE* err = stderr);

// The size of a file on disk; -1 when it does not exist.
int64_t size_on_disk(const std::string& file);

} // namespace quillon::cli
