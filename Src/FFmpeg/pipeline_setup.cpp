// The set-up of a job run: stream tables, the source of every output stream,
// codec parameters, encoders, decoders, metadata and headers.
#include "FFmpeg/run_setup.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/slice_runner.h"
#include "FFmpeg/stream_values.h"
#include "FFmpeg/thread_count.h"
#include "FFmpeg/threaded_scaler.h"
#include "FFmpegLoader/loader.h"
#include "Formatting/display_rotation.h"
#include "Formatting/formatting.h"

namespace quillon {

// The order of the steps matters: the output table needs the input table to map its sources, and
// deriving parameters decides which encoders and decoders are opened. Headers are written last,
// after the opened encoders have filled the streams' parameters.
void RunSetup::set_up()
{
    try {
        job_files.check_inputs_unchanged();
        build_input_tables();
        build_output_table();
        log_stream_mapping();
        open_encoders();
        open_decoders();
        init_input_timestamps();
        copy_metadata_maps();
        write_headers();
    } catch (...) {
        // On any failure the partly built tables are freed before the exception goes on, so the
        // caller never keeps half-set-up streams.
        tables.free();
        throw;
    }
}

void RunSetup::build_input_tables()
{
    // first is the number of streams in earlier files. Each file's row records where its streams
    // start in the flat stream list and how many it has; for example, files with 2 and 3 streams
    // give rows that start at 0 and at 2.
    int first = 0;
    for (std::size_t f = 0; f < job_files.input_count(); ++f) {
        AVFormatContext* file = job_files.input(f);
        tables.input_files().push_back({false, first, static_cast<int>(file->nb_streams)});
        for (unsigned s = 0; s < file->nb_streams; ++s) {
            auto ist = std::make_unique<InputStreamState>();
            ist->file_index = static_cast<int>(f);
            ist->index = static_cast<int>(s);
            ist->stream = file->streams[s];
            ist->decoder = job_files.decoder(f, s);
            // With rate emulation each stream records the wall-clock time, in microseconds, at
            // which the table was built.
            if (job_options.rate_emu) ist->start_time = lib::av_gettime();
            tables.input_streams().push_back(std::move(ist));
        }
        first += static_cast<int>(file->nb_streams);
    }
}

std::vector<OutputStreamSetup>& RunSetup::output_stream_setups(int file_index)
{
    // In a joined run every output file reads row 0, so all files share one set of encoders and
    // copy flags.
    return job_files.stream_row(job_files.joined() ? 0 : file_index);
}

void RunSetup::check_stream_maps(int output_stream_count) const
{
    // Once any map is given, there must be exactly one map for each output stream across all
    // output files. The source and the sync stream of each map must both name an existing input
    // file and stream.
    if (!job_options.stream_maps.empty() && static_cast<int>(job_options.stream_maps.size()) != output_stream_count)
        throw FFmpegException("Number of stream maps must match number of output streams");
    const auto valid = [&](int file, int stream) {
        return file >= 0 && file < static_cast<int>(job_files.input_count()) && stream >= 0 &&
               stream < static_cast<int>(job_files.input(file)->nb_streams);
    };
    for (const StreamMap& map : job_options.stream_maps) {
        if (!valid(map.file_index, map.stream_index))
            throw FFmpegException(printf_text("Could not find input stream #%d.%d", map.file_index, map.stream_index));
        if (!valid(map.sync_file_index, map.sync_stream_index))
            throw FFmpegException(
                printf_text("Could not find sync stream #%d.%d", map.sync_file_index, map.sync_stream_index));
    }
}

void RunSetup::build_output_table()
{
    int total = 0;
    for (std::size_t f = 0; f < job_files.output_count(); ++f) {
        AVFormatContext* file = job_files.output(f);
        // The file's declared format is dumped before raising, so the message comes with what the
        // file was meant to hold.
        if (file->nb_streams == 0) {
            lib::av_dump_format(file, static_cast<int>(f), file->url, 1);
            throw FFmpegException(printf_text("Output file #%d does not contain any stream", static_cast<int>(f)));
        }
        total += static_cast<int>(file->nb_streams);
    }
    // The stream count is taken from the first output file. In a joined run it is the stride that
    // gives stream r the owner r % count.
    tables.set_streams_per_output(static_cast<int>(job_files.output(0)->nb_streams));
    check_stream_maps(total);

    // n counts output streams across all files in order. It is the same index the stream maps and
    // the pass log names use.
    int n = 0;
    for (std::size_t f = 0; f < job_files.output_count(); ++f) {
        AVFormatContext* file = job_files.output(f);
        for (unsigned s = 0; s < file->nb_streams; ++s, ++n) {
            auto ost = std::make_unique<OutputStreamState>();
            ost->file_index = static_cast<int>(f);
            ost->index = static_cast<int>(s);
            ost->stream = file->streams[s];
            OutputStreamSetup& setup = output_stream_setups(static_cast<int>(f))[s];
            ost->encoder = setup.encoder.get();
            ost->stream_copy = setup.stream_copy;
            // In a separate run each stream owns its encoder. In a joined run the owner is set
            // below, once every stream exists.
            ost->encoder_owner = job_files.joined() ? nullptr : ost.get();
            ost->source_index = map_output_stream(*ost, n);
            InputStreamState& source = tables.input_stream(ost->source_index);
            // Clearing discard takes the source out of the automatic candidates, so the next
            // output stream of the same type picks another input stream.
            source.discard = false;
            // Without maps a stream syncs to its own source.
            ost->sync_source = job_options.stream_maps.empty() ? &source : &sync_stream_of(job_options.stream_maps[n]);
            tables.output_streams().push_back(std::move(ost));
        }
    }
    if (job_files.joined())
        for (int r = 0; r < n; ++r) tables.output_stream(r).encoder_owner = &tables.output_stream(r % tables.streams_per_output());
    // Parameters are derived only after every owner is set, because derive_stream_parameters
    // branches on whether a stream owns its encoder.
    for (int i = 0; i < n; ++i) derive_stream_parameters(tables.output_stream(i), i);
}

InputStreamState& RunSetup::sync_stream_of(const StreamMap& map)
{
    return tables.input_stream(tables.input_stream_index(map.sync_file_index, map.sync_stream_index));
}

int RunSetup::map_output_stream(const OutputStreamState& ost, int n)
{
    const AVMediaType type = ost.encoder->codec_type;
    AVFormatContext* file = job_files.output(ost.file_index);
    if (!job_options.stream_maps.empty()) {
        const StreamMap& map = job_options.stream_maps[n];
        const int source = tables.input_stream_index(map.file_index, map.stream_index);
        const AVMediaType source_type = tables.input_stream(source).decoder->codec_type;
        // An explicit map must pair streams of the same media type; the output file is dumped
        // before raising.
        if (source_type != type) {
            lib::av_dump_format(file, ost.file_index, file->url, 1);
            throw FFmpegException(printf_text("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                              map.file_index, map.stream_index, stream_type_name(source_type).c_str(), ost.file_index,
                                              ost.index, stream_type_name(type).c_str()));
        }
        return source;
    }
    // A candidate is an input stream that no output has taken yet (discard still set) and has the
    // output's media type. In a joined run it must also come from the input file with the output
    // file's index.
    const auto candidate = [&](int i) {
        const InputStreamState& ist = tables.input_stream(i);
        return ist.discard && ist.decoder->codec_type == type && (!job_files.joined() || ist.file_index == ost.file_index);
    };
    // With a program id, only streams listed in a program of that id qualify, in file and program
    // order. Nothing falls back to streams outside it.
    if (job_options.program_id != 0) {
        for (std::size_t f = 0; f < job_files.input_count(); ++f)
            for (unsigned p = 0; p < job_files.input(f)->nb_programs; ++p) {
                const AVProgram* program = job_files.input(f)->programs[p];
                if (program->id != job_options.program_id) continue;
                for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
                    const int i = tables.input_stream_index(static_cast<int>(f), static_cast<int>(program->stream_index[k]));
                    if (candidate(i)) return i;
                }
            }
    } else {
        // Without a program id, the first free stream in table order wins.
        for (std::size_t i = 0; i < tables.input_streams().size(); ++i)
            if (candidate(static_cast<int>(i))) return static_cast<int>(i);
        if (!job_files.joined()) // reuse the last stream of the type, even if another output uses it
            for (int i = static_cast<int>(tables.input_streams().size()) - 1; i >= 0; --i)
                if (tables.input_stream(i).decoder->codec_type == type) return i;
    }
    // Reached when no branch found a stream; the output file is dumped before raising.
    lib::av_dump_format(file, ost.file_index, file->url, 1);
    throw FFmpegException(printf_text("Could not find input stream matching output stream #%d.%d (%s)", ost.file_index,
                                      ost.index, stream_type_name(type).c_str()));
}

