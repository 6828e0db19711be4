// Reads one stream of a media file from its start and decodes it, apart from
// any conversion: the measuring passes (field order, loudness) open the file
// anew with it, so the conversion's own reading position stays untouched.
#pragma once

#include <memory>
#include <string>

#include "FFmpegLoader/ffmpeg_api.h"
#include "FFmpegLoader/owners.h"

namespace quillon {

// True when a second opening reads the same content from its start: a file
// that can seek, not a pipe or a capture device, which a second reader would
// take data from.
bool can_read_again(const AVFormatContext* file);

class StreamReader {
public:
    // Opens the file with the demuxer and demuxer options given (null: the
    // library's guess, none) and the decoder of stream `index`. False with
    // `error` set when either cannot be opened.
    bool open(const std::string& file_name, const AVInputFormat* format, const AVDictionary* parameters, int index,
              std::string& error);
    // The next decoded frame of the stream; false at its end. Packets the
    // decoder refuses are skipped, as a conversion skips them.
    bool next(AVFrame* frame);
    const AVCodecContext* decoder() const { return decoder_.get(); }
    const AVStream* stream() const { return stream_; }

private:
    struct FileClose {
        void operator()(AVFormatContext* context) const;
    };
    bool open_decoder(std::string& error);
    void feed_decoder();

    std::unique_ptr<AVFormatContext, FileClose> file_;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    AVStream* stream_ = nullptr;
    int index_ = 0;
    bool input_ended_ = false;
};

} // namespace quillon
