/*
 * Gives device tests a fresh 64 × 48 device on a headless GL context, and a way to compare its
 * pixels. A test draws, calls Read to copy the back buffer into a shared pixel vector, then looks
 * pixels up in that copy. Drawing after Read does not change the copy, so Read has to be called
 * again before checking new output.
 */
#pragma once
// A headless device on Mesa's llvmpipe, small enough that every test frame reads back quickly.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/gl/context.h"

#include <epoxy/gl.h>
#include <sstream>

namespace ombrel::gfx::test {

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

/// Within `tolerance` of each channel: rasterisers may round a value one step either way.
inline ::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance = 1) {
    const bool ok = std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
                    std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
    if (ok) return ::testing::AssertionSuccess();
    std::ostringstream text;
    text << "got " << actual << ", expected " << expected;
    return ::testing::AssertionFailure() << text.str();
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 64, kHeight = 48;

    void SetUp() override {
        std::string error;
        context = gl::Context::CreateHeadless(error);
        ASSERT_NE(context, nullptr) << error;
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        ASSERT_EQ(Device::Create(*context, pp, device), D3D_OK);
    }
    void TearDown() override {
        // The device was created on the context, so it goes first, while the context still exists.
        device.reset();
        context.reset();
    }

    void Read() {
        // A failed ASSERT here returns from Read alone; the calling test runs on.
        uint32_t w, h;
        ASSERT_EQ(device->ReadBackBuffer(pixels, w, h), D3D_OK);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
    }
    Rgba At(uint32_t x, uint32_t y) const {
        // Four bytes per pixel in rows of kWidth: (8, 4) starts at byte (4 * 64 + 8) * 4 = 1056.
        // Coordinates are not checked.
        const uint8_t* p = pixels.data() + (size_t(y) * kWidth + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    Rgba Center() const { return At(kWidth / 2, kHeight / 2); }

    std::unique_ptr<gl::Context> context;
    std::unique_ptr<Device> device;
    std::vector<uint8_t> pixels;
};

}  // namespace ombrel::gfx::test
