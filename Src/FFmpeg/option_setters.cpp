// The typed setters of the job's option values. Each one is the handler of an
// option of the option table.

#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/library_log_level.h"
#include "FFmpeg/system_text.h"
#include "FFmpeg/value_parsers.h"

namespace quillon {
namespace {

// The typed setters ignore a value at or below their floor (no time, no
// delay, no channels) instead of storing it; the option path stores any value.
template <typename T>
void store_above(T& field, T value, T floor)
{
    if (value > floor) field = value;
}

} // namespace

void JobOptions::set_verbosity(int value)
{
    verbose = value;
    apply_library_log_level(value);
}

void JobOptions::set_start_time(int64_t microseconds)
{
    store_above<int64_t>(start_time, microseconds, 0);
}

void JobOptions::set_program_id(int value)
{
    store_above(program_id, value, -1);
}

void JobOptions::set_mux_max_delay(float seconds)
{
    store_above(mux_max_delay, seconds, 0.0f);
}

void JobOptions::set_mux_preload(float seconds)
{
    store_above(mux_preload, seconds, 0.0f);
}

void JobOptions::set_audio_volume(int value)
{
    store_above(audio_volume, value, -1);
}

void JobOptions::set_audio_sync(int value) { audio_sync_method = value; }
void JobOptions::set_video_sync(int value) { video_sync_method = value; }

// "copy" copies the streams of that type instead of choosing an encoder; the
// name is looked up only when it is used.
void JobOptions::choose_codec(std::string& name, int& stream_copy, const std::string& value)
{
    if (value.empty()) return;
    name.clear();
    if (value == "copy") stream_copy = 1;
    else name = to_system_8bit(value);
}

void JobOptions::set_audio_codec(const std::string& name) { choose_codec(audio_codec_name, audio_stream_copy, name); }
void JobOptions::set_video_codec(const std::string& name) { choose_codec(video_codec_name, video_stream_copy, name); }

void JobOptions::set_subtitle_codec(const std::string& name)
{
    choose_codec(subtitle_codec_name, subtitle_stream_copy, name);
}

namespace {

// Four characters read as a little-endian FOURCC, the first in the low byte.
// A character that takes several bytes in the 8-bit form cannot be one byte of
// a tag, so it is refused like a wrong length.
uint32_t codec_tag_of(const std::string& tag, const char* message)
{
    const std::string bytes = to_system_8bit(tag);
    if (character_count(tag) != 4 || bytes.size() != 4) throw FFmpegException(message);
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace

void JobOptions::set_audio_tag(const std::string& tag)
{
    if (!tag.empty()) audio_codec_tag = codec_tag_of(tag, "audio tag parameter must be 4 chars");
}

void JobOptions::set_video_tag(const std::string& tag)
{
    if (!tag.empty()) video_codec_tag = codec_tag_of(tag, "video tag parameter must be 4 chars");
}

void JobOptions::set_audio_channels(int value)
{
    store_above(audio_channels, value, 0);
}

void JobOptions::set_audio_sample_rate(int value)
{
    store_above(audio_sample_rate, value, 0);
}

void JobOptions::set_pad_color(int rgb) { pad_color = pad_color_of_rgb(rgb); }

void JobOptions::set_vfilters(const std::string& text)
{
    if (!text.empty()) vfilters = text;
}

void JobOptions::add_metadata(const std::string& key, const std::string& value)
{
    job_metadata.emplace_back(to_system_8bit(key), to_system_8bit(value));
}

} // namespace quillon
