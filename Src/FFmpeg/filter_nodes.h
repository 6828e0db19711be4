// A named filter of the filter library, created inside a graph.
#pragma once

#include <string>

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

// Null when the library lacks the filter or refuses the arguments.
AVFilterContext* create_filter(AVFilterGraph* graph, const char* filter, const char* name, const std::string& args);

} // namespace quillon
