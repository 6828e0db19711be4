/*
 * Converts between a row's stored choice fields and the options dialog's OutputChoices, and builds
 * a row's data from a probed file. ChoicesOf reads the fields back for the dialog, and SetChoices
 * writes them. MakeOutFileData first builds both options records from the probe's ChoiceSource and
 * then stores the choices. Unchecked boxes are kept as NotSet in the integer fields.
 */
#include "main/out_file_data.h"

#include <algorithm>

#include "ChoiceMapping/choice_source.h"

namespace quillon::app {
namespace {

// An unchecked box stores NotSet whatever its value, so ChoicesOf's != NotSet test recovers the
// box's state: AdjustVolume false with Volume 256 gives -9999.
int marked(bool checked, int value) { return checked ? value : NotSet; }

int frame_size_index(const std::string& text)
{
    // Empty text gives index 0. Text not in FrameSizes() gives -1, which marks a typed size.
    if (text.empty()) return 0;
    const auto sizes = FrameSizes();
    const auto found = std::find(sizes.begin(), sizes.end(), text);
    return found == sizes.end() ? -1 : int(found - sizes.begin());
}

} // namespace

OutputChoices ChoicesOf(const TOutFileData& data)
{
    OutputChoices choices;
    choices.Format = data.FormatIndex;
    choices.Quality = data.QualityIndex;
    // Any index outside FrameSizes(), including -1, falls back to the stored FrameSizeText.
    choices.FrameSize = data.FrameSizeIndex >= 0 && data.FrameSizeIndex < int(FrameSizes().size())
                            ? std::string(FrameSizes()[data.FrameSizeIndex])
                            : data.FrameSizeText;
    choices.FrameRate = data.FrameRateIndex;
    choices.Aspect = data.AspectIndex;
    choices.TVType = data.TVTypeIndex;
    // When the level is NotSet, choices.Volume keeps OutputChoices' own default.
    choices.AdjustVolume = data.VolumeLevel != NotSet;
    if (choices.AdjustVolume) choices.Volume = data.VolumeLevel;
    choices.SetVideoBitRate = data.VideoKbps != NotSet;
    if (choices.SetVideoBitRate) choices.VideoKbps = data.VideoKbps;
    choices.SetAudioBitRate = data.AudioKbps != NotSet;
    if (choices.SetAudioBitRate) choices.AudioKbps = data.AudioKbps;
    choices.SampleRate = data.SampleRateIndex;
    choices.Channels = data.ChannelsIndex;
    choices.AviContainer = data.UseAVI;
    choices.Effort = data.EffortIndex;
    choices.NormaliseLoudness = data.NormaliseLoudness;
    choices.LoudnessTarget = data.LoudnessTarget;
    return choices;
}

void SetChoices(TOutFileData& data, const OutputChoices& choices)
{
    data.FormatIndex = choices.Format;
    data.QualityIndex = choices.Quality;
    data.FrameSizeIndex = frame_size_index(choices.FrameSize);
    // The text is stored even when an index is found, so that a -1 index can still be restored
    // from it.
    data.FrameSizeText = choices.FrameSize;
    data.FrameRateIndex = choices.FrameRate;
    data.AspectIndex = choices.Aspect;
    data.TVTypeIndex = choices.TVType;
    data.VolumeLevel = marked(choices.AdjustVolume, choices.Volume);
    data.VideoKbps = marked(choices.SetVideoBitRate, choices.VideoKbps);
    data.AudioKbps = marked(choices.SetAudioBitRate, choices.AudioKbps);
    data.SampleRateIndex = choices.SampleRate;
    data.ChannelsIndex = choices.Channels;
    data.UseAVI = choices.AviContainer;
    data.EffortIndex = choices.Effort;
    data.NormaliseLoudness = choices.NormaliseLoudness;
    data.LoudnessTarget = choices.LoudnessTarget;
}

TOutFileData MakeOutFileData(TCustomAVProbe& probe, const OutputChoices& choices, const std::string& output_folder)
{
    const ChoiceSource source = ChoiceSourceFromProbe(probe);
    TOutFileData data;
    // The records are built before SetChoices, which leaves them untouched.
    data.OutputOptions = BuildOutputOptions(choices, output_folder, source);
    data.InputOptions = BuildInputOptions(source);
    SetChoices(data, choices);
    return data;
}

} // namespace quillon::app
