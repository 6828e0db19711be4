#include "FFmpeg/deinterlace.h"

#include "FFmpeg/filter_nodes.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {
constexpr AVRational microseconds{1, 1000000};
// One picture out per picture in, every picture whatever its interlacing flag
// says; the field order comes from the picture when it has one.
constexpr const char* deinterlace_args = "mode=send_frame:parity=auto:deint=all";
} // namespace

bool PictureDeinterlacer::build(const AVFrame* picture)
{
    drop_graph();
    width_ = picture->width;
    height_ = picture->height;
    format_ = picture->format;
    graph_.reset(lib::avfilter_graph_alloc());
    if (!graph_) return false;
    graph_->nb_threads = 1;
    const AVRational aspect = picture->sample_aspect_ratio.num ? picture->sample_aspect_ratio : AVRational{0, 1};
    source_ = create_filter(graph_.get(), "buffer", "src",
                            printf_text("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d", width_,
                                        height_, format_, aspect.num, aspect.den));
    AVFilterContext* filter = create_filter(graph_.get(), "bwdif", "deinterlace", deinterlace_args);
    sink_ = create_filter(graph_.get(), "buffersink", "out", "");
    // The picture leaves in its own format; where the filter takes another,
    // the graph converts on the way in and back.
    const AVPixelFormat format = static_cast<AVPixelFormat>(format_);
    const bool built = source_ && filter && sink_ &&
                       lib::av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const uint8_t*>(&format), sizeof format,
                                           AV_OPT_SEARCH_CHILDREN) >= 0 &&
                       lib::avfilter_link(source_, 0, filter, 0) >= 0 &&
                       lib::avfilter_link(filter, 0, sink_, 0) >= 0 &&
                       lib::avfilter_graph_config(graph_.get(), nullptr) >= 0;
    if (!built) drop_graph();
    return built;
}

void PictureDeinterlacer::drop_graph()
{
    graph_.reset();
    source_ = sink_ = nullptr;
}

bool PictureDeinterlacer::push(const AVFrame* picture, int64_t pts)
{
    if (!picture) return graph_ && lib::av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0;
    const bool same_layout = picture->width == width_ && picture->height == height_ && picture->format == format_;
    if (!same_layout) {
        // The old graph's held picture comes out before the new layout's first.
        if (graph_ && lib::av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0) pending_ = pull();
        if (!build(picture)) return false;
    }
    if (!graph_) return false; // this layout was refused before
    FramePtr input(lib::av_frame_clone(picture));
    if (!input) return false;
    input->pts = pts;
    if (lib::av_buffersrc_add_frame_flags(source_, input.get(), 0) < 0) {
        drop_graph(); // the next picture builds it anew
        width_ = height_ = 0;
        format_ = -1;
        return false;
    }
    return true;
}

FramePtr PictureDeinterlacer::pull()
{
    if (pending_) return std::move(pending_);
    if (!graph_) return nullptr;
    FramePtr output(lib::av_frame_alloc());
    if (!output || lib::av_buffersink_get_frame(sink_, output.get()) < 0) return nullptr;
    if (lib::av_frame_make_writable(output.get()) < 0) return nullptr;
    if (output->pts != AV_NOPTS_VALUE)
        output->pts = lib::av_rescale_q(output->pts, lib::av_buffersink_get_time_base(sink_), microseconds);
    return output;
}

bool PictureDeinterlacer::first_failure()
{
    if (failure_reported_) return false;
    failure_reported_ = true;
    return true;
}

} // namespace quillon
