#pragma once
// Runs a validated vs.1.1 program on the CPU for one vertex, in 32-bit float with the exact
// instruction semantics. It is the reference the GLSL translation is tested against, and what
// software vertex processing can fall back on. It does not clip, divide by w or apply a viewport.

#include "gfx/vs11/program.h"
#include "math/vector.h"

namespace ombrel::gfx::vs11 {

/// What a vertex shader hands to the rasteriser. The initial values are what an output reads
/// as when the shader does not write it (nothing in the original documentation fixes them):
/// white diffuse and black specular as the fixed-function pipeline gives a vertex without
/// colours, texture coordinates (0, 0, 0, 1) like a partly supplied input, fog 1 (unfogged),
/// point size 0 (the device then uses its render-state size). oPos is always written.
struct Outputs {
    Vector4 oPos{0, 0, 0, 0};
    Vector4 oD0{1, 1, 1, 1};
    Vector4 oD1{0, 0, 0, 0};
    Vector4 oT[kTexCoordCount] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                                  {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    float oFog = 1.0f;
    float oPts = 0.0f;
};

enum class Saturation {
    Rasteriser,  // oD0, oD1 and oFog clamped to [0, 1], as the pixel stage sees them
    None,        // raw register values, for tests of the instructions themselves
};

/// Runs `program` (which must have passed validation) on one vertex. `inputs` are already
/// expanded to four components (missing ones (0, 0, 0, 1)); `out` is overwritten entirely.
void Execute(const Program& program, const Vector4 inputs[kInputCount], const Vector4 constants[kConstCount],
             Outputs& out, Saturation saturation = Saturation::Rasteriser);

/// a0.x from a float: round half up, kept within ±256 so that any offset added to an extreme
/// value still lands outside c0-c95 and reads zero.
int RoundAddress(float value);

}  // namespace ombrel::gfx::vs11
