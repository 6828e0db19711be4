/*
 * Finds whether a video stream is interlaced and in which field order. stated_field_order reads
 * the stream parameters alone. measured_field_order opens the file afresh through StreamReader and
 * decodes up to max_pictures pictures. It tallies their interlacing flags in PictureFlags and
 * feeds each picture to a FieldJudge, whose idet graph keeps running counts. The flags decide when
 * more than half the pictures carry them; otherwise the judge's verdict decides, after finish
 * flushes the graph. field_order_text turns either report into a phrase.
 */
#include "FFmpeg/field_order.h"

#include <cstdlib>

#include "FFmpeg/filter_nodes.h"
#include "FFmpeg/stream_reader.h"
#include "FFmpegLoader/owners.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {

// The first pictures' own flags: how many were decoded, how many say they
// are interlaced, and how many of those show the top field first.
struct PictureFlags {
    // pictures also counts the picture the judge refused, since the count is taken in the push
    // call itself.
    int pictures = 0, interlaced = 0, top_first = 0;
};

// "idet" counts each picture as top first, bottom first, progressive or
// undetermined, judged over several pictures; the counts so far ride on
// every picture it gives out. The graph takes the layout of the first
// picture: the decoder's stated format can differ from what it decodes.
class FieldJudge {
public:
    // False when the picture does not fit the graph (the stream changed size
    // or format), or the graph cannot be built.
    bool push(AVFrame* picture, int64_t number)
    {
        if (!graph_ && !build(*picture)) return false;
        // Later pictures are compared with the first picture's layout; a change stops the
        // measuring rather than rebuilding the graph.
        if (picture->width != width_ || picture->height != height_ || picture->format != format_) return false;
        // The picture's sequence number serves as its time in the buffer source's 1/25 time base.
        picture->pts = number;
        return lib::av_buffersrc_add_frame_flags(source_, picture, 0) >= 0 && drain();
    }

    bool built() const { return graph_ && source_; }
    bool finish() { return built() && lib::av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0 && drain(); }

    FieldReport verdict() const
    {
        if (judged_ == 0) return {FieldOrder::unknown, "too few pictures to judge"};
        const int fields = top_ + bottom_;
        FieldReport report{FieldOrder::progressive, printf_text("idet over %d frame%s", judged_, judged_ == 1 ? "" : "s")};
        // Interlaced needs fields to outnumber twice the progressive count and to make up at least
        // a quarter of the judged pictures. With 100 judged, 40 top, 5 bottom and 10 progressive:
        // 45 > 20 and 180 >= 100, so top first.
        if (fields > 2 * progressive_ && 4 * fields >= judged_)
            report.order = top_ >= bottom_ ? FieldOrder::top_first : FieldOrder::bottom_first;
        return report;
    }

private:
    bool build(const AVFrame& first)
    {
        graph_.reset(lib::avfilter_graph_alloc());
        if (!graph_) return false;
        graph_->nb_threads = 1;
        width_ = first.width;
        height_ = first.height;
        format_ = first.format;
        // An unknown aspect is given as 1/1.
        const AVRational aspect = first.sample_aspect_ratio.num ? first.sample_aspect_ratio : AVRational{1, 1};
        source_ = create_filter(graph_.get(), "buffer", "src",
                                printf_text("video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=%d/%d", width_,
                                            height_, format_, aspect.num, aspect.den));
        AVFilterContext* judge = create_filter(graph_.get(), "idet", "idet", "");
        sink_ = create_filter(graph_.get(), "buffersink", "out", "");
        // On failure source_ is cleared so that built() reports false.
        if (link_chain(graph_.get(), {source_, judge, sink_})) return true;
        source_ = nullptr;
        return false;
    }

    bool drain()
    {
        FramePtr out(lib::av_frame_alloc());
        if (!out) return false;
        while (lib::av_buffersink_get_frame(sink_, out.get()) >= 0) {
            ++judged_;
            // Each picture carries the totals so far, so plain assignment keeps the latest totals;
            // adding them up would count pictures twice.
            top_ = count(out.get(), "tff");
            bottom_ = count(out.get(), "bff");
            progressive_ = count(out.get(), "progressive");
            lib::av_frame_unref(out.get());
        }
        // The loop ends when the sink has nothing more to give, whether it needs input or has
        // reached the end; neither case counts as a failure.
        return true;
    }

    static int count(const AVFrame* picture, const char* kind)
    {
        const std::string key = std::string("lavfi.idet.multiple.") + kind;
        const AVDictionaryEntry* entry = lib::av_dict_get(picture->metadata, key.c_str(), nullptr, 0);
        // A missing key counts as 0.
        return entry ? std::atoi(entry->value) : 0;
    }

    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1;
    int judged_ = 0, top_ = 0, bottom_ = 0, progressive_ = 0;
};

FieldReport from_flags(const PictureFlags& flags)
{
    // Ties go to top first: with 6 interlaced and 3 top first, 6 >= 6.
    const bool top = 2 * flags.top_first >= flags.interlaced;
    return {top ? FieldOrder::top_first : FieldOrder::bottom_first, "pictures"};
}

} // namespace

FieldReport stated_field_order(const AVCodecParameters* parameters)
{
    switch (parameters->field_order) {
    case AV_FIELD_PROGRESSIVE: return {FieldOrder::progressive, "stream"};
    case AV_FIELD_TT:
    case AV_FIELD_TB: return {FieldOrder::top_first, "stream"};
    case AV_FIELD_BB:
    case AV_FIELD_BT: return {FieldOrder::bottom_first, "stream"};
    default: return {FieldOrder::unknown, "not stated"};
    }
}

FieldReport measured_field_order(const std::string& file_name, const AVInputFormat* format,
                                 const AVDictionary* parameters, int stream_index, int max_pictures)
{
    StreamReader reader;
    std::string error;
    if (!reader.open(file_name, format, parameters, stream_index, error)) return {FieldOrder::unknown, error};
    FieldJudge judge;
    PictureFlags flags;
    FramePtr picture(lib::av_frame_alloc());
    if (!picture) return {FieldOrder::unknown, "out of memory"};
    // The loop also ends when the reader has no more pictures.
    while (flags.pictures < max_pictures && reader.next(picture.get())) {
        flags.interlaced += picture->interlaced_frame ? 1 : 0;
        flags.top_first += picture->interlaced_frame && picture->top_field_first ? 1 : 0;
        const bool fits = judge.push(picture.get(), flags.pictures++);
        lib::av_frame_unref(picture.get());
        if (!fits) break;
    }
    if (flags.pictures == 0) return {FieldOrder::unknown, "no picture decoded"};
    // Strict majority: with 100 decoded, 51 flagged lets the flags decide, while 50 leaves it to
    // idet.
    if (2 * flags.interlaced > flags.pictures) return from_flags(flags);
    // The graph never got built, for example because the first picture could not be pushed.
    if (!judge.built()) return {FieldOrder::unknown, "idet is not available"};
    // Flushes the pictures idet still holds; the result is ignored and the verdict uses whatever
    // counts arrived.
    judge.finish();
    return judge.verdict();
}

std::string field_order_text(const FieldReport& report)
{
    const char* order = "of unknown field order";
    if (report.order == FieldOrder::progressive) order = "progressive";
    if (report.order == FieldOrder::top_first) order = "interlaced, top field first";
    if (report.order == FieldOrder::bottom_first) order = "interlaced, bottom field first";
    // The basis goes in parentheses after the order, as in "progressive (stream)".
    return std::string(order) + " (" + report.basis + ")";
}

} // namespace quillon
