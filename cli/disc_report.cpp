#include "cli/disc_report.h"

#include <cstdio>
#include <filesystem>

#include "cli/json_text.h"

namespace quillon::cli {
namespace {

using namespace quillon::disc;

std::string_view kind_name(DiscKind kind) { return kind == DiscKind::dvd ? "DVD" : kind == DiscKind::svcd ? "SVCD" : "VCD"; }

std::string name_of(const DiscSource& file) { return std::filesystem::path(file.source).filename().string(); }

std::string percent_of(int64_t part, int64_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", whole > 0 ? 100.0 * double(part) / double(whole) : 0.0);
    return text;
}

class TextReport : public DiscReport {
public:
    void plan(DiscKind kind, Norm norm, int64_t medium, const DiscPlan& plan, const std::vector<DiscSource>& files) override
    {
        std::printf("Plan: %s, %s, medium %s\n", std::string(kind_name(kind)).c_str(), std::string(norm_name(norm)).c_str(),
                    size_text(medium).c_str());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].left_out) continue;
            std::printf("  %2zu. %s  %.1f s  video %d kbit/s  %s%s\n", i + 1, name_of(files[i]).c_str(), files[i].seconds,
                        plan.files[i].video_bps / 1000, size_text(plan.files[i].bytes).c_str(),
                        plan.disc_totals.size() > 1 ? (" on CD " + std::to_string(plan.files[i].disc)).c_str() : "");
        }
        if (!plan.fits) return failed(plan.refusal);
        if (plan.disc_totals.size() > 1) {
            int on_first = 0;
            for (const FilePlan& file : plan.files) on_first += file.disc == 1 ? 1 : 0;
            std::printf("The list needs %zu CDs; %d file(s) fit on the first\n", plan.disc_totals.size(), on_first);
        }
        for (std::size_t d = 0; d < plan.disc_totals.size(); ++d)
            std::printf("Planned%s: %s of %s (%s)\n", plan.disc_totals.size() > 1 ? (" CD " + std::to_string(d + 1)).c_str() : "",
                        size_text(plan.disc_totals[d]).c_str(), size_text(medium).c_str(),
                        percent_of(plan.disc_totals[d], medium).c_str());
        std::fflush(stdout);
    }
    void left_out(const DiscSource& file) override
    {
        std::printf("Left out: %s: %s\n", file.source.c_str(), file.reason.c_str());
        std::fflush(stdout);
    }
    void converted(int index, const DiscSource& file, int64_t planned, int next_bps) override
    {
        std::printf("Converted %d. %s: %s (planned %s)", index + 1, name_of(file).c_str(), size_text(file.bytes).c_str(),
                    size_text(planned).c_str());
        if (next_bps > 0) std::printf("; the next files at %d kbit/s", next_bps / 1000);
        std::printf("\n");
        std::fflush(stdout);
    }
    void redo(int index, const DiscSource& file, int video_bps) override
    {
        std::printf("Again %d. %s at %d kbit/s: its size missed the plan by more than the rest can take\n", index + 1,
                    name_of(file).c_str(), video_bps / 1000);
        std::fflush(stdout);
    }
    void step(const std::string& what) override
    {
        std::printf("%s\n", what.c_str());
        std::fflush(stdout);
    }
    void failed(const std::string& message) override { std::fprintf(stderr, "quillon: %s\n", message.c_str()); }
    void images(const std::vector<DiscImage>& images, int64_t medium, int left_out) override
    {
        for (const DiscImage& image : images) {
            std::printf("Image %s: %s of %s (%s)\n", image.name.c_str(), size_text(image.bytes).c_str(),
                        size_text(medium).c_str(), percent_of(image.bytes, medium).c_str());
            if (image.bytes > medium)
                std::printf("The image is larger than the medium by %s\n", size_text(image.bytes - medium).c_str());
        }
        if (left_out > 0) std::printf("%d file(s) left out (see above)\n", left_out);
        std::fflush(stdout);
    }
};

class JsonReport : public DiscReport {
public:
    void plan(DiscKind kind, Norm norm, int64_t medium, const DiscPlan& plan, const std::vector<DiscSource>& files) override
    {
        std::string list = "[";
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].left_out) continue;
            JsonObject file;
            file.add("index", int(i)).add("source", files[i].source).add("seconds", files[i].seconds)
                .add("video_bps", plan.files[i].video_bps).add("planned_bytes", plan.files[i].bytes)
                .add("disc", plan.files[i].disc);
            list += (list.size() > 1 ? "," : "") + file.text();
        }
        std::string totals = "[";
        for (int64_t total : plan.disc_totals) totals += (totals.size() > 1 ? "," : "") + std::to_string(total);
        JsonObject line;
        line.add("event", "plan").add("format", kind_name(kind)).add("norm", norm_name(norm)).add("medium_bytes", medium)
            .add("fits", plan.fits).add("discs", int(plan.disc_totals.size())).add_raw("planned_bytes", totals + "]")
            .add_raw("files", list + "]");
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
        print(JsonObject().add("event", "again").add("index", index).add("source", file.source).add("video_bps", video_bps));
    }
    void step(const std::string& what) override { print(JsonObject().add("event", "step").add("text", what)); }
    void failed(const std::string& message) override { print(JsonObject().add("event", "error").add("message", message)); }
    void images(const std::vector<DiscImage>& images, int64_t medium, int left_out) override
    {
        for (const DiscImage& image : images)
            print(JsonObject().add("event", "image").add("file", image.name).add("bytes", image.bytes)
                      .add("medium_bytes", medium).add("fill", medium > 0 ? double(image.bytes) / double(medium) : 0.0));
        print(JsonObject().add("event", "summary").add("images", int(images.size())).add("left_out", left_out));
    }

private:
    static void print(const JsonObject& object)
    {
        std::printf("%s\n", object.text().c_str());
        std::fflush(stdout);
    }
};

} // namespace

std::unique_ptr<DiscReport> make_disc_report(bool json)
{
    if (json) return std::make_unique<JsonReport>();
    return std::make_unique<TextReport>();
}

} // namespace quillon::cli
