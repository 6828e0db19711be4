// A DVD-Video folder made by dvdauthor from the converted titles, and its ISO
// image made by genisoimage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Disc/tool_run.h"

namespace quillon::disc {

enum class Norm { pal, ntsc };

struct DvdTitle {
    std::string file;      // the converted DVD compatible MPEG
    double seconds = 0;
    bool wide = false;     // 16:9
    std::string audio{};   // the audio's attributes; titles that differ go into titlesets of their own
};

struct DvdLayout {
    Norm norm = Norm::pal;
    double chapter_minutes = 5;
    std::string menu_file{}; // the menu's MPEG with its buttons; empty: no menu, the titles play in order
    bool menu_wide = false;
    std::vector<DvdTitle> titles;
};

std::string xml_escaped(std::string_view text);

// "0,5:00,10:00": a chapter at the start and every `minutes` after it.
std::string chapter_points(double seconds, double minutes);

// dvdauthor's control file for a folder written to `dest`.
std::string dvdauthor_xml(const DvdLayout& layout, const std::string& dest);

// Writes the VIDEO_TS folder into `dest` (which must not exist yet); `work`
// holds the control file.
ToolResult make_dvd_folder(const DvdLayout& layout, const std::string& dest, const std::string& work);

// An ISO image of a DVD-Video folder (the folder holding VIDEO_TS).
ToolResult make_dvd_image(const std::string& folder, const std::string& label, const std::string& image);

// A volume label from the disc's title: letters, digits and '_', at most 32.
std::string volume_label(std::string_view title);

std::string_view norm_name(Norm norm); // "PAL", "NTSC"

// The norm of most sources by their frame rates (25 and 50 are PAL, the
// 30000/1001 family NTSC; other rates do not vote); PAL on a tie.
Norm norm_of_most(const std::vector<double>& frame_rates);

} // namespace quillon::disc
