#pragma once
// The skin pictures of the launcher's main window: resource number and the exact pixel size the
// window relies on. A branded copy may replace any of them with a picture of the same size.
#include "config/resourceTable.h"

#include <array>
#include <optional>

struct SkinPicture {
    ResourceId id;
    int width;
    int height;
};

inline constexpr std::array kSkinPictures{
    SkinPicture{104, 946, 668},  // window background; its alpha gives the window outline
    SkinPicture{105, 520, 341},  // patch notes backdrop
    SkinPicture{1900, 11, 23},   // progress bar: left cap
    SkinPicture{1901, 18, 23},   // middle, stretched
    SkinPicture{1902, 54, 23},   // right cap
    SkinPicture{1904, 571, 23},  // mask restoring the window face around the bar
    // Buttons: the state-0 picture and its state pictures (id + 1 hover, + 2 pressed,
    // + 3 selected, + 4 disabled) share one size.
    SkinPicture{2000, 23, 22},
    SkinPicture{2001, 23, 22},
    SkinPicture{2002, 23, 22},  // minimise
    SkinPicture{2005, 23, 22},
    SkinPicture{2006, 23, 22},
    SkinPicture{2007, 23, 22},  // close
    SkinPicture{2010, 124, 45},
    SkinPicture{2011, 124, 45},
    SkinPicture{2012, 124, 45},  // register
    SkinPicture{2015, 124, 45},
    SkinPicture{2016, 124, 45},
    SkinPicture{2017, 124, 45},  // forum
    SkinPicture{2020, 28, 27},
    SkinPicture{2021, 28, 27},
    SkinPicture{2022, 28, 27},
    SkinPicture{2024, 28, 27},  // check data
    SkinPicture{2025, 124, 45},
    SkinPicture{2026, 124, 45},
    SkinPicture{2027, 124, 45},
    SkinPicture{2028, 124, 45},  // news tab
    SkinPicture{2030, 124, 45},
    SkinPicture{2031, 124, 45},
    SkinPicture{2032, 124, 45},
    SkinPicture{2033, 124, 45},  // patch notes tab
    SkinPicture{2045, 195, 87},
    SkinPicture{2046, 195, 87},
    SkinPicture{2047, 195, 87},
    SkinPicture{2049, 195, 87},  // play
    SkinPicture{2050, 28, 27},
    SkinPicture{2051, 28, 27},
    SkinPicture{2052, 28, 27},  // pause
    SkinPicture{2055, 28, 27},
    SkinPicture{2056, 28, 27},
    SkinPicture{2057, 28, 27},    // resume
    SkinPicture{2060, 290, 335},  // left banner placeholder
    SkinPicture{2065, 520, 165},  // news banner placeholder
    // Caption-only links: fully transparent.
    SkinPicture{2070, 75, 20},
    SkinPicture{2075, 75, 20},
    SkinPicture{2080, 75, 20},
};

// The window background, the one picture loaded with its outline.
inline constexpr ResourceId kWindowBackgroundResource = 104;

// The window icon: an icon file of several sizes (16, 24, 32, 48 and 256 pixels).
inline constexpr ResourceId kWindowIconResource = 108;

[[nodiscard]] constexpr std::optional<SkinPicture> findSkinPicture(ResourceId id) {
    for (const SkinPicture& picture : kSkinPictures)
        if (picture.id == id)
            return picture;
    return std::nullopt;
}
