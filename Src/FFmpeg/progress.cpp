// Progress figures and the text line, the totals line, and the per-frame
// video statistics file.
#include <array>
#include <atomic>
#include <cmath>
#include <ctime>

#include "FFmpeg/custom_ffmpeg.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {

// Quantiser histogram of the process, shared by every job.
std::array<std::atomic<int>, 52> quantiser_histogram{};

// Appends to a line that never grows past 1024 characters.
void append(std::string& line, const std::string& piece)
{
    // Keeps the line at 1023 characters or fewer, cutting the piece that crosses the limit: with
    // 1020 characters already there, only the first 3 characters of the piece are added.
    constexpr std::size_t capacity = 1023;
    if (line.size() < capacity) line += piece.substr(0, capacity - line.size());
}

// PSNR in decibels from a summed squared error and its peak scale: error/scale = 0.001 gives 30
// dB, and a zero error gives positive infinity.
double psnr(double error, double scale) { return -10.0 * std::log10(error / scale); }

} // namespace

int64_t TCustomFFmpeg::output_file_size() const
{
    // Only the first output file is measured.
    AVIOContext* pb = output_files.empty() ? nullptr : output_files[0]->pb;
    if (!pb) return 0;
    const int64_t size = lib::avio_size(pb);
    // A negative avio_size (size unknown) falls back to the current write position.
    return size >= 0 ? size : lib::avio_seek(pb, 0, SEEK_CUR);
}

float TCustomFFmpeg::stream_quality(const OutputStreamState& ost) const
{
    // Converts the encoder's lambda to a quantiser; streams that are not encoded report -1.
    return ost.encoding_needed ? float(ost.coded.quality) / FF_QP2LAMBDA : -1.0f;
}

std::string TCustomFFmpeg::psnr_text(const OutputStreamState& ost, bool last) const
{
    std::string text = "PSNR=";
    const AVCodecContext* encoder = ost.encoder;
    double error_sum = 0, scale_sum = 0;
    for (int plane = 0; plane < 3; ++plane) {
        double error = last ? double(ost.total_error[plane]) : double(ost.coded.error[plane]);
        // Peak scale is pixels times 255²; for the totals line it is also multiplied by the frames
        // encoded so far.
        double scale = double(encoder->width) * encoder->height * 255.0 * 255.0 * (last ? ost.frame_number : 1);
        // The two chroma planes count a quarter of the luma pixels.
        if (plane) scale /= 4;
        error_sum += error;
        scale_sum += scale;
        text += printf_text("%c:%2.2f ", "YUV"[plane], psnr(error, scale));
    }
    // The combined figure uses the summed errors over the summed scales, not an average of the
    // three plane values.
    return text + printf_text("*:%2.2f ", psnr(error_sum, scale_sum));
}

std::string TCustomFFmpeg::quantiser_histogram_text(float quality) const
{
    const int q = static_cast<int>(std::lrint(quality));
    // Each call counts one report, not one frame, in the bin of the rounded quantiser; values
    // outside 0..51 are not counted.
    if (q >= 0 && q < 52) quantiser_histogram[q]++;
    std::string text;
    // Only bins 0..31 are printed, each as the rounded log2 of count+1: a count of 7 prints "3".
    for (int j = 0; j < 32; ++j) text += printf_text("%X", static_cast<int>(std::lrint(std::log2(quantiser_histogram[j] + 1))));
    return text;
}

