// zcb render as a user runs it: a scene file written through the writer, rendered by the tool
// into a picture, and the picture's pixels read back.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scene/scene_kit.h"

namespace ombrel {
namespace {

TEST(ZcbRender, WritesTheFrameTheFilmWouldDraw) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ombrel_zcb_render_test";
    std::filesystem::create_directories(folder);
    test::SceneKit kit;
    kit.main.ambientColor[0] = kit.main.ambientColor[1] = kit.main.ambientColor[2] = 1.0f;
    kit.Box("Box", {0, 0, 0}, {1, 1, 1}, kit.FlatMaterial("Red", {1, 0, 0}).id);
    kit.Camera("Far", {0, 0, -40}, {0, 0, 0});
    kit.Camera("Near", {0, 0, -4}, {0, 0, 0});
    std::string error;
    ASSERT_TRUE(kit.Write().Save((folder / "box.zcb").string(), error)) << error;

    const std::string picture = (folder / "near.png").string();
    const std::string command = std::string(OMBREL_ZCB_PATH) + " render " + (folder / "box.zcb").string() +
                                " --time 0 --camera Near --size 80x60 --out " + picture;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 60);
    const auto at = [&](int x, int y) {
        const unsigned char* p = pixels + (y * width + x) * 4;
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
               std::to_string(p[3]);
    };
    // From 4 units away the box fills the middle; the corners show the clear colour, opaque.
    EXPECT_EQ(at(40, 30), "255,0,0,255");
    EXPECT_EQ(at(0, 0), "0,0,128,255");
    EXPECT_EQ(at(79, 59), "0,0,128,255");
    stbi_image_free(pixels);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ombrel
