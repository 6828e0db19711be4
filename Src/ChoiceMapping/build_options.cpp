// BuildOutputOptions and BuildInputOptions: the choices of the options window
// (or the command line) turned into a task's options records.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

#include "ChoiceMapping/disc_formats.h"
#include "ChoiceMapping/encoder_settings.h"
#include "ChoiceMapping/output_choices.h"

namespace quillon {
namespace {

template <typename List>
bool in_list(const List& list, int index)
{
    return index >= 0 && index < int(list.size());
}

// The whole text as a decimal integer, or `fallback`.
int decimal_or(std::string_view text, int fallback)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

int kbps_to_bps(int kbps)
{
    return int(std::clamp<int64_t>(int64_t(kbps) * 1000, INT_MIN, INT_MAX));
}

std::string lower(std::string_view text)
{
    std::string result;
    for (char c : text) result += char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// "Auto - Original" (or nothing, or "auto") keeps the source's size; an item
// such as "720x576 - DVD" is cut at its first space.
std::string frame_size_text(const std::string& choice)
{
    if (choice.empty() || choice == FrameSizes()[0] || lower(choice) == "auto") return {};
    const auto space = choice.find(' ', 1);
    return space == std::string::npos ? choice : choice.substr(0, space);
}

// The entry of `list` whose value is nearest to `wanted` (the first of two as near).
template <typename Entry, typename ValueOf>
const Entry& nearest(std::span<const Entry> list, double wanted, ValueOf value_of)
{
    const Entry* best = &list.front();
    for (const Entry& entry : list)
        if (std::abs(double(value_of(entry)) - wanted) < std::abs(double(value_of(*best)) - wanted)) best = &entry;
    return *best;
}

// The picture rates MPEG-1 and MPEG-2 video can signal.
struct MpegFrameRate {
    double value;
    std::string_view text;
};
constexpr MpegFrameRate mpeg_frame_rates[] = {
    {24000.0 / 1001, "24000/1001"}, {24, "24"}, {25, "25"}, {30000.0 / 1001, "30000/1001"},
    {30, "30"}, {50, "50"}, {60000.0 / 1001, "60000/1001"}, {60, "60"},
};

// The rates MPEG audio layer III (with its lower-rate extensions) can carry.
constexpr int mp3_sample_rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// "Auto" keeps the source's rate, or takes the MPEG rate nearest to it; a
// source of unknown rate gets 29.97. A chosen rate goes to the frame rate
// parser as "29" or "23"; the encoder then takes its nearest standard rate
// (29.97 and 23.976).
std::string frame_rate_text(int index, const ChoiceSource& source)
{
    if (!in_list(FrameRates(), index) || index == 0) {
        if (!(source.FrameRate > 0)) return "29";
        return std::string(nearest<MpegFrameRate>(mpeg_frame_rates, source.FrameRate, [](auto& r) { return r.value; }).text);
    }
    const std::string_view item = FrameRates()[index];
    if (item == "29.97") return "29";
    if (item == "23.976") return "23";
    return std::string(item);
}

// "Auto" keeps the source's rate, or takes the MP3 rate nearest to it; a
// source of unknown rate gets 22050 Hz.
int auto_sample_rate(const ChoiceSource& source)
{
    if (source.SampleRate <= 0) return 22050;
    return nearest<int>(mp3_sample_rates, source.SampleRate, [](int rate) { return rate; });
}

std::string aspect_text(int index)
{
    if (index == 1) return "4:3";
    if (index == 2) return "16:9";
    return {};
}

void set_audio_choices(TOutputOptions& options, const OutputChoices& choices, const ChoiceSource& source)
{
    if (in_list(AudioChannelItems(), choices.Channels) && choices.Channels > 0) options.AudioChannels = choices.Channels;
    if (in_list(SampleRates(), choices.SampleRate) && choices.SampleRate > 0)
        options.AudioSampleRate = decimal_or(SampleRates()[choices.SampleRate], 22050);
    if (options.AudioSampleRate == -1) options.AudioSampleRate = auto_sample_rate(source);
    if (choices.AdjustVolume) options.AudioVolume = choices.Volume;
}

void set_picture_choices(TOutputOptions& options, const OutputChoices& choices, const ChoiceSource& source)
{
    options.FrameSize = frame_size_text(choices.FrameSize);
    options.FrameRate = frame_rate_text(choices.FrameRate, source);
    options.FrameAspectRatio = aspect_text(choices.Aspect);
}

// A checked bit rate wins, then the quality preset; "Auto" takes the source's.
void set_bit_rates(TOutputOptions& options, const OutputChoices& choices, const FormatItem& format,
                   const ChoiceSource& source)
{
    const int quality = in_list(format.Quality, choices.Quality) ? choices.Quality : 0;
    const TBitRate preset = format.Quality[quality].Preset;
    if (choices.SetVideoBitRate) options.VideoBitrate = kbps_to_bps(choices.VideoKbps);
    else options.VideoBitrate = quality == 0 ? source.VideoBitRate : kbps_to_bps(preset.VideoKbps);
    if (choices.SetAudioBitRate) options.AudioBitrate = kbps_to_bps(choices.AudioKbps);
    else options.AudioBitrate = quality == 0 ? source.AudioBitRate : kbps_to_bps(preset.AudioKbps);
}

// The user's 4:3 or 16:9 where the disc can show it. Otherwise none: the
// engine takes the disc's aspect nearest to the source's and keeps the
// picture in its shape inside it (black bands where they differ).
std::string disc_aspect(const DiscFormat& disc, const OutputChoices& choices)
{
    if (disc.WideScreen && (choices.Aspect == 1 || choices.Aspect == 2)) return aspect_text(choices.Aspect);
    return {};
}

// A disc file keeps the disc's audio and the norm's picture whatever was
// chosen; only the video bit rate (within the disc's limits) and the display
// aspect (where the disc can show 16:9) follow the choices.
void keep_disc_rules(TOutputOptions& options, const DiscFormat& disc, const OutputChoices& choices)
{
    options.Target = disc.Target;
    options.TargetNorm = in_list(TVTypes(), choices.TVType) ? choices.TVType : 0;
    options.DefaultNorm = 1;
    options.AudioSampleRate = disc.SampleRate;
    options.AudioBitrate = disc.AudioBitRate;
    options.AudioChannels = 2;
    options.VideoBitrate = DiscVideoBitRate(disc, options.VideoBitrate);
    options.FrameRate = std::string(DiscFrameRate(options.TargetNorm));
    options.FrameSize = std::string(DiscFrameSize(choices.Format, options.TargetNorm));
    options.FrameAspectRatio = disc_aspect(disc, choices);
}

void set_format_fields(TOutputOptions& options, const FormatItem& format, const OutputChoices& choices)
{
    if (const DiscFormat* disc = DiscFormatFor(format.Target)) return keep_disc_rules(options, *disc, choices);
    if (format.Tip.ShortName == "MPEG") {
        options.FileFormat = choices.AviContainer ? "avi" : "mpeg";
        options.VideoCodec = lower(format.Tip.Codec);
        options.AudioCodec = "libmp3lame";
    } else if (choices.AviContainer) {
        // The AVI container would otherwise bring its own codecs (MPEG-4 video
        // and MP3 sound) into a file named and chosen as video-only MPEG.
        options.FileFormat = "avi";
        options.VideoCodec = lower(format.Tip.Codec);
        options.DisableAudio = true;
    }
}

// The picture structure and effort settings for the format's codec and rate.
std::string encoder_lines(const FormatItem& format, const OutputChoices& choices, int bit_rate)
{
    EncoderTarget target;
    target.BitRate = bit_rate;
    target.Mpeg1 = format.Target == 1 || format.Tip.Codec == "mpeg1video";
    target.Level = in_list(Efforts(), choices.Effort) ? Effort(choices.Effort) : Effort::balanced;
    return EncoderOptionLines(target);
}

// The engine's line for loudness normalisation, to a tenth of a LU, in the
// C locale's notation whatever the program's locale.
std::string loudness_line(double target)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, std::round(target * 10) / 10, std::chars_format::fixed, 1);
    return "loudness=" + std::string(text, end.ptr) + "\n";
}

} // namespace

