/*
 * Builds swscale contexts that scale on several threads and scales a picture in two row bands or
 * as two separate fields. A picture split across two contexts at row `split` must come out the
 * same as when scaled whole. `bands_match_whole` checks this on a patterned test picture.
 * `RowSplit` holds that split row and moves it one step at a time.
 */
#include "FFmpeg/threaded_scaler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "FFmpegLoader/loader.h"

namespace quillon {

// Each setting is applied by option name; if any is refused, or initialisation fails, the null
// return frees the half-made context through ScalerPtr.
ScalerPtr make_threaded_scaler(int source_width, int source_height, AVPixelFormat source_format, int width,
                               int height, AVPixelFormat format, int flags, int threads)
{
    ScalerPtr scaler(lib::sws_alloc_context());
    if (!scaler) return nullptr;
    const std::pair<const char*, int64_t> settings[] = {
        {"srcw", source_width}, {"srch", source_height}, {"src_format", source_format},
        {"dstw", width},        {"dsth", height},        {"dst_format", format},
        {"sws_flags", flags},   {"threads", threads},
    };
    for (const auto& [name, value] : settings)
        if (lib::av_opt_set_int(scaler.get(), name, value, 0) < 0) return nullptr;
    if (lib::sws_init_context(scaler.get(), nullptr, nullptr) < 0) return nullptr;
    return scaler;
}

// The whole source goes in as one slice, and only destination rows first_row to first_row + rows −
// 1 are written. With zero rows nothing is touched and the call counts as a success.
bool scale_rows(SwsContext* scaler, const AVFrame* source, AVFrame* destination, int first_row, int rows)
{
    if (rows <= 0) return true;
    if (lib::sws_frame_start(scaler, destination, source) < 0) return false;
    const bool scaled = lib::sws_send_slice(scaler, 0, source->height) >= 0 &&
                        lib::sws_receive_slice(scaler, first_row, rows) >= 0;
    // `sws_frame_end` runs even when a step failed, so that the next `sws_frame_start` on this
    // context begins cleanly.
    lib::sws_frame_end(scaler);
    return scaled;
}

namespace {

// One field of a picture, sharing its buffers: every other row from `parity`.
FramePtr field_of(const AVFrame* picture, int parity)
{
    FramePtr field(lib::av_frame_alloc());
    if (!field || lib::av_frame_ref(field.get(), picture) < 0) return nullptr;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && field->data[plane]; ++plane) {
        // Starting `parity` rows in and doubling the stride gives every other row. With a linesize
        // of 720 and parity 1, the field starts at byte 720 and steps 1440 bytes.
        field->data[plane] += static_cast<ptrdiff_t>(parity) * field->linesize[plane];
        field->linesize[plane] *= 2;
    }
    // An odd height rounds down: for 5 rows the top field's rows 0, 2 and 4 become 2 rows, so the
    // last row is dropped.
    field->height = picture->height / 2;
    return field;
}

} // namespace

bool scale_fields(SwsContext* scaler, const AVFrame* source, AVFrame* destination)
{
    // The top field is scaled before the bottom one, with the same context; each field's chroma is
    // made from that field's rows only.
    for (int parity = 0; parity < 2; ++parity) {
        const FramePtr from = field_of(source, parity), to = field_of(destination, parity);
        if (!from || !to || lib::sws_scale_frame(scaler, to.get(), from.get()) < 0) return false;
    }
    return true;
}

namespace {

FramePtr picture_of(const PictureLayout& layout)
{
    FramePtr picture(lib::av_frame_alloc());
    if (!picture) return nullptr;
    picture->format = layout.format;
    picture->width = layout.width;
    picture->height = layout.height;
    if (lib::av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
    return picture;
}

int plane_rows(const AVPixFmtDescriptor& descriptor, int plane, int height)
{
    // Only planes 1 and 2 are vertically subsampled. In yuv420p, log2_chroma_h is 1, so a height
    // of 5 gives 3 chroma rows, rounding up.
    return plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(height, descriptor.log2_chroma_h) : height;
}

void fill_with_pattern(AVFrame* picture)
{
    const AVPixFmtDescriptor* descriptor = lib::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && picture->data[plane]; ++plane)
        for (int y = 0; y < plane_rows(*descriptor, plane, picture->height); ++y)
            for (int x = 0; x < picture->linesize[plane]; ++x)
                picture->data[plane][y * picture->linesize[plane] + x] = static_cast<uint8_t>(x * 7 + y * 13 + plane * 50);
}

bool same_pictures(const AVFrame* a, const AVFrame* b)
{
    const auto format = static_cast<AVPixelFormat>(a->format);
    const AVPixFmtDescriptor* descriptor = lib::av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && a->data[plane]; ++plane) {
        // Only the visible bytes of each row are compared; the padding up to `linesize` may differ
        // between the two pictures.
        const int bytes = lib::av_image_get_linesize(format, a->width, plane);
        for (int y = 0; y < plane_rows(*descriptor, plane, a->height); ++y)
            if (std::memcmp(a->data[plane] + y * a->linesize[plane], b->data[plane] + y * b->linesize[plane], bytes) != 0)
                return false;
    }
    return true;
}

} // namespace

bool bands_match_whole(SwsContext* above, SwsContext* below, const PictureLayout& source,
                       const PictureLayout& destination, int step)
{
    const FramePtr input = picture_of(source);
    const FramePtr whole = picture_of(destination);
    const FramePtr banded = picture_of(destination);
    if (!input || !whole || !banded || !lib::av_pix_fmt_desc_get(source.format) ||
        !lib::av_pix_fmt_desc_get(destination.format))
        return false;
    fill_with_pattern(input.get());
    // This split is the one `RowSplit` starts from. With height 480 and step 32: 480 / 2 = 240,
    // 240 / 32 = 7, and 7 × 32 = 224.
    const int split = destination.height / 2 / step * step;
    return lib::sws_scale_frame(above, whole.get(), input.get()) >= 0 &&
           scale_rows(above, input.get(), banded.get(), 0, split) &&
           scale_rows(below, input.get(), banded.get(), split, destination.height - split) &&
           same_pictures(whole.get(), banded.get());
}

// The split starts in the middle, on a step.
RowSplit::RowSplit(int height, int step)
    : height_(std::max(height, 0)), step_(std::max(step, 1)), rows_above_(height_ / 2 / step_ * step_)
{
}

void RowSplit::first_waited()
{
    // The split moves down one step but stops at the last whole step. With height 490 and step 32
    // the cap is 15 × 32 = 480.
    rows_above_ = std::min(rows_above_ + step_, height_ / step_ * step_);
}

void RowSplit::second_waited()
{
    // The split moves up one step but never above row 0, so `rows_above_` stays from 0 to the
    // capped height.
    rows_above_ = std::max(rows_above_ - step_, 0);
}

} // namespace quillon
