// Picture scaling split into horizontal slices over several threads.
#pragma once

#include "FFmpegLoader/owners.h"

namespace quillon {

// A scaler like sws_getContext's whose sws_scale_frame splits each picture
// over `threads` threads (1: the caller's thread alone); null when the sizes
// or formats cannot be converted.
ScalerPtr make_threaded_scaler(int source_width, int source_height, AVPixelFormat source_format, int width,
                               int height, AVPixelFormat format, int flags, int threads);

} // namespace quillon
