// The turn a stream's display matrix asks for (phones store portrait
// recordings sideways and say so in the container).
#pragma once

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

// 0, 90, 180 or 270: how far the stored pictures must be turned clockwise to
// show upright. 0 without a display matrix, or for one that is no quarter turn.
int display_rotation(const AVStream* stream);

} // namespace quillon
