// The show's pictures: the name each is registered under and its file in the
// data folder. Gorvak builds its scene from these; tests read them to find
// every texture the show registers.
#pragma once

#include <cstddef>
#include <iterator>

namespace ShowTextures {

struct Picture
{
    const char* name;
    const char* file;
};

// Registered by the show itself, for its image nodes and slices.
constexpr Picture kPictures[] = {
    {"gorvak1", "brisel_gorvak.jpg"}, {"stjerne", "stjerne.png"}, {"tuxschmux", "tuxschmux2.png"},
    {"zub", "zub.png"},               {"gorvak", "gorvak.png"},   {"linux", "linux.png"},
    {"kalmorix", "kalmorix.png"},
};

// The background's pictures, in the order it is given them.
constexpr Picture kBackgrounds[] = {{"bg", "bg.jpg"}, {"bgs", "bgs.jpg"}, {"bghs", "bghs.jpg"}};

// The noise overlay's picture.
constexpr Picture kNoise = {"slice1", "noise1.png"};

// Every texture the show registers.
constexpr std::size_t kCount = std::size(kPictures) + std::size(kBackgrounds) + 1;

} // namespace ShowTextures
