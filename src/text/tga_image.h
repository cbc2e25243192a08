#pragma once
// The TGA reader of the font images: colour-mapped and true-colour images, plain or run-length
// coded (types 1, 2, 9 and 10), either row order, decoded top row first. True-colour pixels come
// out as four bytes blue, green, red, alpha (A8R8G8B8 read as a little-endian word); colour-mapped
// ones as one palette index each, with the palette in 6-bit red, green, blue triples.
//
// Every length is checked against the file: a short or damaged file is refused with a reason,
// never read past its end. Other image types are accepted with their pixels left zero.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrel {

struct TgaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;   // top row first, width × bytesPerPixel bytes a row
    std::vector<uint8_t> palette;  // 256 RGB triples, 6 bits each; filled for colour-mapped images
    int32_t bitsPerPixel = 32;     // 8 for 8-bit files, otherwise 32
    int32_t bytesPerPixel = 4;     // 1 or 4
};

/// Decodes a TGA file held in memory. On false, `error` says what is wrong and `image` is
/// unspecified.
bool DecodeTga(const uint8_t* data, size_t size, TgaImage& image, std::string& error);

/// Reads `name` through MemoryFile (the archive when it holds the name, otherwise the disk) and
/// decodes it; `error` also covers a file that exists nowhere.
bool ReadTga(const char* name, TgaImage& image, std::string& error);

}  // namespace ombrel
