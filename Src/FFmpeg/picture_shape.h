// The shape of a picture on screen, and fitting one shape inside another.
#pragma once

#include <string_view>
#include <vector>

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

// The display aspects (width / height as shown) an output can signal for a
// frame of width x height; empty when it can signal any. Disc muxers know 4:3
// and 16:9 (VCD 4:3 only); MPEG-2 video 4:3, 16:9, 2.21:1 and square pixels;
// MPEG-1 video its fourteen pixel shapes.
std::vector<double> signalable_aspects(std::string_view muxer, AVCodecID codec, int width, int height);

// The aspect of the list nearest to `wanted` (by ratio, not difference).
double nearest_aspect(const std::vector<double>& aspects, double wanted);

struct PadBands {
    int top = 0, bottom = 0, left = 0, right = 0;
};

// Black bands that keep a picture of display aspect `shape` in its shape
// inside a frame of width x height shown at `frame_aspect`: rows above and
// below (letterbox) or columns at the sides (pillarbox), of even sizes.
PadBands fit_shape(int width, int height, double frame_aspect, double shape);

} // namespace quillon
