#pragma once
// Picture sizes as command lines give them: "WxH", both sides plain decimal digits.

#include <cstdint>
#include <string_view>

namespace ombrel::platform {

/// False for anything but "WxH" with both sides from `minSide` to `maxSide` ("10x", "640x480x2",
/// " 640x480", "+640x480"); `width` and `height` are set only on success.
bool ParseSize(std::string_view text, uint32_t minSide, uint32_t maxSide, uint32_t& width, uint32_t& height);

}  // namespace ombrel::platform
