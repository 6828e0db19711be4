// Which of the user's choices a VCD, SVCD or DVD file cannot follow, so the
// command line can say so: the disc's audio, the norm's picture and rate,
// a video bit rate outside the disc's limits, a 16:9 aspect on a VCD.
#include <algorithm>
#include <cctype>

#include "ChoiceMapping/disc_formats.h"
#include "ChoiceMapping/output_choices.h"

namespace quillon {
namespace {

std::string hz(int rate) { return std::to_string(rate) + " Hz"; }
std::string kbps(int bit_rate) { return std::to_string(bit_rate / 1000) + " kbit/s"; }

// "25" or "29.97" for a TV type, both with their norms for "Auto".
std::string norm_value(std::string_view pal, std::string_view ntsc, int tv_type)
{
    if (tv_type == 1) return std::string(pal);
    if (tv_type == 2) return std::string(ntsc);
    return std::string(pal) + " (PAL) or " + std::string(ntsc) + " (NTSC)";
}

// The asked picture size, "WxH"; empty for the source's.
std::string asked_size(const OutputChoices& choices)
{
    std::string size = choices.FrameSize.substr(0, choices.FrameSize.find(' '));
    std::transform(size.begin(), size.end(), size.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return size == "auto" ? std::string() : size;
}

void add_picture(std::vector<DiscOverride>& found, const OutputChoices& choices)
{
    const int tv = choices.TVType;
    const std::string size = asked_size(choices);
    if (!size.empty() && size != DiscFrameSize(choices.Format, tv))
        found.push_back({"size", size,
                         norm_value(DiscFrameSize(choices.Format, 1), DiscFrameSize(choices.Format, 2), tv)});
    const auto rates = FrameRates();
    if (choices.FrameRate > 0 && choices.FrameRate < int(rates.size()) && choices.FrameRate != DiscFrameRateItem(tv))
        found.push_back({"frame rate", std::string(rates[choices.FrameRate]),
                         norm_value(rates[DiscFrameRateItem(1)], rates[DiscFrameRateItem(2)], tv)});
}

void add_bit_rates(std::vector<DiscOverride>& found, const OutputChoices& choices, const DiscFormat& disc)
{
    const int video = choices.VideoKbps * 1000;
    if (choices.SetVideoBitRate && video > 0 && DiscVideoBitRate(disc, video) != video)
        found.push_back({"video bit rate", kbps(video), kbps(DiscVideoBitRate(disc, video))});
    if (choices.SetAudioBitRate && choices.AudioKbps * 1000 != disc.AudioBitRate)
        found.push_back({"audio bit rate", kbps(choices.AudioKbps * 1000), kbps(disc.AudioBitRate)});
}

void add_audio(std::vector<DiscOverride>& found, const OutputChoices& choices, const DiscFormat& disc)
{
    const auto rates = SampleRates();
    if (choices.SampleRate > 0 && choices.SampleRate < int(rates.size()) &&
        rates[choices.SampleRate] != std::to_string(disc.SampleRate))
        found.push_back({"sample rate", std::string(rates[choices.SampleRate]) + " Hz", hz(disc.SampleRate)});
    if (choices.Channels == 1) found.push_back({"channels", "mono", "stereo"});
}

} // namespace

std::vector<DiscOverride> DiscOverrides(const OutputChoices& choices)
{
    const auto formats = OutputFormats();
    if (choices.Format < 0 || choices.Format >= int(formats.size())) return {};
    const DiscFormat* disc = DiscFormatFor(formats[choices.Format].Target);
    if (!disc) return {};
    std::vector<DiscOverride> found;
    add_picture(found, choices);
    if (!disc->WideScreen && choices.Aspect == 2) found.push_back({"aspect", "16:9", "4:3"});
    add_bit_rates(found, choices, *disc);
    add_audio(found, choices, *disc);
    return found;
}

} // namespace quillon