void RunSetup::derive_stream_parameters(OutputStreamState& ost, int n)
{
    InputStreamState& ist = tables.input_stream(ost.source_index);
    // The source's language tag is copied unless the output stream already has one of its own.
    const AVDictionaryEntry* language = lib::av_dict_get(ist.stream->metadata, "language", nullptr, 0);
    if (language && !lib::av_dict_get(ost.stream->metadata, "language", nullptr, 0))
        lib::av_dict_set(&ost.stream->metadata, "language", language->value, 0);
    ost.stream->disposition = ist.stream->disposition;
    // There are three cases: a copied stream takes the input's parameters, and an encoder's owner
    // (or any stream in a separate run) derives encoding parameters. A joined non-owner shares the
    // owner's derived encoder and only marks encoding and decoding as needed.
    if (ost.stream_copy) {
        derive_copy_parameters(ost, ist);
    } else if (ost.encoder_owner == &ost || !job_files.joined()) {
        derive_encode_parameters(ost, ist);
    } else {
        ost.encoding_needed = true;
        ist.decoding_needed = true;
        // A joined file's sound is measured on its own, so every part comes out at the target.
        if (ost.encoder->codec_type == AVMEDIA_TYPE_AUDIO) plan_loudness(ost, ist);
    }
    // Each encoding stream's pass log is named by its flat index n.
    if (ost.encoding_needed) open_pass_log(ost, n);
    // bit_buffer_size_ keeps the largest value over all video outputs; for example, 720x576 gives
    // 6 * 414720 + 200 = 2488520.
    if (ost.encoder->codec_type == AVMEDIA_TYPE_VIDEO)
        bit_buffer_size_ = std::max(bit_buffer_size_, 6 * ost.encoder->width * ost.encoder->height + 200);
}

