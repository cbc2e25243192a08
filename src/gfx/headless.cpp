/*
 * Builds the offscreen context first and the device on top of it, and on failure tears them down
 * in the opposite order, so the caller ends up with both objects or neither.
 */
#include "gfx/headless.h"

namespace ombrel::gfx {

bool CreateHeadlessDevice(uint32_t width, uint32_t height, std::unique_ptr<gl::Context>& context,
                          std::unique_ptr<Device>& device, std::string& error) {
    // A device left over from an earlier call goes first, because the next line replaces the
    // context it depends on.
    device.reset();
    context = gl::Context::CreateHeadless(error);
    if (!context) return false;
    D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.EnableAutoDepthStencil = true;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (Device::Create(*context, parameters, device) != D3D_OK) {
        error = "cannot create a " + std::to_string(width) + "x" + std::to_string(height) + " device";
        device.reset();
        context.reset();
        return false;
    }
    return true;
}

}  // namespace ombrel::gfx
