// Reads the pictures of a file's first video stream one at a time, as 8-bit
// 4:2:0 at a chosen size, for the quality benchmark's references and scores.
#pragma once

#include <cstdint>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace quillon::bench {

class PictureReader {
public:
    // width/height 0: the stream's own size. Throws std::runtime_error.
    PictureReader(const std::filesystem::path& file, int width = 0, int height = 0);
    ~PictureReader();
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // The next picture, or nullptr at the end; valid until the next call.
    const AVFrame* next();
    int width() const { return width_; }
    int height() const { return height_; }
    int64_t video_bytes() const { return video_bytes_; } // coded bytes of the video packets read so far

private:
    bool decode_more();
    const AVFrame* converted();

    AVFormatContext* input_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFrame* picture_ = nullptr;
    int stream_ = -1;
    int width_ = 0, height_ = 0;
    int64_t video_bytes_ = 0;
    bool draining_ = false;
};

} // namespace quillon::bench
