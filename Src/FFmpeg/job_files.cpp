// The job's files and the lists that tie them, closed in a fixed order.
#include "FFmpeg/job_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "FFmpeg/ffmpeg_exception.h"
#include "FFmpeg/job_limits.h"
#include "FFmpeg/stream_values.h"
#include "Formatting/formatting.h"

namespace quillon {

// An output that never received a byte is not worth keeping.
void delete_if_empty(const std::string& file_name)
{
    struct stat info {};
    if (!file_name.empty() && stat(file_name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        unlink(file_name.c_str());
}

namespace {

// The size of a file input as its byte stream reports it now; -1 where the
// input has no byte stream or the stream cannot tell (a pipe, a device).
int64_t byte_size(const AVFormatContext* file)
{
    if (!file || !file->pb) return -1;
    const int64_t size = lib::avio_size(file->pb);
    return size >= 0 ? size : -1;
}

// Which file a name leads to now; false where it leads to none (a URL, a
// pipe, a file gone).
bool named_file_identity(const std::string& name, dev_t& device, ino_t& inode)
{
    struct stat info {};
    if (name.empty() || stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

} // namespace

void JobFiles::add_input(const std::string& name, InputFilePtr file, int64_t ts_offset,
                         std::vector<CodecContextPtr> decoders)
{
    inputs_.push_back(file.release());
    input_names_.push_back(name);
    InputSnapshot snapshot;
    snapshot.size = byte_size(inputs_.back());
    snapshot.named_file = named_file_identity(name, snapshot.device, snapshot.inode);
    input_snapshots_.push_back(snapshot);
    ts_offsets_.push_back(ts_offset);
    decoders_.push_back(std::move(decoders));
}

void JobFiles::add_input_codec(const AVCodec* codec)
{
    check_list_limit(input_codecs_.size(), MAX_CODEC_SLOTS, "decoder slots");
    input_codecs_.push_back(codec);
}

const AVCodec* JobFiles::input_codec(std::size_t slot) const
{
    return slot < input_codecs_.size() ? input_codecs_[slot] : nullptr;
}

const AVCodec* JobFiles::output_codec(std::size_t slot) const
{
    return slot < output_codecs_.size() ? output_codecs_[slot] : nullptr;
}

void JobFiles::withdraw_output(AVFormatContext* file)
{
    while (file && !outputs_.empty() && outputs_.back() == file) outputs_.pop_back();
    if (stream_rows_.size() > outputs_.size()) stream_rows_.resize(outputs_.size());
}

OutputStreamSetup& JobFiles::add_stream(std::size_t row, OutputStreamSetup stream)
{
    if (stream_rows_.size() <= row) stream_rows_.resize(row + 1);
    stream_rows_[row].push_back(std::move(stream));
    return stream_rows_[row].back();
}

void JobFiles::close_outputs()
{
    stream_rows_.clear(); // the encoder contexts go before the files they describe
    for (AVFormatContext* output : outputs_) {
        if (output->oformat && !(output->oformat->flags & AVFMT_NOFILE) && output->pb) close_byte_stream(&output->pb);
        if (output->url) delete_if_empty(FromLibraryFileName(output->url));
        lib::avformat_free_context(output); // frees streams, programmes, chapters and metadata
        if (joined_) break;                 // the other entries are the same context
    }
    outputs_.clear();
}

void JobFiles::check_inputs_unchanged() const
{
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const InputSnapshot& then = input_snapshots_[i];
        const int64_t now = byte_size(inputs_[i]);
        if (then.size >= 0 && now >= 0 && now < then.size)
            throw FFmpegException(printf_text("%s: the file has become shorter since it was added (%lld bytes, was %lld); add it again",
                                              input_names_[i].c_str(), static_cast<long long>(now),
                                              static_cast<long long>(then.size)));
        dev_t device = 0;
        ino_t inode = 0;
        if (then.named_file && named_file_identity(input_names_[i], device, inode) &&
            (device != then.device || inode != then.inode))
            throw FFmpegException(printf_text("%s: the file has been replaced since it was added; add it again",
                                              input_names_[i].c_str()));
    }
}

void JobFiles::close_inputs()
{
    decoders_.clear();
    for (AVFormatContext*& input : inputs_) close_input_context(&input);
    inputs_.clear();
    input_names_.clear();
    input_snapshots_.clear();
}

void JobFiles::clear()
{
    inputs_.clear();
    input_names_.clear();
    input_snapshots_.clear();
    ts_offsets_.clear();
    decoders_.clear();
    input_codecs_.clear();
    outputs_.clear();
    stream_rows_.clear();
    output_codecs_.clear();
    joined_ = false;
}

} // namespace quillon
