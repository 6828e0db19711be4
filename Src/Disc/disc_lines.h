// A disc run's progress as lines of text: the plan, each file as it goes, the
// images against the medium. The command line prints them, the window logs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Disc/disc_plan.h"
#include "Disc/disc_source.h"
#include "Disc/dvd_author.h"

namespace quillon::disc {

std::string_view kind_name(DiscKind kind);
// "38.2 %" of `whole`.
std::string percent_of(int64_t part, int64_t whole);

// The plan: a heading, a line per file on the disc, the CDs it needs and the
// planned total of each disc (nothing after the files when it does not fit).
std::vector<std::string> plan_lines(DiscKind kind, Norm norm, int64_t medium, const DiscPlan& plan,
                                    const std::vector<DiscSource>& files);
std::string left_out_line(const DiscSource& file);
std::string converted_line(int index, const DiscSource& file, int64_t planned, int next_bps);
std::string redo_line(int index, const DiscSource& file, int video_bps);
std::vector<std::string> image_lines(const std::vector<DiscImage>& images, int64_t medium, int left_out);

} // namespace quillon::disc
