/*
 * Checks the decoding of TGA, BMP, PNG and JPEG files held in memory, using files that helpers
 * build from small known pictures. LosslessFiles feeds two tests: one decodes the whole files, the
 * other each shorter prefix of them. Damaged files are made by patching single bytes of good ones,
 * and the refusal must come with a fitting message. The fixture collects these messages through
 * the debug output sink, so the tests can look at the reason as well as the error code.
 */
#include "gfx/d3dx/image_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/d3dx/debug_output.h"
#include "image_files.h"

namespace ombrel::gfx::d3dx {
namespace {

using test::Bytes;
using test::Picture;

// The three alphas differ (255, 128, 64), so a reader that drops, invents or swaps alpha gives a
// visible difference.
constexpr uint32_t kA = 0xFF102030, kB = 0x80C0D0E0, kC = 0x40708090;
// A run of four B texels crosses the row end, so run-length packets must span rows; the first
// and last texels differ, so any flip shows.
const Picture kColour{3, 2, {kA, kB, kB, kB, kB, kC}};
// Laid out like kColour but with equal colour channels, so grey formats can hold it without loss.
const Picture kGrey{3, 2, {0xFF101010, 0x80808080, 0x80808080, 0x80808080, 0x80808080, 0x40F0F0F0}};
// Channels at 0 or 255 survive 5-bit storage exactly; the alpha bit of the second texel is
// clear and must not make it transparent.
const Picture kFiveBit{2, 2, {0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0xFFFFFFFF}};

// The expected result for files that store no alpha: the colours stay and each texel becomes
// opaque.
Picture Opaque(Picture p) {
    for (uint32_t& c : p.argb) c |= 0xFF000000;
    return p;
}

// 300 × 2: long runs (repeat packets of 128 and a remainder) then distinct texels (raw packets
// of 128 and a remainder), so both packet kinds are split at their maximum length.
Picture LongRows() {
    Picture p{300, 2, {}};
    // Each half row is 150 texels, that is 128 + 22 for both packet kinds. i * 0x010203 changes
    // with each texel, so the second half contains no run.
    for (uint32_t i = 0; i < 600; ++i) p.argb.push_back(i % 300 < 150 ? 0xFF336699 : 0x80000000 | i * 0x010203);
    return p;
}

// Held in a function-local static so that the sink, a lambda without captures, can reach the list.
std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Messages().clear();
        // The old sink is kept for TearDown; without putting it back, output of later tests would
        // still land in this list.
        previous_ = SetDebugOutputSink([](const char* m) { Messages().push_back(m); });
    }
    void TearDown() override { SetDebugOutputSink(previous_); }

    // True if a message since the last clear contains the text. Matching a part lets the tests
    // name the reason without fixing the full wording.
    static bool Said(const std::string& text) {
        for (const std::string& m : Messages())
            if (m.find(text) != std::string::npos) return true;
        return false;
    }

private:
    DebugOutputSink previous_ = nullptr;
};

// format is the one reported for the file, while expected is given as A8R8G8B8 texels whatever the
// file stores.
struct FileCase {
    const char* name;
    Bytes file;
    D3DFORMAT format;
    Picture expected;
};

