// Fits a list onto a disc: each file gets a video rate so that the list fills
// the medium with the same quality per pixel for every file, within the disc
// format's limits. Files already converted count with their real size, so the
// plan is redone after each file from what was really written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::disc {

enum class DiscKind { dvd, svcd, vcd };

// The rates and costs of one disc format.
struct DiscRules {
    DiscKind kind;
    int audio_bps;
    int min_video_bps;   // the lowest rate worth watching; below it the list is refused
    int max_video_bps;
    bool fixed_rate;     // VCD: every file at max_video_bps
    double pack_factor;  // disc bytes per byte of audio and video (pack and packet headers)
    int nav_bytes_per_s; // navigation packs (DVD)
    int64_t fixed_bytes; // file system, lead-in and the like, once per disc
    int64_t title_bytes; // per file: its tables, or a CD track's gaps
};

const DiscRules& rules_for(DiscKind kind);

// The medium's capacity in bytes: "dvd5" 4.7e9, "dvd9" 8.5e9, "cd700" and
// "cd800" (80 and 90 minutes of CD sectors, counted as the .bin image holds
// them), or a size such as "500M", "4.3G", "800k" (powers of 1000) or plain
// bytes. Nothing for a text it cannot read.
std::optional<int64_t> medium_bytes(std::string_view text);

struct PlanFile {
    double seconds = 0;      // the source's duration
    int64_t real_bytes = -1; // the converted file's size, once converted
    bool left_out = false;   // failed: not on the disc
};

struct PlanRequest {
    DiscKind kind = DiscKind::dvd;
    int64_t medium = 0;      // bytes
    int64_t menu_bytes = 0;  // what the menu takes (0: no menu)
    std::vector<PlanFile> files;
};

struct FilePlan {
    int video_bps = 0;
    int64_t bytes = 0; // on the disc: planned, or the real size once converted
    int disc = 0;      // 1-based: the CD it goes on (always 1 for DVD)
};

struct DiscPlan {
    bool fits = false;
    std::string refusal;   // why not, with by how much
    std::vector<int64_t> disc_totals; // planned bytes on each CD (or the one DVD)
    std::vector<FilePlan> files;
};

// Aims a little below the medium so the files' misses stay within it.
constexpr double planned_fill = 0.975;

DiscPlan plan_disc(const PlanRequest& request);

// Bytes a file of this length takes on the disc at a video rate (its audio,
// packs and navigation included); for CDs, in .bin sectors.
int64_t disc_bytes_for(const DiscRules& rules, double seconds, int video_bps);
// A converted file's size on the disc.
int64_t disc_bytes_of_file(const DiscRules& rules, int64_t file_bytes);

// The rate at which a file of `seconds` converted at `video_bps` to
// `real_bytes` on the disc would have come to `planned_bytes`, a little under
// it, within the format's limits: the rate of its second conversion.
int corrected_rate(const DiscRules& rules, double seconds, int video_bps, int64_t planned_bytes, int64_t real_bytes);

// "4.70 GB", "812.3 MB", "96.1 kB": sizes as disc makers count them.
std::string size_text(int64_t bytes);

} // namespace quillon::disc
