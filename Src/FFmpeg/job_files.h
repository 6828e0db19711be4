// JobFiles owns the files of one job and the lists that tie them: the opened
// input files with their names, timestamp offsets and one decoder context per
// stream; the decoders and encoders chosen by name per stream slot; the output
// files with a row of output streams each; and whether one output joins the
// inputs. It closes them in a fixed order: output streams, output files, then
// input decoders and input files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FFmpegLoader/ffmpeg_api.h"
#include "FFmpegLoader/owners.h"
#include "UnicodeProtocol/unicode_protocol.h"

namespace quillon {

// An output stream as created by the option layer: its encoder context (owned
// from creation on) and whether it copies its source instead of encoding.
struct OutputStreamSetup {
    CodecContextPtr encoder;
    bool stream_copy = false;
    int stream_index = 0;
};

// An input file as the file-name layer opened it (its own I/O included).
struct InputFileClose {
    void operator()(AVFormatContext* context) const { close_input_context(&context); }
};
using InputFilePtr = std::unique_ptr<AVFormatContext, InputFileClose>;

class JobFiles {
public:
    JobFiles() = default;
    JobFiles(const JobFiles&) = delete;
    JobFiles& operator=(const JobFiles&) = delete;

    // Inputs, in the order they were opened.
    void add_input(const std::string& name, InputFilePtr file, int64_t ts_offset, std::vector<CodecContextPtr> decoders);
    std::size_t input_count() const { return inputs_.size(); }
    AVFormatContext* input(std::size_t index) const { return inputs_[index]; }
    const std::string& input_name(std::size_t index) const { return input_names_[index]; }
    const std::vector<std::string>& input_names() const { return input_names_; }
    // Raises FFmpegException when an input file is shorter now than when it
    // was opened, or its name now leads to another file: a task holds its
    // input from the moment it is listed, and a file emptied or cut since
    // then would convert only what the opening read, one replaced (a new
    // file renamed over it) the old content.
    void check_inputs_unchanged() const;
    // The offset added to an input's timestamps; the run shifts it over
    // discontinuities and at each joined file.
    int64_t ts_offset(std::size_t index) const { return ts_offsets_[index]; }
    void shift_ts_offset(std::size_t index, int64_t delta) { ts_offsets_[index] += delta; }
    AVCodecContext* decoder(std::size_t file, std::size_t stream) const { return decoders_[file][stream].get(); }

    // The decoder named for each input stream slot (null: chosen by codec id).
    void add_input_codec(const AVCodec* codec);
    std::size_t input_codec_count() const { return input_codecs_.size(); }
    const AVCodec* input_codec(std::size_t slot) const;

    // Outputs; a joined file is listed once per input, its repeated rows empty.
    void add_output(AVFormatContext* file) { outputs_.push_back(file); }
    std::size_t output_count() const { return outputs_.size(); }
    AVFormatContext* output(std::size_t index) const { return outputs_[index]; }
    AVFormatContext** output_array() { return outputs_.data(); }
    // Undoes the registration of an output that failed to open (none: only
    // the rows beyond the files go).
    void withdraw_output(AVFormatContext* file);

    // The output streams of each file row.
    void add_stream_row() { stream_rows_.emplace_back(); }
    OutputStreamSetup& add_stream(std::size_t row, OutputStreamSetup stream);
    std::size_t stream_row_count() const { return stream_rows_.size(); }
    std::vector<OutputStreamSetup>& stream_row(std::size_t row) { return stream_rows_[row]; }
    const std::vector<OutputStreamSetup>& stream_row(std::size_t row) const { return stream_rows_[row]; }

    // The encoder named for each output stream slot (null: chosen by codec id).
    void add_output_codec(const AVCodec* codec) { output_codecs_.push_back(codec); }
    std::size_t output_codec_count() const { return output_codecs_.size(); }
    const AVCodec* output_codec(std::size_t slot) const;

    bool joined() const { return joined_; }
    void set_joined() { joined_ = true; }

    // Frees the output streams' encoders, then closes the output files,
    // deleting those that received no byte.
    void close_outputs();
    // Frees the input decoders, then closes the input files.
    void close_inputs();
    // Forgets every list (after the files are closed) and the join.
    void clear();

private:
    std::vector<AVFormatContext*> inputs_;
    std::vector<std::string> input_names_;
    // What each input was at opening: its size (-1: not known) and, for a
    // file reached by its name, which file it was.
    struct InputSnapshot {
        int64_t size = -1;
        bool named_file = false;
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::vector<InputSnapshot> input_snapshots_;
    std::vector<int64_t> ts_offsets_;
    std::vector<std::vector<CodecContextPtr>> decoders_;
    std::vector<const AVCodec*> input_codecs_;
    std::vector<AVFormatContext*> outputs_;
    std::vector<std::vector<OutputStreamSetup>> stream_rows_;
    std::vector<const AVCodec*> output_codecs_;
    bool joined_ = false;
};

} // namespace quillon
