// quillon probe and quillon frame: the prober's description of a file, and
// one picture of it as PNG.
#include <cmath>
#include <cstdio>
#include <string>

#include "Bitmap/png_writer.h"
#include "Probe/av_probe.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/json_text.h"

namespace quillon::cli {
namespace {

std::string printf_seconds(double seconds)
{
    char text[32];
    // Three decimals, e.g. 12.5 becomes "12.500".
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The library's open errors start with the file's name already.
std::string without_file_name(const std::string& file, const std::string& message)
{
    // Only an exact "file: " prefix is removed, so for a.mp4 "a.mp4: Invalid data" becomes
    // "Invalid data".
    const std::string prefix = file + ": ";
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

int fail(const std::string& file, const std::string& message)
{
    // The file name is written once here, so a message that already named the file does not show
    // it twice.
    std::fprintf(stderr, "quillon: %s: %s\n", file.c_str(), without_file_name(file, message).c_str());
    return exit_failed;
}

// In JSON mode a failure is one JSON line on standard output as well.
int fail_json(const std::string& file, const std::string& message)
{
    const std::string line = JsonObject().add("file", file).add("error", without_file_name(file, message)).text();
    std::printf("%s\n", line.c_str());
    // The same failure then also goes to standard error through fail, so both JSON readers and
    // people see it.
    return fail(file, message);
}

// Past the last picture: the file is shorter than the position asked for.
std::string frame_failure(TCustomAVProbe& probe, double at_seconds)
{
    // Only the end-of-stream error is reworded; any other error is passed through as it is.
    if (probe.LastError() != "stream eof reached.") return probe.LastError();
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    // Duration is in microseconds, hence the factor 1e6. If the duration is unknown (zero or
    // less), or the position lies within it, e.g. 9.5 s in a 10 s file, the last picture comes
    // before the position. Otherwise the position is past the file's end.
    if (info.Duration <= 0 || at_seconds * 1e6 < double(info.Duration))
        return "there is no picture at " + printf_seconds(at_seconds) + " s: the last one comes before it.";
    return "the file is only " + printf_seconds(double(info.Duration) / 1e6) + " s long, shorter than " +
           printf_seconds(at_seconds) + " s.";
}

std::string file_json(TCustomAVProbe& probe)
{
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    return JsonObject()
        .add("start_time_us", info.StartTime)
        .add("duration_us", info.Duration)
        .add("bit_rate", info.BitRate)
        .add("timestamp", info.TimeStamp)
        .add("year", info.Year)
        .add("track", info.Track)
        .add("title", info.Title)
        .add("author", info.Author)
        .add("copyright", info.Copyright)
        .add("comment", info.Comment)
        .add("album", info.Album)
        .add("genre", info.Genre)
        .text();
}

// The fields every stream record shares, first and last in its object.
template <class StreamInfo> JsonObject stream_head(int index, const StreamInfo& info)
{
    // stream_head and stream_tail wrap the type's own fields, so every stream object starts with
    // index, codec and language and ends with bit rate and times.
    JsonObject o;
    o.add("index", index).add("codec", info.CodecName).add("language", info.Language);
    return o;
}

template <class StreamInfo> JsonObject& stream_tail(JsonObject& o, const StreamInfo& info)
{
    return o.add("bit_rate", info.BitRate).add("start_time_us", info.StartTimeUS).add("duration_us", info.DurationUS);
}

std::string video_json(TCustomAVProbe& probe, int index)
{
    TVideoStreamInfo v;
    probe.GetVideoStreamInfo(index, v);
    JsonObject o = stream_head(index, v);
    o.add("width", v.Width)
        .add("height", v.Height)
        .add("display_aspect", double(v.DisplayAspectRatio))
        .add("pixel_format", v.PixelFormat)
        .add("frame_rate_num", v.FrameRateNum)
        .add("frame_rate_den", v.FrameRateDen);
    return stream_tail(o, v).text();
}

std::string audio_json(TCustomAVProbe& probe, int index)
{
    TAudioStreamInfo a;
    probe.GetAudioStreamInfo(index, a);
    JsonObject o = stream_head(index, a);
    o.add("channels", a.Channels).add("sample_rate", a.SampleRate).add("sample_format", a.SampleFormat);
    return stream_tail(o, a).text();
}

// The prober's records as one JSON object.
std::string probe_json(TCustomAVProbe& probe)
{
    std::string video = "[", audio = "[";
    for (int i = 0; i < probe.StreamCount(); ++i) {
        // Streams that are neither video nor audio are counted in "streams" but listed in neither
        // array.
        const AVMediaType type = probe.FormatContext()->streams[i]->codecpar->codec_type;
        // A comma goes before every record except the first.
        if (type == AVMEDIA_TYPE_VIDEO) video.append(video.size() > 1 ? "," : "").append(video_json(probe, i));
        if (type == AVMEDIA_TYPE_AUDIO) audio.append(audio.size() > 1 ? "," : "").append(audio_json(probe, i));
    }
    return JsonObject()
        .add("file", probe.FileName())
        .add("format", probe.FormatName())
        .add("size", probe.FileSize())
        .add("streams", probe.StreamCount())
        .add("programs", probe.ProgramCount())
        .add("subtitle_streams", probe.SubtitleStreamCount())
        .add_raw("info", file_json(probe))
        .add_raw("video", video + "]")
        .add_raw("audio", audio + "]")
        .text();
}

} // namespace

int run_probe(const CliRequest& request)
{
    if (!load_libraries()) return exit_failed;
    // files[0] requires the parser to have supplied at least one file.
    const std::string& file = request.files[0];
    TAVProbe probe;
    // Only a failure to load is written as JSON; frame reports every failure as plain text.
    if (!probe.LoadFile(file)) return request.json ? fail_json(file, probe.LastError()) : fail(file, probe.LastError());
    const std::string text = request.json ? probe_json(probe) : probe.InfoText();
    std::printf("%s\n", text.c_str());
    return exit_ok;
}

int run_frame(const CliRequest& request)
{
    if (!load_libraries()) return exit_failed;
    const std::string& file = request.files[0];
    TAVProbe probe;
    if (!probe.LoadFile(file)) return fail(file, probe.LastError());
    // Checked before decoding, so a file without video gets a plain message.
    if (probe.FirstVideoStream() < 0) return fail(file, "no video stream.");
    // The position is rounded to whole microseconds, e.g. 1.2345 s becomes 1234500.
    const TBitmap& picture = probe.GetFrameBitmap(-1, std::llround(*request.at_seconds * 1e6));
    // A negative PTS or an empty bitmap means no picture was obtained, and frame_failure explains
    // why.
    if (probe.LastFramePTS() < 0 || picture.Empty()) return fail(file, frame_failure(probe, *request.at_seconds));
    std::string error;
    if (!SaveBitmapAsPng(picture, request.picture_file, error)) return fail(request.picture_file, error);
    // The time printed is the picture's own PTS, which can differ from the position asked for.
    std::printf("%s: %dx%d, the picture at %.3f s\n", request.picture_file.c_str(), picture.Width(), picture.Height(),
                double(probe.LastFramePTS()) / 1e6);
    return exit_ok;
}

} // namespace quillon::cli