std::vector<FileCase> LosslessFiles() {
    using test::Bmp;
    using test::Png;
    using test::Tga;
    using test::TgaOptions;
    // Palette files report A8R8G8B8 even when their entries are opaque, and grey with alpha does
    // too, while plain grey reports L8. With a tRNS key, texels equal to the key get alpha 0 but
    // keep their colour, so kB becomes 0x00C0D0E0, and the others become opaque. For 32-bit BMP
    // the fourth byte is ignored, so the alpha of kColour must come back as 255.
    return {
        {"tga2 24 bottom-up", Tga({.type = 2, .bits = 24}, kColour), D3DFMT_R8G8B8, Opaque(kColour)},
        {"tga2 32 top-down", Tga({.type = 2, .bits = 32, .topOrigin = true}, kColour), D3DFMT_A8R8G8B8, kColour},
        {"tga2 32 right-to-left", Tga({.type = 2, .bits = 32, .rightToLeft = true}, kColour), D3DFMT_A8R8G8B8, kColour},
        {"tga2 24 with id field", Tga({.type = 2, .bits = 24, .idLength = 5}, kColour), D3DFMT_R8G8B8, Opaque(kColour)},
        {"tga2 16", Tga({.type = 2, .bits = 16}, kFiveBit), D3DFMT_R8G8B8, Opaque(kFiveBit)},
        {"tga10 24 rle", Tga({.type = 10, .bits = 24}, kColour), D3DFMT_R8G8B8, Opaque(kColour)},
        {"tga10 32 rle top-down", Tga({.type = 10, .bits = 32, .topOrigin = true}, kColour), D3DFMT_A8R8G8B8, kColour},
        {"tga10 32 rle long rows", Tga({.type = 10, .bits = 32}, LongRows()), D3DFMT_A8R8G8B8, LongRows()},
        {"tga1 24-bit map", Tga({.type = 1, .bits = 8, .mapBits = 24}, kColour), D3DFMT_A8R8G8B8, Opaque(kColour)},
        {"tga1 32-bit map 16-bit index", Tga({.type = 1, .bits = 16, .mapBits = 32}, kColour), D3DFMT_A8R8G8B8,
         kColour},
        {"tga9 32-bit map rle", Tga({.type = 9, .bits = 8, .mapBits = 32}, kColour), D3DFMT_A8R8G8B8, kColour},
        {"tga3 grey", Tga({.type = 3, .bits = 8}, kGrey), D3DFMT_L8, Opaque(kGrey)},
        {"tga11 grey rle top-down", Tga({.type = 11, .bits = 8, .topOrigin = true}, kGrey), D3DFMT_L8, Opaque(kGrey)},
        {"tga3 grey + alpha", Tga({.type = 3, .bits = 16}, kGrey), D3DFMT_A8R8G8B8, kGrey},
        {"bmp24 bottom-up, padded rows", Bmp(kColour, 24), D3DFMT_R8G8B8, Opaque(kColour)},
        {"bmp24 top-down", Bmp(kColour, 24, true), D3DFMT_R8G8B8, Opaque(kColour)},
        {"bmp32 alpha ignored", Bmp(kColour, 32), D3DFMT_X8R8G8B8, Opaque(kColour)},
        {"bmp8 palette", Bmp(kColour, 8), D3DFMT_A8R8G8B8, Opaque(kColour)},
        {"png rgb", Png(kColour, 2), D3DFMT_R8G8B8, Opaque(kColour)},
        {"png rgba", Png(kColour, 6), D3DFMT_A8R8G8B8, kColour},
        {"png grey", Png(kGrey, 0), D3DFMT_L8, Opaque(kGrey)},
        {"png grey + alpha", Png(kGrey, 4), D3DFMT_A8R8G8B8, kGrey},
        {"png palette", Png(kColour, 3), D3DFMT_A8R8G8B8, Opaque(kColour)},
        {"png palette + tRNS", Png(kColour, 3, true), D3DFMT_A8R8G8B8, kColour},
        {"png rgb + tRNS key", Png(kColour, 2, true, kB), D3DFMT_A8R8G8B8,
         Picture{3, 2, {kA | 0xFF000000, kB & 0xFFFFFF, kB & 0xFFFFFF, kB & 0xFFFFFF, kB & 0xFFFFFF, kC | 0xFF000000}}},
        {"png grey + tRNS key", Png(kGrey, 0, true, 0x80808080), D3DFMT_A8R8G8B8,
         Picture{3, 2, {0xFF101010, 0x808080, 0x808080, 0x808080, 0x808080, 0xFFF0F0F0}}},
        // One DC-only block decodes exactly: 128 + 128 / 8 = 144 everywhere.
        {"jpeg grey", test::GreyJpeg(128), D3DFMT_L8, Picture{8, 8, std::vector<uint32_t>(64, 0xFF909090)}},
    };
}

TEST_F(ImageFileTest, DecodesEachFileKindToItsPixelsAndFormat) {
    for (const FileCase& c : LosslessFiles()) {
        SCOPED_TRACE(c.name);
        Image image;
        D3DXIMAGE_INFO decoded{}, probed{};
        ASSERT_EQ(DecodeImage(c.file.data(), c.file.size(), image, &decoded), D3D_OK) << Messages().back();
        // The probe must agree with the full decode on size and format, since a caller may choose
        // its texture from the probe alone.
        ASSERT_EQ(GetImageInfoFromMemory(c.file.data(), c.file.size(), probed), D3D_OK);
        EXPECT_EQ(decoded.Format, c.format);
        EXPECT_EQ(decoded.Width, c.expected.width);
        EXPECT_EQ(decoded.Height, c.expected.height);
        EXPECT_EQ(decoded.Depth, 1u);
        EXPECT_EQ(decoded.MipLevels, 1u);
        EXPECT_EQ(probed.Format, decoded.Format);
        EXPECT_EQ(probed.Width, decoded.Width);
        EXPECT_EQ(probed.Height, decoded.Height);
        EXPECT_EQ(image.width, c.expected.width);
        EXPECT_EQ(image.height, c.expected.height);
        EXPECT_EQ(image.pixels, c.expected.argb);
    }
}

