/*
 * Checks the picture's arguments, passes the rows to stb_image_write and turns a failure into a
 * readable message.
 */
#include "gfx/d3dx/png_file.h"

#include <stb/stb_image_write.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace ombrel::gfx::d3dx {

bool WritePng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height, std::string& error,
              int channels) {
    // Dividing by 4 keeps the row stride, width * channels, within an int.
    if (!pixels || width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX || channels < 1 || channels > 4) {
        error = "no picture to write";
        return false;
    }
    // Cleared so that an older error is not reported.
    errno = 0;
    if (!stbi_write_png(path.c_str(), int(width), int(height), channels, pixels, int(width) * channels)) {
        error = "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    return true;
}

}  // namespace ombrel::gfx::d3dx
