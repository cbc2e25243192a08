// The example glTF scene as a user meets it: the committed file is what the generator writes,
// and it imports with `zcb import`, validates and renders into a picture that shows a lit yard.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace ombrel {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GltfExample : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs `command` with its standard output and error into `log`; returns the exit status.
    int Run(const std::string& command, std::string& log) const {
        const fs::path out = folder_ / "log.txt";
        const int status = std::system((command + " >" + out.string() + " 2>&1").c_str());
        log = ReadAll(out);
        return status;
    }

    // One folder a test: ctest runs them side by side.
    const fs::path folder_ = fs::temp_directory_path() /
                             ("ombrel_gltf_example_" +
                              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    const fs::path example_ = fs::path(OMBREL_EXAMPLES_DIR) / "lantern_yard.gltf";
};

TEST_F(GltfExample, CommittedFileIsWhatTheGeneratorWrites) {
    std::string log;
    const fs::path written = folder_ / "lantern_yard.gltf";
    ASSERT_EQ(Run(std::string(OMBREL_GLTF_EXAMPLE_PATH) + " " + written.string(), log), 0) << log;
    EXPECT_TRUE(ReadAll(written) == ReadAll(example_))
        << "content/examples/lantern_yard.gltf is out of date: run build/bin/gltf_example on it";
    // Well under the 200 KiB an example in the repository may take.
    EXPECT_LT(fs::file_size(example_), 200u * 1024u);
}

TEST_F(GltfExample, ImportsValidatesAndRendersALitYard) {
    const std::string zcb = std::string(OMBREL_ZCB_PATH);
    const fs::path scene = folder_ / "lantern_yard.zcb";
    std::string log;
    ASSERT_EQ(Run(zcb + " import " + example_.string() + " -o " + scene.string(), log), 0) << log;
    // The example uses only what the engine can express.
    EXPECT_EQ(log.find("warning"), std::string::npos) << log;
    ASSERT_EQ(Run(zcb + " validate " + scene.string(), log), 0) << log;
    EXPECT_EQ(log, "ok\n");

    const fs::path picture = folder_ / "yard.png";
    ASSERT_EQ(Run(zcb + " render " + scene.string() + " --time 60 --run-up 2 --size 160x120 --out " +
                      picture.string(),
                  log),
              0)
        << log;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.string().c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 160);
    ASSERT_EQ(height, 120);
    // A textured, lit scene has many colours, some of them bright (the lantern, the window, the
    // lit walls) and a floor that is neither black nor the clear colour.
    std::set<uint32_t> colours;
    int bright = 0;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char* p = pixels + i * 4;
        colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        if (p[0] + p[1] + p[2] > 450) ++bright;
    }
    EXPECT_GT(colours.size(), 1000u) << picture;
    EXPECT_GT(bright, 200) << picture;
    const unsigned char* floor = pixels + ((height - 4) * width + width / 2) * 4;
    EXPECT_GT(floor[0] + floor[1] + floor[2], 30);
    stbi_image_free(pixels);
}

}  // namespace
}  // namespace ombrel
