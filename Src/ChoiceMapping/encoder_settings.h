// The video encoder's settings for an output: the picture structure its
// format and rate do best with, and the work the chosen effort spends per
// picture. Both are engine option lines ("name=value"), which the task's
// own extra lines follow and so override.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillon {

enum class Effort { fast = 0, balanced = 1, best = 2 };

// "Fast", "Balanced", "Best", in Effort's order.
std::span<const std::string_view> Efforts();

// B-pictures between reference pictures and the way they are chosen.
struct PictureStructure {
    int BFrames;
    int BStrategy; // 0 fixed, 1 or 2 placed by the encoder's look-ahead
};

// What suits an MPEG-1 (`mpeg1`) or MPEG-2 video of `bit_rate` bit/s
// (<= 0: unknown); `constant_rate` is a VCD's fixed rate.
PictureStructure PictureStructureFor(bool mpeg1, int bit_rate, bool constant_rate);

// The option lines of the structure and the effort, one per line.
std::string EncoderOptionLines(const PictureStructure& structure, Effort effort);

} // namespace quillon
