// The camera cut list: the script's tokens and numbers, sorting, dropped cuts, the default
// cut, and per frame the smoothed time, the cut chosen and the scene time it sets.

#include "shell/camera_timeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "archive/qpk_archive.h"
#include "archive/test_files.h"
#include "scene/camera.h"
#include "scene/scene.h"

namespace ombrel {
namespace {

class Timeline : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Wide", "Close", "Far"}) {
            scene.cameras.push_back(std::make_unique<Camera>());
            scene.cameras.back()->name = name;
        }
        scene.lastFrame = 100000;
        scene.frameRate = 25;
        scene.fileName = "story.zcb";
    }
    void Script(const std::string& text) { timeline.LoadText(text.data(), text.size()); }
    Camera* Cam(size_t i) { return scene.cameras[i].get(); }

    Scene scene{nullptr};
    CameraTimeline timeline{&scene};
};

TEST(AtofRules, PlainDecimalNumbersOnly) {
    struct Case {
        const char* text;
        double value;
    };
    for (const Case& c : {Case{"8000", 8000}, Case{"-500", -500}, Case{"+3", 3}, Case{".5", 0.5}, Case{"1.5e3", 1500},
                          Case{"2E-1", 0.2}, Case{"12abc", 12}, Case{"-5.5e", -5.5}, Case{"7e+", 7}, Case{"abc", 0},
                          Case{"", 0}, Case{"-", 0}, Case{".", 0}, Case{"0x10", 0}, Case{"inf", 0}, Case{"nan", 0},
                          Case{"\t\r 42", 42}, Case{"1000\r", 1000}})
        EXPECT_DOUBLE_EQ(ParseAtof(c.text, std::strlen(c.text)), c.value) << '"' << c.text << '"';
}

TEST_F(Timeline, TokensSortingAndDroppedCuts) {
    // Lines out of order; a tab and a carriage return are part of their tokens, so "Close\r"
    // names no camera and "0\t9" reads as 0; a final group of three tokens has no camera.
    Script("20000 30000 5000 Close\n"
           "0 10000 0 Wide\n"
           "10000   20000\n1200 Far\n"
           "30000 40000 0 Close\r\n"
           "0\t9 500 0 Far\n"
           "40000 50000 0 Nobody\n"
           "50000 60000 0");
    const auto& cuts = timeline.cuts();
    ASSERT_EQ(cuts.size(), 4u);
    EXPECT_EQ(cuts[0].start, 0.0f);
    EXPECT_EQ(cuts[0].end, 10000.0f);
    EXPECT_EQ(cuts[0].camera, Cam(0));
    EXPECT_EQ(cuts[1].start, 0.0f);
    EXPECT_EQ(cuts[1].end, 500.0f);
    EXPECT_EQ(cuts[1].camera, Cam(2));
    EXPECT_EQ(cuts[2].start, 10000.0f);
    EXPECT_EQ(cuts[2].offset, 1200.0f);
    EXPECT_EQ(cuts[2].camera, Cam(2));
    EXPECT_EQ(cuts[3].start, 20000.0f);
    EXPECT_EQ(cuts[3].camera, Cam(1));
}

TEST_F(Timeline, NoScriptMeansTheWholeAnimationThroughTheFirstCamera) {
    timeline.LoadText(nullptr, 0);
    ASSERT_EQ(timeline.cuts().size(), 1u);
    EXPECT_EQ(timeline.cuts()[0].start, 0.0f);
    EXPECT_EQ(timeline.cuts()[0].end, 4000000.0f);  // 100000 frames at 25 per second
    EXPECT_EQ(timeline.cuts()[0].camera, Cam(0));
    // The scene time runs in step with the demo time.
    EXPECT_EQ(timeline.Update(60000), 60000.0f);
    EXPECT_EQ(scene.currentCamera, Cam(0));
    EXPECT_FLOAT_EQ(Cam(0)->lastUpdateTime, 1500.0f);
}

