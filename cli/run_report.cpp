// The three ways of showing a run, and the summary table.
#include "cli/run_report.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "Formatting/display_text.h"
#include "cli/json_text.h"

namespace quillon::cli {

// took converted to seconds as a double, e.g. 1500 ms gives 1.5.
double RunFile::seconds() const { return std::chrono::duration<double>(record.took).count(); }

// Once the rate is steady, and never while paused or ended.
double RunFile::seconds_left() const
{
    // Negative means no estimate; callers show a time left only when it is zero or more.
    if (record.state != TaskState::converting) return -1;
    const auto left = record.timer.SecondsLeft();
    // SecondsLeft is optional; an empty result also becomes -1.
    return left ? double(*left) : -1;
}

void RunFile::end(TaskState state, std::string message)
{
    record.state = state;
    record.message = std::move(message);
}

int64_t size_on_disk(const std::string& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // -1 marks a file that cannot be measured, such as a missing one; run adds only sizes of zero
    // or more.
    return error ? -1 : int64_t(size);
}

namespace {

// Only the last path component is kept, so "/tmp/a/b.mp4" shows as "b.mp4".
std::string base_name(const std::string& file) { return std::filesystem::path(file).filename().string(); }

std::string progress_line(const std::vector<RunFile>& files, std::size_t index)
{
    const RunFile& f = files[index];
    std::ostringstream line;
    const int p = f.percent();
    // The "[2/3] " counter appears only when the run has more than one file.
    if (files.size() > 1) line << "[" << index + 1 << "/" << files.size() << "] ";
    // The percentage is right-aligned to four characters: 5 gives "  5%", 42 gives " 42%" and 100
    // gives "100%"; a negative value shows as "  ?%".
    line << (p < 0 ? std::string("  ?%") : (p < 10 ? "  " : p < 100 ? " " : "") + std::to_string(p) + "%") << "  "
         << base_name(f.source) << "  " << FormatTime(f.record.progress.time_ms / 1000) << "  " << FormatSize(f.record.progress.size);
    if (f.shown_fps() > 0) line << "  " << f.shown_fps() << " fps";
    const double left = f.seconds_left();
    // Adding 0.5 before truncating rounds to whole seconds, so 12.6 gives 13.
    if (left >= 0) line << "  left " << FormatTime(int64_t(left + 0.5));
    return line.str();
}

// The message, prefixed with the source unless it names it already (the
// libraries' open errors do).
std::string message_line(const RunFile& f)
{
    // rfind from position 0 tests for a prefix: a message that starts with "source:" is kept as it
    // is, and any other gets the source put in front.
    return f.message().rfind(f.source + ":", 0) == 0 ? f.message() : f.source + ": " + f.message();
}

std::string end_line(const RunFile& f)
{
    std::string line = std::string(TaskStateName(f.state())) + ": ";
    // A line with a message shows the state and the message but not the output.
    if (!f.message().empty()) return line + message_line(f);
    line += f.source;
    if (!f.output.empty()) line += " -> " + f.output;
    return line;
}

std::string seconds_text(double seconds)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << seconds << " s";
    return text.str();
}

// FILE, OUTPUT, STATUS, TIME and SIZE in aligned columns, then the messages.
std::string summary_table(const std::vector<RunFile>& files)
{
    std::vector<std::vector<std::string>> rows{{"FILE", "OUTPUT", "STATUS", "TIME", "SIZE"}};
    for (const RunFile& f : files) {
        const int64_t size = f.output_size;
        // Files not started or still waiting have no time, shown as "-"; a negative size also
        // shows as "-".
        rows.push_back({f.source, f.output.empty() ? "-" : f.output, std::string(TaskStateName(f.state())),
                        f.state() == TaskState::not_started || f.state() == TaskState::waiting ? "-" : seconds_text(f.seconds()),
                        size < 0 ? "-" : FormatSize(size)});
    }
    std::vector<std::size_t> width(5, 0);
    // Each column is as wide as its longest cell, header included.
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    std::ostringstream table;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Each column is padded to its width plus two spaces, e.g. "a.mp4" in a column of
            // width 8 gets 5 spaces; the last column is not padded, so no line has trailing
            // spaces.
            if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        table << line << "\n";
    }
    // Messages are listed after the table, one line each, rather than in a column.
    for (const RunFile& f : files)
        if (!f.message().empty()) table << message_line(f) << "\n";
    return table.str();
}

std::string file_label(const std::vector<RunFile>& files, int index)
{
    // An index outside files, such as -1, gives no label.
    return index >= 0 && index < int(files.size()) ? base_name(files[index].source) + ": " : "";
}

