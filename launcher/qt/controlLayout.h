#pragma once
// The skinned buttons of the main window: control id, top-left corner in the window and the text
// key whose first character says how the caption is drawn ('!' tooltip only, '<' left, '>' right,
// '_' underlined; a letter starts a centred caption; empty: neither caption nor tooltip).
#include <array>
#include <string_view>

namespace App {

struct ControlLayout {
    int id;
    int x;
    int y;
    std::string_view key;
};

namespace controlIds {
inline constexpr int minimise = 2000;
inline constexpr int close = 2005;
inline constexpr int registration = 2010;
inline constexpr int forum = 2015;
inline constexpr int checkData = 2020;
inline constexpr int newsTab = 2025;
inline constexpr int patchNotesTab = 2030;
inline constexpr int play = 2045;
inline constexpr int pause = 2050;
inline constexpr int resume = 2055;
inline constexpr int leftBanner = 2060;
inline constexpr int newsBanner = 2065;
inline constexpr int settings = 2070;
inline constexpr int help = 2075;
inline constexpr int website = 2080;
}  // namespace controlIds

inline constexpr std::array kControlLayout{
    ControlLayout{controlIds::minimise, 873, 49, ""},
    ControlLayout{controlIds::close, 898, 49, ""},
    ControlLayout{controlIds::newsTab, 658, 95, "toolbar_news"},
    ControlLayout{controlIds::patchNotesTab, 780, 95, "toolbar_patchnotes"},
    ControlLayout{controlIds::registration, 43, 95, "but_register"},
    ControlLayout{controlIds::forum, 165, 95, "but_forum"},
    ControlLayout{controlIds::settings, 29, 49, "but_settings"},
    ControlLayout{controlIds::help, 110, 49, "but_help"},
    ControlLayout{controlIds::website, 186, 49, "but_website"},
    ControlLayout{controlIds::checkData, 38, 559, "!but_checkdata"},
    ControlLayout{controlIds::pause, 38, 559, "!but_pause"},
    ControlLayout{controlIds::resume, 38, 559, "!but_resume"},
    ControlLayout{controlIds::play, 719, 550, ""},
    ControlLayout{controlIds::leftBanner, 56, 167, ""},
    ControlLayout{controlIds::newsBanner, 369, 169, ""},
};

}  // namespace App