void RunSetup::derive_copy_parameters(OutputStreamState& ost, InputStreamState& ist)
{
    const AVCodecParameters* in = ist.stream->codecpar;
    AVCodecParameters* out = ost.stream->codecpar;
    // A joined non-owner leaves its parameters alone; the owner's stream describes them once.
    if (ost.encoder_owner != &ost && job_files.joined()) return; // the shared stream is described once
    // The encoder's codec_tag holds the tag the user asked for. It is saved here because the copy
    // below overwrites out->codec_tag.
    const uint32_t requested_tag = ost.encoder->codec_tag;
    if (lib::avcodec_parameters_copy(out, in) < 0) throw FFmpegException("av_mallocz fail");
    out->codec_tag = requested_tag;
    // With no requested tag, the input's tag is kept in three cases: the output format has no tag
    // table, the table maps that tag back to the same codec id, or the table has no tag for the
    // codec. Otherwise the tag stays zero.
    if (!requested_tag) {
        const AVCodecTag* const* tags = job_files.output(ost.file_index)->oformat->codec_tag;
        if (!tags || lib::av_codec_get_id(tags, in->codec_tag) == in->codec_id ||
            lib::av_codec_get_tag(tags, in->codec_id) == 0)
            out->codec_tag = in->codec_tag;
    }
    // Packets pass through unchanged, so the stream keeps the input's time base and frame rates.
    ost.stream->time_base = ist.stream->time_base;
    ost.stream->avg_frame_rate = ist.stream->avg_frame_rate;
    ost.stream->r_frame_rate = ist.stream->r_frame_rate;
    switch (in->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // Copied audio is never decoded, so any volume setting other than 256 could not be applied
        // and is refused.
        if (job_options.audio_volume != 256) throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
        // block_align is cleared for MP3 whose value is 1, and for every AC-3 stream.
        if ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) || out->codec_id == AV_CODEC_ID_AC3)
            out->block_align = 0;
        break;
    case AVMEDIA_TYPE_VIDEO:
        check_video_copy_allowed();
        // A sample aspect the user set on the output wins; otherwise the input's is kept.
        if (ost.stream->sample_aspect_ratio.num == 0) ost.stream->sample_aspect_ratio = ist.stream->sample_aspect_ratio;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT: break;
    default: throw FFmpegException("invalid codec_type of output stream");
    }
    // The encoder context also gets the copied parameters, so code reading ost.encoder sees the
    // copied stream.
    lib::avcodec_parameters_to_context(ost.encoder, out);
}

