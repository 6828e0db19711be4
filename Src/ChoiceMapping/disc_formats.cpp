// The disc formats' fixed values, the same as the target presets use.
#include "ChoiceMapping/disc_formats.h"

#include <algorithm>
#include <string>

#include "ChoiceMapping/output_choices.h"

namespace quillon {
namespace {

// In DiscFormat's order: target, sample rate, audio rate, then minimum and maximum video rate.
// SVCD and DVD have a floor of 1 bit/s, so for them only the ceiling limits.
constexpr DiscFormat discs[] = {
    // VCD video is constant-rate: minimum and maximum are both 1150 kbit/s.
    {1, 44100, 224000, 1150000, 1150000, false},
    {2, 44100, 224000, 1, 2516000, true},
    {3, 48000, 448000, 1, 9000000, true},
};

} // namespace

std::span<const DiscFormat> DiscFormats() { return discs; }

const DiscFormat* DiscFormatFor(int target)
{
    for (const DiscFormat& disc : discs)
        if (disc.Target == target) return &disc;
    return nullptr;
}

int DiscVideoBitRate(const DiscFormat& disc, int bit_rate)
{
    // Zero or negative means unknown and passes through, so an unknown source rate of -1 is not
    // raised to the disc's minimum.
    if (bit_rate <= 0) return bit_rate;
    return std::clamp(bit_rate, disc.MinVideoBitRate, disc.MaxVideoBitRate);
}

std::string_view DiscFrameRate(int tv_type)
{
    if (tv_type == 1) return "25";
    if (tv_type == 2) return "30000/1001";
    return {};
}

std::string QualityText(const FormatItem& format, int quality)
{
    const QualityItem& item = format.Quality[static_cast<std::size_t>(quality)];
    const DiscFormat* disc = DiscFormatFor(format.Target);
    // The rates are rebuilt from the first "Video:"; for example, a VCD row asking 800 kbit/s
    // shows Video:1150kbps/Audio:224kbps. Auto, non-disc formats and items without that marker
    // keep their own text.
    const std::size_t rates = item.Text.find("Video:");
    if (!disc || item.Preset.VideoKbps <= 0 || rates == std::string_view::npos) return std::string(item.Text);
    const int video = DiscVideoBitRate(*disc, item.Preset.VideoKbps * 1000) / 1000;
    return std::string(item.Text.substr(0, rates)) + "Video:" + std::to_string(video) + "kbps/Audio:" +
           std::to_string(disc->AudioBitRate / 1000) + "kbps";
}

} // namespace quillon
