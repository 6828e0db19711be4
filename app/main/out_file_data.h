// TOutFileData: what the conversion list keeps for one row besides its task:
// copies of the two options records and the options dialog's choices as list
// indexes and slider positions, so that "Conversion Settings" can show them
// again. -9999 means "not set" (the check box was off).
//
// Contract with the options dialog: the dialog speaks quillon::OutputChoices;
// ChoicesOf() and SetChoices() convert between the two, the -9999 markers
// standing for the unchecked "Adjust Volume", "Video Bit Rate" and "Audio Bit
// Rate" boxes. MakeOutFileData() builds a row's data from a probed file and the
// choices with the shared choice mapping (Src/ChoiceMapping).
#pragma once

#include <string>

#include "ChoiceMapping/output_choices.h"
#include "Options/options_records.h"

namespace quillon {
class TCustomAVProbe;
}

namespace quillon::app {

inline constexpr int NotSet = -9999;

struct TOutFileData {
    TOutputOptions OutputOptions;
    TInputOptions InputOptions;
    int FormatIndex = 0;
    int QualityIndex = 0;
    int FrameSizeIndex = 0;     // index into FrameSizes(); -1: FrameSizeText is a typed "WxH"
    int VideoCodecIndex = 0;    // the dialog's hidden codec list; kept as shown
    int AudioCodecIndex = 0;    // the dialog's disabled codec list; kept as shown
    int AspectIndex = 0;
    int TVTypeIndex = 0;
    int VolumeLevel = NotSet;   // 0..512 when "Adjust Volume" is checked
    int SampleRateIndex = 0;
    int ChannelsIndex = 0;
    int AudioKbps = NotSet;     // when "Audio Bit Rate" is checked
    int VideoKbps = NotSet;     // when "Video Bit Rate" is checked
    bool UseAVI = false;
    int EffortIndex = 1;        // index into Efforts(): Balanced unless chosen
    bool NormaliseLoudness = false;
    double LoudnessTarget = -23; // LUFS
    int FrameRateIndex = 0;     // kept per row, unlike the other fields' source program
    std::string FrameSizeText;  // the frame size as chosen ("320x240", or empty for the source's)
};

// The dialog's choices that the row's fields describe.
OutputChoices ChoicesOf(const TOutFileData& data);
// Fills the choice fields from the dialog's choices (records untouched).
void SetChoices(TOutFileData& data, const OutputChoices& choices);

// The row data for the file loaded in the probe: records built by the choice
// mapping (output into `output_folder`), choice fields from `choices`.
TOutFileData MakeOutFileData(TCustomAVProbe& probe, const OutputChoices& choices, const std::string& output_folder);

} // namespace quillon::app
