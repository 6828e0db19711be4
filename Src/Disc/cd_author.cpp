/*
 * Builds the vcdimager call that writes one CD's cue and bin from its tracks, and numbers the
 * image names when a list spans several CDs.
 */
#include "Disc/cd_author.h"

namespace quillon::disc {

ToolResult make_cd_image(bool svcd, const std::vector<std::string>& tracks, const std::string& work,
                         const std::string& cue, const std::string& bin)
{
    // The tool runs inside work, so the cue, bin and tracks are names relative to it; the tracks
    // come after the options.
    ToolCall call{{"vcdimager", "-t", svcd ? "svcd" : "vcd2", "-c", cue, "-b", bin}, work};
    for (const std::string& track : tracks) call.args.push_back(track);
    return run_tool(call, svcd ? "writing the SVCD image" : "writing the VCD image");
}

std::string numbered_image(const std::string& image, int number, int count)
{
    if (count <= 1) return image;
    const auto dot = image.rfind('.');
    const auto slash = image.rfind('/');
    // A dot counts only after the last slash: "a.b/list" as CD 2 of 3 gives "a.b/list-2".
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_extension ? image.substr(0, dot) : image;
    return stem + "-" + std::to_string(number) + (has_extension ? image.substr(dot) : "");
}

} // namespace quillon::disc
