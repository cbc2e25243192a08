/*
 * Builds scene files in memory, parses them, and compares the resulting textures and materials
 * with expected texels, fields and error texts. The encoders and record builders at the top feed
 * SceneFile, which writes the MAIN chunk and then the texture and material chunks; the fixture's
 * Parse loads those bytes and Texels reads a texture back from the device. The tests move from
 * texture records and the search for image files to the conversion of materials and the linking of
 * the two. Each Parse replaces the scene, so a reference into the previous one is dead after it.
 * Tests that need files on disk keep them in scratch directories.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/qpk_archive.h"
#include "archive/qpk_writer.h"
#include "archive/test_files.h"
#include "gfx/device.h"
#include "gfx/device_fixture.h"
#include "platform/message_box.h"
#include "scene/load/material_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"
#include "scene/material.h"
#include "scene/shader_texts.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

// --- Image files, encoded here so that no binary fixture is needed ---------------------------

void Put16(Bytes& out, uint32_t value) {
    // Low byte first, as both TGA and BMP store their numbers: 0x1234 is written as 0x34, 0x12.
    // Bits above the sixteenth are dropped.
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// An uncompressed TGA stored top row first. `pixels` are in the file's own order (B, G, R[, A]
// for true colour, one byte for grey or palette indices).
Bytes Tga(uint8_t imageType, uint8_t bits, uint16_t width, uint16_t height, const Bytes& pixels,
          const Bytes& colourMap = {}, uint8_t mapBits = 0) {
    // The first five header bytes: no id field, whether a palette follows, the image type, and a
    // palette that starts at entry 0.
    Bytes out = {0, uint8_t(colourMap.empty() ? 0 : 1), imageType, 0, 0};
    // The header wants the number of entries, not of bytes: 6 bytes of 24-bit palette make 2
    // entries. The test of mapBits also keeps an image without a palette from dividing by zero.
    Put16(out, mapBits ? uint32_t(colourMap.size() / (mapBits / 8)) : 0);
    out.push_back(mapBits);
    // Origin x and y, then width and height, in the order the header fixes.
    Put16(out, 0), Put16(out, 0), Put16(out, width), Put16(out, height);
    out.push_back(bits);
    out.push_back(0x20);  // top-left origin
    // The palette goes ahead of the pixels; a reader finds the pixels by skipping the palette's
    // stated size.
    out.insert(out.end(), colourMap.begin(), colourMap.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A 32-bit BMP stored top row first; its fourth bytes are not alpha.
Bytes Bmp32(int32_t width, int32_t height, const Bytes& bgrx) {
    Bytes out = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
    // pixels written below. A 2 × 1 image has 8 pixel bytes and a file size of 62.
    test::Put32(out, uint32_t(54 + bgrx.size()));
    test::Put32(out, 0);
    test::Put32(out, 54);
    test::Put32(out, 40);
    test::Put32(out, uint32_t(width));
    // A negative height is how a BMP says that its rows run from the top down; the cast keeps the
    // two's complement bits of the number.
    test::Put32(out, uint32_t(-height));
    Put16(out, 1), Put16(out, 32);
    // Compression, image size, two resolutions and two palette counts. Zero compression means
    // plain pixels, for which the image size may be zero too.
    for (int i = 0; i < 6; ++i) test::Put32(out, 0);
    out.insert(out.end(), bgrx.begin(), bgrx.end());
    return out;
}

// One opaque colour, 24-bit, `width` × `height`.
Bytes SolidTga(uint8_t red, uint8_t green, uint8_t blue, uint16_t width = 2, uint16_t height = 2) {
    Bytes pixels;
    for (int i = 0; i < width * height; ++i) {
        // Blue goes first, the file's own order. TGA rows have no padding, so the pixels can
        // simply follow one another at any width.
        pixels.push_back(blue);
        pixels.push_back(green);
        pixels.push_back(red);
    }
    // Type 2 is uncompressed true colour.
    return Tga(2, 24, width, height, pixels);
}

// --- Records ---------------------------------------------------------------------------------

zcb::TextureRecord RawTexture(uint32_t id, uint32_t width, uint32_t height, bool alpha, Bytes pixels) {
    // Nothing here ties the pixels to width × height. The tests of forged sizes rely on that to
    // write records whose pixels are too few for the size they state.
    zcb::TextureRecord t;
    // The error texts expected below quote this name, for example raw5 for id 5.
    t.name = "raw" + std::to_string(id);
    t.id = id;
    t.storage = zcb::kRawPixelTexture;
    t.width = width;
    t.height = height;
    // The flag also sets how the pixels are read: four bytes each with alpha, three without.
    t.alphaFlag = alpha ? 1 : 0;
    t.pixels = std::move(pixels);
    return t;
}

// A raw texture of one colour without alpha.
zcb::TextureRecord SolidTexture(uint32_t id, uint32_t width, uint32_t height, uint8_t red, uint8_t green,
                                uint8_t blue) {
    Bytes pixels;
    // Raw records hold red, green, blue, the reverse of the order in which Texels returns them.
    for (uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {red, green, blue});
    return RawTexture(id, width, height, false, pixels);
}

// Storage stays at the record's default, under which the loader searches for an image file by this
// name. No size is given either; the tests see the size of the decoded image.
zcb::TextureRecord ImageTexture(uint32_t id, std::string name) {
    zcb::TextureRecord t;
    t.name = std::move(name);
    t.id = id;
    return t;
}

// An id of 0 means no texture, so with the default arguments the material stands alone.
zcb::MaterialRecord PlainMaterial(uint32_t id, uint32_t diffuse = 0, uint32_t opacity = 0) {
    zcb::MaterialRecord m;
    m.name = "material" + std::to_string(id);
    m.id = id;
    m.diffuseTextureId = diffuse;
    m.opacityTextureId = opacity;
    return m;
}

// With both lists empty and the usual versions the result is MAIN alone. The tests use its size as
// the offset at which the next chunk begins.
Bytes SceneFile(const std::vector<zcb::TextureRecord>& textures, const std::vector<zcb::MaterialRecord>& materials,
                uint32_t textureVersion = zcb::kTexturesVersion, uint32_t materialVersion = zcb::kMaterialsVersion) {
    zcb::MainRecord main;
    main.counts.textures = uint32_t(textures.size());
    main.counts.materials = uint32_t(materials.size());
    ZcbWriter writer;
    writer.Main(main);
    // An empty list writes no chunk, except when the caller asks for another version: then an
    // empty chunk carrying that version is written, which is how a bad version is tested without
    // any record.
    if (!textures.empty() || textureVersion != zcb::kTexturesVersion) writer.Textures(textures, textureVersion);
    if (!materials.empty() || materialVersion != zcb::kMaterialsVersion) writer.Materials(materials, materialVersion);
    return writer.bytes();
}

// Makes `directory` the working directory until the end of the scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& directory) {
        char buffer[4096];
        // If the current directory cannot be read, previous_ stays empty and the destructor leaves
        // the working directory as it is.
        if (getcwd(buffer, sizeof buffer)) previous_ = buffer;
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(chdir(directory.c_str()), 0);
    }
    ~WorkingDirectory() {
        if (!previous_.empty()) {
            EXPECT_EQ(chdir(previous_.c_str()), 0);
        }
    }

private:
    std::string previous_;
};

class ZcbMaterials : public gfx::test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The answer to message boxes is set before any load can raise one, and TearDown puts it
        // back to 0 so that it does not reach other tests.
        platform::SetMessageBoxAnswerForTesting(platform::IDOK);
    }
    void TearDown() override {
        platform::SetMessageBoxAnswerForTesting(0);
        // The textures and shaders in the scene belong to the device, so the scene has to go
        // first.
        scene.reset();
        DeviceTest::TearDown();
    }

    // Parses a heap copy of exactly `size` bytes, so a read past the end lands outside the block.
    bool Parse(const Bytes& file, size_t size, const std::string& base = "", const QpkArchive* archive = nullptr) {
        // Made anew on every call, so lastError and the lists describe this load alone. The scene
        // is kept after a failure too, because the tests read its error.
        scene = std::make_unique<ZcbScene>(device.get());
        const Bytes exact(file.begin(), file.begin() + ptrdiff_t(size));
        return scene->parse(exact.data(), exact.size(), base, archive);
    }
    bool Parse(const Bytes& file, const std::string& base = "", const QpkArchive* archive = nullptr) {
        return Parse(file, file.size(), base, archive);
    }

    // The texels of one level as B, G, R, A bytes, rows packed.
    static Bytes Texels(const Texture& texture, uint32_t level = 0) {
        // Assumes four bytes a texel, as in A8R8G8B8, whose little-endian memory order is blue,
        // green, red, alpha. The checks are EXPECT because the function returns a value.
        gfx::D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture.deviceTexture->GetLevelDesc(level, &desc), gfx::D3D_OK);
        gfx::D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture.deviceTexture->LockRect(level, &locked, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
        Bytes out;
        for (uint32_t y = 0; y < desc.Height; ++y) {
            // Pitch is the distance between rows in memory and may be larger than the width times
            // four. Copying row by row leaves such padding out of the result.
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
            out.insert(out.end(), row, row + size_t(desc.Width) * 4);
        }
        texture.deviceTexture->UnlockRect(level);
        return out;
    }

    std::unique_ptr<ZcbScene> scene;
};

// --- TEXM --------------------------------------------------------------------------------------

TEST_F(ZcbMaterials, RawPixelsBecomeBlueGreenRedAlphaWithAFullChain) {
    struct Case {
        const char* what;
        bool alpha;
        Bytes pixels;
        Bytes texels;
    } cases[] = {
        {"no alpha: three bytes a pixel, opaque", false, {10, 20, 30, 40, 50, 60}, {30, 20, 10, 255, 60, 50, 40, 255}},
        {"alpha: four bytes a pixel", true, {10, 20, 30, 7, 40, 50, 60, 200}, {30, 20, 10, 7, 60, 50, 40, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zcb::TextureRecord record = RawTexture(12, 2, 1, c.alpha, c.pixels);
        // Every parameter and matrix element gets a value of its own, 1 to 4 and 10 to 21, so a
        // skipped or swapped field shows up as a wrong number.
        for (int i = 0; i < 4; ++i) record.parameters[i] = float(i + 1);
        for (int i = 0; i < 12; ++i) record.matrix[i] = float(10 + i);
        // A material after the texture finds its fields only if the texture record was read whole.
        zcb::MaterialRecord material = PlainMaterial(3, 12);
        // 1 becomes BlendMode::Add, which differs from the default of a material, so the check
        // below cannot pass on an unread field.
        material.blendMode = 1;
        ASSERT_TRUE(Parse(SceneFile({record}, {material}))) << scene->lastError;

        ASSERT_EQ(scene->textures.size(), 1u);
        const Texture& t = *scene->textures[0];
        EXPECT_EQ(t.name, "raw12");
        EXPECT_EQ(t.id, 12u);
        EXPECT_EQ(t.width, 2u);
        EXPECT_EQ(t.height, 1u);
        EXPECT_EQ(t.hasAlpha, c.alpha);
        EXPECT_EQ(t.deviceTexture->format(), gfx::D3DFMT_A8R8G8B8);
        // 2 × 1 halves to 1 × 1 and stops there: two levels.
        EXPECT_EQ(t.deviceTexture->GetLevelCount(), 2u);
        EXPECT_EQ(Texels(t), c.texels);
        EXPECT_EQ(t.parameters[0], 1.0f);
        EXPECT_EQ(t.parameters[3], 4.0f);
        // The twelve floats fill the matrix in rows of three: elements 0 to 2 are _11 to _13,
        // element 3 with the value 13 is _21, and element 11 with the value 21 is _43.
        const Matrix& m = t.parameterMatrix;
        EXPECT_EQ(m._11, 10.0f);
        EXPECT_EQ(m._13, 12.0f);
        EXPECT_EQ(m._21, 13.0f);
        EXPECT_EQ(m._43, 21.0f);
        EXPECT_EQ(m._14, 0.0f);  // the fourth column stays identity
        EXPECT_EQ(m._44, 1.0f);
        ASSERT_EQ(scene->materials.size(), 1u);
        EXPECT_EQ(scene->materials[0]->blendMode, BlendMode::Add);
        EXPECT_EQ(scene->materials[0]->diffuseTexture, &t);
    }
}

TEST_F(ZcbMaterials, RawPixelRowsGoDownTheTextureAndTheMipsAverageThem) {
    // 2 × 2, rows top first: red, green / blue, white.
    const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_TRUE(Parse(SceneFile({RawTexture(1, 2, 2, false, rgb)}, {}))) << scene->lastError;
    const Texture& t = *scene->textures[0];
    EXPECT_EQ(Texels(t), (Bytes{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}));
    const Bytes mip = Texels(t, 1);
    ASSERT_EQ(mip.size(), 4u);
    // Each colour is 255 in two of the four texels and 0 in the others, which averages to 127.5.
    // The tolerance of 1 accepts rounding either way.
    EXPECT_NEAR(mip[0], 128, 1);
    EXPECT_NEAR(mip[1], 128, 1);
    EXPECT_NEAR(mip[2], 128, 1);
    EXPECT_EQ(mip[3], 255);
}

// Versions are checked even when the chunk holds no record, and each refusal has its own text. The
// text quotes the texture's name as the record spells it, backslash included. A width of 9000
// breaks the limit per side although the image has only 9000 pixels.
TEST_F(ZcbMaterials, RefusedTexturesAndChunks) {
    zcb::TextureRecord quantized = ImageTexture(1, "maps\\fur.tga");
    quantized.storage = zcb::kQuantizedTexture;
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"quantized", SceneFile({quantized}, {}), "Quantized textures are not supported: maps\\fur.tga"},
        {"texture chunk version 3", SceneFile({SolidTexture(1, 1, 1, 0, 0, 0)}, {}, 3), "Invalid texture chunk"},
        {"texture chunk version 1", SceneFile({}, {}, 1), "Invalid texture chunk"},
        {"material chunk version 3", SceneFile({}, {PlainMaterial(1)}, 2, 3), "Invalid material chunk"},
        {"image found nowhere", SceneFile({ImageTexture(4, "maps\\nowhere.tga")}, {}),
         "Texture maps\\nowhere.tga not found"},
        // Nothing can be made of an empty image, so it is refused like any texture the device cannot hold.
        {"raw, zero width", SceneFile({RawTexture(5, 0, 3, false, {})}, {}), "(1) Unable to create texture for raw5"},
        {"raw, zero height", SceneFile({RawTexture(6, 3, 0, true, {})}, {}), "(1) Unable to create texture for raw6"},
        {"raw, wider than any texture may be", SceneFile({SolidTexture(7, 9000, 1, 1, 2, 3)}, {}),
         "Texture raw7 is 9000 x 1 pixels, more than a texture may have (8192 per side, 16 M pixels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Parse(c.file));
        EXPECT_EQ(scene->lastError, c.error);
        // A refused texture must not stay in the list half made.
        EXPECT_TRUE(scene->textures.empty());
    }
}

TEST_F(ZcbMaterials, RawSizesBeyondTheFileOrTheLimitsAreRefusedBeforeAnythingIsMade) {
    // The texture chunk starts where a file of MAIN alone ends, and the error names that offset.
    const size_t chunkAt = SceneFile({}, {}).size();
    const std::string pastTheEnd = "Chunk TEXM at offset " + std::to_string(chunkAt) + " runs past the end of the file";
    const auto tooLarge = [](const std::string& size) {
        return "Texture raw1 is " + size + " pixels, more than a texture may have (8192 per side, 16 M pixels)";
    };
    // 4097 × 4096 is 16,781,312 pixels, just over the 16,777,216 allowed though both sides are
    // under 8192. 65536 × 65536 wraps to 0 in 32 bits and would then look harmless, so the size
    // has to be checked in a way that cannot wrap. The largest sides overflow even 64 bits once
    // multiplied by four.
    struct Case {
        const char* what;
        uint32_t width, height;
        bool alpha;
        // How many pixel bytes are really written, whatever the size claims: 2 × 2 without alpha
        // needs 12 and gets 11, and 2 × 1 with alpha needs 8 and gets 6.
        size_t bytes;
        std::string error;
    } cases[] = {
        {"one byte short", 2, 2, false, 11, pastTheEnd},
        {"alpha doubles as four bytes", 2, 1, true, 6, pastTheEnd},
        {"more pixels than any texture may have", 4097, 4096, false, 64, tooLarge("4097 x 4096")},
        {"width × height overflows 32 bits", 0x10000, 0x10000, false, 64, tooLarge("65536 x 65536")},
        {"width × height × 4 overflows 64 bits", 0xFFFFFFFF, 0xFFFFFFFF, true, 64, tooLarge("4294967295 x 4294967295")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Short pixels run into the 64 bytes of parameters and those then run out; forged sizes
        // must fail without first asking for gigabytes.
        EXPECT_FALSE(Parse(SceneFile({RawTexture(1, c.width, c.height, c.alpha, Bytes(c.bytes, 9))}, {})));
        EXPECT_EQ(scene->lastError, c.error);
        EXPECT_TRUE(scene->textures.empty());
    }
}

// An image file that declares more pixels than any texture may have (a few bytes of RLE TGA can
// declare any size) is refused by name before it is decoded, from the archive or the disk.
TEST_F(ZcbMaterials, OversizedImagesAreRefusedByName) {
    // Type 10 is run-length coded true colour, and the packet byte 0xFF repeats one colour 128
    // times. The 25,000,000 pixels declared pass the limit on the total, not the one per side, and
    // the data covers only the first 128 of them.
    const Bytes bomb = Tga(10, 24, 5000, 5000, {0xFF, 1, 2, 3});
    const std::string error =
        "Texture maps\\bomb.tga is 5000 x 5000 pixels, more than a texture may have (8192 per side, 16 M pixels)";
    test::ScratchDir files;
    QpkWriter writer;
    ASSERT_TRUE(writer.Begin(files.Path("data.qpk")));
    // With an empty base path the full name and the bare name are both bomb.tga, so one entry
    // answers either lookup.
    ASSERT_TRUE(writer.Add("bomb.tga", bomb.data(), uint32_t(bomb.size()), 1));
    ASSERT_TRUE(writer.Finish());
    QpkArchive archive;
    ASSERT_TRUE(archive.Open(files.Path("data.qpk").c_str()));
    EXPECT_FALSE(Parse(SceneFile({ImageTexture(1, "maps\\bomb.tga")}, {}), "", &archive));
    EXPECT_EQ(scene->lastError, error);

    files.Write("bomb.tga", bomb);
    // Declared after the scratch directory, so the old working directory is restored before the
    // scratch directory's own destructor runs.
    WorkingDirectory inFiles(files.Path(""));
    EXPECT_FALSE(Parse(SceneFile({ImageTexture(1, "maps\\bomb.tga")}, {})));
    EXPECT_EQ(scene->lastError, error);
}

TEST_F(ZcbMaterials, EveryCutOfATextureChunkFailsInsideTheFile) {
    test::ScratchDir dir;
    const std::string base = dir.Path("");
    dir.Write("wood.tga", SolidTga(1, 2, 3));
    const Bytes file =
        SceneFile({RawTexture(1, 2, 1, true, {1, 2, 3, 4, 5, 6, 7, 8}), ImageTexture(2, "maps\\wood.tga")}, {});
    // The uncut file has to load first; otherwise the failures below could have another cause than
    // the cut.
    ASSERT_TRUE(Parse(file, base)) << scene->lastError;
    const size_t chunkAt = SceneFile({}, {}).size();
    // Starts one byte into the chunk, since a cut exactly at chunkAt would leave no part of it.
    for (size_t size = chunkAt + 1; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(Parse(file, size, base));
        const std::string& e = scene->lastError;
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix. The chunk's name is left open, because the shortest cuts do not even hold all
        // four letters of it.
        EXPECT_EQ(e.rfind("Chunk ", 0), 0u) << e;
        EXPECT_NE(e.find(" runs past the end of the file"), std::string::npos) << e;
    }
}

// --- Image files ---------------------------------------------------------------------------------

TEST_F(ZcbMaterials, ImageFilesAreLookedForInTheArchiveThenOnDisk) {
    // Bits that are combined to say which places hold a file in a case. Full means the scene's
    // directory plus the bare name, base means the bare name alone.
    enum Place : unsigned {
        kArchiveFull = 1,
        kArchiveBase = 2,
        kCorruptArchiveFull = 4,
        kDiskFull = 8,
        kDiskBase = 16
    };
    test::ScratchDir files;  // the scene's directory
    test::ScratchDir work;   // the working directory, where bare names are found
    // From here on relative names resolve in the work directory, both for the loader and for the
    // std::remove calls below.
    const WorkingDirectory cwd(work.Path(""));
    const std::string base = files.Path("");

    // Each place holds its own colour; the name as authored holds a translucent 32-bit image.
    const Bytes red = SolidTga(200, 0, 0), green = SolidTga(0, 200, 0), blue = SolidTga(0, 0, 200),
                cyan = SolidTga(0, 200, 200);
    const Bytes translucent = Tga(2, 32, 2, 2, Bytes{9, 9, 9, 128, 9, 9, 9, 128, 9, 9, 9, 128, 9, 9, 9, 128});
    // A case also fills places that come later in the search, each with another colour, so the
    // first texel tells which place won. In the first case the 200 in the red byte can only come
    // from the full name in the archive. An entry that is found but cannot be decoded sends the
    // search to the disk and not on to the archive's bare name.
    struct Case {
        const char* what;
        std::string name;
        unsigned places;
        // Whether the translucent image is stored under the name as authored. The backslash is an
        // ordinary character in a file name here, so this file sits directly in the working
        // directory.
        bool nameOnDisk;
        // When false the archive is still written but not handed to the loader, so its red image
        // has to go unseen.
        bool useArchive;
        Bytes texel;  // B, G, R, A of the first texel
        // A 2 × 2 image has two levels from every place but the last: the file found under the
        // name as authored gets only one.
        uint32_t levels;
    } cases[] = {
        {"archive, full name first",
         "maps\\wood.tga",
         kArchiveFull | kArchiveBase | kDiskFull | kDiskBase,
         true,
         true,
         {0, 0, 200, 255},
         2},
        {"archive, base name second",
         "maps\\wood.tga",
         kArchiveBase | kDiskFull | kDiskBase,
         true,
         true,
         {0, 200, 0, 255},
         2},
        {"a name without a backslash, archive base name",
         "wood.tga",
         kArchiveBase | kDiskFull,
         false,
         true,
         {0, 200, 0, 255},
         2},
        {"archive without it: disk, full name",
         "maps\\wood.tga",
         kDiskFull | kDiskBase,
         true,
         true,
         {200, 0, 0, 255},
         2},
        {"undecodable archive entry: disk, not the archive's base name",
         "maps\\wood.tga",
         kCorruptArchiveFull | kArchiveBase | kDiskFull,
         true,
         true,
         {200, 0, 0, 255},
         2},
        {"no archive: disk, base name", "maps\\wood.tga", kArchiveFull | kDiskBase, true, false, {200, 200, 0, 255}, 2},
        {"the name as authored, one level", "maps\\wood.tga", 0, true, false, {9, 9, 9, 128}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a backslash rfind returns npos, and npos + 1 wraps to 0, so the whole name is
        // taken.
        const std::string baseName = c.name.substr(c.name.rfind('\\') + 1);
        const std::string fullName = base + baseName;
        // Clears what the previous case left behind. Removing a file that does not exist just
        // fails, and the result is not needed.
        std::remove(fullName.c_str());
        std::remove(baseName.c_str());
        std::remove(c.name.c_str());
        if (c.places & kDiskFull) files.Write(baseName, blue);
        if (c.places & kDiskBase) work.Write(baseName, cyan);
        if (c.nameOnDisk) work.Write(c.name, translucent);

        const std::string qpk = files.Path("data.qpk");
        QpkWriter writer;
        ASSERT_TRUE(writer.Begin(qpk));
        const Bytes junk = test::ToBytes("not an image");
        // This entry matches no texture name. With it the archive has content even in the cases
        // that put no image there.
        ASSERT_TRUE(writer.Add("other.bin", junk.data(), uint32_t(junk.size()), 0));
        if (c.places & kArchiveFull) {
            ASSERT_TRUE(writer.Add(fullName, red.data(), uint32_t(red.size()), 1));
        }
        if (c.places & kCorruptArchiveFull) {
            ASSERT_TRUE(writer.Add(fullName, junk.data(), uint32_t(junk.size()), 1));
        }
        if (c.places & kArchiveBase) {
            ASSERT_TRUE(writer.Add(baseName, green.data(), uint32_t(green.size()), 1));
        }
        ASSERT_TRUE(writer.Finish()) << writer.error();
        QpkArchive archive;
        ASSERT_TRUE(archive.Open(qpk));

        ASSERT_TRUE(Parse(SceneFile({ImageTexture(3, c.name)}, {}), base, c.useArchive ? &archive : nullptr))
            << scene->lastError;
        const Texture& t = *scene->textures[0];
        // The texture keeps the authored name wherever its pixels were found.
        EXPECT_EQ(t.name, c.name);
        EXPECT_EQ(t.width, 2u);
        EXPECT_EQ(t.height, 2u);
        const Bytes texels = Texels(t);
        // Every image is a single colour, so one texel identifies it.
        EXPECT_EQ(Bytes(texels.begin(), texels.begin() + 4), c.texel);
        EXPECT_EQ(t.deviceTexture->GetLevelCount(), c.levels);
    }
}

TEST_F(ZcbMaterials, ImageFormatsDecideTheAlphaChannel) {
    test::ScratchDir files;
    // Palette entries are B, G, R (24-bit) or B, G, R, A (32-bit).
    const Bytes palette24 = {10, 20, 30, 40, 50, 60};
    const Bytes palette32 = {10, 20, 30, 100, 40, 50, 60, 255};
    struct Case {
        const char* what;
        Bytes file;
        // When false, every texel has to read back with alpha 255, whatever the file held in a
        // fourth byte.
        bool hasAlpha;
        Bytes texels;
    } cases[] = {
        {"grey: equal blue, green and red, opaque",
         Tga(3, 8, 2, 1, {0x40, 0x80}),
         false,
         {0x40, 0x40, 0x40, 255, 0x80, 0x80, 0x80, 255}},
        {"24-bit colour", Tga(2, 24, 2, 1, {1, 2, 3, 4, 5, 6}), false, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"32-bit colour with alpha", Tga(2, 32, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"32-bit BMP: the fourth byte is not alpha",
         Bmp32(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}),
         false,
         {1, 2, 3, 255, 5, 6, 7, 255}},
        // Decoded as A8R8G8B8 whatever the palette holds; the texels tell.
        {"palettised, opaque palette",
         Tga(1, 8, 2, 1, {1, 0}, palette24, 24),
         false,
         {40, 50, 60, 255, 10, 20, 30, 255}},
        {"palettised, palette with alpha",
         Tga(1, 8, 2, 1, {0, 1}, palette32, 32),
         true,
         {10, 20, 30, 100, 40, 50, 60, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name has no extension, and both TGA and BMP files are stored under it in turn, so
        // the loader has only the contents to tell the format by.
        files.Write("image", c.file);
        ASSERT_TRUE(Parse(SceneFile({ImageTexture(3, "maps\\image")}, {}), files.Path(""))) << scene->lastError;
        const Texture& t = *scene->textures[0];
        EXPECT_EQ(t.hasAlpha, c.hasAlpha);
        EXPECT_EQ(t.width, 2u);
        EXPECT_EQ(t.height, 1u);
        EXPECT_EQ(t.deviceTexture->format(), gfx::D3DFMT_A8R8G8B8);
        EXPECT_EQ(t.deviceTexture->GetLevelCount(), 2u);
        EXPECT_EQ(Texels(t), c.texels);
    }
}

// --- MATL ----------------------------------------------------------------------------------------

TEST(Material, DefaultsAndNoShaderWithoutADevice) {
    const Material m(nullptr);
    // The shader is made on the device, so without one the handle stays 0.
    EXPECT_EQ(m.shellShader, 0u);
    EXPECT_EQ(m.opacity, 1.0f);
    EXPECT_EQ(m.blendMode, BlendMode::MixByAlpha);
    EXPECT_FALSE(m.envMapped);
    EXPECT_EQ(m.uvRotation, MatrixIdentity());
    EXPECT_EQ(m.diffuseTexture, nullptr);
    // One pass for the surface itself; every shell adds another.
    EXPECT_EQ(m.PassCount(), 1);

    const std::string text = kShellShaderText;
    // Pins the length of the shader text, so that a line lost or added in an edit is noticed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 107);
    EXPECT_EQ(text.rfind("vs.1.1\n", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ZcbMaterialsWithoutDevice, TexturesAreRefusedAndMaterialsRead) {
    test::ScratchDir files;
    // The image does lie at the base path, so the expected "not found" comes from the missing
    // device and not from a missing file.
    files.Write("wood.tga", SolidTga(1, 2, 3));
    const std::string base = files.Path("");
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"image file, even one on disk", SceneFile({ImageTexture(1, "wood.tga")}, {}), "Texture wood.tga not found"},
        {"raw pixels", SceneFile({SolidTexture(2, 1, 1, 0, 0, 0)}, {}), "(1) Unable to create texture for raw2"},
        {"material", SceneFile({}, {PlainMaterial(1)}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZcbScene scene(nullptr);
        // The load has to succeed exactly in the case that expects no error text. A material needs
        // no device to be read.
        EXPECT_EQ(scene.parse(c.file.data(), c.file.size(), base, nullptr), c.error.empty());
        EXPECT_EQ(scene.lastError, c.error);
    }
}

TEST_F(ZcbMaterials, MaterialOwnsItsShellShader) {
    uint32_t handle = 0;
    {
        const Material m(device.get());
        handle = m.shellShader;
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(device->SetVertexShader(handle), gfx::D3D_OK);
        // Unbinds the shader before the material's destructor runs, so that it is not the current
        // one when it is deleted.
        EXPECT_EQ(device->SetVertexShader(0), gfx::D3D_OK);
    }
    // The same handle was accepted above, so the refusal now shows that the destructor deleted the
    // shader.
    EXPECT_EQ(device->SetVertexShader(handle), gfx::D3DERR_INVALIDCALL);
}

TEST_F(ZcbMaterials, MaterialFieldsAreConverted) {
    zcb::MaterialRecord r = PlainMaterial(7);
    r.name = "fur";
    r.diffuseTextureId = 41, r.opacityTextureId = 42, r.detailTextureId = 43, r.sphereTextureId = 44;
    // Stored the other way round: reflectivity is 1 minus this value, so 0.25 becomes 0.75, and
    // anything but 0 turns environment mapping on.
    r.reflection = 0.25f;
    r.ambient[0] = 0.1f, r.ambient[1] = 0.2f, r.ambient[2] = 0.3f;
    r.diffuse[0] = 0.4f, r.diffuse[1] = 0.5f, r.diffuse[2] = 0.6f;
    // The level of 2 doubles this to 1, 2 and 0.5. Self illumination of 0.5 then halves the scaled
    // colour for the emissive one, giving 0.5, 1 and 0.25, so the scaling has to come first.
    r.specular[0] = 0.5f, r.specular[1] = 1.0f, r.specular[2] = 0.25f;
    r.blendMode = 0;
    r.gloss = 0.5f;
    r.specularLevel = 2.0f;
    r.selfIllumination = 0.5f;
    // Becomes the material's opacity and also the alpha of all four colours.
    r.alpha = 0.75f;
    // Counts and lengths of shells are stored as hundredths: 0.04 gives 4 shells and 0.02 a length
    // of 2.
    r.shells = 0.04f;
    r.shellLength = 0.02f;
    r.uvOffset[0] = 0.1f, r.uvOffset[1] = 0.2f;
    r.uvTiling[0] = 3.0f, r.uvTiling[1] = 4.0f;
    // Filled in rows of three like a texture's matrix: 4 lands in _21 and 12 in _43, while the
    // fourth column keeps its identity values.
    for (int i = 0; i < 12; ++i) r.uvRotation[i] = float(i + 1);
    // Two records in a row: the second is read right only if the first was consumed whole.
    ASSERT_TRUE(Parse(SceneFile({}, {r, PlainMaterial(8)}))) << scene->lastError;
    ASSERT_EQ(scene->materials.size(), 2u);
    const Material& m = *scene->materials[0];
    EXPECT_EQ(m.name, "fur");
    EXPECT_EQ(m.id, 7u);
    EXPECT_EQ(m.diffuseTextureId, 41u);
    EXPECT_EQ(m.opacityTextureId, 42u);
    EXPECT_EQ(m.detailTextureId, 43u);
    EXPECT_EQ(m.sphereTextureId, 44u);
    EXPECT_EQ(m.diffuseTexture, nullptr);  // no texture has those ids
    EXPECT_EQ(m.sphereTexture, nullptr);
    EXPECT_EQ(m.detailTexture, nullptr);
    EXPECT_FLOAT_EQ(m.reflectivity, 0.75f);
    EXPECT_TRUE(m.envMapped);
    const gfx::D3DMATERIAL8& d = m.d3dMaterial;
    EXPECT_FLOAT_EQ(d.Ambient.r, 0.1f);
    EXPECT_FLOAT_EQ(d.Ambient.b, 0.3f);
    EXPECT_FLOAT_EQ(d.Diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(d.Specular.r, 1.0f);  // scaled by the level
    EXPECT_FLOAT_EQ(d.Specular.g, 2.0f);
    EXPECT_FLOAT_EQ(d.Specular.b, 0.5f);
    EXPECT_FLOAT_EQ(d.Emissive.r, 0.5f);  // from the scaled specular colour
    EXPECT_FLOAT_EQ(d.Emissive.g, 1.0f);
    EXPECT_FLOAT_EQ(d.Emissive.b, 0.25f);
    EXPECT_FLOAT_EQ(d.Power, 16.0f);
    for (const gfx::D3DCOLORVALUE& colour : {d.Ambient, d.Diffuse, d.Specular, d.Emissive}) EXPECT_EQ(colour.a, 0.75f);
    // Exactly the stored alpha: linking lowers the opacity only for textures, and none of these
    // ids has one.
    EXPECT_EQ(m.opacity, 0.75f);
    EXPECT_EQ(m.blendMode, BlendMode::Replace);
    EXPECT_EQ(m.shellCount, 4);
    EXPECT_TRUE(m.hasShells);
    EXPECT_EQ(m.PassCount(), 5);
    EXPECT_FLOAT_EQ(m.shellLength, 2.0f);
    EXPECT_EQ(m.uvOffset, (Vector2{0.1f, 0.2f}));
    EXPECT_EQ(m.uvTiling, (Vector2{3.0f, 4.0f}));
    const Matrix& uv = m.uvRotation;
    EXPECT_EQ(uv._11, 1.0f);
    EXPECT_EQ(uv._13, 3.0f);
    EXPECT_EQ(uv._21, 4.0f);
    EXPECT_EQ(uv._43, 12.0f);
    EXPECT_EQ(uv._24, 0.0f);
    EXPECT_EQ(uv._44, 1.0f);
    EXPECT_NE(m.shellShader, 0u);
    EXPECT_EQ(scene->materials[1]->id, 8u);
    EXPECT_EQ(scene->materials[1]->name, "material8");
}

// The shell value times 100 is cut towards zero, so 0.059 gives 5 and not 6. A negative count is
// kept as read but does not switch shells on. In C++, converting a float that is too large, or not
// a number, to an integer is undefined, so such values have to be caught before the conversion and
// give 0.
TEST_F(ZcbMaterials, ReflectionAndShellValues) {
    struct Case {
        float reflection, shells;
        float reflectivity;
        bool envMapped;
        int32_t shellCount;
    } cases[] = {
        {1.0f, 0.059f, 0.0f, false, 5},        {0.5f, 0.0f, 0.5f, true, 0}, {0.0f, -0.03f, 1.0f, true, -3},
        {1.0f, 1e30f, 0.0f, false, 0},  // beyond any count: none rather than undefined
        {1.0f, std::nanf(""), 0.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shells);
        zcb::MaterialRecord r = PlainMaterial(1);
        r.reflection = c.reflection;
        r.shells = c.shells;
        ASSERT_TRUE(Parse(SceneFile({}, {r}))) << scene->lastError;
        const Material& m = *scene->materials[0];
        // Exact comparison works because 0, 0.5 and 1 have exact binary forms.
        EXPECT_EQ(m.reflectivity, c.reflectivity);
        EXPECT_EQ(m.envMapped, c.envMapped);
        EXPECT_EQ(m.shellCount, c.shellCount);
        EXPECT_EQ(m.hasShells, c.shellCount > 0);
    }
}

TEST_F(ZcbMaterials, EveryCutOfAMaterialChunkFailsInsideTheFile) {
    const Bytes file = SceneFile({}, {PlainMaterial(1), PlainMaterial(2)});
    const size_t chunkAt = SceneFile({}, {}).size();
    // Starts after the four letters of the chunk's name: the error can say MATL only if the file
    // still holds them.
    for (size_t size = chunkAt + 4; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(Parse(file, size));
        EXPECT_EQ(scene->lastError,
                  "Chunk MATL at offset " + std::to_string(chunkAt) + " runs past the end of the file");
    }
}

// --- Linking -------------------------------------------------------------------------------------

// Raw 2 × 1 textures whose blue bytes are what an opacity map contributes.
zcb::TextureRecord OpacityMap(uint32_t id) { return RawTexture(id, 2, 1, false, {1, 2, 100, 3, 4, 150}); }
// The alpha bytes 7 and 8 differ from the map's 100 and 150, so the final texels tell whether the
// map replaced them.
zcb::TextureRecord DiffuseWithAlpha(uint32_t id) { return RawTexture(id, 2, 1, true, {10, 20, 30, 7, 40, 50, 60, 8}); }
zcb::TextureRecord DiffuseWithoutAlpha(uint32_t id) { return RawTexture(id, 2, 1, false, {10, 20, 30, 40, 50, 60}); }

// Opacity starts at 1 and drops by 0.01 for an opacity map and again for each linked diffuse or
// sphere texture that has alpha at that moment. The map's blue bytes become the alpha of the
// diffuse texture. Sharing shows the order: the first material finds a diffuse texture without
// alpha and ends at 0.99, but its merge gives that texture alpha, so the second one ends at 0.98.
TEST_F(ZcbMaterials, LinkingStepsOpacityAndMergesOpacityMaps) {
    zcb::MaterialRecord withSphere = PlainMaterial(1, 1);
    withSphere.sphereTextureId = 2;
    struct Case {
        const char* what;
        std::vector<zcb::TextureRecord> textures;
        std::vector<zcb::MaterialRecord> materials;
        // One for each material, in the order of the file.
        std::vector<float> opacities;
        Bytes firstTexels;  // of the first texture afterwards
    } cases[] = {
        {"diffuse without alpha, no opacity map",
         {DiffuseWithoutAlpha(1)},
         {PlainMaterial(1, 1)},
         {1.0f},
         {30, 20, 10, 255, 60, 50, 40, 255}},
        {"diffuse with alpha and an opacity map",
         {DiffuseWithAlpha(1), OpacityMap(2)},
         {PlainMaterial(1, 1, 2)},
         {0.98f},
         {30, 20, 10, 100, 60, 50, 40, 150}},
        {"two materials sharing a diffuse texture and an opacity map",
         {DiffuseWithoutAlpha(1), OpacityMap(2)},
         {PlainMaterial(1, 1, 2), PlainMaterial(2, 1, 2)},
         {0.99f, 0.98f},
         {30, 20, 10, 100, 60, 50, 40, 150}},
        {"the diffuse texture is its own opacity map",
         {OpacityMap(1)},
         {PlainMaterial(1, 1, 1)},
         {0.99f},
         {100, 2, 1, 100, 150, 4, 3, 150}},
        {"sphere and diffuse textures with alpha",
         {DiffuseWithAlpha(1), DiffuseWithAlpha(2)},
         {withSphere},
         {0.98f},
         {30, 20, 10, 7, 60, 50, 40, 8}},
        {"an id of two textures means the first",
         {DiffuseWithoutAlpha(1), DiffuseWithAlpha(1)},
         {PlainMaterial(1, 1)},
         {1.0f},
         {30, 20, 10, 255, 60, 50, 40, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Parse(SceneFile(c.textures, c.materials))) << scene->lastError;
        ASSERT_EQ(scene->materials.size(), c.opacities.size());
        for (size_t i = 0; i < c.opacities.size(); ++i) {
            EXPECT_FLOAT_EQ(scene->materials[i]->opacity, c.opacities[i]) << "material " << i;
            // Holds for the duplicate id as well, where the second texture has alpha: linking to
            // it would also have lowered the opacity to 0.99.
            EXPECT_EQ(scene->materials[i]->diffuseTexture, scene->textures[0].get());
        }
        EXPECT_EQ(Texels(*scene->textures[0]), c.firstTexels);
        // The fourth byte is the alpha of the first texel; in these cases it is 255 only when the
        // texture has no alpha channel.
        EXPECT_EQ(scene->textures[0]->hasAlpha, c.firstTexels[3] != 255);
    }
}

TEST_F(ZcbMaterials, AnOpacityMapWithoutDiffuseTextureGetsAWhiteOne) {
    zcb::TextureRecord opacity = RawTexture(2, 2, 2, false, {1, 2, 100, 3, 4, 100, 5, 6, 100, 7, 8, 100});
    // These two values have to turn up in the made texture, which takes over the map's parameters
    // and matrix. Element 4 is the second of the second row, hence _22.
    opacity.parameters[1] = 5.0f;
    opacity.matrix[4] = 6.0f;
    ASSERT_TRUE(Parse(SceneFile({opacity}, {PlainMaterial(1, 0, 2), PlainMaterial(2)}))) << scene->lastError;
    ASSERT_EQ(scene->textures.size(), 2u);
    // The made texture is appended after the loaded ones, so the map itself stays at index 0.
    const Texture& white = *scene->textures[1];
    const Material& m = *scene->materials[0];
    EXPECT_EQ(m.diffuseTexture, &white);
    // Only the pointer is set; the id still says that the file named no diffuse texture.
    EXPECT_EQ(m.diffuseTextureId, 0u);
    EXPECT_FLOAT_EQ(m.opacity, 0.99f);
    EXPECT_EQ(white.id, 5002u);
    EXPECT_EQ(white.name, "");
    EXPECT_TRUE(white.hasAlpha);
    EXPECT_EQ(white.width, 2u);
    EXPECT_EQ(white.height, 2u);
    EXPECT_EQ(white.parameters[1], 5.0f);
    EXPECT_EQ(white.parameterMatrix._22, 6.0f);
    EXPECT_EQ(white.deviceTexture->GetLevelCount(), 2u);
    // White in every colour, with the map's blue byte of 100 as alpha.
    EXPECT_EQ(Texels(white), (Bytes{255, 255, 255, 100, 255, 255, 255, 100, 255, 255, 255, 100, 255, 255, 255, 100}));
    // The mips follow the merged alpha.
    EXPECT_EQ(Texels(white, 1), (Bytes{255, 255, 255, 100}));
    // This material names no opacity map, so nothing is made for it.
    EXPECT_EQ(scene->materials[1]->diffuseTexture, nullptr);
}

// Id 0 names no texture, even in a file where a texture carries it.
TEST_F(ZcbMaterials, TextureIdZeroIsNoTextureEvenWhenATextureHasIt) {
    const Bytes texels = {30, 20, 10, 7, 60, 50, 40, 8};
    // The material's texture ids are all 0, the id this texture carries. A plain search would link
    // it, lower the opacity for its alpha, and merge it into itself as an opacity map, turning the
    // first alpha from 7 into the blue byte 30.
    ASSERT_TRUE(Parse(SceneFile({DiffuseWithAlpha(0)}, {PlainMaterial(1)}))) << scene->lastError;
    const Material& m = *scene->materials[0];
    EXPECT_EQ(m.diffuseTexture, nullptr);
    EXPECT_EQ(m.sphereTexture, nullptr);
    EXPECT_EQ(m.detailTexture, nullptr);
    EXPECT_FLOAT_EQ(m.opacity, 1.0f);
    ASSERT_EQ(scene->textures.size(), 1u);
    EXPECT_EQ(Texels(*scene->textures[0]), texels);
}

TEST_F(ZcbMaterials, OpacityMapOfAnotherSizeFailsWithAMessageBox) {
    // The message box leaves its text on stderr, so the capture has to begin before the load and
    // end before the checks print anything.
    testing::internal::CaptureStderr();
    // The diffuse texture is 2 × 1 and the map 1 × 1. The map is not scaled to fit: the whole load
    // fails.
    EXPECT_FALSE(Parse(SceneFile({DiffuseWithAlpha(1), SolidTexture(2, 1, 1, 0, 0, 0)}, {PlainMaterial(1, 1, 2)})));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("[Error] Opacity map has to have the same dimensions as the primary texmap!"),
              std::string::npos)
        << output;
    // The load's own failure message carries the same text.
    EXPECT_EQ(scene->lastError, "Opacity map has to have the same dimensions as the primary texmap!");
}

}  // namespace
}  // namespace ombrel
