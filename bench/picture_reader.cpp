/*
 * Decodes a file's best video stream and converts each picture to 8-bit 4:2:0 at a fixed size,
 * into one reused output frame. next pulls decoded frames; when the decoder needs input,
 * decode_more feeds it the next packet of the chosen stream, skipping others. At the end of the
 * file, decode_more sends the flush that drains the remaining frames. The constructor throws if
 * the file cannot be opened or decoded; the destructor frees everything in reverse order.
 */
#include "picture_reader.h"

#include <stdexcept>
#include <string>

namespace quillon::bench {

PictureReader::PictureReader(const std::filesystem::path& file, int width, int height)
{
    if (avformat_open_input(&input_, file.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + file.string());
    avformat_find_stream_info(input_, nullptr);
    const AVCodec* codec = nullptr;
    // Also picks the decoder; a negative index means the file has no video stream.
    stream_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) throw std::runtime_error("no video in " + file.string());
    decoder_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder_, input_->streams[stream_]->codecpar);
    decoder_->thread_count = 1;
    if (avcodec_open2(decoder_, codec, nullptr) < 0) throw std::runtime_error("cannot decode " + file.string());
    // A size of 0 or less keeps the stream's own: (0, 480) on a 1280x720 stream gives 1280x480.
    width_ = width > 0 ? width : decoder_->width;
    height_ = height > 0 ? height : decoder_->height;
    packet_ = av_packet_alloc();
    decoded_ = av_frame_alloc();
    picture_ = av_frame_alloc();
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = width_;
    picture_->height = height_;
    // The output buffer is allocated once here and reused for every picture.
    av_frame_get_buffer(picture_, 0);
}

PictureReader::~PictureReader()
{
    av_frame_free(&picture_);
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&input_);
}

// Feeds the decoder one more packet of the stream (or the end); false when
// nothing is left to feed.
bool PictureReader::decode_more()
{
    // Once the flush has been sent, nothing more can be fed.
    if (draining_) return false;
    while (av_read_frame(input_, packet_) >= 0) {
        const bool ours = packet_->stream_index == stream_;
        if (ours) {
            video_bytes_ += packet_->size;
            avcodec_send_packet(decoder_, packet_);
        }
        av_packet_unref(packet_);
        // Returns after one packet of the chosen stream; packets of other streams are read and
        // dropped within the same loop.
        if (ours) return true;
    }
    draining_ = true;
    // A null packet puts the decoder into draining, after which receive gives the buffered frames
    // and then AVERROR_EOF.
    avcodec_send_packet(decoder_, nullptr);
    return true;
}

const AVFrame* PictureReader::converted()
{
    // The cached context is reused while the decoded size and format stay the same, and rebuilt if
    // they change mid-stream.
    scaler_ = sws_getCachedContext(scaler_, decoded_->width, decoded_->height, AVPixelFormat(decoded_->format), width_,
                                   height_, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // Ensures picture_ holds its own buffer before it is overwritten with the new picture.
    av_frame_make_writable(picture_);
    sws_scale(scaler_, decoded_->data, decoded_->linesize, 0, decoded_->height, picture_->data, picture_->linesize);
    return picture_;
}

const AVFrame* PictureReader::next()
{
    for (;;) {
        // Releases the previous decoded frame before receiving the next into it.
        av_frame_unref(decoded_);
        const int got = avcodec_receive_frame(decoder_, decoded_);
        if (got >= 0) return converted();
        // EAGAIN means the decoder wants input; any other error, such as EOF after draining, ends
        // reading, as does having nothing left to feed.
        if (got != AVERROR(EAGAIN) || !decode_more()) return nullptr;
    }
}

} // namespace quillon::bench
