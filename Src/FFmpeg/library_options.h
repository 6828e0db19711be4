// LibraryOptions owns the library option holders of one job: a codec context
// per media type, a container context and a scaler that take the generic
// codec, container and scaler options, the muxer and encoder contexts that
// take private options, and the names set on them in order, until they are
// copied into the real contexts of files and streams.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FFmpeg/job_options.h"
#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

class LibraryOptions {
public:
    static constexpr int media_type_count = 5; // video, audio, data, subtitle, attachment

    // `chosen` gives the encoders and the muxer chosen so far, whose private
    // options a name no shared option set knows is tried on first.
    explicit LibraryOptions(const JobOptions& chosen) : chosen_(chosen) {}
    ~LibraryOptions() = default;
    LibraryOptions(const LibraryOptions&) = delete;
    LibraryOptions& operator=(const LibraryOptions&) = delete;

    void create(int sws_flags);
    void release();
    bool created() const { return format_ != nullptr; }

    // True when some library codec, container, scaler or private option took the value.
    bool set(const std::string& name, const std::string& value);
    // Copies every option set so far whose library flags contain all of
    // `flags` (AV_OPT_FLAG_*) from the holder `source` to `target`, then the
    // private options that `target`'s muxer or encoder has.
    void apply(void* target, void* source, int flags) const;

    AVCodecContext* codec(int media_type) const { return codec_[media_type]; }
    AVFormatContext* format() const { return format_; }
    SwsContext* scaler() const { return scaler_; }
    // The job's scaler flags: the generic "sws_flags" option when it was set.
    int scaler_flags() const;
    // Every name set successfully, in order.
    const std::vector<std::string>& set_names() const { return set_names_; }
    // The holder of the last muxer that took a private option; none before.
    AVFormatContext* last_muxer_holder() const { return muxer_holders_.empty() ? nullptr : muxer_holders_.back(); }
    // Raises the verbosity when library debugging output is asked for.
    void set_verbosity_callback(std::function<void(int)> callback) { verbosity_callback_ = std::move(callback); }

private:
    using PrivateAttempt = std::pair<const AVOption*, int>;
    PrivateAttempt set_private_option(const std::string& name, const std::string& value);
    PrivateAttempt set_on_first_accepting(const std::string& name, const std::string& value);
    PrivateAttempt set_private_on(void* holder, const std::string& name, const std::string& value);
    void apply_private_options(void* target, int flags) const;
    void* private_holder(const AVCodec* codec);
    void* private_holder(const AVOutputFormat* format);

    const JobOptions& chosen_;
    std::array<AVCodecContext*, media_type_count> codec_{};
    AVFormatContext* format_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::vector<std::string> set_names_;
    std::function<void(int)> verbosity_callback_;
    // Private options of muxers and encoders (the program stream muxer's
    // "muxrate", the MPEG-2 encoder's "scan_offset"): each is held by a
    // library context made for its muxer or encoder, and the names set on
    // those holders' private objects are listed in order.
    std::vector<AVFormatContext*> muxer_holders_;
    std::vector<AVCodecContext*> encoder_holders_;
    std::vector<std::pair<void*, std::string>> private_names_; // (private object, option name)
};

} // namespace quillon
