// VCD and SVCD images: one .cue/.bin pair per CD, made by vcdimager, one
// track per converted file.
#pragma once

#include <string>
#include <vector>

#include "Disc/tool_run.h"

namespace quillon::disc {

// Writes `cue` and `bin` (names inside `work`, which is the working folder
// and holds the tracks) for a VCD (`svcd` false) or an SVCD.
ToolResult make_cd_image(bool svcd, const std::vector<std::string>& tracks, const std::string& work,
                         const std::string& cue, const std::string& bin);

// The image names of CD `number` of `count`: "list.cue" alone, else
// "list-1.cue", "list-2.cue", ...
std::string numbered_image(const std::string& image, int number, int count);

} // namespace quillon::disc
