#pragma once
// Pictures out: RGBA8 pixels to a PNG file, for tools that show what the device drew.

#include <cstdint>
#include <string>

namespace ombrel::gfx::d3dx {

/// Writes `width` × `height` pixels of `channels` bytes (4: RGBA8, 3: RGB8), rows top first,
/// as a PNG at `path`; on false `error` says why.
bool WritePng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height, std::string& error,
              int channels = 4);

}  // namespace ombrel::gfx::d3dx
