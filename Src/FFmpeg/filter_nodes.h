// A named filter of the filter library, created inside a graph.
#pragma once

#include <initializer_list>
#include <string>

#include "FFmpegLoader/ffmpeg_api.h"

namespace quillon {

// Null when the library lacks the filter or refuses the arguments.
AVFilterContext* create_filter(AVFilterGraph* graph, const char* filter, const char* name, const std::string& args);

// Links the filters one after the other and configures the graph; false when
// any filter is missing or the library refuses a step.
bool link_chain(AVFilterGraph* graph, std::initializer_list<AVFilterContext*> chain);

} // namespace quillon
