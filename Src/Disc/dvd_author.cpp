// dvdauthor's control file: titles in list order, a titleset for each run of
// titles with the same picture shape and audio, and a register (g1) that
// carries "play all" from one title to the next through the title menu.
#include "Disc/dvd_author.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quillon::disc {
namespace {

std::string time_point(double seconds)
{
    // Formats the time as h:mm:ss and appends .hh only when the hundredths are neither 0 nor
    // rounded up to 100. For example, 605.25 gives "0:10:05.25".
    const int whole = int(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", whole / 3600, whole / 60 % 60, whole % 60);
    std::string point = text;
    const int hundredths = int(std::lround((seconds - whole) * 100));
    if (hundredths > 0 && hundredths < 100) {
        std::snprintf(text, sizeof text, ".%02d", hundredths);
        point += text;
    }
    return point;
}

std::string video_tag(Norm norm, bool wide)
{
    return std::string("<video format=\"") + (norm == Norm::pal ? "pal" : "ntsc") + "\" aspect=\"" +
           (wide ? "16:9" : "4:3") + "\"/>";
}

// The title menu: buttons jump to a title, "Play all" sets g1; coming back
// with g1 set sends the player on to title g1. Without a menu the disc
// starts in "play all" and stops after the last title.
void write_vmgm(std::ostream& xml, const DvdLayout& layout)
{
    const std::size_t count = layout.titles.size();
    const bool menu = !layout.menu_file.empty();
    // On first play with a menu, g1 starts at 0 and the menu shows. Without a menu, g1 = 1 plays
    // title 1 as "play all" does.
    xml << "<vmgm>\n<fpc>" << (menu ? "g1 = 0; jump vmgm menu 1;" : "g1 = 1; jump title 1;") << "</fpc>\n";
    xml << "<menus>\n" << video_tag(layout.norm, layout.menu_wide) << "\n<pgc entry=\"title\">\n<pre>";
    // Each title's post sets g1 to the next title number and calls this menu, and these jumps go
    // on to that title. For example, with 3 titles, "play all" plays title 1, sets g1 to 2, plays
    // title 2, sets g1 to 3, plays title 3, then sets g1 to 4, which matches no jump.
    for (std::size_t t = 2; t <= count; ++t) xml << "if (g1 eq " << t << ") jump title " << t << "; ";
    // This runs when no jump applied: a disc with a menu resets g1 and waits, and a disc without
    // one exits.
    xml << (menu ? "g1 = 0;" : "exit;") << "</pre>\n";
    if (menu) {
        xml << "<vob file=\"" << xml_escaped(layout.menu_file) << "\" pause=\"inf\"/>\n";
        for (std::size_t t = 1; t <= count; ++t)
            xml << "<button name=\"b" << t << "\">g1 = 0; jump title " << t << ";</button>\n";
        xml << "<button name=\"all\">g1 = 1; jump title 1;</button>\n";
    }
    xml << "</pgc>\n</menus>\n</vmgm>\n";
}

void write_title(std::ostream& xml, const DvdLayout& layout, std::size_t index)
{
    const DvdTitle& title = layout.titles[index];
    xml << "<pgc>\n<vob file=\"" << xml_escaped(title.file) << "\" chapters=\""
        << chapter_points(title.seconds, layout.chapter_minutes) << "\"/>\n"
        << "<post>if (g1 gt 0) g1 = " << index + 2 << "; call vmgm menu entry title;</post>\n</pgc>\n";
}

// Only neighbouring titles are compared, so equal titles separated by a different one end up in
// separate titlesets.
bool same_titleset(const DvdTitle& a, const DvdTitle& b) { return a.wide == b.wide && a.audio == b.audio; }

bool write_file(const std::string& name, const std::string& text)
{
    std::ofstream out(name, std::ios::binary);
    out << text;
    return bool(out.flush());
}

} // namespace

std::string xml_escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string chapter_points(double seconds, double minutes)
{
    std::string points = "0";
    const double step = minutes * 60;
    if (step <= 0) return points;
    // Adds a mark every `minutes`, but none in the last second. For example, 1500 s at 10 minutes
    // gives "0,0:10:00,0:20:00". A zero or negative step gives only "0".
    for (int n = 1; n * step < seconds - 1; ++n) points += "," + time_point(n * step);
    return points;
}

std::string dvdauthor_xml(const DvdLayout& layout, const std::string& dest)
{
    std::ostringstream xml;
    xml << "<dvdauthor dest=\"" << xml_escaped(dest) << "\">\n";
    write_vmgm(xml, layout);
    for (std::size_t i = 0; i < layout.titles.size(); ++i) {
        // A change of shape or audio from the previous title closes the open titleset and opens a
        // new one with its own video tag.
        if (i == 0 || !same_titleset(layout.titles[i - 1], layout.titles[i]))
            xml << (i ? "</titles>\n</titleset>\n" : "") << "<titleset>\n<titles>\n"
                << video_tag(layout.norm, layout.titles[i].wide) << "\n";
        write_title(xml, layout, i);
    }
    // Closes the last titleset; an empty list opens none.
    if (!layout.titles.empty()) xml << "</titles>\n</titleset>\n";
    xml << "</dvdauthor>\n";
    return xml.str();
}

ToolResult make_dvd_folder(const DvdLayout& layout, const std::string& dest, const std::string& work)
{
    const std::string control = work + "/dvdauthor.xml";
    if (!write_file(control, dvdauthor_xml(layout, dest)))
        return {false, "", "making the DVD-Video folder failed: cannot write " + control};
    ToolCall call{{"dvdauthor", "-x", control}, work, "", "", {"VIDEO_FORMAT=" + std::string(norm_name(layout.norm))}};
    return run_tool(call, "making the DVD-Video folder");
}

ToolResult make_dvd_image(const std::string& folder, const std::string& label, const std::string& image)
{
    ToolCall call{{"genisoimage", "-quiet", "-dvd-video", "-V", label, "-o", image, folder}};
    return run_tool(call, "writing the DVD image");
}

std::string volume_label(std::string_view title)
{
    std::string label;
    for (char c : title) {
        // Keeps at most 32 characters. Letters are uppercased and digits kept, and any other run
        // of bytes becomes one underscore, never leading or trailing. For example, "My film: part
        // 2" gives "MY_FILM_PART_2". A title with nothing usable gives "DVD_VIDEO".
        if (label.size() == 32) break;
        if (c >= 'a' && c <= 'z') label += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) label += c;
        else if (!label.empty() && label.back() != '_') label += '_';
    }
    while (!label.empty() && label.back() == '_') label.pop_back();
    return label.empty() ? "DVD_VIDEO" : label;
}

std::string_view norm_name(Norm norm) { return norm == Norm::pal ? "PAL" : "NTSC"; }

Norm norm_of_most(const std::vector<double>& frame_rates)
{
    int pal = 0, ntsc = 0;
    for (double rate : frame_rates) {
        // True for rates such as 23.976, 29.97 or 59.94, whose value times 1.001 lies within 0.01
        // of a whole number.
        const bool film_or_tv = std::fabs(rate * 1.001 - std::round(rate * 1.001)) < 0.01;
        if (std::fabs(rate - 25) < 0.01 || std::fabs(rate - 50) < 0.01) ++pal;
        else if (film_or_tv && std::fabs(rate - std::round(rate)) > 0.01) ++ntsc;
        else if (std::fabs(rate - 30) < 0.01 || std::fabs(rate - 60) < 0.01) ++ntsc;
    }
    // Rates in neither group, such as 24, count for neither norm. A tie or an empty list gives
    // PAL.
    return ntsc > pal ? Norm::ntsc : Norm::pal;
}

} // namespace quillon::disc
