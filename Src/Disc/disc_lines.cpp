/*
 * Turns a disc run's plan, its per-file events and its finished images into English text lines.
 * plan_lines and image_lines return whole blocks of lines, and the other functions return one line
 * each. Every size goes through size_text. Every rate is printed in kbit/s by dividing bits per
 * second by 1000.
 */
#include "Disc/disc_lines.h"

#include <cstdio>
#include <filesystem>

namespace quillon::disc {
namespace {

std::string name_of(const DiscSource& file) { return std::filesystem::path(file.source).filename().string(); }

template <typename... Values>
std::string formatted(const char* format, Values... values)
{
    // snprintf cuts any result longer than 1023 characters.
    char text[1024];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

// Any kind other than dvd or svcd reads as VCD.
std::string_view kind_name(DiscKind kind) { return kind == DiscKind::dvd ? "DVD" : kind == DiscKind::svcd ? "SVCD" : "VCD"; }

std::string percent_of(int64_t part, int64_t whole)
{
    // A zero or negative whole gives "0.0 %" instead of dividing by it; "%%" prints the percent
    // sign. For example, 1796000000 of 4700000000 gives "38.2 %".
    return formatted("%.1f %%", whole > 0 ? 100.0 * double(part) / double(whole) : 0.0);
}

std::vector<std::string> plan_lines(DiscKind kind, Norm norm, int64_t medium, const DiscPlan& plan,
                                    const std::vector<DiscSource>& files)
{
    std::vector<std::string> lines{"Plan: " + std::string(kind_name(kind)) + ", " + std::string(norm_name(norm)) +
                                   ", medium " + size_text(medium)};
    // The plan is split over CDs only when it has more than one disc total. Only then do the file
    // lines name their CD and the totals get numbered.
    const bool cds = plan.disc_totals.size() > 1;
    // Each file is numbered by its place in the full list, so a left-out file leaves a gap.
    // plan.files is indexed the same way as files.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].left_out) continue;
        lines.push_back(formatted("  %2zu. %s  %.1f s  video %d kbit/s  %s%s", i + 1, name_of(files[i]).c_str(),
                                  files[i].seconds, plan.files[i].video_bps / 1000, size_text(plan.files[i].bytes).c_str(),
                                  cds ? (" on CD " + std::to_string(plan.files[i].disc)).c_str() : ""));
    }
    // A plan that does not fit ends after the file lines, with no totals.
    if (!plan.fits) return lines;
    if (cds) {
        int on_first = 0;
        // Files the planner skipped keep disc 0, so only files placed on CD 1 are counted.
        for (const FilePlan& file : plan.files) on_first += file.disc == 1 ? 1 : 0;
        lines.push_back(formatted("The list needs %zu CDs; %d file(s) fit on the first", plan.disc_totals.size(), on_first));
    }
    for (std::size_t d = 0; d < plan.disc_totals.size(); ++d)
        lines.push_back("Planned" + (cds ? " CD " + std::to_string(d + 1) : std::string()) + ": " +
                        size_text(plan.disc_totals[d]) + " of " + size_text(medium) + " (" +
                        percent_of(plan.disc_totals[d], medium) + ")");
    return lines;
}

std::string left_out_line(const DiscSource& file) { return "Left out: " + file.source + ": " + file.reason; }

std::string converted_line(int index, const DiscSource& file, int64_t planned, int next_bps)
{
    // index is zero-based and is shown from 1.
    std::string line = formatted("Converted %d. %s: %s (planned %s)", index + 1, name_of(file).c_str(),
                                 size_text(file.bytes).c_str(), size_text(planned).c_str());
    // For example, next_bps 5400000 appends "the next files at 5400 kbit/s", while 0 appends
    // nothing.
    if (next_bps > 0) line += formatted("; the next files at %d kbit/s", next_bps / 1000);
    return line;
}

std::string redo_line(int index, const DiscSource& file, int video_bps)
{
    return formatted("Again %d. %s at %d kbit/s: its size missed the plan by more than the rest can take", index + 1,
                     name_of(file).c_str(), video_bps / 1000);
}

std::vector<std::string> image_lines(const std::vector<DiscImage>& images, int64_t medium, int left_out)
{
    std::vector<std::string> lines;
    for (const DiscImage& image : images) {
        lines.push_back("Image " + image.name + ": " + size_text(image.bytes) + " of " + size_text(medium) + " (" +
                        percent_of(image.bytes, medium) + ")");
        // An image over the medium gets a second line with the excess. For example, 4.80 GB on
        // 4.70 GB reports 100.0 MB.
        if (image.bytes > medium) lines.push_back("The image is larger than the medium by " + size_text(image.bytes - medium));
    }
    if (left_out > 0) lines.push_back(std::to_string(left_out) + " file(s) left out (see above)");
    return lines;
}

} // namespace quillon::disc