TOutputOptions BuildOutputOptions(const OutputChoices& choices, const std::string& output_folder,
                                  const ChoiceSource& source, const NameTaken& taken)
{
    TOutputOptions options;
    const int format_index = in_list(OutputFormats(), choices.Format) ? choices.Format : 0;
    const FormatItem& format = OutputFormats()[format_index];
    set_audio_choices(options, choices, source);
    set_picture_choices(options, choices, source);
    set_bit_rates(options, choices, format, source);
    options.Info.TimeStamp = 0; // stamped with the time of the conversion
    OutputChoices effective = choices;
    effective.Format = format_index;
    set_format_fields(options, format, effective);
    options.FileName = FreeOutputName(OutputBaseName(source.FileName, output_folder), OutputExtension(format_index), taken);
    options.DisableSubtitle = true;
    // Interlaced sources keep their fields where the output can code them, and
    // are deinterlaced where it cannot.
    options.ExtOptions = encoder_lines(format, effective, options.VideoBitrate) + "auto_fields\n";
    if (choices.NormaliseLoudness) options.ExtOptions += loudness_line(choices.LoudnessTarget);
    return options;
}

TInputOptions BuildInputOptions(const ChoiceSource& source)
{
    TInputOptions options;
    options.FileName = source.FileName;
    options.FileFormat = source.FormatName;
    return options;
}

} // namespace quillon