class PlainReport : public RunReport {
public:
    PlainReport(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    void log(const std::vector<RunFile>& files, int index, std::string_view level, const std::string& text) override
    {
        // level is a string_view and need not end in a null character, so it is printed with an
        // explicit length.
        std::fprintf(err_, "%s%.*s: %s\n", file_label(files, index).c_str(), int(level.size()), level.data(), text.c_str());
        std::fflush(err_);
    }
    void progress(const std::vector<RunFile>& files, int index) override
    {
        std::fprintf(out_, "%s\n", progress_line(files, std::size_t(index)).c_str());
        std::fflush(out_);
    }
    // A file done gets its last progress line, whole and at its average speed.
    void ended(const std::vector<RunFile>& files, int index) override
    {
        const RunFile& f = files[index];
        // Only a file that is done gets a last progress line before its end line.
        if (f.state() == TaskState::done) std::fprintf(out_, "%s\n", progress_line(files, index).c_str());
        std::fprintf(out_, "%s\n", end_line(f).c_str());
        std::fflush(out_);
    }
    void summary(const std::vector<RunFile>& files, int) override
    {
        std::fprintf(out_, "\n%s", summary_table(files).c_str());
        std::fflush(out_);
    }

protected:
    std::FILE* out_;
    std::FILE* err_;
};

// Redraws a block of lines, one per running file, below everything else.
class LiveReport : public PlainReport {
public:
    using PlainReport::PlainReport;

    void log(const std::vector<RunFile>& files, int index, std::string_view level, const std::string& text) override
    {
        // Each event first erases the block so that its own line lands above it, then redraws the
        // block underneath.
        erase();
        PlainReport::log(files, index, level, text);
        draw(files);
    }
    void progress(const std::vector<RunFile>& files, int) override
    {
        // Progress prints no line of its own; the whole block is redrawn from files with the new
        // figures.
        erase();
        draw(files);
    }
    void ended(const std::vector<RunFile>& files, int index) override
    {
        erase();
        PlainReport::ended(files, index);
        draw(files);
    }
    void summary(const std::vector<RunFile>& files, int exit_code) override
    {
        // The block is erased without being redrawn, so the table is the last thing on screen.
        erase();
        PlainReport::summary(files, exit_code);
    }

private:
    void erase()
    {
        // ESC [ n A moves the cursor up over the n lines drawn last; then \r and ESC [ J clear
        // from the line's start to the end of the screen.
        if (drawn_ > 0) std::fprintf(out_, "\x1b[%dA", drawn_);
        std::fprintf(out_, "\r\x1b[J");
        drawn_ = 0;
    }
    void draw(const std::vector<RunFile>& files)
    {
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Only converting files are drawn, so waiting and finished ones leave the block.
            if (files[i].state() != TaskState::converting) continue;
            std::fprintf(out_, "%s\n", progress_line(files, i).c_str());
            // drawn_ counts the lines so that erase knows how far up to move.
            ++drawn_;
        }
        std::fflush(out_);
    }
    int drawn_ = 0;
};

class JsonReport : public RunReport {
public:
    explicit JsonReport(std::FILE* out) : out_(out) {}

    void log(const std::vector<RunFile>& files, int index, std::string_view level, const std::string& text) override
    {
        JsonObject o;
        o.add("event", "log").add("index", index);
        // "file" is omitted when index lies outside files.
        if (index >= 0 && index < int(files.size())) o.add("file", files[index].source);
        write(o.add("level", level).add("message", text));
    }
    void progress(const std::vector<RunFile>& files, int index) override
    {
        const RunFile& f = files[index];
        const TaskProgress& p = f.record.progress;
        write(JsonObject()
                  .add("event", "progress")
                  .add("index", index)
                  .add("file", f.source)
                  .add("percent", f.percent())
                  .add("time_ms", p.time_ms)
                  .add("total_ms", p.total_ms)
                  .add("size", p.size)
                  .add("frame", p.frame)
                  .add("fps", p.fps)
                  .add("bitrate_kbps", double(p.bitrate_kbps))
                  .add("seconds_left", f.seconds_left()));
    }
    void ended(const std::vector<RunFile>& files, int index) override
    {
        write(file_object(files[index]).add("event", "end").add("index", index));
    }
    void summary(const std::vector<RunFile>& files, int exit_code) override
    {
        std::string list = "[";
        // One counter per TaskState value, indexed by the state's integer value.
        int counts[7] = {};
        for (const RunFile& f : files) {
            // Every file is listed in "files" whatever its state, though only four of the counts
            // are reported.
            list.append(list.size() > 1 ? "," : "").append(file_object(f).text());
            ++counts[int(f.state())];
        }
        write(JsonObject()
                  .add("event", "summary")
                  .add("exit_code", exit_code)
                  .add("converted", counts[int(TaskState::done)])
                  .add("failed", counts[int(TaskState::failed)])
                  .add("stopped", counts[int(TaskState::stopped)])
                  .add("not_started", counts[int(TaskState::not_started)])
                  .add_raw("files", list + "]"));
    }

private:
    static JsonObject file_object(const RunFile& f)
    {
        JsonObject o;
        o.add("file", f.source).add("output", f.output).add("status", TaskStateName(f.state()));
        o.add("message", f.message()).add("seconds", f.seconds());
        o.add("size", f.output_size);
        return o;
    }
    void write(const JsonObject& object)
    {
        std::fprintf(out_, "%s\n", object.text().c_str());
        std::fflush(out_);
    }
    std::FILE* out_;
};

} // namespace

std::unique_ptr<RunReport> make_run_report(bool json, std::FILE* out, std::FILE* err)
{
    if (json) return std::make_unique<JsonReport>(out);
    // Redrawing is used only when out is a terminal; piped or redirected output gets plain lines
    // without escape codes.
    if (isatty(fileno(out))) return std::make_unique<LiveReport>(out, err);
    return std::make_unique<PlainReport>(out, err);
}

} // namespace quillon::cli
