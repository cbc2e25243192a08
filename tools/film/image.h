#pragma once
// 32-bit images as the film's TGA files hold them: pixels top row first, each stored blue,
// green, red, alpha, so a pixel read as a little-endian word is 0xAARRGGBB.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::film {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first

    uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

/// Uncompressed true-colour TGA (type 2), 32 bits, top row first.
std::vector<uint8_t> EncodeTga(const Image& image);

/// Reads back what EncodeTga writes (and the same pixels stored bottom row first); anything
/// else fails with the reason.
bool DecodeTga(const uint8_t* data, size_t size, Image& image, std::string& error);

}  // namespace ombrel::film
