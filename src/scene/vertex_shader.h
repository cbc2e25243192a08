#pragma once
// Vertex programs of the scene are kept as vs.1.1 text and assembled once, when their owner is
// built. Failures are not reported: the owner keeps handle 0 and draws without the program.

#include <cstdint>

#include "gfx/types.h"

namespace ombrel {

namespace gfx {
class Device;
}

// Stream 0: position (3 floats), normal (3 floats), texture coordinate (2 floats) — the
// layout of MeshVertex.
extern const gfx::DWORD kMeshVertexDeclaration[];

// Assembles `text` and creates the program on `device` with `declaration`; 0 when there is no
// device or either step fails.
uint32_t CreateVertexShaderFromText(gfx::Device* device, const gfx::DWORD* declaration, const char* text);

}  // namespace ombrel
