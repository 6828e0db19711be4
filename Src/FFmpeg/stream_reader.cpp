/*
 * Opens a media file, keeps one stream's packets and decodes them one frame at a time. `open` must
 * succeed before `next` yields anything: it fills `file_` and `stream_`, and `open_decoder` fills
 * `decoder_` and `packet_`. `next` asks the decoder for a frame and calls `feed_decoder` each time
 * the decoder wants input. `feed_decoder` reads packets until one is accepted, and at the file's
 * end sets `input_ended_` and sends the drain signal. Probing the streams and opening the codec
 * both happen under `codec_lock()`.
 */
#include "FFmpeg/stream_reader.h"

#include <mutex>

#include "Formatting/formatting.h"
#include "FFmpegLoader/loader.h"
#include "UnicodeProtocol/unicode_protocol.h"

namespace quillon {

bool can_read_again(const AVFormatContext* file)
{
    // A demuxer flagged AVFMT_NOFILE does no I/O of its own, so there is no `pb` whose seekability
    // could be checked.
    if (!file->iformat || (file->iformat->flags & AVFMT_NOFILE)) return false;
    return file->pb && (file->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

void StreamReader::FileClose::operator()(AVFormatContext* context) const { close_input_context(&context); }

bool StreamReader::open(const std::string& file_name, const AVInputFormat* format, const AVDictionary* parameters,
                        int index, std::string& error)
{
    AVDictionary* options = nullptr;
    // The caller's dictionary is const, so the open gets a copy it may change; the copy is freed
    // whether or not the open succeeded.
    lib::av_dict_copy(&options, parameters, 0);
    AVFormatContext* context = nullptr;
    const int result = open_input_context(&context, file_name, format, &options);
    lib::av_dict_free(&options);
    if (result < 0) {
        error = printf_text("%s: %s", file_name.c_str(), lib::error_text(result).c_str());
        return false;
    }
    // From here `file_` owns the context, so every later failure path closes the file through
    // FileClose.
    file_.reset(context);
    {
        // Probing may open decoders, so it runs under the same lock as `avcodec_open2` in
        // `open_decoder`.
        std::lock_guard guard(codec_lock());
        if (lib::avformat_find_stream_info(context, nullptr) < 0) {
            error = file_name + ": the streams cannot be read";
            return false;
        }
    }
    if (index < 0 || unsigned(index) >= context->nb_streams) {
        error = printf_text("%s: no stream #%d", file_name.c_str(), index);
        return false;
    }
    // Discarded streams are dropped by the demuxer, so `feed_decoder` mostly sees packets of
    // stream `index`.
    for (unsigned s = 0; s < context->nb_streams; ++s)
        if (int(s) != index) context->streams[s]->discard = AVDISCARD_ALL;
    index_ = index;
    stream_ = context->streams[index];
    return open_decoder(error);
}

bool StreamReader::open_decoder(std::string& error)
{
    const AVCodec* codec = lib::avcodec_find_decoder(stream_->codecpar->codec_id);
    decoder_.reset(codec ? lib::avcodec_alloc_context3(codec) : nullptr);
    packet_.reset(lib::av_packet_alloc());
    if (!decoder_ || !packet_ || lib::avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) {
        error = "no decoder for the stream";
        return false;
    }
    decoder_->pkt_timebase = stream_->time_base;
    decoder_->thread_count = 1;
    std::lock_guard guard(codec_lock());
    if (lib::avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
        error = printf_text("the %s decoder cannot be opened", codec->name);
        return false;
    }
    return true;
}

bool StreamReader::next(AVFrame* frame)
{
    // Without a decoder, because `open` failed or was never called, there is nothing to read.
    if (!decoder_) return false;
    for (;;) {
        const int received = lib::avcodec_receive_frame(decoder_.get(), frame);
        if (received >= 0) return true;
        // EAGAIN means the decoder wants another packet; after the drain signal, or on any other
        // error such as AVERROR_EOF, the stream is over.
        if (received != AVERROR(EAGAIN) || input_ended_) return false;
        feed_decoder();
    }
}

// Hands the decoder the stream's next packet, or the end of the stream.
void StreamReader::feed_decoder()
{
    // A packet of another stream or a refused one gives `sent` < 0, and the loop reads on. Each
    // packet is unreferenced before the next read reuses `packet_`.
    while (lib::av_read_frame(file_.get(), packet_.get()) >= 0) {
        const bool ours = packet_->stream_index == index_;
        const int sent = ours ? lib::avcodec_send_packet(decoder_.get(), packet_.get()) : -1;
        lib::av_packet_unref(packet_.get());
        if (sent >= 0) return;
    }
    input_ended_ = true;
    // A null packet puts the decoder in draining mode: `next` then receives its buffered frames
    // until it reports the end.
    lib::avcodec_send_packet(decoder_.get(), nullptr);
}

} // namespace quillon
