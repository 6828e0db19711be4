// Deinterlacing through the filter library's "bwdif" filter: it takes the
// planar formats of 8 to 16 bits (others are converted for it and back) and
// looks at the neighbouring pictures, so a picture comes out once the next
// one went in (or at the end).
#pragma once

#include <cstdint>

#include "FFmpegLoader/ffmpeg_api.h"
#include "FFmpegLoader/owners.h"

namespace quillon {

class PictureDeinterlacer {
public:
    // Feeds one picture with its time in microseconds, or the end (null).
    // False when the filter cannot take the picture; it is then not queued.
    bool push(const AVFrame* picture, int64_t pts);
    // The next deinterlaced picture (own, writable buffers; time in
    // microseconds), or null when none is ready.
    FramePtr pull();
    // True the first time only: a refusal is reported once per stream.
    bool first_failure();

private:
    bool build(const AVFrame* picture);
    void drop_graph();

    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1; // the layout the graph was built for
    bool failure_reported_ = false;
    FramePtr pending_; // the last picture of a graph that a layout change ended
};

} // namespace quillon
