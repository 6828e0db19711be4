/*
 * Generates the prober tests' clips on demand and reads back the frame number drawn in each
 * generated picture. probe_clip takes a clip's recipe, builds the clip in the shared scratch
 * folder through the fixture generator, and caches the path in a static map, so each clip is made
 * once per run of the program. The first call to probe_media_folder creates the folder, which is
 * removed when the program ends. frame_number_of and all_black work on a bitmap's pixel bytes.
 */
#include "probe/probe_media.h"

#include <algorithm>
#include <map>

#include "support/test_support.h"

namespace quillon::test {
namespace {

namespace fx = quillon::fixtures;

struct ClipRecipe {
    const char* file;
    fx::ClipSpec spec;
};

ClipRecipe recipe(Clip clip)
{
    // Starts from the ClipSpec defaults and changes only what each clip differs in; mp4 uses the
    // defaults as they are.
    fx::ClipSpec s;
    switch (clip) {
    case Clip::mp4: return {"clip.mp4", s};
    case Clip::ntsc_mp4:
        s.frame_rate = {30000, 1001};
        s.duration = 1;
        return {"ntsc.mp4", s};
    case Clip::turned:
        s.duration = 1;
        s.rotation = 90;
        return {"turned.mp4", s};
    case Clip::long_gop:
        s.width = 160, s.height = 120;
        s.duration = 8;
        s.audio = false;
        // A key picture every 100 frames, which is 4 s at 25 fps.
        s.key_interval = 100;
        return {"long_gop.mp4", s};
    case Clip::wav:
        s.container = fx::Container::wav;
        s.video = false;
        return {"tone.wav", s};
    case Clip::ts_two:
        s.container = fx::Container::mpeg_ts;
        s.programs = 2;
        return {"two.ts", s};
    case Clip::png:
        s.container = fx::Container::png;
        s.audio = false;
        return {"still.png", s};
    case Clip::bgr_even:
    case Clip::bgr_odd:
        s.container = fx::Container::avi;
        s.video_codec = "rawvideo";
        s.pixel_format = "bgr24";
        s.width = clip == Clip::bgr_even ? 320 : 321;
        s.audio = false;
        s.duration = 1;
        return {clip == Clip::bgr_even ? "bgr320.avi" : "bgr321.avi", s};
    }
    // Reached only for a value outside the enum; falls back to the mp4 recipe.
    return {"clip.mp4", s};
}

} // namespace

const std::filesystem::path& probe_media_folder()
{
    static const ScratchDir folder("probe-media"); // removed when the program ends
    return folder.path();
}

const std::filesystem::path& probe_clip(Clip clip)
{
    static std::map<Clip, std::filesystem::path> made;
    if (auto found = made.find(clip); found != made.end()) return found->second;
    const ClipRecipe r = recipe(clip);
    const std::filesystem::path path = probe_media_folder() / r.file;
    fx::make_clip(path, r.spec);
    // std::map keeps references to its elements valid across later inserts, so every reference
    // already returned stays usable.
    return made.emplace(clip, path).first->second;
}

int frame_number_of(const TBitmap& bitmap)
{
    return fx::read_frame_number(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride());
}

bool all_black(const TBitmap& bitmap)
{
    const uint8_t* bytes = bitmap.Bits();
    // Checks Stride()*Height() bytes, so the row padding must also be zero.
    return std::all_of(bytes, bytes + static_cast<std::ptrdiff_t>(bitmap.Stride()) * bitmap.Height(),
                       [](uint8_t b) { return b == 0; });
}

} // namespace quillon::test
