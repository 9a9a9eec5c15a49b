/*
 * Draws a small built-in picture from a table of letters, one letter to a pixel, and builds sheets
 * of any size by repeating it. sample_sprite() walks the table row by row and turns each letter
 * into a colour word; sample_sheet() copies from a sprite made that way. Both append their pixels
 * from the top left, so the order of the loops is the layout of the image.
 */
#include "sprite.h"

#include <array>
#include <string_view>

namespace mervalo::tool {
namespace {

// Fewer than 27 rows would leave empty views at the end, which the width check below rejects; more
// would not compile.
constexpr std::array<std::string_view, 27> art = {
    "............................",
    "............................",
    "...........kkkkkk...........",
    "........kkkrrrrrrkkk........",
    "......kkrrrrrrrrrrwwkk......",
    ".....krrwwwrrrrrrwwwwrk.....",
    "....krrwwwwwrrrrrrwwrrrk....",
    "....krwwwwwwrrrrrrrrrrrk....",
    "...krrrwwwwrrrrrrrrrwwrrk...",
    "...krrrrrrrrrwwwrrrwwwwrk...",
    "...kdrrrrrrrwwwwwrrrwwrrk...",
    "..kddrrrrrrrwwwwwrrrrrrrdk..",
    "..kdddrrrrrrrwwwrrrrrrrddk..",
    "..kddddddrrrrrrrrrrrdddddk..",
    "...kkddddddddddddddddddkk...",
    ".....kkkkkkkkkkkkkkkkkk.....",
    ".......kssssssssssssk.......",
    "......kssskssssssksssk......",
    "......kssskssssssksssk......",
    "......ksssssssssssssSk......",
    "......ksssssssssssssSk......",
    "......kSssssssssssssSk......",
    ".......kSSsssssssssSk.......",
    "........kkSSSSSSSSkk........",
    "..........kkkkkkkk..........",
    "............................",
    "............................",
};

constexpr bool rows_have_one_width() {
    for (std::string_view row : art) {
        if (row.size() != art[0].size()) return false;
    }
    return true;
}
// The sprite's width comes from the first row alone, so a row of another length would shift every
// pixel after it.
static_assert(rows_have_one_width());

// 0xAARRGGBB of each letter of the art; '.' is fully transparent.
constexpr std::uint32_t colour_of(char letter) {
    switch (letter) {
        case 'k': return 0xFF1A1C2C;  // outline
        case 'r': return 0xFFB13E53;  // cap
        case 'd': return 0xFF7A213A;  // cap shade
        case 'w': return 0xFFF4F4F4;  // spots
        case 's': return 0xFFFFCD75;  // stem
        case 'S': return 0xFFC28569;  // stem shade
        // Any letter without a case of its own, a mistyped one included, ends up transparent.
        default: return 0x00000000;
    }
}

}  // namespace

image sample_sprite() {
    image sprite;
    sprite.width = static_cast<std::uint32_t>(art[0].size());
    sprite.height = static_cast<std::uint32_t>(art.size());
    sprite.has_alpha = true;
    sprite.pixels.reserve(std::size_t{sprite.width} * sprite.height);
    for (std::string_view row : art) {
        for (char letter : row) sprite.pixels.push_back(colour_of(letter));
    }
    return sprite;
}

image sample_sheet(std::uint32_t width, std::uint32_t height) {
    const image sprite = sample_sprite();
    image sheet{width, height, {}, true};
    // Widened before multiplying, since the product of two 32-bit sizes may need more than 32
    // bits.
    sheet.pixels.reserve(std::size_t{width} * height);
    // The remainders pick the sprite's pixel: x = 30 reads column 2 of the 28. A zero width or
    // height gives no pixels.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            sheet.pixels.push_back(sprite.pixels[std::size_t{y % sprite.height} * sprite.width + x % sprite.width]);
    return sheet;
}

}  // namespace mervalo::tool