void RunSetup::check_video_copy_allowed() const
{
    // Each of these needs decoded frames, which a copied video stream never produces.
    if (reports.sinks().custom_hook) throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
    if (job_options.vhook_active) throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
    if (preview.wanted()) throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
}

void RunSetup::derive_encode_parameters(OutputStreamState& ost, InputStreamState& ist)
{
    switch (ost.encoder->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // Audio is resampled when the sample rates differ or when the audio sync method is above
        // 1.
        ost.audio_resample = ost.encoder->sample_rate != ist.decoder->sample_rate || job_options.audio_sync_method > 1;
        plan_loudness(ost, ist);
        break;
    case AVMEDIA_TYPE_VIDEO: derive_video_parameters(ost, ist); break;
    case AVMEDIA_TYPE_SUBTITLE: break;
    default: throw FFmpegException("invalid codec_type of output stream");
    }
    ost.encoding_needed = true;
    ist.decoding_needed = true;
    // codecpar is filled now only for the dump in log_stream_mapping. finish_stream_parameters
    // refreshes it from the opened encoder.
    lib::avcodec_parameters_from_context(ost.stream->codecpar, ost.encoder); // for the format dump
}

void RunSetup::derive_video_parameters(OutputStreamState& ost, InputStreamState& ist)
{
    const AVCodecContext* in = ist.decoder;
    AVCodecContext* out = ost.encoder;
    // The opening read no picture of the stream (a cut still picture, say):
    // there is no size or pixel format to convert from.
    if (in->width <= 0 || in->height <= 0 || in->pix_fmt == AV_PIX_FMT_NONE)
        throw FFmpegException(printf_text("%s: no picture of input stream #%d.%d could be read; the file may be damaged",
                                          job_files.input_name(ist.file_index).c_str(), ist.file_index, ist.index));
    // The uncropped source size and format are kept for the scalers made here and in
    // share_scaling.
    ost.source_width = in->width;
    ost.source_height = in->height;
    ost.source_format = in->pix_fmt;
    ost.video_crop = (job_options.crop_top | job_options.crop_bottom | job_options.crop_left | job_options.crop_right) != 0;
    // A display rotation other than zero sends the video through the filter graph even without
    // user filters.
    ost.filtered = job_options.using_vfilters || display_rotation(ist.stream) != 0; // the graph turns the picture
    // Pad bands are chosen first, because they shrink the area the picture is scaled into.
    video_output.choose_pad_bands(ost, ist, job_files.output(ost.file_index)->oformat->name);
    ost.video_pad = (ost.pad_top | ost.pad_bottom | ost.pad_left | ost.pad_right) != 0;
    const int source_width = in->width - job_options.crop_left - job_options.crop_right;
    const int source_height = in->height - job_options.crop_top - job_options.crop_bottom;
    // For example, a 720x576 source with no crop, sent to a 720x576 output with 36-row bands above
    // and below, gives an inner area of 720x504. That differs from 576 rows, so the picture is
    // resampled.
    const int inner_width = out->width - ost.pad_left - ost.pad_right;
    const int inner_height = out->height - ost.pad_top - ost.pad_bottom;
    ost.video_resample = inner_width != source_width || inner_height != source_height || out->pix_fmt != in->pix_fmt;
    // Runs before make_output_scaler, which reads ost.scale_fields.
    plan_fields(ost, ist);
    if (ost.video_crop) {
        ost.crop_top = job_options.crop_top;
        ost.crop_left = job_options.crop_left;
    }
    // The temporary picture has the full output size, bands included, and is needed whenever the
    // picture is padded or resampled.
    if (ost.video_pad || ost.video_resample) {
        ost.temp_picture = allocate_picture(out->pix_fmt, out->width, out->height);
        if (!ost.temp_picture)
            throw FFmpegException(ost.video_resample ? "Cannot allocate temp picture, check pix fmt" : "avpicture_alloc fail");
    }
    // With a filter graph the graph scales, so no scaler is built here.
    if (ost.video_resample && !ost.filtered) { // with filters the graph scales
        job_options.sws_flags = option_store.scaler_flags();
        // resample_height is the cropped source height; make_output_scaler and share_scaling read
        // it.
        ost.resample_height = source_height;
        ost.scaler = make_output_scaler(ost, threads.stage_thread_count());
        if (!ost.scaler) throw FFmpegException("Cannot get resampling context");
    }
    // last_error is cleared so that a message after a failed build comes from that build.
    last_error.clear();
    if (ost.filtered && !video_filters.build_filter_graph(ost, ist, threads.stage_thread_count()))
        throw FFmpegException(last_error.empty() ? "Error opening filters!" : "Error opening filters: " + last_error);
}

