// RunTables owns the records of one run, from its set-up to free(): one per
// input file, input stream and output stream, and how many output streams
// each output file has. Closing frees, in order, the encoder threads, the
// open encoders with their statistics input, the open decoders, then the
// pass logs, the filter graphs and the records themselves.
#pragma once

#include <memory>
#include <vector>

#include "FFmpeg/stream_records.h"

namespace quillon {

class RunTables {
public:
    using InputFiles = std::vector<InputFileState>;
    using InputStreams = std::vector<std::unique_ptr<InputStreamState>>;
    using OutputStreams = std::vector<std::unique_ptr<OutputStreamState>>;

    InputFiles& input_files() { return input_files_; }
    const InputFiles& input_files() const { return input_files_; }
    InputStreams& input_streams() { return input_streams_; }
    const InputStreams& input_streams() const { return input_streams_; }
    OutputStreams& output_streams() { return output_streams_; }
    const OutputStreams& output_streams() const { return output_streams_; }
    InputStreamState& input_stream(int index) const { return *input_streams_[index]; }
    OutputStreamState& output_stream(int index) const { return *output_streams_[index]; }
    // The input stream table's index of stream `stream` of input file `file`.
    int input_stream_index(int file, int stream) const { return input_files_[file].first_stream + stream; }

    // The output streams of one output file (of the first, for all files alike).
    int streams_per_output() const { return streams_per_output_; }
    void set_streams_per_output(int count) { streams_per_output_ = count; }

    // Stops the encoder threads, then closes the open encoders and decoders.
    void close_codecs();
    // Closes the codecs, the pass logs and the filter graphs, and forgets every record.
    void free();

private:
    InputFiles input_files_;
    InputStreams input_streams_;
    OutputStreams output_streams_;
    int streams_per_output_ = 0;
};

} // namespace quillon
