// Every file the show reads from its data folder: its pictures, each with the
// name it is registered under and what it is for, and its music. The show,
// the tests, the benchmarks and the data generator take the names from here,
// and the scene's and the generator's names are checked against this table
// when they are compiled: a new picture is one row here, its art in the
// generator and its place in the scene.
#pragma once

#include <cstddef>
#include <iterator>

namespace ShowFiles {

// What a picture is for in the scene.
enum class Use {
    // Registered by the show itself, for its image nodes and slices.
    Node,
    // One of the background's pictures, in the order it is given them.
    Background,
    // The noise overlay's picture.
    Noise,
};

struct Picture
{
    const char* name;
    const char* file;
    Use use;
};

constexpr Picture kPictures[] = {
    {"gorvak1", "brisel_gorvak.jpg", Use::Node}, {"stjerne", "stjerne.png", Use::Node},
    {"tuxschmux", "tuxschmux2.png", Use::Node},  {"zub", "zub.png", Use::Node},
    {"gorvak", "gorvak.png", Use::Node},          {"linux", "linux.png", Use::Node},
    {"kalmorix", "kalmorix.png", Use::Node},      {"bg", "bg.jpg", Use::Background},
    {"bgs", "bgs.jpg", Use::Background},          {"bghs", "bghs.jpg", Use::Background},
    {"slice1", "noise1.png", Use::Noise},
};

// Every texture the show registers: one a picture.
constexpr std::size_t kPictureCount = std::size(kPictures);

// The music, whose playing position is the show's clock.
constexpr const char* kMusic = "gorvakdritt.mp3";

// The picture registered as `name`; null when there is none.
constexpr const Picture* picture(const char* name)
{
    for (const Picture& row : kPictures) {
        const char* a = row.name;
        const char* b = name;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b)
            return &row;
    }
    return nullptr;
}

// True when `name` is the name of a picture for `use`: for the compile-time
// checks of the names the scene and the generator use.
constexpr bool isPicture(const char* name, Use use)
{
    const Picture* row = picture(name);
    return row && row->use == use;
}

constexpr std::size_t countOf(Use use)
{
    std::size_t count = 0;
    for (const Picture& row : kPictures)
        count += row.use == use ? 1 : 0;
    return count;
}
static_assert(countOf(Use::Noise) == 1, "the noise overlay has one picture");

// The noise overlay's picture.
constexpr const Picture& noise()
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < kPictureCount; ++i) {
        if (kPictures[i].use == Use::Noise)
            found = i;
    }
    return kPictures[found];
}

} // namespace ShowFiles