void TCustomFFmpeg::report_progress(bool last)
{
    if (output_files.empty()) return;
    const int64_t total_size = output_file_size();
    std::string line;
    int frame_number = -1, fps = -1;
    float quality = -1;
    bool first_video = true;
    // 1e10 marks "no position yet"; the loop keeps the smallest positive muxing position of all
    // streams.
    double ti1 = 1e10;
    for (const auto& ost : output_stream_states) {
        if (ost->encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
            const float q = stream_quality(*ost);
            if (!first_video) {
                append(line, printf_text("q=%2.1f ", q));
            } else {
                first_video = false;
                const float elapsed = float(lib::av_gettime() - timer_start) / 1e6f;
                frame_number = ost->frame_number;
                // Only the first video stream is checked; with no video streams frame_number stays
                // -1 and reporting goes on.
                if (frame_number < 1) return; // nothing to tell before the first picture
                // Rounded, and 0 during the first second: 250 frames in 10 s gives 25.
                fps = elapsed > 1 ? static_cast<int>(frame_number / elapsed + 0.5f) : 0;
                quality = q;
                append(line, printf_text("frame=%5d fps=%3d q=%3.1f ", frame_number, fps, q));
                if (last) append(line, "L");
                if (job_options.qp_hist) append(line, quantiser_histogram_text(q));
                if (ost->encoder->flags & AV_CODEC_FLAG_PSNR) append(line, psnr_text(*ost, last));
            }
        }
        const double position = ost->library_stream().mux_position;
        if (position > 0 && position < ti1) ti1 = position;
    }
    // The floor keeps the bitrate division away from zero.
    ti1 = std::max(ti1, 0.01);
    if (progress_sink || job_options.verbose > 0 || last) {
        // 1,250,000 bytes over 10 s gives 1000 kbits/s.
        const double bitrate = double(total_size) * 8 / ti1 / 1000.0;
        append(line, printf_text("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(total_size) / 1024, ti1, bitrate));
        if (job_options.verbose > 1) append(line, printf_text(" dup=%d drop=%d", dup_count, drop_count));
        if (progress_sink) {
            // A time still at 1e10 (no stream muxed yet) is reported as 0 ms.
            const int current_ms = ti1 >= 1e9 ? 0 : static_cast<int>(ti1 * 1000);
            progress_sink(*this, ProgressFigures{frame_number, fps, current_ms, quality, static_cast<float>(bitrate),
                                                 total_size, total_duration_ms});
        } else if (job_options.verbose >= 0) {
            log(1, line);
        }
    }
    if (last && job_options.verbose >= 0 && log_sink) log_totals(total_size);
}

void TCustomFFmpeg::log_totals(int64_t total_size)
{
    const double raw = double(video_size + audio_size + extra_size);
    // 1010 kB written for 1000 kB of stream data gives 1%.
    const double overhead = raw > 0 ? (double(total_size) - raw) * 100.0 / raw : 0.0;
    log(1, printf_text("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                       double(video_size) / 1024, double(audio_size) / 1024, double(extra_size) / 1024, overhead));
}

void TCustomFFmpeg::write_video_stats(const OutputStreamState& ost, int frame_size)
{
    if (!vstats_file) {
        // Opened on the first call, before the stream type is checked, so a non-video stream also
        // creates the file.
        vstats_file = lib::my_fopen(job_options.vstats_filename.c_str(), "w");
        if (!vstats_file) throw FFmpegException("fopen fail: " + job_options.vstats_filename);
    }
    const AVCodecContext* encoder = ost.encoder;
    if (encoder->codec_type != AVMEDIA_TYPE_VIDEO) return;
    std::string line = printf_text("frame= %5d q= %2.1f ", ost.frame_number, double(ost.coded.quality) / FF_QP2LAMBDA);
    if (encoder->flags & AV_CODEC_FLAG_PSNR)
        line += printf_text("PSNR= %6.2f ", psnr(double(ost.coded.error[0]), double(encoder->width) * encoder->height * 255.0 * 255.0));
    line += printf_text("f_size= %6d ", frame_size);
    const double time_base = double(encoder->time_base.num) / encoder->time_base.den;
    const double ti1 = std::max(double(ost.sync_opts) * time_base, 0.01);
    // Counts one frame per time-base tick: 5000 bytes at 1/25 gives 1000 kbits/s.
    const double bitrate = frame_size * 8 / time_base / 1000.0;
    // The average covers all video bytes so far over the stream's time, which is at least 0.01 s.
    const double average = double(video_size) * 8 / ti1 / 1000.0;
    line += printf_text("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", double(video_size) / 1024,
                        ti1, bitrate, average);
    line += printf_text("type= %c\n", lib::av_get_picture_type_char(static_cast<AVPictureType>(ost.coded.picture_type)));
    lib::my_fprintf(vstats_file, "%s", line.c_str());
}

} // namespace quillon
