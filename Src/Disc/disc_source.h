// One file of a disc run: what the prober found, its plan and what became of it.
#pragma once

#include <cstdint>
#include <string>

namespace quillon::disc {

struct DiscSource {
    std::string source;
    double seconds = 0;
    double frame_rate = 0;
    bool wide = false;        // of the converted file (16:9)
    std::string audio{};      // of the converted file: codec, rate, channels
    std::string converted{};  // the disc compatible MPEG in the work folder
    int video_bps = 0;        // the rate it was (or will be) converted at
    int64_t bytes = -1;       // the converted file's size
    bool left_out = false;
    std::string reason{};     // why it was left out
};

// An image (or DVD-Video folder) the run wrote, and its size.
struct DiscImage {
    std::string name;
    int64_t bytes;
};

} // namespace quillon::disc
