// Progress figures and the text line, the totals line, and the per-frame
// video statistics file.
#include "FFmpeg/progress_report.h"

#include <array>
#include <atomic>
#include <cmath>
#include <ctime>

#include "FFmpeg/ffmpeg_exception.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {

// Quantiser histogram of the process, shared by every job.
std::array<std::atomic<int>, 52> quantiser_histogram{};

// Appends to a line that never grows past 1024 characters.
void append(std::string& line, const std::string& piece)
{
    // Keeps the line under 1024 characters by cutting each piece to the room left. For example, a
    // 1020-character line takes only 3 characters of a 10-character piece, and a full line takes
    // nothing more.
    constexpr std::size_t capacity = 1023;
    if (line.size() < capacity) line += piece.substr(0, capacity - line.size());
}

// Gives decibels from a squared-error sum over its peak scale. An error of 0 makes log10 return
// minus infinity, so the result is plus infinity.
double psnr(double error, double scale) { return -10.0 * std::log10(error / scale); }

int64_t output_file_size(AVIOContext* pb)
{
    if (!pb) return 0;
    // A negative size means the size cannot be known, and the current write position is returned
    // instead.
    const int64_t size = lib::avio_size(pb);
    return size >= 0 ? size : lib::avio_seek(pb, 0, SEEK_CUR);
}

float stream_quality(const OutputStreamState& ost)
{
    // Quality is held in lambda units, and dividing by FF_QP2LAMBDA gives the quantiser. Streams
    // that are not encoded report -1.
    return ost.encoding_needed ? float(ost.coded.quality) / FF_QP2LAMBDA : -1.0f;
}

std::string psnr_text(const OutputStreamState& ost, bool last)
{
    std::string text = "PSNR=";
    const AVCodecContext* encoder = ost.encoder;
    double error_sum = 0, scale_sum = 0;
    for (int plane = 0; plane < 3; ++plane) {
        // For the last report, the errors summed over the run are used, and the scale is
        // multiplied by the frame count to match.
        double error = last ? double(ost.total_error[plane]) : double(ost.coded.error[plane]);
        double scale = double(encoder->width) * encoder->height * 255.0 * 255.0 * (last ? ost.frame_number : 1);
        // The chroma planes count a quarter of the pixels. At 640x480, plane 1's scale is
        // 640*480*65025/4.
        if (plane) scale /= 4;
        error_sum += error;
        scale_sum += scale;
        text += printf_text("%c:%2.2f ", "YUV"[plane], psnr(error, scale));
    }
    // The combined figure divides the summed errors by the summed scales rather than averaging the
    // three PSNR values.
    return text + printf_text("*:%2.2f ", psnr(error_sum, scale_sum));
}

std::string quantiser_histogram_text(float quality)
{
    const int q = static_cast<int>(std::lrint(quality));
    // Only rounded quantisers 0..51 are counted, into the histogram shared by the whole process;
    // other values are only shown.
    if (q >= 0 && q < 52) quantiser_histogram[q]++;
    std::string text;
    // Only the first 32 bins are printed, each as the hex digit of log2(count+1). For example, a
    // count of 7 prints 3 and a count of 0 prints 0.
    for (int j = 0; j < 32; ++j) text += printf_text("%X", static_cast<int>(std::lrint(std::log2(quantiser_histogram[j] + 1))));
    return text;
}

} // namespace

void ProgressReport::reset()
{
    stats_file_ = nullptr;
    total_duration_ms_ = -1;
}

void ProgressReport::start_run()
{
    // Both times start now, so the first report waits a full interval.
    timer_start_ = last_report_ = lib::av_gettime();
    packets_written_ = 0;
}

bool ProgressReport::due(int64_t now)
{
    // The interval must be strictly exceeded: with 500000 µs, a call exactly 500000 µs after the
    // last report is not due.
    if (now - last_report_ <= interval_us_) return false;
    last_report_ = now;
    return true;
}

void ProgressReport::count_packet(AVMediaType type, int size)
{
    if (type == AVMEDIA_TYPE_AUDIO) audio_size_ += size;
    else if (type == AVMEDIA_TYPE_VIDEO) video_size_ += size;
}

// The first video stream's part of the line; its frame count, rate and
// quantiser go into the figures.
std::string ProgressReport::first_video_text(const OutputStreamState& ost, bool last, Report& report) const
{
    const float q = stream_quality(ost);
    const float elapsed = float(lib::av_gettime() - timer_start_) / 1e6f;
    ProgressFigures& figures = report.figures;
    figures.frame_number = ost.frame_number;
    // The rate is reported only after the first second. For example, 90 frames in 2.5 s gives 36.
    figures.fps = elapsed > 1 ? static_cast<int>(ost.frame_number / elapsed + 0.5f) : 0;
    figures.quality = q;
    std::string line;
    append(line, printf_text("frame=%5d fps=%3d q=%3.1f ", figures.frame_number, figures.fps, q));
    if (last) append(line, "L");
    // The histogram is updated only when qp_hist is set, so counts come only from reports made
    // with it on.
    if (options_.qp_hist) append(line, quantiser_histogram_text(q));
    if (ost.encoder->flags & AV_CODEC_FLAG_PSNR) append(line, psnr_text(ost, last));
    return line;
}

