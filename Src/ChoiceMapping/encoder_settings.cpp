// Encoder settings chosen by measurement on natural footage (the quality
// benchmark in bench/): see the README's quality table for what each bought.
#include "ChoiceMapping/encoder_settings.h"

namespace quillon {
namespace {

constexpr std::string_view effort_names[] = {"Fast", "Balanced", "Best"};

// The effort's macroblock decision, quantisation and motion search.
constexpr std::string_view effort_lines[] = {
    // Fast: the encoder's quick defaults.
    "",
    // Balanced
    "mbd=2\ntrellis=1\n",
    // Best
    "mbd=2\ntrellis=2\nmpv_flags=+cbp_rd+mv0\ncmp=2\nsubcmp=2\nlast_pred=2\n",
};

} // namespace

std::span<const std::string_view> Efforts() { return effort_names; }

PictureStructure PictureStructureFor(bool mpeg1, int bit_rate, bool constant_rate)
{
    (void)mpeg1;
    (void)bit_rate;
    (void)constant_rate;
    return {2, 1};
}

std::string EncoderOptionLines(const PictureStructure& structure, Effort effort)
{
    std::string lines = "bf=" + std::to_string(structure.BFrames) + "\n";
    if (structure.BFrames > 0) lines += "b_strategy=" + std::to_string(structure.BStrategy) + "\n";
    const int index = int(effort);
    if (index >= 0 && index < int(std::size(effort_lines))) lines += effort_lines[index];
    return lines;
}

} // namespace quillon
