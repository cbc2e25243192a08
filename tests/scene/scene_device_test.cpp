#include <gtest/gtest.h>

#include "gfx/device_fixture.h"
#include "scene/scene.h"

namespace ombrel {
namespace {

using SceneDeviceTest = gfx::test::DeviceTest;

// Lighting and depth on, and the faint ambient every scene was lit against, whatever the
// device held before.
TEST_F(SceneDeviceTest, ConstructionSetsLightingDepthAndAmbient) {
    ASSERT_EQ(device->SetRenderState(gfx::D3DRS_LIGHTING, gfx::FALSE), gfx::D3D_OK);
    ASSERT_EQ(device->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_FALSE), gfx::D3D_OK);
    const Scene scene(device.get());

    struct Case {
        gfx::D3DRENDERSTATETYPE state;
        gfx::DWORD value;
    } const cases[] = {
        {gfx::D3DRS_LIGHTING, gfx::TRUE}, {gfx::D3DRS_ZENABLE, gfx::D3DZB_TRUE}, {gfx::D3DRS_AMBIENT, 0x00050505}};
    for (const Case& c : cases) {
        gfx::DWORD value = 0xdeadbeef;
        ASSERT_EQ(device->GetRenderState(c.state, &value), gfx::D3D_OK);
        EXPECT_EQ(value, c.value) << "state " << c.state;
    }
}

}  // namespace
}  // namespace ombrel
