// Creating output files: the container, its streams, metadata, the byte
// stream, muxer timing and join mode.
#include <sys/stat.h>

#include <ctime>

#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/file_opener.h"
#include "FFmpeg/job_limits.h"
#include "FFmpeg/stream_values.h"
#include "Formatting/formatting.h"
#include "UnicodeProtocol/unicode_protocol.h"

namespace quillon {

namespace {

// Raised inside open_output_file; becomes last_error_ and the result -1.
struct OutputFailure {
    // The message text; fail_output stores it in last_error_.
    std::string text;
};

std::string lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Filters that change the picture size cannot be combined with pad bands.
bool has_resizing_filter(const std::string& filters)
{
    // Lowercasing first lets "Scale" or "SCALE" match as well.
    const std::string text = lower(filters);
    std::size_t begin = 0;
    // The test is <= so the last segment, after the final comma or the whole text when there is
    // none, is checked too; an empty string yields one empty name and returns false.
    while (begin <= text.size()) {
        std::size_t end = text.find(',', begin);
        if (end == std::string::npos) end = text.size();
        const std::string description = text.substr(begin, end - begin);
        // Only the part before '=' is the filter name; with no '=', find gives npos and substr
        // keeps the whole segment.
        const std::string name = description.substr(0, description.find('='));
        // Wrapping both sides in commas makes the match exact: "scale=640:480" yields ",scale,"
        // and matches, while "scale2ref" yields ",scale2ref," and does not.
        if (std::string(",crop,rotate,scale,transpose,").find("," + name + ",") != std::string::npos) return true;
        begin = end + 1;
    }
    return false;
}

// Compares device and inode, so two different paths to one file, such as a relative and an
// absolute one, still match; if either stat fails, for example because the output does not exist
// yet, the answer is false.
bool same_file(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Formats in UTC through gmtime_r; the fractional seconds are always written as zeros.
std::string iso_time(int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &parts);
    return text;
}

} // namespace

int64_t mux_seconds_to_microseconds(float seconds)
{
    // The float is widened first, so 0.7f gives 699999 rather than a rounded 700000.
    return static_cast<int64_t>(static_cast<double>(seconds) * 1000000.0);
}

void FileOpener::check_output_options() const
{
    // Once an earlier output has been joined, any further output is refused.
    if (files_.joined()) throw OutputFailure{"Cannot join more than one output file."};
    // Sums the four crop values, so any nonzero crop together with a filter string is refused.
    if (!options_.vfilters.empty() && options_.crop_left + options_.crop_right + options_.crop_top + options_.crop_bottom != 0)
        throw OutputFailure{"Cannot enable crop options and filters at the same time."};
    if (options_.pad_left + options_.pad_right + options_.pad_top + options_.pad_bottom != 0 && has_resizing_filter(options_.vfilters))
        throw OutputFailure{"Cannot enable pad options and the filters which resize frame at the same time. "
                            "(crop, rotate, scale, transpose, etc.)"};
}

// Returns the new number of output entries, or -1 with last_error_ set. The steps run in a fixed
// order: registered turns true right after add_output, so fail_output withdraws the context only
// once files_ actually holds it.
int FileOpener::open_output_file(const std::string& file_name, bool join)
{
    check_list_limit(files_.output_count(), MAX_FILES, "output files");
    AVFormatContext* context = nullptr;
    bool registered = false;
    try {
        check_output_options();
        // Records whether filters are in use for this output; the flag is set even if a later step
        // fails.
        options_.using_vfilters = !options_.vfilters.empty();
        context = create_output_context(file_name);
        create_output_streams(context);
        files_.add_output(context);
        registered = true;
        open_output_byte_stream(context, file_name);
        apply_muxer_timing(context);
        library_.apply(context, library_.format(), AV_OPT_FLAG_ENCODING_PARAM);
        // Join is only attempted after the output is fully set up, since register_joined_inputs
        // copies the last registered output.
        if (join) register_joined_inputs();
    } catch (const OutputFailure& failure) {
        return fail_output(failure.text, context, registered);
    } catch (const FFmpegException& e) {
        return fail_output(e.what(), context, registered);
    }
    // Both forced formats are cleared on success as on failure, so a format chosen with -f applies
    // to one file only and the next file is guessed afresh.
    options_.forced_output_format = nullptr;
    options_.forced_input_format = nullptr;
    return static_cast<int>(files_.output_count());
}

AVFormatContext* FileOpener::create_output_context(const std::string& file_name)
{
    const std::string library_name = ToLibraryFileName(file_name);
    // A format forced with -f wins; otherwise the format is guessed from the library form of the
    // file name alone.
    if (!options_.forced_output_format) options_.forced_output_format = lib::av_guess_format(nullptr, library_name.c_str(), nullptr);
    if (!options_.forced_output_format)
        throw OutputFailure{printf_text("Unable to find a suitable output format for '%s'", file_name.c_str())};
    AVFormatContext* context = nullptr;
    // The context's name is cut to its first 1023 characters, and any allocation failure is
    // reported as an out-of-memory open error.
    if (lib::avformat_alloc_output_context2(&context, options_.forced_output_format, nullptr, library_name.substr(0, 1023).c_str()) < 0)
        throw OutputFailure{format_open_error(file_name, AVERROR(ENOMEM))};
    // The streaming-server layout ("ffm" over http) has no counterpart in this library generation.
    return context;
}

void FileOpener::create_output_streams(AVFormatContext* context)
{
    const AVOutputFormat* format = context->oformat;
    // A stream type starts as wanted when the format has a default codec for it or when the user
    // chose copy or a codec name.
    bool use_video = format->video_codec != AV_CODEC_ID_NONE || options_.video_stream_copy || !options_.video_codec_name.empty();
    bool use_audio = format->audio_codec != AV_CODEC_ID_NONE || options_.audio_stream_copy || !options_.audio_codec_name.empty();
    bool use_subtitle = options_.subtitle_stream_copy || format->subtitle_codec != AV_CODEC_ID_NONE || !options_.subtitle_codec_name.empty();
    // With inputs open, a type is kept only if some input has it; for example, a format with a
    // default video codec gets no video stream when no input contains video. With no inputs yet,
    // the first test alone decides.
    if (files_.input_count() != 0) {
        try {
            const InputMediaTypes inputs = check_audio_video_sub_inputs(false);
            use_video = use_video && inputs.has_video;
            use_audio = use_audio && inputs.has_audio;
            use_subtitle = use_subtitle && inputs.has_subtitle;
        } catch (const FFmpegException& e) {
            throw OutputFailure{printf_text("check_audio_video_sub_inputs fail: %s", e.what())};
        }
    }
    // The disable options are applied last, so they win over every other reason.
    use_video = use_video && !options_.video_disable;
    use_audio = use_audio && !options_.audio_disable;
    use_subtitle = use_subtitle && !options_.subtitle_disable;

    // The row is added even when no stream is wanted, so each output owns one row.
    files_.add_stream_row(); // the row of the file being created
    create_stream_or_fail(use_video, "new_video_stream fail: %s", [&] { new_video_stream(context); });
    create_stream_or_fail(use_audio, "new_audio_stream fail: %s", [&] { new_audio_stream(context); });
    create_stream_or_fail(use_subtitle, "new_subtitle_stream fail: %s", [&] { new_subtitle_stream(context); });

    // A zero rec_timestamp means none was given and no creation_time is written.
    if (options_.rec_timestamp) lib::av_dict_set(&context->metadata, "creation_time", iso_time(options_.rec_timestamp).c_str(), 0);
    // The list is consumed, so the pairs go to this output only; since av_dict_set with flags 0
    // overwrites, the earliest pair for a repeated key wins, for example ("title","a") then
    // ("title","b") leaves "a".
    while (!options_.job_metadata.empty()) { // the library receives the last pair first
        lib::av_dict_set(&context->metadata, options_.job_metadata.back().first.c_str(), options_.job_metadata.back().second.c_str(), 0);
        options_.job_metadata.pop_back();
    }
}

template <typename Create>
void FileOpener::create_stream_or_fail(bool wanted, const char* failure_format, Create create)
{
    // An unwanted type is skipped without calling create.
    if (!wanted) return;
    try {
        create();
    } catch (const FFmpegException& e) {
        // The library's message fills the %s of the per-type format; exceptions of any other type
        // pass through unchanged.
        throw OutputFailure{printf_text(failure_format, e.what())};
    }
}

InputMediaTypes FileOpener::check_audio_video_sub_inputs(bool first_input_only) const
{
    InputMediaTypes found;
    // std::min keeps the count at 0 when there are no inputs, even when only the first input is
    // asked for.
    const std::size_t count = first_input_only ? std::min<std::size_t>(1, files_.input_count()) : files_.input_count();
    for (std::size_t f = 0; f < count; ++f) {
        const AVFormatContext* input = files_.input(f);
        for (unsigned s = 0; s < input->nb_streams; ++s) {
            switch (input->streams[s]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO: found.has_video = true; break;
            case AVMEDIA_TYPE_AUDIO: found.has_audio = true; break;
            case AVMEDIA_TYPE_SUBTITLE: found.has_subtitle = true; break;
            // These types neither count nor fail; only a value outside the known set throws.
            case AVMEDIA_TYPE_UNKNOWN:
            case AVMEDIA_TYPE_DATA:
            case AVMEDIA_TYPE_ATTACHMENT: break;
            default: throw FFmpegException("invalid codec_type of input file");
            }
        }
    }
    return found;
}

void FileOpener::open_output_byte_stream(AVFormatContext* context, const std::string& file_name)
{
    const AVOutputFormat* format = context->oformat;
    // The number pattern is tested on the possibly shortened context url, and before the NOFILE
    // test, so it applies to formats that write no file as well.
    if ((format->flags & AVFMT_NEEDNUMBER) && !lib::av_filename_number_test(context->url))
        throw OutputFailure{format_open_error(file_name, OPEN_ERROR_IMAGE_NAME_SYNTAX)};
    // Formats that open no file of their own need neither the same-file check nor a byte stream.
    if (format->flags & AVFMT_NOFILE) return;
    // Replacing an input would destroy it before it is read.
    for (const std::string& input : files_.input_names())
        if (same_file(file_name, input))
            throw OutputFailure{printf_text("Output file '%s' is the same file as input file '%s'", file_name.c_str(),
                                            input.c_str())};
    install_unicode_io(context);
    if (open_byte_stream(&context->pb, file_name, AVIO_FLAG_WRITE) < 0)
        throw OutputFailure{printf_text("Could not open '%s'", file_name.c_str())};
}

void FileOpener::apply_muxer_timing(AVFormatContext* context) const
{
    // The microseconds are narrowed to int for max_delay.
    context->max_delay = static_cast<int>(mux_seconds_to_microseconds(options_.mux_max_delay));
    // The program stream muxer keeps its preload as a private option; other muxers have none.
    lib::av_opt_set_int(context, "preload", mux_seconds_to_microseconds(options_.mux_preload), AV_OPT_SEARCH_CHILDREN);
    // A negative loop_output leaves the muxer's own loop setting untouched.
    if (options_.loop_output >= 0) lib::av_opt_set_int(context, "loop", options_.loop_output, AV_OPT_SEARCH_CHILDREN);
}

void FileOpener::register_joined_inputs()
{
    // With zero or one input there is nothing to join, and the file is not marked joined.
    if (files_.input_count() <= 1) return;
    files_.set_joined();
    int64_t sum_ms = 0;
    for (std::size_t i = 0; i < files_.input_count(); ++i)
        if (files_.input(i)->duration != AV_NOPTS_VALUE) sum_ms += files_.input(i)->duration / 1000;
    // A sum of 0, meaning no duration was known, is passed on as -1.
    progress_.set_total_duration_ms(sum_ms == 0 ? -1 : static_cast<int>(sum_ms));
    AVFormatContext* joined = files_.output(files_.output_count() - 1);
    // The same context pointer is added once for each input after the first, so 3 inputs give 2
    // more entries; the limit is checked before each addition.
    for (std::size_t i = 1; i < files_.input_count(); ++i) {
        check_list_limit(files_.output_count(), MAX_FILES, "output files");
        files_.add_output(joined);
        files_.add_stream_row(); // the joined copies share the first entry's streams
    }
}

// Undoes a failed open_output_file: the registration, the context, its byte
// stream and the empty file that stream created.
int FileOpener::fail_output(const std::string& text, AVFormatContext* context, bool registered)
{
    last_error_ = text;
    // Whether the context is passed depends on registered, so an output that add_output never took
    // is not looked up.
    files_.withdraw_output(registered ? context : nullptr);
    if (context) {
        // The byte stream is closed before its file is checked, and the file is deleted only if
        // nothing was written; its name is turned back from the library form of the url.
        if (context->pb) {
            close_byte_stream(&context->pb);
            delete_if_empty(FromLibraryFileName(context->url));
        }
        lib::avformat_free_context(context);
    }
    options_.forced_output_format = nullptr;
    options_.forced_input_format = nullptr;
    return -1;
}

} // namespace quillon