TEST_F(Timeline, ASceneWithoutCamerasOrScriptHasNoCutsAndRendersNothing) {
    scene.cameras.clear();
    timeline.LoadText(nullptr, 0);
    EXPECT_TRUE(timeline.cuts().empty());
    EXPECT_EQ(timeline.Update(1000), 0.0f);
    EXPECT_EQ(scene.currentCamera, nullptr);
}

TEST_F(Timeline, EachFrameChoosesTheCutOfTheSmoothedTime) {
    Script("0 10000 0 Wide\n10000 20000 1000 Close\n20000 30000 5000 Far\n40000 50000 0 Wide\n");
    // The first frame takes the demo time as it is.
    EXPECT_EQ(timeline.Update(9000), 9000.0f);
    EXPECT_EQ(scene.currentCamera, Cam(0));
    EXPECT_FLOAT_EQ(Cam(0)->lastUpdateTime, 9000 * 0.025f);

    // A jump is approached a quarter at a time; the cut changes when the smoothed time crosses.
    EXPECT_EQ(timeline.Update(13000), 10000.0f);  // exactly at the boundary: the next cut
    EXPECT_EQ(scene.currentCamera, Cam(1));
    EXPECT_FLOAT_EQ(Cam(1)->lastUpdateTime, 1000 * 0.025f);  // the cut's offset

    // A cut with offset 5000 starting at 20000 shows 5 seconds of animation at 20000.
    CameraTimeline steady(&scene);
    steady.LoadText("20000 30000 5000 Far", 20);
    EXPECT_EQ(steady.Update(20000), 20000.0f);
    EXPECT_EQ(scene.currentCamera, Cam(2));
    EXPECT_FLOAT_EQ(Cam(2)->lastUpdateTime, 5 * 25.0f);

    // In the gap between 30000 and 40000 nothing changes: no camera switch, no scene time.
    CameraTimeline gap(&scene);
    gap.LoadText("0 10000 0 Wide\n40000 50000 0 Far\n", 34);
    scene.currentCamera = Cam(1);
    const float before = Cam(2)->lastUpdateTime;
    EXPECT_EQ(gap.Update(35000), 0.0f);
    EXPECT_EQ(gap.smoothedTime(), 35000.0f);
    EXPECT_EQ(scene.currentCamera, Cam(1));
    EXPECT_EQ(Cam(2)->lastUpdateTime, before);
    // The smoothed time glides on into the last cut, then past it: no cut again.
    EXPECT_EQ(gap.Update(60000), 41250.0f);
    EXPECT_EQ(scene.currentCamera, Cam(2));
    for (int frame = 0; frame < 60; ++frame) gap.Update(60000);
    EXPECT_EQ(gap.Update(60000), 0.0f);
}

TEST_F(Timeline, ScriptFromTheArchiveOnlyWhenThereIsOneAndFromDiskOtherwise) {
    const test::ScratchDir dir;
    const std::string withScript = dir.Write(
        "with.qpk", test::RawArchive{}.Add("story.scr", test::ToBytes("0 1000 0 Close\n")).Image());
    const std::string withoutScript =
        dir.Write("without.qpk", test::RawArchive{}.Add("other.txt", test::ToBytes("x")).Image());
    QpkArchive archive;
    ASSERT_TRUE(archive.Open(withScript));
    timeline.Load(&archive);
    ASSERT_EQ(timeline.cuts().size(), 1u);
    EXPECT_EQ(timeline.cuts()[0].camera, Cam(1));

    // The name comes from the scene file's: its last three characters become "scr".
    scene.fileName = dir.Path("story.zcb");
    dir.Write("story.scr", test::ToBytes("0 1000 0 Far\n"));
    timeline.Load(nullptr);
    ASSERT_EQ(timeline.cuts().size(), 1u);
    EXPECT_EQ(timeline.cuts()[0].camera, Cam(2));

    // An archive without the script: the default cut, even with the file on disk.
    QpkArchive other;
    ASSERT_TRUE(other.Open(withoutScript));
    timeline.Load(&other);
    ASSERT_EQ(timeline.cuts().size(), 1u);
    EXPECT_EQ(timeline.cuts()[0].camera, Cam(0));
    EXPECT_EQ(timeline.cuts()[0].end, 4000000.0f);
}

}  // namespace
}  // namespace ombrel
