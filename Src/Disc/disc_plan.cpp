// The disc planner: one video rate for every waiting file (the pictures of a
// disc all have the norm's size, so the same rate is the same quality per
// pixel), chosen so the list fills the medium.
#include "Disc/disc_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ChoiceMapping/disc_formats.h"

namespace quillon::disc {
namespace {

constexpr int cd_sector = 2352;      // a CD sector as the .bin image holds it
constexpr int cd_pack = 2324;        // one VCD/SVCD pack per sector
constexpr int64_t cd_track_sectors = 225; // pregap and the track's front and rear margins
constexpr int64_t cd_system_sectors = 450; // the VCD file system track and the lead-out gap

DiscRules make_rules(DiscKind kind)
{
    const DiscFormat& format = *DiscFormatFor(kind == DiscKind::vcd ? 1 : kind == DiscKind::svcd ? 2 : 3);
    const double cd_factor = 1.01 * cd_sector / cd_pack;
    switch (kind) {
    case DiscKind::dvd:
        // Video within 9.8 Mbit/s and the whole stream within 10.08, as far
        // as the encoder's own limit for DVD files goes.
        return {kind, format.AudioBitRate, 1000000,
                std::min({9800000, 10080000 - format.AudioBitRate, format.MaxVideoBitRate}), false, 1.02, 3500,
                int64_t(960) * 1024, int64_t(24) * 1024};
    case DiscKind::svcd:
        return {kind, format.AudioBitRate, 800000, std::min(2600000 - format.AudioBitRate, format.MaxVideoBitRate),
                false, cd_factor, 0, cd_system_sectors * cd_sector, cd_track_sectors * cd_sector};
    case DiscKind::vcd: break;
    }
    return {kind, format.AudioBitRate, format.MaxVideoBitRate, format.MaxVideoBitRate, true, cd_factor, 0,
            cd_system_sectors * cd_sector, cd_track_sectors * cd_sector};
}

struct NamedMedium {
    std::string_view name;
    int64_t bytes;
};

constexpr NamedMedium named_media[] = {
    {"dvd5", 4700000000}, {"dvd9", 8500000000},
    {"cd700", int64_t(360000) * cd_sector}, {"cd800", int64_t(405000) * cd_sector}};

int64_t title_cost(const DiscRules& rules, const PlanFile& file, int video_bps)
{
    const int64_t body = file.real_bytes >= 0 ? disc_bytes_of_file(rules, file.real_bytes)
                                              : disc_bytes_for(rules, file.seconds, video_bps);
    return body + rules.title_bytes;
}

// The rate at which `seconds` of waiting files fill `room` bytes.
int rate_filling(const DiscRules& rules, int64_t room, double seconds)
{
    if (seconds <= 0) return rules.max_video_bps;
    const double per_second = (double(room) / seconds - rules.nav_bytes_per_s) / rules.pack_factor;
    const double rate = per_second * 8 - rules.audio_bps;
    return rate >= rules.max_video_bps ? rules.max_video_bps : int(std::floor(std::max(rate, 0.0) / 1000) * 1000);
}

void refuse(DiscPlan& plan, int64_t excess, const std::string& what)
{
    plan.fits = false;
    plan.refusal = what + " by " + size_text(excess);
}

// Every waiting file at `rate` on one disc; the totals of a plan that fits.
void lay_on_one_disc(const PlanRequest& request, const DiscRules& rules, int rate, DiscPlan& plan)
{
    int64_t total = rules.fixed_bytes + request.menu_bytes;
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        const PlanFile& file = request.files[i];
        if (file.left_out) continue;
        plan.files[i] = {file.real_bytes >= 0 ? 0 : rate, title_cost(rules, file, rate) - rules.title_bytes, 1};
        total += plan.files[i].bytes + rules.title_bytes;
    }
    plan.disc_totals = {total};
    plan.fits = total <= request.medium;
    if (!plan.fits) refuse(plan, total - request.medium, "the list does not fit on the medium even at the lowest rate");
}

DiscPlan plan_one_disc(const PlanRequest& request, const DiscRules& rules)
{
    DiscPlan plan;
    plan.files.resize(request.files.size());
    int64_t fixed = rules.fixed_bytes + request.menu_bytes;
    double waiting = 0;
    for (const PlanFile& file : request.files) {
        if (file.left_out) continue;
        if (file.real_bytes >= 0) fixed += title_cost(rules, file, 0);
        else {
            fixed += rules.title_bytes;
            waiting += file.seconds;
        }
    }
    const int64_t room = int64_t(double(request.medium) * planned_fill) - fixed;
    const int rate = std::max(rate_filling(rules, room, waiting), rules.min_video_bps);
    lay_on_one_disc(request, rules, rate, plan);
    return plan;
}

// In list order, a new CD whenever the next file does not fit; never a file across two.
DiscPlan plan_cds(const PlanRequest& request, const DiscRules& rules, int rate)
{
    DiscPlan plan;
    plan.files.resize(request.files.size());
    const int64_t room = request.medium - rules.fixed_bytes;
    int64_t used = room; // forces the first CD
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        const PlanFile& file = request.files[i];
        if (file.left_out) continue;
        const int64_t cost = title_cost(rules, file, rate);
        if (cost > room) {
            refuse(plan, cost - room, "file " + std::to_string(i + 1) + " is longer than one CD holds");
            return plan;
        }
        if (used + cost > room) {
            plan.disc_totals.push_back(rules.fixed_bytes);
            used = 0;
        }
        used += cost;
        plan.disc_totals.back() += cost;
        plan.files[i] = {file.real_bytes >= 0 ? 0 : rate, cost - rules.title_bytes, int(plan.disc_totals.size())};
    }
    plan.fits = true;
    return plan;
}

