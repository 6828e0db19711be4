// Letterbox and pillarbox bands for outputs that cannot show the source's
// shape, and the display shape of a source after crop and turn.
#include "FFmpeg/picture_shape.h"

#include <cmath>

#include "FFmpeg/stream_values.h"
#include "FFmpeg/video_output.h"
#include "Formatting/display_rotation.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {

// Height / width of one pixel for MPEG-1's aspect codes 1 to 14.
constexpr double mpeg1_pixel_shapes[] = {1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                         0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};

// Closer than this (as a ratio) counts as the same shape.
constexpr double shape_tolerance = 0.03;

int even(double value) { return 2 * static_cast<int>(std::lround(value / 2)); }

} // namespace

std::vector<double> signalable_aspects(std::string_view muxer, AVCodecID codec, int width, int height)
{
    if (muxer == "vcd") return {4.0 / 3};
    if (muxer == "svcd" || muxer == "dvd") return {4.0 / 3, 16.0 / 9};
    if (width <= 0 || height <= 0) return {};
    const double square = double(width) / height;
    if (codec == AV_CODEC_ID_MPEG2VIDEO) return {4.0 / 3, 16.0 / 9, 2.21, square};
    if (codec != AV_CODEC_ID_MPEG1VIDEO) return {};
    std::vector<double> aspects;
    for (double shape : mpeg1_pixel_shapes) aspects.push_back(square / shape);
    return aspects;
}

double nearest_aspect(const std::vector<double>& aspects, double wanted)
{
    double best = aspects.front();
    for (double aspect : aspects)
        if (std::fabs(std::log(aspect / wanted)) < std::fabs(std::log(best / wanted))) best = aspect;
    return best;
}

PadBands fit_shape(int width, int height, double frame_aspect, double shape)
{
    PadBands bands;
    if (std::fabs(shape / frame_aspect - 1) < shape_tolerance) return bands;
    if (shape > frame_aspect) {
        const int rows = height - even(height * frame_aspect / shape);
        bands.top = even(rows / 2.0 - 0.5);
        bands.bottom = rows - bands.top;
    } else {
        const int columns = width - even(width * shape / frame_aspect);
        bands.left = even(columns / 2.0 - 0.5);
        bands.right = columns - bands.left;
    }
    return bands;
}

// The source picture's shape as shown: its pixel shape, less the crop bands,
// turned as its display matrix says.
double VideoOutput::source_display_aspect(const InputStreamState& ist) const
{
    const AVRational pixel = ist.stream->sample_aspect_ratio.num ? ist.stream->sample_aspect_ratio
                                                                 : ist.decoder->sample_aspect_ratio;
    const double pixel_shape = pixel.num > 0 && pixel.den > 0 ? double(pixel.num) / pixel.den : 1.0;
    const int width = ist.decoder->width - job_options.crop_left - job_options.crop_right;
    const int height = ist.decoder->height - job_options.crop_top - job_options.crop_bottom;
    if (width <= 0 || height <= 0) return 0;
    const double shape = pixel_shape * width / height;
    return display_rotation(ist.stream) % 180 ? 1 / shape : shape;
}

// The user's pad bands; without them, where the output cannot signal the
// source's shape, black bands that keep it (the user's aspect or filters
// leave the shape to the user). The signalled aspect is then the one the
// picture is fitted into.
void VideoOutput::choose_pad_bands(OutputStreamState& ost, const InputStreamState& ist, const char* muxer)
{
    ost.pad_top = job_options.pad_top;
    ost.pad_bottom = job_options.pad_bottom;
    ost.pad_left = job_options.pad_left;
    ost.pad_right = job_options.pad_right;
    AVCodecContext* out = ost.encoder;
    if ((job_options.pad_top | job_options.pad_bottom | job_options.pad_left | job_options.pad_right) != 0 || job_options.aspect_given || job_options.using_vfilters) return;
    const std::vector<double> aspects =
        signalable_aspects(muxer, out->codec_id, out->width, out->height);
    const double shape = source_display_aspect(ist);
    if (aspects.empty() || !(shape > 0)) return;
    const double frame_aspect = nearest_aspect(aspects, shape);
    out->sample_aspect_ratio = ost.stream->sample_aspect_ratio = aspect_to_ratio(frame_aspect * out->height / out->width);
    const PadBands bands = fit_shape(out->width, out->height, frame_aspect, shape);
    ost.pad_top = bands.top;
    ost.pad_bottom = bands.bottom;
    ost.pad_left = bands.left;
    ost.pad_right = bands.right;
    if ((bands.top | bands.bottom | bands.left | bands.right) != 0 && reports.sinks().log)
        log(1, printf_text("Picture of aspect %.3f kept in its shape inside %dx%d at %.3f (bands %d, %d, %d, %d)", shape,
                           out->width, out->height, frame_aspect, bands.top, bands.bottom, bands.left, bands.right));
}

} // namespace quillon
