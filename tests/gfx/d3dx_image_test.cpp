/*
 * Checks the conversion between packed D3D texels and 32-bit ARGB pixels in both directions, plus
 * colour keying. One table of format cases serves both directions: the read test pads the texels
 * and expects the ARGB values, and the store test starts from the ARGB values and expects the
 * padded texels. An entry added to the table is therefore also tested for storing unless that test
 * skips its format.
 */
#include "gfx/d3dx/image.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::gfx::d3dx {
namespace {

// The texels are bytes in memory order and argb holds 0xAARRGGBB values, so the little-endian
// bytes 10 20 30 40 stand for 0x40302010.
struct FormatCase {
    D3DFORMAT format;
    std::vector<uint8_t> texels;  // two rows of two texels, packed
    std::vector<uint32_t> argb;
};

// Rows are laid out with three bytes of 0xEE padding after each, which must never be read as a
// texel.
std::vector<uint8_t> WithPitch(const std::vector<uint8_t>& packed, uint32_t rowBytes, uint32_t pitch) {
    // The packed size must be a multiple of rowBytes, because whole rows are copied. The last row
    // gets padding too.
    std::vector<uint8_t> out;
    for (size_t at = 0; at < packed.size(); at += rowBytes) {
        out.insert(out.end(), packed.begin() + long(at), packed.begin() + long(at + rowBytes));
        out.resize(out.size() + (pitch - rowBytes), 0xEE);
    }
    return out;
}

const std::vector<FormatCase>& FormatCases() {
    // In the R5G6B5 entry the bytes 10 84 form 0x8410, that is red 16, green 32, blue 16. 16 * 255
    // / 31 rounds to 132 (0x84) and 32 * 255 / 63 rounds to 130 (0x82), giving 0xFF848284.
    static const std::vector<FormatCase> cases = {
        {D3DFMT_A8R8G8B8,
         {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 0x80},
         {0x40302010, 0x00000000, 0xFFFFFFFF, 0x80030201}},
        {D3DFMT_X8R8G8B8,
         {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 0x80},
         {0xFF302010, 0xFF000000, 0xFFFFFFFF, 0xFF030201}},
        {D3DFMT_R8G8B8,
         {0x10, 0x20, 0x30, 0, 0, 0, 0xFF, 0xFF, 0xFF, 1, 2, 3},
         {0xFF302010, 0xFF000000, 0xFFFFFFFF, 0xFF030201}},
        // Full-intensity channels stay 255; mid values round to the nearest 8-bit level.
        {D3DFMT_R5G6B5,
         {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284}},
        {D3DFMT_A8, {0x7F, 0x00, 0xFF, 0x01}, {0x7F000000, 0x00000000, 0xFF000000, 0x01000000}},
        {D3DFMT_L8, {0x42, 0x00, 0xFF, 0x01}, {0xFF424242, 0xFF000000, 0xFFFFFFFF, 0xFF010101}},
        {D3DFMT_A8L8, {0x42, 0x7F, 0, 0, 0xFF, 0xFF, 9, 1}, {0x7F424242, 0x00000000, 0xFFFFFFFF, 0x01090909}},
    };
    return cases;
}

TEST(ConvertToArgb, ReadsEachFormatThroughAPaddedPitch) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.format);
        // A 32-bit format has 8-byte rows at a pitch of 11, so the second row does not start on a
        // texel boundary.
        const uint32_t rowBytes = 2 * BytesPerPixel(c.format), pitch = rowBytes + 3;
        const std::vector<uint8_t> data = WithPitch(c.texels, rowBytes, pitch);
        Image image;
        // The last row needs no padding after it.
        ASSERT_EQ(ConvertToArgb(data.data(), data.size() - 3, pitch, c.format, 2, 2, image), D3D_OK);
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.pixels, c.argb);
    }
}

