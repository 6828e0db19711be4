// What an encoder can take: the nearest channel layout and sample rate it
// lists, and a video buffer size that fits an MPEG-1/2 stream.
#pragma once

#include <cstdint>

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

// Replaces `layout` by the closest one the encoder lists (unchanged when it is
// listed, or when the encoder lists none): the most of its channels kept, then
// the fewest added; a wider layout only when no narrower one keeps a channel.
// True when it changed.
bool fit_channel_layout(const AVCodec* codec, AVChannelLayout& layout);

// `rate` when the encoder lists it (or lists none), else the nearest listed rate.
int closest_sample_rate(const AVCodec* codec, int rate);

// The video buffer (bits) and peak rate (bit/s) of an MPEG-1/2 stream of the
// given size and rate: the constrained parameters of MPEG-1, else the smallest
// MPEG-2 Main Profile level that holds the picture and the rate. A fixed
// quality has no rate to fit, so it gets at least the Main Level's room.
struct VideoBufferModel {
    int buffer_bits;
    int64_t max_rate;
};
VideoBufferModel mpeg_video_buffer(AVCodecID codec, int width, int height, int64_t bit_rate, bool fixed_quality);

} // namespace quillon
