#pragma once

#include <cstdint>

namespace ombrel {

struct ColorValue {
    float r{}, g{}, b{}, a{};
    bool operator==(const ColorValue&) const = default;
};

// 255 at or above 1, 0 at or below 0, otherwise c × 255 + 0.5 truncated. Written as
// "not above 0" so that NaN packs to 0 instead of reaching an undefined float-to-int cast.
inline std::uint32_t PackChannel(float c) {
    if (c >= 1.0f) return 255;
    if (!(c > 0.0f)) return 0;
    return static_cast<std::uint32_t>(c * 255.0f + 0.5f);
}

constexpr std::uint32_t ColorArgb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// A8R8G8B8: alpha in the top byte, blue in the bottom one.
inline std::uint32_t PackColor(const ColorValue& c) {
    return ColorArgb(PackChannel(c.a), PackChannel(c.r), PackChannel(c.g), PackChannel(c.b));
}

inline ColorValue UnpackColor(std::uint32_t argb) {
    const auto channel = [argb](int shift) { return static_cast<float>(argb >> shift & 0xFF) / 255.0f; };
    return {channel(16), channel(8), channel(0), channel(24)};
}

}  // namespace ombrel
