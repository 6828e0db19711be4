// FileOpener opens a job's files from the option values in force: input files
// with what the job learns from their streams, output files with their
// streams, encoders, metadata, byte stream and muxer timing, and join mode.
// It owns nothing: what it opens goes to JobFiles, what fails to open is
// undone and its message left in the job's last error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FFmpeg/job_files.h"
#include "FFmpeg/job_options.h"
#include "FFmpeg/library_options.h"
#include "FFmpeg/progress_report.h"

namespace quillon {

struct InputMediaTypes {
    bool has_video = false;
    bool has_audio = false;
    bool has_subtitle = false;
};

class FileOpener {
public:
    using Log = std::function<void(int level, const std::string& text)>;

    FileOpener(JobFiles& files, JobOptions& options, const LibraryOptions& library, ProgressReport& progress,
               std::string& last_error, Log log)
        : files_(files), options_(options), library_(library), progress_(progress), last_error_(last_error),
          log_(std::move(log))
    {
    }

    // False (last error set) when the name is no codec of that type.
    bool find_codec_id(const std::string& name, AVMediaType type, bool encoder, AVCodecID& id);
    bool open_input_file(const std::string& file_name);
    // The count of output entries, or -1 with the last error set.
    int open_output_file(const std::string& file_name, bool join);
    void new_video_stream(AVFormatContext* context);
    void new_audio_stream(AVFormatContext* context);
    void new_subtitle_stream(AVFormatContext* context);
    InputMediaTypes check_audio_video_sub_inputs(bool first_input_only) const;
    // The demuxer options an input opens with (also for reading one again).
    DictionaryPtr input_format_parameters() const;

private:
    // Input file steps.
    bool open_and_probe_input(const std::string& file_name, InputFilePtr& owner);
    void discard_other_programs(AVFormatContext* context) const;
    int64_t seek_to_start(AVFormatContext* context);
    void register_input(const std::string& file_name, InputFilePtr owner);
    std::vector<CodecContextPtr> learn_input_streams(AVFormatContext* context);
    void learn_input_stream(int index, AVStream* stream, AVCodecContext* decoder);
    static void keep_stated_parameters(AVCodecContext* decoder, const AVCodecParameters* stated);
    void learn_video_stream(int index, AVStream* stream, AVCodecContext* decoder);
    void learn_audio_stream(const AVCodecContext* decoder);
    void add_input_codec(const std::string& decoder_name);
    void reset_per_input_values();

    // Output file steps.
    void check_output_options() const;
    AVFormatContext* create_output_context(const std::string& file_name);
    void create_output_streams(AVFormatContext* context);
    template <typename Create>
    void create_stream_or_fail(bool wanted, const char* failure_format, Create create);
    void open_output_byte_stream(AVFormatContext* context, const std::string& file_name);
    void apply_muxer_timing(AVFormatContext* context) const;
    void register_joined_inputs();
    int fail_output(const std::string& text, AVFormatContext* context, bool registered);

    // Stream creation steps.
    std::size_t stream_row_of(const AVFormatContext* context) const;
    OutputStreamSetup& add_output_stream(AVFormatContext* context, AVMediaType type, BitstreamFilterChain& pending,
                                         std::string& codec_name);
    const AVCodec* choose_encoder(AVFormatContext* context, AVMediaType type, std::string& codec_name);
    void apply_video_header_flags(AVFormatContext* context, AVCodecContext* encoder);
    AVRational copy_sample_aspect() const;
    void adopt_encoder_defaults(OutputStreamSetup& setup, const AVCodec* codec);
    void setup_video_encoder(AVFormatContext* context, AVStream* stream, OutputStreamSetup& setup);
    void choose_pixel_format(const AVCodec* codec, AVCodecContext* encoder, const AVOutputFormat* container) const;
    void set_encoder_matrices(AVCodecContext* encoder) const;
    void set_rate_control_overrides(AVCodecContext* encoder) const;
    void setup_audio_encoder(AVFormatContext* context, OutputStreamSetup& setup);
    void fit_audio_to_encoder(const AVCodec* codec, AVCodecContext* encoder);
    void set_mpeg_video_buffer(AVCodecContext* encoder) const;

    JobFiles& files_;
    JobOptions& options_;
    const LibraryOptions& library_;
    ProgressReport& progress_;
    std::string& last_error_;
    Log log_;
};

} // namespace quillon
