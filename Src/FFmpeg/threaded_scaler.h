// Picture scaling split into horizontal slices over several threads.
#pragma once

#include "FFmpegLoader/owners.h"

namespace quillon {

// A scaler like sws_getContext's whose sws_scale_frame splits each picture
// over `threads` threads (1: the caller's thread alone); null when the sizes
// or formats cannot be converted.
ScalerPtr make_threaded_scaler(int source_width, int source_height, AVPixelFormat source_format, int width,
                               int height, AVPixelFormat format, int flags, int threads);

// Scales the whole source into rows [first_row, first_row + rows) of the
// destination, leaving its other rows alone, so that two scaler contexts on
// two threads can fill one picture. `first_row` and `rows` are multiples of
// the scaler's sws_receive_slice_alignment. False when the scaler refuses.
bool scale_rows(SwsContext* scaler, const AVFrame* source, AVFrame* destination, int first_row, int rows);

// Scales the top field of the source (its even rows) into the destination's
// even rows and the bottom field into the odd rows, with a scaler made for
// one field's height. False when the scaler refuses.
bool scale_fields(SwsContext* scaler, const AVFrame* source, AVFrame* destination);

// The layout of a picture: pixel format and size.
struct PictureLayout {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
};

// Whether scaling a patterned test picture with `above` making the rows
// above the middle step and `below` the rest gives what `above` gives for
// the whole picture, to the byte. Both scale `source` into `destination`.
bool bands_match_whole(SwsContext* above, SwsContext* below, const PictureLayout& source,
                       const PictureLayout& destination, int step);

// Where each picture's rows are divided between two threads: the first
// thread scales the rows above, the second those below. When the first had
// to wait for the second, it takes a step more; when the second waited for
// the first, a step less; so the two stay equally busy.
class RowSplit {
public:
    RowSplit() = default;
    // height: the picture's rows; step: the scaler's row alignment.
    RowSplit(int height, int step);
    int rows_above() const { return rows_above_; }
    void first_waited();
    void second_waited();

private:
    int height_ = 0;
    int step_ = 1;
    int rows_above_ = 0;
};

} // namespace quillon
