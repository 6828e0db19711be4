// Pictures of one format and size whose buffers come back to a pool when the
// last reference goes, so that a new picture for every frame reuses memory
// instead of mapping fresh pages each time.
#pragma once

#include "FFmpegLoader/owners.h"

namespace quillon {

class PicturePool {
public:
    PicturePool() = default;
    PicturePool(AVPixelFormat format, int width, int height);
    // A picture with its planes laid out as av_frame_get_buffer would; null
    // when the pool is not set up or memory runs out.
    FramePtr get() const;

private:
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    int width_ = 0;
    int height_ = 0;
    BufferPoolPtr pool_;
};

} // namespace quillon
