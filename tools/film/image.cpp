/*
 * Converts an Image to the bytes of an uncompressed 32-bit TGA and back. Both directions move
 * pixels one byte at a time, so the result does not depend on the host's byte order. Decoding
 * checks the header and the length before it touches the caller's image, so a failed call leaves
 * that image as it was.
 */
#include "image.h"

namespace ombrel::film {

namespace {
constexpr size_t kHeader = 18;
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
}  // namespace

std::vector<uint8_t> EncodeTga(const Image& image) {
    std::vector<uint8_t> out(kHeader + image.pixels.size() * 4, 0);
    out[2] = 2;
    // Each dimension gets two bytes, low byte first, so neither may exceed 65535. A height of 6464
    // (0x1940) is stored as 0x40, 0x19.
    out[12] = uint8_t(image.width), out[13] = uint8_t(image.width >> 8);
    out[14] = uint8_t(image.height), out[15] = uint8_t(image.height >> 8);
    out[16] = 32;
    out[17] = 0x28;  // 8 alpha bits, first row is the top
    uint8_t* p = out.data() + kHeader;
    for (uint32_t pixel : image.pixels) {
        p[0] = uint8_t(pixel), p[1] = uint8_t(pixel >> 8), p[2] = uint8_t(pixel >> 16), p[3] = uint8_t(pixel >> 24);
        p += 4;
    }
    return out;
}

bool DecodeTga(const uint8_t* data, size_t size, Image& image, std::string& error) {
    if (size < kHeader) return error = "shorter than a TGA header", false;
    if (data[1] != 0 || data[2] != 2 || data[16] != 32) {
        return error = "not an uncompressed 32-bit true-colour TGA", false;
    }
    const int width = U16(data + 12), height = U16(data + 14);
    // Byte 0 is the length of an optional ID field between header and pixels; EncodeTga leaves it
    // 0.
    const size_t start = kHeader + data[0];
    const size_t need = start + size_t(width) * size_t(height) * 4;
    if (width == 0 || height == 0 || size < need) return error = "pixel data cut short", false;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height), 0);
    const bool topFirst = (data[17] & 0x20) != 0;
    const uint8_t* p = data + start;
    for (int row = 0; row < height; ++row) {
        const int y = topFirst ? row : height - 1 - row;
        for (int x = 0; x < width; ++x, p += 4) {
            image.at(x, y) = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
    }
    return true;
}

}  // namespace ombrel::film
