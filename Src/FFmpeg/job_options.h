// JobOptions owns the option values of one job, with their defaults, and the
// setters and parsers that check and store them. It holds no library context:
// the files, streams and library option holders belong to the engine.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "FFmpeg/job_limits.h"
#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

constexpr int64_t NO_RECORDING_LIMIT = std::numeric_limits<int64_t>::max();
constexpr int32_t NO_FRAME_LIMIT = std::numeric_limits<int32_t>::max();
constexpr float AUDIO_QSCALE_NOT_SET = -99999.0f;
constexpr int SWS_FLAGS_DEFAULT = 4; // bicubic

enum THookAction { haContinue = 0, haIgnore = 1, haStop = 2 };

struct StreamMap {
    int file_index = 0;
    int stream_index = 0;
    int sync_file_index = 0;
    int sync_stream_index = 0;
};

struct MetaDataMap {
    int out_file = 0;
    int in_file = 0;
};

struct TimeSegment {
    int64_t start = 0; // microseconds
    int64_t end = 0;
};

// A bitstream filter chain: filter names with their arguments, applied in order.
using BitstreamFilterChain = std::vector<std::string>;

struct JobOptions {
    // ---- Files and formats ------------------------------------------------
    const AVInputFormat* forced_input_format = nullptr;
    const AVOutputFormat* forced_output_format = nullptr;
    int pgmyuv_compat = 0;
    bool loop_input = false;
    int loop_output = -1;
    int program_id = 0;
    bool input_sync = false;

    // ---- Picture -----------------------------------------------------------
    int frame_width = 0, frame_height = 0;
    float frame_aspect_ratio = 0;
    bool aspect_given = false; // the aspect in force is the user's, not the source's or a preset's
    int frame_pix_fmt = -1;
    AVRational frame_rate{0, 0};
    int crop_top = 0, crop_bottom = 0, crop_left = 0, crop_right = 0;
    int pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;
    std::array<int, 3> pad_color{16, 128, 128}; // Y, U, V
    std::array<int, 4> max_frames{NO_FRAME_LIMIT, NO_FRAME_LIMIT, NO_FRAME_LIMIT, NO_FRAME_LIMIT}; // video, audio, data, subtitle
    float video_qscale = 0;
    std::vector<uint16_t> intra_matrix, inter_matrix; // 64 coefficients when set
    std::string rc_override_text;
    bool video_disable = false;
    int video_discard = 0;
    std::string video_codec_name;
    int video_stream_copy = 0;
    uint32_t video_codec_tag = 0;
    bool same_quality = false;
    bool deinterlace = false;
    bool auto_fields = false; // "auto_fields": interlaced sources kept as fields or deinterlaced, per output
    int top_field_first = -1;
    int me_threshold = 0;
    int intra_dc_precision = 8;
    bool intra_only = false;
    bool qp_hist = false;
    bool force_fps = false;
    int video_global_header = 0;
    int video_channel = 0;
    std::string video_standard;
    std::string vfilters;
    bool using_vfilters = false;
    bool vhook_active = false;
    int sws_flags = SWS_FLAGS_DEFAULT;

    // ---- Audio -------------------------------------------------------------
    int audio_sample_rate = 44100;
    int audio_channels = 2;
    int audio_sample_fmt = -1;
    uint64_t channel_layout = 0;
    float audio_qscale = AUDIO_QSCALE_NOT_SET;
    bool audio_disable = false;
    std::string audio_codec_name;
    int audio_stream_copy = 0;
    uint32_t audio_codec_tag = 0;
    std::string audio_language;
    int audio_volume = 256;
    bool normalise_loudness = false; // "loudness": measured first, then brought to loudness_target
    double loudness_target = -23.0;  // LUFS
    int audio_sync_method = 0;
    float audio_drift_threshold = 0.1f;

    // ---- Subtitles ---------------------------------------------------------
    bool subtitle_disable = false;
    std::string subtitle_codec_name;
    int subtitle_stream_copy = 0;
    std::string subtitle_language;

