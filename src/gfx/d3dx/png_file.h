#pragma once
// Pictures out: RGBA8 pixels to a PNG file, for tools that show what the device drew.

#include <cstdint>
#include <string>

namespace ombrel::gfx::d3dx {

/// Writes `width` × `height` RGBA8 pixels, rows top first, as a PNG at `path`; on false
/// `error` says why.
bool WritePng(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height, std::string& error);

}  // namespace ombrel::gfx::d3dx
