// What a disc run tells as it goes: the plan, a line per file, each step, the
// images against the medium. The command line prints it; the window shows it
// in its dialog and log. Called on the thread that runs the disc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Disc/disc_plan.h"
#include "Disc/disc_source.h"
#include "Disc/dvd_author.h"

namespace quillon::disc {

class DiscProgress {
public:
    virtual ~DiscProgress() = default;
    virtual void plan(DiscKind kind, Norm norm, int64_t medium, const DiscPlan& plan,
                      const std::vector<DiscSource>& files) = 0;
    virtual void left_out(const DiscSource& file) = 0;
    // A file about to be converted (the n-th of `count` on the disc).
    virtual void converting(int index, const DiscSource& file) { (void)index, (void)file; }
    // How far the conversion in hand is, 0 to 100 (told as it changes).
    virtual void file_percent(int percent) { (void)percent; }
    // A file converted; `next_bps` the rate of the files still waiting (0: none).
    virtual void converted(int index, const DiscSource& file, int64_t planned, int next_bps) = 0;
    virtual void redo(int index, const DiscSource& file, int video_bps) = 0;
    virtual void step(const std::string& what) = 0;
    virtual void failed(const std::string& message) = 0;
    virtual void images(const std::vector<DiscImage>& images, int64_t medium, int left_out) = 0;
};

} // namespace quillon::disc
