/*
 * Turns the disc job's progress callbacks into output on standard output, flushed after every
 * event so a reader of the pipe sees each one as it happens. TextReport prints the lines composed
 * by the disc_lines helpers, and JsonReport prints one JSON object per event. make_disc_report
 * picks one of the two by the --json flag. Only TextReport's failed writes to standard error.
 */
#include "cli/disc_report.h"

#include <cstdio>

#include "Disc/disc_lines.h"
#include "cli/json_text.h"

namespace quillon::cli {
namespace {

using namespace quillon::disc;

void print_lines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class TextReport : public DiscProgress {
public:
    void plan(DiscKind kind, Norm norm, int64_t medium, const DiscPlan& plan, const std::vector<DiscSource>& files) override
    {
        print_lines(plan_lines(kind, norm, medium, plan, files));
        // A plan that does not fit is also passed to failed, so its refusal reaches standard error
        // after the plan lines.
        if (!plan.fits) failed(plan.refusal);
    }
    void left_out(const DiscSource& file) override { print_lines({left_out_line(file)}); }
    void converted(int index, const DiscSource& file, int64_t planned, int next_bps) override
    {
        print_lines({converted_line(index, file, planned, next_bps)});
    }
    void redo(int index, const DiscSource& file, int video_bps) override { print_lines({redo_line(index, file, video_bps)}); }
    void step(const std::string& what) override { print_lines({what}); }
    void failed(const std::string& message) override { std::fprintf(stderr, "quillon: %s\n", message.c_str()); }
    void images(const std::vector<DiscImage>& images, int64_t medium, int left_out) override
    {
        print_lines(image_lines(images, medium, left_out));
    }
};

class JsonReport : public DiscProgress {
public:
    void plan(DiscKind kind, Norm norm, int64_t medium, const DiscPlan& plan, const std::vector<DiscSource>& files) override
    {
        std::string list = "[";
        // i indexes both files and plan.files, so plan.files needs at least as many entries as
        // files; left-out files are skipped but the rest keep their original index in "index".
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].left_out) continue;
            JsonObject file;
            file.add("index", int(i)).add("source", files[i].source).add("seconds", files[i].seconds)
                .add("video_bps", plan.files[i].video_bps).add("planned_bytes", plan.files[i].bytes)
                .add("disc", plan.files[i].disc);
            // A comma is added only once the list holds more than its opening bracket, so two
            // files give "[{...},{...}]".
            list += (list.size() > 1 ? "," : "") + file.text();
        }
        std::string totals = "[";
        // One total per disc; "discs" below is the count of these totals.
        for (int64_t total : plan.disc_totals) totals += (totals.size() > 1 ? "," : "") + std::to_string(total);
        JsonObject line;
        line.add("event", "plan").add("format", kind_name(kind)).add("norm", norm_name(norm)).add("medium_bytes", medium)
            .add("fits", plan.fits).add("discs", int(plan.disc_totals.size())).add_raw("planned_bytes", totals + "]")
            .add_raw("files", list + "]");
        // "refusal" appears only in a plan that does not fit.
        if (!plan.fits) line.add("refusal", plan.refusal);
        print(line);
    }
    void left_out(const DiscSource& file) override
    {
        print(JsonObject().add("event", "left_out").add("source", file.source).add("reason", file.reason));
    }
    void converted(int index, const DiscSource& file, int64_t planned, int next_bps) override
    {
        print(JsonObject().add("event", "converted").add("index", index).add("source", file.source)
                  .add("video_bps", file.video_bps).add("bytes", file.bytes).add("planned_bytes", planned)
                  .add("next_video_bps", next_bps));
    }
    void redo(int index, const DiscSource& file, int video_bps) override
    {
        // A redo is reported as the event "again", carrying the video_bps passed in.
        print(JsonObject().add("event", "again").add("index", index).add("source", file.source).add("video_bps", video_bps));
    }
    void step(const std::string& what) override { print(JsonObject().add("event", "step").add("text", what)); }
    void failed(const std::string& message) override { print(JsonObject().add("event", "error").add("message", message)); }
    void images(const std::vector<DiscImage>& images, int64_t medium, int left_out) override
    {
        // fill is the image's bytes over the medium's, e.g. 4,000,000,000 of 4,700,000,000 gives
        // about 0.85; a medium of zero or less gives 0 instead of dividing by it.
        for (const DiscImage& image : images)
            print(JsonObject().add("event", "image").add("file", image.name).add("bytes", image.bytes)
                      .add("medium_bytes", medium).add("fill", medium > 0 ? double(image.bytes) / double(medium) : 0.0));
        // One summary follows all the image lines, counting the images and the files left out.
        print(JsonObject().add("event", "summary").add("images", int(images.size())).add("left_out", left_out));
    }

private:
    static void print(const JsonObject& object)
    {
        std::printf("%s\n", object.text().c_str());
        // Flushed per line so a pipe reader gets each event without waiting for the buffer to
        // fill.
        std::fflush(stdout);
    }
};

} // namespace

std::unique_ptr<DiscProgress> make_disc_report(bool json)
{
    // JSON takes precedence; otherwise the report is plain text.
    if (json) return std::make_unique<JsonReport>();
    return std::make_unique<TextReport>();
}

} // namespace quillon::cli
