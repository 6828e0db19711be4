// The video encoder's settings for an output: the picture structure its
// codec and effort do best with, and the work the effort spends per picture.
// Both are engine option lines ("name=value"), which a task's own extra
// lines follow and so override. The values were chosen by measuring natural
// footage with the quality benchmark (bench/quality_bench.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillon {

enum class Effort { fast = 0, balanced = 1, best = 2 };

// "Fast", "Balanced", "Best", in Effort's order.
std::span<const std::string_view> Efforts();

// What the settings depend on.
struct EncoderTarget {
    bool Mpeg1 = false; // MPEG-1 video (VCD, MPEG1, M1V), else MPEG-2
    int BitRate = -1;   // video bit/s; <= 0 unknown
    Effort Level = Effort::balanced;
};

// B-pictures between reference pictures and the way they are placed.
struct PictureStructure {
    int BFrames;
    int BStrategy; // 0 fixed, 1 by a quick look at each picture, 2 by trial encodes
};

PictureStructure PictureStructureFor(const EncoderTarget& target);

// The option lines of the structure and the effort, one per line.
std::string EncoderOptionLines(const EncoderTarget& target);

} // namespace quillon