ProgressReport::Report ProgressReport::make(bool last, AVIOContext* output, const OutputStreams& streams,
                                            bool figures_wanted) const
{
    Report report;
    report.total_size = output_file_size(output);
    bool first_video = true;
    double ti1 = 1e10;
    for (const auto& ost : streams) {
        if (ost->encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (!first_video) {
                // Video streams after the first add only their quantiser.
                append(report.line, printf_text("q=%2.1f ", stream_quality(*ost)));
            } else {
                first_video = false;
                if (ost->frame_number < 1) return report; // nothing to tell before the first picture
                append(report.line, first_video_text(*ost, last, report));
            }
        }
        const double position = ost->library_stream().mux_position;
        // ti1 ends as the smallest positive muxing position over all streams, of any type.
        if (position > 0 && position < ti1) ti1 = position;
    }
    report.made = true;
    // The floor of 0.01 keeps the bitrate division finite.
    ti1 = std::max(ti1, 0.01);
    // The report is still marked as made, but it is neither told nor given size, time or bitrate.
    if (!figures_wanted && options_.verbose <= 0 && !last) return report;
    // For example, 1,000,000 bytes at 4 s gives 8e6/4/1000 = 2000 kbit/s.
    const double bitrate = double(report.total_size) * 8 / ti1 / 1000.0;
    append(report.line, printf_text("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(report.total_size) / 1024,
                                    ti1, bitrate));
    if (options_.verbose > 1) append(report.line, printf_text(" dup=%d drop=%d", dup_count_, drop_count_));
    report.tell = true;
    // If ti1 is still 1e10 because no stream had a position, the duration is 0.
    report.figures.current_duration_ms = ti1 >= 1e9 ? 0 : static_cast<int>(ti1 * 1000);
    report.figures.bitrate_kbps = static_cast<float>(bitrate);
    report.figures.current_size = report.total_size;
    report.figures.total_duration_ms = total_duration_ms_;
    return report;
}

std::string ProgressReport::totals_line(int64_t total_size) const
{
    const double raw = double(video_size_ + audio_size_ + extra_size_);
    // For example, a 1,050,000-byte file over 1,000,000 raw bytes is 5% overhead. With no raw
    // bytes, the overhead is 0.
    const double overhead = raw > 0 ? (double(total_size) - raw) * 100.0 / raw : 0.0;
    return printf_text("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                       double(video_size_) / 1024, double(audio_size_) / 1024, double(extra_size_) / 1024, overhead);
}

void ProgressReport::write_video_stats(const OutputStreamState& ost, int frame_size)
{
    if (!stats_file_) {
        // The file is opened before the type check, so a first call for a non-video stream still
        // creates it.
        stats_file_ = lib::my_fopen(options_.vstats_filename.c_str(), "w");
        if (!stats_file_) throw FFmpegException("fopen fail: " + options_.vstats_filename);
    }
    const AVCodecContext* encoder = ost.encoder;
    if (encoder->codec_type != AVMEDIA_TYPE_VIDEO) return;
    std::string line = printf_text("frame= %5d q= %2.1f ", ost.frame_number, double(ost.coded.quality) / FF_QP2LAMBDA);
    if (encoder->flags & AV_CODEC_FLAG_PSNR)
        line += printf_text("PSNR= %6.2f ", psnr(double(ost.coded.error[0]), double(encoder->width) * encoder->height * 255.0 * 255.0));
    line += printf_text("f_size= %6d ", frame_size);
    const double time_base = double(encoder->time_base.num) / encoder->time_base.den;
    // The stream's time is sync_opts ticks times seconds per tick, floored at 0.01 s for the
    // average.
    const double ti1 = std::max(double(ost.sync_opts) * time_base, 0.01);
    // The frame is taken to last one tick. For example, 4000 bytes at 1/25 gives 4000*8*25/1000 =
    // 800 kbit/s.
    const double bitrate = frame_size * 8 / time_base / 1000.0;
    const double average = double(video_size_) * 8 / ti1 / 1000.0;
    line += printf_text("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", double(video_size_) / 1024,
                        ti1, bitrate, average);
    line += printf_text("type= %c\n", lib::av_get_picture_type_char(static_cast<AVPictureType>(ost.coded.picture_type)));
    lib::my_fprintf(stats_file_, "%s", line.c_str());
}

void ProgressReport::close_stats_file()
{
    if (!stats_file_) return;
    lib::my_fclose(stats_file_);
    // Clearing the pointer makes a repeated close do nothing, and the next write opens the file
    // again.
    stats_file_ = nullptr;
}

} // namespace quillon
