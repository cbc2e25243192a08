#pragma once
// The shell's texture loader: a whole image file from the data archive (no disk fallback when
// one is open) or, without one, from disk, made into a one-level A8R8G8B8 texture on `device`.
// A file that cannot be read from an open archive, or an image that cannot be made into a
// texture, fails the film: a message box naming the file under "Cannot Load Texture!" and exit
// code 1. Without an archive a missing file returns null and is no failure.

#include "gfx/device.h"
#include "gfx/resources.h"
#include "gfx/types.h"
#include "shell/failure.h"

namespace ombrel::shell {

/// The caller releases the texture; `description` (optional) receives level 0's description.
gfx::Texture* LoadTexture(gfx::Device* device, const char* name, gfx::D3DSURFACE_DESC* description, Failure& failure);

}  // namespace ombrel::shell
