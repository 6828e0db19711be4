// One owner type per kind of library object; each frees through the bound calls.
#pragma once

#include <memory>

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

// Deleters for the two shapes of the libraries' free calls: those that take
// the object's address (and clear the pointer) and those that take the object.
template <auto& Free>
struct FreeByAddress {
    template <typename T>
    void operator()(T* object) const { Free(&object); }
};
template <auto& Free>
struct FreeByValue {
    template <typename T>
    void operator()(T* object) const { Free(object); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, FreeByAddress<lib::avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, FreeByAddress<lib::av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, FreeByAddress<lib::av_packet_free>>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, FreeByAddress<lib::avformat_close_input>>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FreeByValue<lib::avformat_free_context>>;
// Freed once its last buffer comes back.
using BufferPoolPtr = std::unique_ptr<AVBufferPool, FreeByAddress<lib::av_buffer_pool_uninit>>;
using ScalerPtr = std::unique_ptr<SwsContext, FreeByValue<lib::sws_freeContext>>;
using ResamplerPtr = std::unique_ptr<SwrContext, FreeByAddress<lib::swr_free>>;
using DictionaryPtr = std::unique_ptr<AVDictionary, FreeByAddress<lib::av_dict_free>>;
using BsfPtr = std::unique_ptr<AVBSFContext, FreeByAddress<lib::av_bsf_free>>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, FreeByValue<lib::av_audio_fifo_free>>;
template <typename T>
using LibraryMemoryPtr = std::unique_ptr<T, FreeByValue<lib::av_free>>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FreeByAddress<lib::avfilter_graph_free>>;
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FreeByAddress<lib::avfilter_inout_free>>;

} // namespace quillon
