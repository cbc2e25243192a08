#pragma once
// Image files written byte by byte for the decoder tests, sharing no code with the decoder, so
// every header field and storage order can be chosen (or broken) on purpose.

#include <cstdint>
#include <vector>

namespace ombrel::test {

using Bytes = std::vector<uint8_t>;

/// What a file should decode to: 0xAARRGGBB texels, rows top first.
struct Picture {
    uint32_t width;
    uint32_t height;
    std::vector<uint32_t> argb;
};

struct TgaOptions {
    uint8_t type;              // 1, 2, 3, 9, 10, 11
    uint8_t bits;              // pixel depth, or the index size of colour-mapped types
    bool topOrigin = false;    // descriptor bit 5; bottom-up rows otherwise
    bool rightToLeft = false;  // descriptor bit 4
    uint8_t mapBits = 24;      // colour-map entry size for types 1 and 9
    uint8_t idLength = 0;      // an id field of this many bytes is written after the header
};

/// Pixels are stored as the depth allows: 32-bit B G R A, 24-bit B G R, 16-bit A1R5G5B5 from the
/// top bits, grey 8-bit the blue byte, grey 16-bit blue then alpha. Colour-mapped types list
/// each distinct texel once, in order of appearance. RLE types pack runs across row ends.
Bytes Tga(const TgaOptions& options, const Picture& picture);

/// Windows BMP with a 40-byte header: 8 bits (a palette of the distinct texels), 24 or 32 bits
/// (B G R A, the picture's alpha written as is). Bottom-up unless `topDown` (negative height).
Bytes Bmp(const Picture& picture, int bits, bool topDown = false);

/// PNG with 8-bit samples of the given colour type (0 grey, 2 RGB, 3 palette, 4 grey + alpha,
/// 6 RGBA) from the picture (grey from the blue byte). A palette lists the distinct texels;
/// `trns` writes a tRNS chunk: palette alphas for type 3, or the key `trnsKey` for types 0/2.
Bytes Png(const Picture& picture, int colourType, bool trns = false, uint32_t trnsKey = 0);

/// Baseline greyscale JPEG of 8 × 8 pixels, one DC-only block: every pixel decodes to
/// 128 + dc / 8 (dc from 128 to 255, so that it is coded as an 8-bit magnitude).
Bytes GreyJpeg(uint8_t dc);

/// RGB JPEG by stb_image_write at quality 100 (alpha dropped).
Bytes ColourJpeg(const Picture& picture);

}  // namespace ombrel::test
