// What quillon disc shows: the plan, a line per file as it goes, the image
// against the medium; plain lines or one JSON object per line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Disc/disc_plan.h"
#include "Disc/dvd_author.h"
#include "cli/disc_source.h"

namespace quillon::cli {

struct DiscImage {
    std::string name;
    int64_t bytes;
};

class DiscReport {
public:
    virtual ~DiscReport() = default;
    virtual void plan(disc::DiscKind kind, disc::Norm norm, int64_t medium, const disc::DiscPlan& plan,
                      const std::vector<DiscSource>& files) = 0;
    virtual void left_out(const DiscSource& file) = 0;
    // A file converted; `next_bps` the rate of the files still waiting (0: none).
    virtual void converted(int index, const DiscSource& file, int64_t planned, int next_bps) = 0;
    virtual void redo(int index, const DiscSource& file, int video_bps) = 0;
    virtual void step(const std::string& what) = 0;
    virtual void failed(const std::string& message) = 0;
    virtual void images(const std::vector<DiscImage>& images, int64_t medium, int left_out) = 0;
};

std::unique_ptr<DiscReport> make_disc_report(bool json);

} // namespace quillon::cli
