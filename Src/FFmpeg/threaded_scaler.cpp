#include "FFmpeg/threaded_scaler.h"

#include <utility>

#include "FFmpegLoader/loader.h"

namespace quillon {

ScalerPtr make_threaded_scaler(int source_width, int source_height, AVPixelFormat source_format, int width,
                               int height, AVPixelFormat format, int flags, int threads)
{
    ScalerPtr scaler(lib::sws_alloc_context());
    if (!scaler) return nullptr;
    const std::pair<const char*, int64_t> settings[] = {
        {"srcw", source_width}, {"srch", source_height}, {"src_format", source_format},
        {"dstw", width},        {"dsth", height},        {"dst_format", format},
        {"sws_flags", flags},   {"threads", threads},
    };
    for (const auto& [name, value] : settings)
        if (lib::av_opt_set_int(scaler.get(), name, value, 0) < 0) return nullptr;
    if (lib::sws_init_context(scaler.get(), nullptr, nullptr) < 0) return nullptr;
    return scaler;
}

} // namespace quillon