// The first call shows that the basic arguments work. Two rows of 8 bytes need 16, so 15 is too
// small, and a pitch of 7 is shorter than a row. In the last call four pitches of 0x40000000 make
// 2^32, which would wrap to 0 and make the region seem to fit in 64 bytes.
TEST(ConvertToArgb, RefusesRegionsItCannotReadSafely) {
    const std::vector<uint8_t> data(64, 0);
    Image image;
    EXPECT_EQ(ConvertToArgb(data.data(), data.size(), 8, D3DFMT_A8R8G8B8, 2, 2, image), D3D_OK);
    EXPECT_EQ(ConvertToArgb(data.data(), 15, 8, D3DFMT_A8R8G8B8, 2, 2, image), D3DERR_INVALIDCALL);  // one short
    EXPECT_EQ(ConvertToArgb(data.data(), data.size(), 7, D3DFMT_A8R8G8B8, 2, 2, image), D3DERR_INVALIDCALL);
    EXPECT_EQ(ConvertToArgb(data.data(), data.size(), 8, D3DFMT_P8, 2, 2, image), D3DERR_INVALIDCALL);
    EXPECT_EQ(ConvertToArgb(data.data(), data.size(), 8, D3DFMT_A8R8G8B8, 0, 2, image), D3DERR_INVALIDCALL);
    EXPECT_EQ(ConvertToArgb(nullptr, data.size(), 8, D3DFMT_A8R8G8B8, 2, 2, image), D3DERR_INVALIDCALL);
    // A height whose rows would wrap a 32-bit size computation.
    EXPECT_EQ(ConvertToArgb(data.data(), data.size(), 0x40000000, D3DFMT_A8, 1, 5, image), D3DERR_INVALIDCALL);
}

TEST(StoreArgb, WritesEachFormatAndLeavesThePaddingAlone) {
    for (const FormatCase& c : FormatCases()) {
        if (c.format == D3DFMT_L8 || c.format == D3DFMT_A8L8) continue;  // read-only formats
        SCOPED_TRACE(c.format);
        const uint32_t rowBytes = 2 * BytesPerPixel(c.format), pitch = rowBytes + 3;
        Image image{2, 2, c.argb};
        // Filling the buffer with the padding value first makes a stray write between rows show up
        // in the comparison.
        std::vector<uint8_t> data(size_t(pitch) * 2, 0xEE);
        ASSERT_EQ(StoreArgb(image, c.format, data.data(), data.size(), pitch), D3D_OK);
        std::vector<uint8_t> packed = c.texels;
        // The unused X byte is stored as 0xFF whatever the source texel held, so the 0x40 in the
        // table comes back as 0xFF.
        if (c.format == D3DFMT_X8R8G8B8)
            for (size_t i = 3; i < packed.size(); i += 4) packed[i] = 0xFF;
        EXPECT_EQ(data, WithPitch(packed, rowBytes, pitch));
    }
}

TEST(StoreArgb, R5G6B5SurvivesARoundTripForEveryValue) {
    std::vector<uint8_t> all(65536 * 2);
    // Writes the 65536 possible values in little-endian order, which fill a 256 × 256 image at 512
    // bytes per row.
    for (uint32_t v = 0; v < 65536; ++v) all[2 * v] = uint8_t(v), all[2 * v + 1] = uint8_t(v >> 8);
    Image image;
    ASSERT_EQ(ConvertToArgb(all.data(), all.size(), 512, D3DFMT_R5G6B5, 256, 256, image), D3D_OK);
    std::vector<uint8_t> back(all.size());
    ASSERT_EQ(StoreArgb(image, D3DFMT_R5G6B5, back.data(), back.size(), 512), D3D_OK);
    EXPECT_EQ(back, all);
}

TEST(ColorKey, MatchesAllFourBytes) {
    const std::vector<uint32_t> texels = {0xFF000000, 0x00000000, 0x80000000, 0xFF000001, 0xFFFF00FF, 0xFF000000};
    Image image{3, 2, texels};
    // Key 0 reports no matches even though the second texel equals 0.
    EXPECT_EQ(ApplyColorKey(image, 0), 0u);
    EXPECT_EQ(image.pixels, texels);
    EXPECT_EQ(ApplyColorKey(image, 0x00FF00FF), 0u);  // colour matches, alpha does not
    // The first and last texels match and become 0. 0x80000000 differs in alpha and 0xFF000001 in
    // blue, so both stay.
    EXPECT_EQ(ApplyColorKey(image, 0xFF000000), 2u);
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0, 0, 0x80000000, 0xFF000001, 0xFFFF00FF, 0}));
}

}  // namespace
}  // namespace ombrel::gfx::d3dx