// SVCD fills one CD when the list fits on it at a sensible rate; a longer
// list goes at the best rate onto as many CDs as it needs, its longest file
// still within one.
DiscPlan plan_svcd(const PlanRequest& request, const DiscRules& rules)
{
    DiscPlan one = plan_one_disc(request, rules);
    if (one.fits) return one;
    double longest = 0;
    for (const PlanFile& file : request.files)
        if (!file.left_out && file.real_bytes < 0) longest = std::max(longest, file.seconds);
    const int64_t room = request.medium - rules.fixed_bytes - rules.title_bytes;
    return plan_cds(request, rules, std::max(rate_filling(rules, room, longest), rules.min_video_bps));
}

} // namespace

const DiscRules& rules_for(DiscKind kind)
{
    static const DiscRules dvd = make_rules(DiscKind::dvd), svcd = make_rules(DiscKind::svcd),
                           vcd = make_rules(DiscKind::vcd);
    return kind == DiscKind::dvd ? dvd : kind == DiscKind::svcd ? svcd : vcd;
}

std::optional<int64_t> medium_bytes(std::string_view text)
{
    for (const NamedMedium& medium : named_media)
        if (text == medium.name) return medium.bytes;
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data() || !std::isfinite(number) || number <= 0) return std::nullopt;
    const std::string_view unit = text.substr(std::size_t(end - text.data()));
    double scale = 0;
    if (unit.empty()) scale = 1;
    else if (unit == "k" || unit == "K") scale = 1e3;
    else if (unit == "M") scale = 1e6;
    else if (unit == "G") scale = 1e9;
    const double bytes = number * scale;
    if (bytes < 1 || bytes > 1e15) return std::nullopt;
    return int64_t(bytes);
}

int64_t disc_bytes_for(const DiscRules& rules, double seconds, int video_bps)
{
    const double stream = seconds * double(video_bps + rules.audio_bps) / 8 * rules.pack_factor;
    return int64_t(std::ceil(stream + seconds * rules.nav_bytes_per_s));
}

int64_t disc_bytes_of_file(const DiscRules& rules, int64_t file_bytes)
{
    if (rules.kind == DiscKind::dvd) return file_bytes;
    return (file_bytes + cd_pack - 1) / cd_pack * cd_sector;
}

DiscPlan plan_disc(const PlanRequest& request)
{
    const DiscRules& rules = rules_for(request.kind);
    switch (request.kind) {
    case DiscKind::dvd: return plan_one_disc(request, rules);
    case DiscKind::svcd: return plan_svcd(request, rules);
    case DiscKind::vcd: break;
    }
    return plan_cds(request, rules, rules.max_video_bps);
}

int corrected_rate(const DiscRules& rules, double seconds, int video_bps, int64_t planned_bytes, int64_t real_bytes)
{
    if (seconds <= 0) return video_bps;
    const double miss_bps = double(real_bytes - planned_bytes) * 8 / (rules.pack_factor * seconds);
    const double rate = (video_bps - miss_bps) * 0.98;
    return int(std::clamp(rate, double(rules.min_video_bps), double(rules.max_video_bps))) / 1000 * 1000;
}

std::string size_text(int64_t bytes)
{
    const double value = double(bytes);
    char text[32];
    if (value >= 1e9) std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
    else if (value >= 1e6) std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    else std::snprintf(text, sizeof text, "%.1f kB", value / 1e3);
    return text;
}

} // namespace quillon::disc
