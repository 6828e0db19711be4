// The DVD title menu: a background picture with the disc's title and one
// button per title plus "Play all", and the two button pictures (highlighted,
// selected) that spumux lays over the menu's video.
#pragma once

#include <string>
#include <vector>

#include "Disc/dvd_author.h"

namespace quillon::disc {

struct MenuLayout {
    Norm norm = Norm::pal;
    bool wide = false;
    std::string title{};
    std::vector<std::string> labels; // one per title; "Play all" follows
};

struct ButtonBox {
    int x0, y0, x1, y1;
};

// Where each button (titles, then "Play all") sits on the menu picture.
std::vector<ButtonBox> menu_buttons(const MenuLayout& layout);

struct MenuPictures {
    std::string background; // PNG files inside the folder
    std::string highlight;
    std::string select;
    std::string spumux_xml;
};

// Draws the pictures into `folder`; an empty text when done, else why not.
std::string draw_menu(const MenuLayout& layout, const std::string& folder, MenuPictures& pictures);

// Lays the buttons over `video` (the background's MPEG) into `result`; the
// names are inside `folder`.
ToolResult add_menu_buttons(Norm norm, const std::string& folder, const MenuPictures& pictures,
                            const std::string& video, const std::string& result);

} // namespace quillon::disc
