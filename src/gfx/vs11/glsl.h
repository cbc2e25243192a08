#pragma once
// Translates a validated vs.1.1 program into a GLSL 3.30 fragment that computes what the
// interpreter computes. Plain string generation: no GL here. The device's program generator
// wraps the fragment (version line, attributes, gl_Position with its clip-space adjustment).
//
// The fragment declares
//     uniform vec4 vs_c[96];
//     void vs11_main(in vec4 v[16], out vec4 oPos, out vec4 oD0, out vec4 oD1, out vec4 oT[8],
//                    out float oFog, out float oPts);
// plus helper functions whose names start with vs11_. v[] arrive expanded to four components.
// Outputs the shader does not write get the values of Outputs in interpreter.h; oD0, oD1 and
// oFog leave saturated to [0, 1].

#include <string>

#include "gfx/vs11/program.h"

namespace ombrel::gfx::vs11 {

std::string TranslateToGlsl(const Program& program);

}  // namespace ombrel::gfx::vs11