    // ---- Timing and muxing -------------------------------------------------
    int64_t recording_time = NO_RECORDING_LIMIT; // microseconds
    int64_t start_time = 0;                      // microseconds
    int64_t rec_timestamp = 0;                   // seconds since 1970
    int64_t input_ts_offset = 0;                 // microseconds
    float mux_preload = 0.5f;
    float mux_max_delay = 0.7f;
    int64_t limit_filesize = 0;
    float dts_delta_threshold = 10.0f;
    int video_sync_method = -1;
    bool copy_ts = false;
    bool shortest = false;
    int copy_initial_nonkeyframes = 0;
    bool rate_emu = false;

    // ---- Diagnostics and passes --------------------------------------------
    int verbose = 1;
    int thread_count = 0; // "threads"; 0: chosen when the codecs open (thread_count.h)
    bool exit_on_error = false;
    bool do_pkt_dump = false, do_hex_dump = false;
    bool do_psnr = false;
    int do_pass = 0;
    std::string pass_logfile_prefix;
    std::string vstats_filename;

    // ---- Lists set by options ---------------------------------------------
    std::array<std::array<double, MAX_STREAMS>, MAX_FILES> input_ts_scales{};
    std::vector<StreamMap> stream_maps;
    std::vector<MetaDataMap> meta_data_maps;
    std::array<std::array<BitstreamFilterChain, MAX_STREAMS>, MAX_FILES> bitstream_filters{};
    BitstreamFilterChain pending_video_bsf, pending_audio_bsf, pending_subtitle_bsf;
    std::vector<std::pair<std::string, std::string>> job_metadata;
    std::vector<TimeSegment> segments;

    // ---- Setters and parsers (option_setters.cpp, value_parsers.cpp) ---------
    // Each is the handler of the option of the same meaning; the guards that
    // exist only here are marked in the definitions. They raise FFmpegException
    // on a value they refuse, leaving the earlier values in place.
    void set_verbosity(int value); // "v"; also sets the libraries' log level
    void set_start_time(int64_t microseconds);
    void set_program_id(int value);
    void set_mux_max_delay(float seconds);
    void set_mux_preload(float seconds);
    void set_audio_volume(int value);
    void set_audio_sync(int value);
    void set_video_sync(int value);
    void set_thread_count(int value); // "threads": 0 to max_codec_threads
    void set_audio_codec(const std::string& name);
    void set_video_codec(const std::string& name);
    void set_subtitle_codec(const std::string& name);
    void set_audio_tag(const std::string& tag);
    void set_video_tag(const std::string& tag);
    void set_audio_channels(int value);
    void set_audio_sample_rate(int value);
    void set_pad_color(int rgb);
    void set_vfilters(const std::string& text);
    void add_metadata(const std::string& key, const std::string& value);
    void add_metadata_pair(const std::string& text); // "key=value"
    void add_stream_map(const std::string& text);
    void add_meta_data_map(const std::string& text);
    void add_bitstream_filter(const std::string& option, const std::string& value);
    void set_default_vstats_file();
    void set_vstats_file(const std::string& name);
    void set_segments(const std::vector<TimeSegment>& list); // sorted by their ends

    void set_frame_rate(const std::string& text);
    void set_frame_size(const std::string& text);
    void set_aspect(const std::string& text);
    void set_crop_top(int value);
    void set_crop_bottom(int value);
    void set_crop_left(int value);
    void set_crop_right(int value);
    void set_pad_top(int value);
    void set_pad_bottom(int value);
    void set_pad_left(int value);
    void set_pad_right(int value);
    void set_video_qscale(float value);
    void set_loudness_target(double lufs); // turns normalisation on; -70 to 0 LUFS

private:
    enum class Band { top, bottom, left, right };
    void set_crop(Band band, int value);
    void set_pad(Band band, int value);
    static void choose_codec(std::string& name, int& stream_copy, const std::string& value);
    BitstreamFilterChain& pending_bsf_for(const std::string& option);
};

} // namespace quillon
