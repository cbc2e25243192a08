#pragma once
// A device with no window: an offscreen context and a back buffer of the given size with a
// D24S8 depth-stencil buffer, as tools, tests and benchmarks draw the film's frames.

#include <cstdint>
#include <memory>
#include <string>

#include "gfx/device.h"
#include "gfx/gl/context.h"

namespace ombrel::gfx {

/// On false, `error` says why and both outputs are empty. The context must outlive the device.
bool CreateHeadlessDevice(uint32_t width, uint32_t height, std::unique_ptr<gl::Context>& context,
                          std::unique_ptr<Device>& device, std::string& error);

}  // namespace ombrel::gfx