FramePtr allocate_picture(AVPixelFormat format, int width, int height)
{
    FramePtr picture(lib::av_frame_alloc());
    // Returns null when the format is unset or a side is zero or negative. An alignment of 0 lets
    // av_frame_get_buffer choose its own.
    if (!picture || format == AV_PIX_FMT_NONE || width <= 0 || height <= 0) return nullptr;
    picture->format = format;
    picture->width = width;
    picture->height = height;
    if (lib::av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
    return picture;
}

void RunSetup::open_pass_log(OutputStreamState& ost, int n)
{
    const int flags = ost.encoder->flags;
    // Only encoders flagged for pass 1 or pass 2 use a log.
    if (!(flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
    const std::string prefix = job_options.pass_logfile_prefix.empty() ? "ffmpeg2pass" : job_options.pass_logfile_prefix;
    // For example, the default prefix and n = 3 give "ffmpeg2pass-3.log". The name is cut at 1023
    // characters.
    const std::string name = (prefix + "-" + std::to_string(n) + ".log").substr(0, 1023);
    // In pass 1 the log is opened for writing and kept in ost.pass_log for the encoded packets'
    // statistics.
    if (flags & AV_CODEC_FLAG_PASS1) {
        ost.pass_log = lib::my_fopen(name.c_str(), "wb");
        if (!ost.pass_log) throw FFmpegException(printf_text("Cannot write log file %s for pass-1 encoding", name.c_str()));
        return;
    }
    // In pass 2 the size comes from seeking to the end. The whole file is read into one buffer of
    // size + 1 bytes, ended with a null.
    FILE* file = lib::my_fopen(name.c_str(), "rb");
    if (!file) throw FFmpegException(printf_text("Cannot read log file %s for pass-2 encoding", name.c_str()));
    lib::my_fseek(file, 0, SEEK_END);
    const long size = lib::my_ftell(file);
    lib::my_fseek(file, 0, SEEK_SET);
    char* buffer = size >= 0 ? static_cast<char*>(lib::av_malloc(static_cast<size_t>(size) + 1)) : nullptr;
    if (!buffer) {
        lib::my_fclose(file);
        throw FFmpegException("Could not allocate log buffer");
    }
    const size_t read = lib::my_fread(buffer, 1, static_cast<size_t>(size), file);
    buffer[read] = '\0';
    lib::my_fclose(file);
    // An empty log holds no statistics, and the encoders' parser reads past
    // the end of an empty text: refuse it as unreadable.
    if (read == 0) {
        lib::av_free(buffer);
        throw FFmpegException(printf_text("Cannot read log file %s for pass-2 encoding", name.c_str()));
    }
    // ost.stats_in and the encoder's stats_in point at the same buffer.
    ost.stats_in = buffer;
    ost.encoder->stats_in = buffer;
}

void RunSetup::log_stream_mapping()
{
    for (std::size_t f = 0; f < job_files.output_count(); ++f) {
        // In a joined run only the first output file is dumped, because all of them share its
        // streams.
        lib::av_dump_format(job_files.output(f), static_cast<int>(f), job_files.output(f)->url, 1);
        if (job_files.joined()) break;
    }
    // The mapping is printed only with a log sink and a verbosity of zero or more.
    if (job_options.verbose < 0 || !reports.sinks().log) return;
    log(1, "Stream mapping:");
    for (const auto& ost : tables.output_streams()) {
        const InputStreamState& source = tables.input_stream(ost->source_index);
        const std::string type = stream_type_name(ost->encoder->codec_type);
        log(1, printf_text("  Stream #%d.%d -> #%d.%d (%s)", source.file_index, source.index,
                           job_files.joined() ? 0 : ost->file_index, ost->index, type.c_str()));
        // The sync stream is shown only when it differs from the stream's own source.
        if (ost->sync_source != &source)
            log(1, printf_text(" [sync #%d.%d (%s)]", ost->sync_source->file_index, ost->sync_source->index, type.c_str()));
    }
}

void RunSetup::open_encoders()
{
    // In a joined run only the first streams_per_output streams, the owners, open encoders; index
    // r also selects the codec chosen by name for that stream.
    const std::size_t count = job_files.joined() ? tables.streams_per_output() : tables.output_streams().size();
    for (std::size_t r = 0; r < count; ++r) {
        OutputStreamState& ost = tables.output_stream(r);
        if (ost.encoding_needed) open_encoder(ost, static_cast<int>(r));
    }
    // Each encoder's parameters reach its owner's stream once; in a separate run every stream is
    // its own owner.
    for (auto& ost : tables.output_streams()) {
        OutputStreamState& owner = *ost->encoder_owner;
        if (ost.get() == &owner) finish_stream_parameters(owner);
    }
}

// Opens an encoder or decoder with the job's thread count for each stage (an
// encoder that slices heavy encoding: more slices than the job's threads), under the
// lock that makes the libraries' codec openings one at a time. Raises
// `unsupported` when no codec was found, `failed` when it does not open.
void RunSetup::open_codec(AVCodecContext* context, const AVCodec* codec, bool& opened, const std::string& unsupported,
                          const std::string& failed) const
{
    if (!codec) throw FFmpegException(unsupported);
    std::lock_guard guard(codec_lock());
    // The thread count is set before avcodec_open2, which reads it when opening.
    context->thread_count =
        codec_open_thread_count(context, codec, threads.codec_thread_count(), threads.stage_thread_count());
    // The flag is written whether or not the open succeeds; start_encoder_workers skips encoders
    // whose flag is false.
    opened = lib::avcodec_open2(context, codec, nullptr) >= 0;
    if (!opened) throw FFmpegException(failed);
}

void RunSetup::open_encoder(OutputStreamState& ost, int r)
{
    const std::string type = stream_type_name(ost.encoder->codec_type);
    // A codec chosen by name for stream r takes precedence over a lookup by codec id.
    const AVCodec* codec = job_files.output_codec(r) ? job_files.output_codec(r) : lib::avcodec_find_encoder(ost.encoder->codec_id);
    open_codec(ost.encoder, codec, ost.encoder_open,
               printf_text("Unsupported codec for output stream #%d.%d (%s)", ost.file_index, ost.index, type.c_str()),
               printf_text("Error while opening codec for output stream #%d.%d (%s) - maybe incorrect "
                           "parameters such as bit_rate, rate, width or height",
                           ost.file_index, ost.index, type.c_str()));
    ost.encoder_codec = codec;
    if (runs_own_slices(ost.encoder, codec, threads.codec_thread_count()))
        ost.slice_runner =
            std::make_unique<SliceRunner>(ost.encoder, std::min(threads.codec_thread_count(), ost.encoder->thread_count));
    // The size of the encoder's extradata is counted into the progress report's header total.
    progress.count_header(ost.encoder->extradata_size);
}

// The scaler into the encoder's picture (inside the pad bands).
ScalerPtr RunSetup::make_output_scaler(const OutputStreamState& ost, int scaler_threads) const
{
    const AVCodecContext* out = ost.encoder;
    // With field scaling each field is scaled as a picture of half the height; for example, a
    // resample_height of 576 gives 288 rows per call.
    const int fields = ost.scale_fields ? 2 : 1; // one field at a time
    return make_threaded_scaler(ost.source_width - job_options.crop_left - job_options.crop_right,
                                ost.resample_height / fields, static_cast<AVPixelFormat>(ost.source_format),
                                out->width - ost.pad_left - ost.pad_right,
                                (out->height - ost.pad_top - ost.pad_bottom) / fields, out->pix_fmt,
                                job_options.sws_flags, scaler_threads);
}

// With an encoder thread, each video stream's encoder and the lower rows of
// its scaling move there; the two scaler contexts split every picture.
void RunSetup::start_encoder_workers()
{
    if (!threads.encodes_on_own_thread()) return;
    for (auto& ost : tables.output_streams()) {
        // Only opened video encoders that actually encode get a worker thread.
        if (!ost->encoding_needed || !ost->encoder_open || ost->encoder->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        OutputStreamState& stream = *ost;
        if (stream.scaler) share_scaling(stream);
        // The lambda keeps a reference to the stream. The tables hold each OutputStreamState
        // through a unique_ptr, so its address does not move while the tables live.
        auto finish = [this, &stream](AVFrame* picture, const AVFrame* source, int rows_done) {
            return video_output.finish_shared_scaling(stream, stream.worker_scaler.get(), picture, source, rows_done);
        };
        stream.encoder_worker = std::make_unique<EncoderWorker>(stream.encoder, finish);
    }
}

// A second scaler context for the encoder's thread. The rows are split only
// where the picture changes size (a conversion of the pixel format alone
// takes the scaler's unscaled path, which makes whole pictures only), its
// height is a whole number of the scaler's steps, and the two contexts
// give the picture the whole-picture scaling gives (a check of the
// library: its one-thread path misplaces the rows of a lower band, its
// threaded path does not, so both contexts get two threads at least).
void RunSetup::share_scaling(OutputStreamState& ost)
{
    const int width = ost.encoder->width - ost.pad_left - ost.pad_right;
    const int height = ost.encoder->height - ost.pad_top - ost.pad_bottom;
    // Nothing is split when the size does not change; only the pixel format is converted then.
    if (width == ost.source_width - job_options.crop_left - job_options.crop_right && height == ost.resample_height) return;
    if (ost.scale_fields) return;
    const int scaler_threads = std::max(threads.stage_thread_count(), 2);
    ScalerPtr above = make_output_scaler(ost, scaler_threads);
    ScalerPtr below = make_output_scaler(ost, scaler_threads);
    if (!above || !below) throw FFmpegException("Cannot get resampling context");
    // The row step is read from the lower context; the split below uses bands of this many rows.
    const int step = static_cast<int>(lib::sws_receive_slice_alignment(below.get()));
    const PictureLayout source{static_cast<AVPixelFormat>(ost.source_format), ost.source_width - job_options.crop_left - job_options.crop_right,
                               ost.resample_height};
    const PictureLayout destination{ost.encoder->pix_fmt, width, height};
    // If any check fails, ost.scaler keeps the whole-picture scaler and the two new contexts are
    // dropped. For example, a height of 540 with a step of 16 leaves 12 rows over, so the rows are
    // not split.
    if (step <= 0 || height % step != 0 || !bands_match_whole(above.get(), below.get(), source, destination, step)) return;
    ost.scaler = std::move(above);
    ost.worker_scaler = std::move(below);
    ost.row_split = RowSplit(height, step);
    // Pooled pictures have the full encoder size, bands included, like the temporary picture.
    ost.shared_pictures = PicturePool(ost.encoder->pix_fmt, ost.encoder->width, ost.encoder->height);
}

// The muxer learns the opened encoder's parameters; bitstream filters may change them.
void RunSetup::finish_stream_parameters(OutputStreamState& ost)
{
    if (ost.encoding_needed) {
        // The parameters are read from the opened encoder, which may have set extradata and other
        // fields during opening.
        if (lib::avcodec_parameters_from_context(ost.stream->codecpar, ost.encoder) < 0)
            throw FFmpegException("av_mallocz fail");
        ost.stream->time_base = ost.encoder->time_base;
        // The encoder's buffer properties tell program stream muxers the video buffer size.
        for (int i = 0; i < ost.encoder->nb_coded_side_data; ++i) {
            const AVPacketSideData& data = ost.encoder->coded_side_data[i];
            if (uint8_t* copy = lib::av_stream_new_side_data(ost.stream, data.type, data.size))
                std::memcpy(copy, data.data, data.size);
        }
        if (ost.encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
            ost.stream->avg_frame_rate = ost.encoder->framerate;
            ost.stream->r_frame_rate = ost.encoder->framerate;
        }
    }
    // Bitstream filters start from the final parameters of the stream.
    open_bitstream_filters(ost);
}

void RunSetup::open_bitstream_filters(OutputStreamState& ost)
{
    // One chain per output file and stream index; an empty chain adds no filter.
    const BitstreamFilterChain& chain = job_options.bitstream_filters[ost.file_index][ost.index];
    for (const std::string& name : chain) {
        const AVBitStreamFilter* filter = lib::av_bsf_get_by_name(name.c_str());
        AVBSFContext* context = nullptr;
        if (!filter || lib::av_bsf_alloc(filter, &context) < 0)
            throw FFmpegException(printf_text("Unknown bitstream filter %s", name.c_str()));
        BsfPtr owner(context);
        // Each filter takes the stream's current parameters, which are the previous filter's
        // output. Its output is written back, so the muxer sees what the last filter produces.
        lib::avcodec_parameters_copy(context->par_in, ost.stream->codecpar);
        context->time_base_in = ost.stream->time_base;
        if (lib::av_bsf_init(context) < 0) throw FFmpegException(printf_text("Unknown bitstream filter %s", name.c_str()));
        lib::avcodec_parameters_copy(ost.stream->codecpar, context->par_out);
        ost.bitstream_filters.push_back(std::move(owner));
    }
}

void RunSetup::open_decoders()
{
    // Only non-data streams take a slot; for example, streams of video, data and audio use slots
    // 0, none and 1.
    int slot = 0;
    for (auto& ist : tables.input_streams()) {
        const AVMediaType type = ist->decoder->codec_type;
        const AVCodec* by_name = nullptr;
        if (type != AVMEDIA_TYPE_DATA) { // data streams take no decoder slot
            by_name = job_files.input_codec(slot);
            ++slot;
        }
        // Decoders open only for streams that some output decodes.
        if (ist->decoding_needed) open_decoder(*ist, by_name);
    }
}

void RunSetup::open_decoder(InputStreamState& ist, const AVCodec* by_name)
{
    const std::string type = stream_type_name(ist.decoder->codec_type);
    const AVCodec* codec = by_name ? by_name : lib::avcodec_find_decoder(ist.decoder->codec_id);
    open_codec(ist.decoder, codec, ist.decoder_open,
               printf_text("Unsupported codec (id=%d) for input stream #%d.%d (%s)", static_cast<int>(ist.decoder->codec_id),
                           ist.file_index, ist.index, type.c_str()),
               printf_text("Error while opening codec for input stream #%d.%d (%s)", ist.file_index, ist.index, type.c_str()));
    ist.decoder_codec = codec;
}

void RunSetup::init_input_timestamps()
{
    for (auto& ist : tables.input_streams()) {
        // Timestamps are reset for every stream before each file's start times are aligned.
        ist->pts = 0;
        ist->next_pts = AV_NOPTS_VALUE;
        ist->is_start = true;
        ist->ts_offset = 0;
    }
    for (std::size_t f = 0; f < job_files.input_count(); ++f) alignment.align_stream_starts(static_cast<int>(f));
}

void RunSetup::copy_metadata_maps()
{
    for (const MetaDataMap& map : job_options.meta_data_maps) {
        // Both file indexes are checked before copying. Later maps into the same file overwrite
        // keys already present, because av_dict_copy is called with flags 0.
        if (map.out_file < 0 || map.out_file >= static_cast<int>(job_files.output_count()))
            throw FFmpegException(
                printf_text("Invalid output file index %d map_meta_data(%d,%d)", map.out_file, map.out_file, map.in_file));
        if (map.in_file < 0 || map.in_file >= static_cast<int>(job_files.input_count()))
            throw FFmpegException(
                printf_text("Invalid input file index %d map_meta_data(%d,%d)", map.in_file, map.out_file, map.in_file));
        lib::av_dict_copy(&job_files.output(map.out_file)->metadata, job_files.input(map.in_file)->metadata, 0);
    }
}

void RunSetup::write_headers()
{
    // all_rtp stays true only if every header written belongs to an "rtp" format.
    bool all_rtp = true;
    for (std::size_t f = 0; f < job_files.output_count(); ++f) {
        AVFormatContext* file = job_files.output(f);
        if (lib::avformat_write_header(file, nullptr) < 0)
            throw FFmpegException(
                printf_text("Could not write header for output file #%d (incorrect codec parameters ?)", static_cast<int>(f)));
        all_rtp = all_rtp && std::string(file->oformat->name) == "rtp";
        // In a joined run only the first file's header is written.
        if (job_files.joined()) break;
    }
    if (all_rtp && reports.sinks().log) {
        // The SDP text goes into a 2048-byte buffer. Trailing whitespace is trimmed before
        // logging.
        char sdp[2048] = {};
        lib::av_sdp_create(job_files.output_array(), job_files.joined() ? 1 : static_cast<int>(job_files.output_count()), sdp, sizeof sdp);
        std::string text = sdp;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        log(1, "SDP:\r\n" + text);
    }
}

} // namespace quillon
