/*
 * Builds pictures of one fixed format and size on top of a library buffer pool: the constructor
 * sizes one pool entry to hold every plane at 64-byte alignment, and get takes an entry and lays
 * the planes out over it, so a released picture's memory serves the next one.
 */
#include "FFmpeg/picture_pool.h"

namespace quillon {

namespace {
constexpr int plane_alignment = 64; // rows start where the widest vector loads want them
} // namespace

PicturePool::PicturePool(AVPixelFormat format, int width, int height) : format_(format), width_(width), height_(height)
{
    // A size of zero or below, which is what an unknown format, an empty picture or an error code
    // gives, leaves pool_ empty, and then every call to get returns null.
    const int size = lib::av_image_get_buffer_size(format, width, height, plane_alignment);
    if (size > 0) pool_.reset(lib::av_buffer_pool_init(static_cast<size_t>(size), nullptr));
}

FramePtr PicturePool::get() const
{
    if (!pool_) return nullptr;
    FramePtr picture(lib::av_frame_alloc());
    if (!picture) return nullptr;
    picture->buf[0] = lib::av_buffer_pool_get(pool_.get());
    // The planes are computed with the same alignment the entry was sized with, so they fit inside
    // it exactly.
    if (!picture->buf[0] || lib::av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data, format_,
                                                       width_, height_, plane_alignment) < 0)
        return nullptr;
    picture->format = format_;
    picture->width = width_;
    picture->height = height_;
    return picture;
}

} // namespace quillon
