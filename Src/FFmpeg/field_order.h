// Whether a video stream is interlaced, and its field order: as the stream
// states it, else as its first decoded pictures say, else as the filter
// library's "idet" judges the first seconds of pictures.
#pragma once

#include <string>

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

enum class FieldOrder { unknown, progressive, top_first, bottom_first };

struct FieldReport {
    FieldOrder order = FieldOrder::unknown;
    std::string basis; // how it was found: "stream", "pictures", "idet over 250 frames", or why not
    bool interlaced() const { return order == FieldOrder::top_first || order == FieldOrder::bottom_first; }
};

// The order the stream's parameters state; unknown when they state none.
FieldReport stated_field_order(const AVCodecParameters* parameters);

// The stream's first pictures (up to `max_pictures`), decoded from a fresh
// opening of the file: their own interlacing flags when most carry them,
// else the judgement of "idet" over them.
FieldReport measured_field_order(const std::string& file_name, const AVInputFormat* format,
                                 const AVDictionary* parameters, int stream_index, int max_pictures = 250);

// "interlaced, top field first (stream)", "progressive (idet over 250 frames)", ...
std::string field_order_text(const FieldReport& report);

} // namespace quillon
