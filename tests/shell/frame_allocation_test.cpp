// Nothing is allocated per frame: the camera cut list, the overlays and the font's layout run
// frame after frame with every heap allocation of this program counted.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scene/camera.h"
#include "scene/scene.h"
#include "shell/camera_timeline.h"
#include "support/allocation_counter.h"
#include "text/bitmap_font.h"
#include "text/font_images.h"
#include "text/overlays.h"
#include "text/tga_image.h"

namespace ombrel {
namespace {

struct Sink final : BitmapFont::StripSink {
    // Every Lock hands out this same block, so strips overwrite each other and the sink adds no
    // allocation of its own to the count.
    FontVertex block[BitmapFont::kVertexCount];
    FontVertex* Lock() override { return block; }
    void Unlock(int32_t, uint32_t) override {}
};

TEST(FrameAllocations, CutListOverlaysAndLayoutAllocateNothingPerFrame) {
    Scene scene(nullptr);
    scene.cameras.push_back(std::make_unique<Camera>());
    scene.cameras.back()->name = "Wide";
    scene.lastFrame = 10000;
    scene.frameRate = 25;
    CameraTimeline timeline(&scene);
    const std::string script = "0 100000 0 Wide\n100000 300000 2000 Wide\n";
    timeline.LoadText(script.data(), script.size());

    const test::Bytes sheet = test::FontTga(32, BitmapFont::DefaultCharacterSet());
    TgaImage image;
    std::string error;
    ASSERT_TRUE(DecodeTga(sheet.data(), sheet.size(), image, error)) << error;
    BitmapFont bold(nullptr, image, nullptr), fine(nullptr, image, nullptr);
    OverlayTexts texts;
    // Longer than the buffer std::string keeps inside itself, so a copy made while drawing would
    // need the heap and show in the count; a short text could be copied unseen.
    for (std::string& s : texts.subtitles) s = "a subtitle long enough not to fit a small string\nand a second line";
    for (std::string& s : texts.greetings) s = "a greeting line long enough not to fit a small string";
    Overlays overlays(nullptr, &bold, &fine, nullptr, texts);
    Sink sink;

    // Read after the fonts, texts and timeline are built, so only the loop is measured. There is
    // no warm-up pass: anything allocated lazily on the first frame counts too.
    const long before = test::AllocationCount();
    // Steps of 97 end at t = 246962, 2547 passes in all, crossing the 100000 where the script's
    // second line begins.
    for (uint32_t t = 0; t < 247000; t += 97) {
        timeline.Update(float(t));
        overlays.DrawFades(t);
        overlays.DrawCaptions(t);
        overlays.DrawScroller(float(t));
        bold.DrawAlignedTo(sink, 50, 400, 24, TextAlign::Bottom, texts.subtitles[0].c_str(), 0xFFFFFF, 255);
    }
    EXPECT_EQ(test::AllocationCount() - before, 0);
}

}  // namespace
}  // namespace ombrel
