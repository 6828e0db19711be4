// A task's output options: the target preset, the extra lines of the first
// pass, every field in record order, then the stream information. A later
// setting of the same option wins, so fields override extra lines, and both
// override the preset.
#include "FFmpeg/custom_ffmpeg.h"
#include "Options/options_apply.h"
#include "Options/stream_info.h"

namespace quillon {

namespace {

using E = TCustomFFmpeg;
using R = const TOutputOptions&;

// One row per record field, naming it and holding the call that applies it; rows run in array
// order, so StartTimeUS, applied after StartTimeMS, wins when both are positive.
struct OutputField {
    // ApplyOutputOptions calls only apply; the name is not read in this file.
    const char* field;
    // A plain function pointer, so the table's captureless lambdas convert to it and the whole
    // array can be constexpr.
    void (*apply)(E& engine, R options);
};

// Generic library options get the value as decimal text, only when positive.
template <auto Field>
void generic_when_positive(E& engine, R options, const char* name)
{
    // Zero and the -1 default are both skipped, so a field left unset never reaches the engine as
    // a generic option.
    if (options.*Field > 0) engine.set_generic_option_int(name, options.*Field);
}

// "gop" and "vb" of the older library generation: here the group-of-pictures
// size is "g", and "vb" reaches the video bit rate "b" by its media-type letter.
constexpr OutputField output_fields[] = {
    {"FileFormat", [](E& e, R o) { e.set_output_format(o.FileFormat); }},
    {"PacketSize", [](E& e, R o) { generic_when_positive<&TOutputOptions::PacketSize>(e, o, "packetsize"); }},
    {"MuxRate", [](E& e, R o) { generic_when_positive<&TOutputOptions::MuxRate>(e, o, "muxrate"); }},
    {"MuxDelay", [](E& e, R o) { e.options().set_mux_max_delay(o.MuxDelay); }},
    {"MuxPreload", [](E& e, R o) { e.options().set_mux_preload(o.MuxPreload); }},
    {"AudioCodec", [](E& e, R o) { e.options().set_audio_codec(o.AudioCodec); }},
    {"DisableAudio", [](E& e, R o) { e.options().audio_disable = o.DisableAudio; }},
    {"AudioVolume", [](E& e, R o) { e.options().set_audio_volume(o.AudioVolume); }},
    {"AudioChannels", [](E& e, R o) { e.options().set_audio_channels(o.AudioChannels); }},
    {"AudioSampleRate", [](E& e, R o) { e.options().set_audio_sample_rate(o.AudioSampleRate); }},
    {"AudioBitrate", [](E& e, R o) { generic_when_positive<&TOutputOptions::AudioBitrate>(e, o, "ab"); }},
    {"AudioBitrateTolerance", [](E& e, R o) { generic_when_positive<&TOutputOptions::AudioBitrateTolerance>(e, o, "abt"); }},
    {"AudioLanguage", [](E& e, R o) { e.options().audio_language = o.AudioLanguage; }},
    {"AudioSync", [](E& e, R o) { e.options().set_audio_sync(o.AudioSync); }},
    {"AudioTag", [](E& e, R o) { e.options().set_audio_tag(o.AudioTag); }},
    {"VideoCodec", [](E& e, R o) { e.options().set_video_codec(o.VideoCodec); }},
    {"DisableVideo", [](E& e, R o) { e.options().video_disable = o.DisableVideo; }},
    {"FrameRate", [](E& e, R o) { e.options().set_frame_rate(o.FrameRate); }},
    {"FrameSize", [](E& e, R o) { e.options().set_frame_size(o.FrameSize); }},
    {"FrameAspectRatio", [](E& e, R o) { e.options().set_aspect(o.FrameAspectRatio); }},
    {"CropTop", [](E& e, R o) { e.options().set_crop_top(o.CropTop); }},
    {"CropBottom", [](E& e, R o) { e.options().set_crop_bottom(o.CropBottom); }},
    {"CropLeft", [](E& e, R o) { e.options().set_crop_left(o.CropLeft); }},
    {"CropRight", [](E& e, R o) { e.options().set_crop_right(o.CropRight); }},
    {"PadTop", [](E& e, R o) { e.options().set_pad_top(o.PadTop); }},
    {"PadBottom", [](E& e, R o) { e.options().set_pad_bottom(o.PadBottom); }},
    {"PadLeft", [](E& e, R o) { e.options().set_pad_left(o.PadLeft); }},
    {"PadRight", [](E& e, R o) { e.options().set_pad_right(o.PadRight); }},
    {"PadColor", [](E& e, R o) { e.options().set_pad_color(int(o.PadColor & 0xFFFFFF)); }},
    {"GOPSize", [](E& e, R o) { generic_when_positive<&TOutputOptions::GOPSize>(e, o, "g"); }},
    {"VideoBitrate", [](E& e, R o) { generic_when_positive<&TOutputOptions::VideoBitrate>(e, o, "vb"); }},
    {"VideoMaxRate", [](E& e, R o) { generic_when_positive<&TOutputOptions::VideoMaxRate>(e, o, "maxrate"); }},
    {"VideoMinRate", [](E& e, R o) { generic_when_positive<&TOutputOptions::VideoMinRate>(e, o, "minrate"); }},
    {"VideoBitrateTolerance", [](E& e, R o) { generic_when_positive<&TOutputOptions::VideoBitrateTolerance>(e, o, "bt"); }},
    {"VideoBufSize", [](E& e, R o) { generic_when_positive<&TOutputOptions::VideoBufSize>(e, o, "bufsize"); }},
    {"VideoSync", [](E& e, R o) { e.options().set_video_sync(o.VideoSync); }},
    {"VideoTag", [](E& e, R o) { e.options().set_video_tag(o.VideoTag); }},
    {"VideoFilters", [](E& e, R o) { e.options().set_vfilters(o.VideoFilters); }},
    {"DisableSubtitle", [](E& e, R o) { e.options().subtitle_disable = o.DisableSubtitle; }},
    {"SubtitleLanguage", [](E& e, R o) { e.options().subtitle_language = o.SubtitleLanguage; }},
    {"CopyTimestamps", [](E& e, R o) { e.options().copy_ts = o.CopyTimestamps; }},
    {"StartTimeMS", [](E& e, R o) { if (o.StartTimeMS > 0) e.options().set_start_time(int64_t(o.StartTimeMS) * 1000); }},
    {"StartTimeUS", [](E& e, R o) { if (o.StartTimeUS > 0) e.options().set_start_time(o.StartTimeUS); }},
    {"RecordingTimeMS", [](E& e, R o) { e.set_recording_time_ms(o.RecordingTimeMS); }},
    {"RecordingTimeUS", [](E& e, R o) { e.set_recording_time(o.RecordingTimeUS); }},
};

// Preset name for the Target code; every other code gives null, which ApplyOutputOptions takes as
// no preset.
const char* target_name(int target)
{
    switch (target) {
    case 1: return "vcd";
    case 2: return "svcd";
    case 3: return "dvd";
    default: return nullptr;
    }
}

// 0 and every unknown value give "auto", leaving the norm choice to apply_target.
const char* norm_name(int norm)
{
    switch (norm) {
    case 1: return "pal";
    case 2: return "ntsc";
    default: return "auto";
    }
}

} // namespace

// Example: Target 3, TargetNorm 0 and DefaultNorm 2 call apply_target("dvd", "auto", "ntsc"); a
// VideoBitrate of 2000000 in the record then replaces any "vb" the preset or the extra lines set.
void ApplyOutputOptions(TCustomFFmpeg& engine, const TOutputOptions& options)
{
    // The default norm is "pal" only for exactly 1; 0, 2 or any other value gives "ntsc".
    if (const char* target = target_name(options.Target))
        engine.apply_target(target, norm_name(options.TargetNorm), options.DefaultNorm == 1 ? "pal" : "ntsc");
    ApplyExtOptions(engine, options.ExtOptions, false);
    // Rows such as DisableAudio, AudioLanguage, DisableSubtitle and CopyTimestamps assign
    // unconditionally, so their record values replace what the extra lines set even when the
    // record holds its defaults.
    for (const OutputField& row : output_fields) row.apply(engine, options);
    // Stream information runs after every field, so its time stamp and metadata entries come last.
    ApplyStreamInfo(engine, options.Info);
}

} // namespace quillon
