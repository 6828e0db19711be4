// What quillon disc shows: the plan, a line per file as it goes, the image
// against the medium; plain lines or one JSON object per line.
#pragma once

#include <memory>

#include "Disc/disc_progress.h"

namespace quillon::cli {

std::unique_ptr<disc::DiscProgress> make_disc_report(bool json);

} // namespace quillon::cli