// The decoder underneath reads missing bytes as zeros, so a cut file must be caught before it:
// any prefix either fails cleanly or (a BMP missing only its last row's padding) still decodes
// to the whole picture.
TEST_F(ImageFileTest, EveryPrefixOfAFileFailsOrDecodesTheWholePicture) {
    for (const FileCase& c : LosslessFiles()) {
        SCOPED_TRACE(c.name);
        // Starts at 1 because a size of 0 is a bad argument with another error code, which
        // RejectsBadFilesWithAReason checks.
        for (size_t size = 1; size < c.file.size(); ++size) {
            Image image;
            const HRESULT hr = DecodeImage(c.file.data(), size, image);
            // The 24-bit BMP has rows of 3 × 3 = 9 bytes padded to 12, so cutting up to three
            // bytes from its end loses no pixel.
            if (hr == D3D_OK) {
                EXPECT_EQ(image.pixels, c.expected.argb) << "prefix of " << size << " bytes";
            } else {
                EXPECT_EQ(hr, D3DXERR_INVALIDDATA) << "prefix of " << size << " bytes";
            }
        }
    }
}

// Colour JPEG is lossy, so only approximately the colour that went in.
TEST_F(ImageFileTest, ColourJpeg) {
    Image image;
    D3DXIMAGE_INFO info{};
    // A single colour leaves no detail for the compression to lose, so a tolerance of 3 levels is
    // enough for the colour conversion and rounding.
    const Picture solid{16, 16, std::vector<uint32_t>(256, 0xFFC86432)};
    const Bytes colour = test::ColourJpeg(solid);
    ASSERT_EQ(DecodeImage(colour.data(), colour.size(), image, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    ASSERT_EQ(image.pixels.size(), 256u);
    for (uint32_t texel : image.pixels) {
        // JPEG stores no alpha, so it must be exactly opaque; the tolerance applies to the
        // colours.
        EXPECT_EQ(texel >> 24, 0xFFu);
        for (int shift : {0, 8, 16}) EXPECT_NEAR(int(texel >> shift & 0xFF), int(0xFFC86432u >> shift & 0xFF), 3);
    }
}

// An 18-byte TGA header with nothing after it. The map fields describe one 24-bit entry, numbered
// from mapFirst, even when mapType says there is no map. Two-byte values are stored low byte
// first.
Bytes TgaHeader(uint8_t mapType, uint8_t type, uint32_t width, uint32_t height, uint8_t bits, uint16_t mapFirst = 0) {
    return {0,
            mapType,
            type,
            uint8_t(mapFirst),
            uint8_t(mapFirst >> 8),
            1,
            0,
            24,
            0,
            0,
            0,
            0,
            uint8_t(width),
            uint8_t(width >> 8),
            uint8_t(height),
            uint8_t(height >> 8),
            bits,
            0};
}

// Overwrites bytes in a copy and keeps the length, so the original can serve many cases. at()
// throws on an offset past the end, so a wrong offset fails the test instead of writing outside
// the file.
Bytes Patched(Bytes file, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) file.at(at++) = b;
    return file;
}

TEST_F(ImageFileTest, RejectsBadFilesWithAReason) {
    // Patches rely on the fixed layout of these files. In the BMP, the pixel offset is at 10,
    // width at 18, height at 22 and compression at 30; in the PNG, the width is at 16 and the
    // colour type at 25. In the JPEG, the frame's height and width start at 76, high byte first,
    // so 1F 40 reads as 8000.
    const Bytes bmp = test::Bmp(kColour, 24), png = test::Png(kColour, 2), jpeg = test::GreyJpeg(128);
    // The zlib header opens the IDAT payload: 8 signature bytes, 25 of IHDR, 8 of IDAT's own.
    const Bytes corruptPng = Patched(png, 41, {0xFF});
    // reason is a part of the expected message. It keeps a case from passing because the file was
    // refused for something else.
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    // 16385 × 1 has few pixels and so tests the limit on a side, while 4097 × 4096 has much
    // shorter sides and tests the pixel count. A negative BMP height means rows from the top, and
    // INT_MIN has no positive counterpart, so it must be refused before it is negated. Index 66 is
    // 54 + 3 × 4. Two code counts of 255 in the JPEG table make 510, more than the 256 possible
    // symbols.
    const Case cases[] = {
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "not a TGA, PNG, JPEG or BMP"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a TGA, PNG, JPEG or BMP"},
        // Sizes are refused from the header alone, before the (absent) pixel data is looked for.
        {"tga wider than allowed", TgaHeader(0, 2, 16385, 1, 24), "larger than allowed"},
        {"tga over the pixel limit", TgaHeader(0, 2, 4097, 4096, 32), "larger than allowed"},
        {"tga empty", TgaHeader(0, 2, 0, 4, 24), "empty"},
        {"tga true colour with a map", TgaHeader(1, 2, 1, 1, 24), "colour map"},
        {"tga 8-bit true colour", TgaHeader(0, 2, 1, 1, 8), "bits per pixel"},
        {"tga map not at entry 0", TgaHeader(1, 1, 1, 1, 8, 3), "entry 3"},
        {"tga pixels missing", TgaHeader(0, 2, 2, 2, 24), "truncated"},
        {"bmp huge width", Patched(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F}), "larger than allowed"},
        {"bmp height INT_MIN", Patched(bmp, 22, {0, 0, 0, 0x80}), "larger than allowed"},
        {"bmp negative width", Patched(bmp, 18, {0xFF, 0xFF, 0xFF, 0xFF}), "width"},
        {"bmp rle", Patched(bmp, 30, {1}), "compression"},
        {"bmp rows beyond the end", Patched(bmp, 10, {0x00, 0x10}), "truncated"},
        // Three palette entries after the 54 bytes of headers, then the first pixel's index.
        {"bmp index past the palette", Patched(test::Bmp(kColour, 8), 66, {7}), "colour 7 of a 3-colour palette"},
        {"png huge", Patched(png, 16, {0xFF, 0xFF, 0xFF, 0xFF}), "larger than allowed"},
        {"png colour type 5", Patched(png, 25, {5}), "does not exist"},
        {"png corrupt data", corruptPng, "corrupt"},
        {"jpeg huge", Patched(jpeg, 76, {0xFF, 0xFF, 0xFF, 0xFF}), "larger than allowed"},
        // A few hundred bytes that would decode for seconds into 256 MiB: refused from the header.
        {"jpeg bomb", Patched(jpeg, 76, {0x1F, 0x40, 0x1F, 0x40}),
         "JPEG image of 8000 x 8000 pixels is larger than allowed"},
        {"jpeg lossless", Patched(jpeg, 72, {0xC3}), "not supported"},
        {"jpeg no end marker", Bytes(jpeg.begin(), jpeg.end() - 2), "truncated"},
        // Tables the decoder would trust blindly (offsets into GreyJpeg: frame at 71, DC table
        // at 84, AC table at 106, scan at 128).
        {"jpeg more than 256 codes", Patched(jpeg, 89, {0xFF, 0xFF}), "codes"},
        {"jpeg DC category 12", Patched(jpeg, 105, {12}), "invalid symbol"},
        {"jpeg undefined Huffman table", Patched(jpeg, 134, {0x10}), "before it is defined"},
        {"jpeg undefined quantisation table", Patched(jpeg, 83, {1}), "quantisation table 1"},
        {"jpeg scan of a missing component", Patched(jpeg, 133, {2}), "component 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a wording such as "larger than allowed", so a message left from the
        // case before could satisfy this one.
        Messages().clear();
        Image image;
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(DecodeImage(c.file.data(), c.file.size(), image), D3DXERR_INVALIDDATA);
        EXPECT_TRUE(Said(c.reason)) << (Messages().empty() ? "(no message)" : Messages().back());
        // The probe refuses these files too, except the PNG whose damage lies in the compressed
        // data: its header is intact, and the probe does not unpack pixels.
        EXPECT_EQ(GetImageInfoFromMemory(c.file.data(), c.file.size(), info),
                  std::string(c.name) == "png corrupt data" ? D3D_OK : D3DXERR_INVALIDDATA);
    }

    Image image;
    // A null pointer or a size of 0 is the caller's mistake and gives INVALIDCALL, unlike bad file
    // contents, which give INVALIDDATA.
    EXPECT_EQ(DecodeImage(nullptr, 10, image), D3DERR_INVALIDCALL);
    EXPECT_EQ(DecodeImage(png.data(), 0, image), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace ombrel::gfx::d3dx
