#include "math/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ombrel {
namespace {

TEST(ColorTest, PackChannelClampsAndRoundsHalfUp) {
  struct Case {
    float c;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {1.0f, 255},
      {1.5f, 255},
      {std::numeric_limits<float>::infinity(), 255},
      {0.0f, 0},
      {-0.0f, 0},
      {-0.2f, 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {0.5f, 128},     // 127.5 + 0.5: rounds up, plain truncation would give 127
      {0.499f, 127},   // 127.245 + 0.5
      {0.0019f, 0},    // just under the first step at 0.5 / 255
      {0.0020f, 1},    // just over it
      {0.998f, 254},   // just under the last step at 254.5 / 255
      {0.9981f, 255},  // just over it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackChannel(c.c), c.expected) << c.c;
  }
}

TEST(ColorTest, PackColorPutsAlphaHighAndBlueLow) {
  EXPECT_EQ(PackColor({1.0f, 0.5f, 0.0f, 0.25f}), 0x40FF8000u);
  EXPECT_EQ(PackColor({0.0f, 0.0f, 1.0f, 0.0f}), 0x000000FFu);
  EXPECT_EQ(ColorArgb(0x12, 0x34, 0x56, 0x78), 0x12345678u);
}

TEST(ColorTest, UnpackDividesBy255AndRoundTrips) {
  const ColorValue c = UnpackColor(0x40FF8000u);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  EXPECT_FLOAT_EQ(c.a, 64.0f / 255.0f);
  for (std::uint32_t argb : {0x00000000u, 0xFFFFFFFFu, 0x12345678u, 0x80FF017Fu, 0x01FE02FDu}) {
    EXPECT_EQ(PackColor(UnpackColor(argb)), argb) << std::hex << argb;
  }
}

}  // namespace
}  // namespace ombrel
