#pragma once
// vs.1.1 assembler: shader text in, the token stream of program.h out, as the film's code
// assembles its shaders at start-up. It accepts the text form of the DX8 assembler: a version
// line "vs.1.1" first, then one instruction per line, comments after ';' or '//', mnemonics and
// register names in any letter case. It does not accept def (the film sets every constant
// through the device) or block comments.

#include <string>
#include <string_view>
#include <vector>

#include "gfx/types.h"
#include "gfx/vs11/program.h"

namespace ombrel::gfx::vs11 {

/// Assembles and validates `text`. D3D_OK with `tokens` set; otherwise D3DXERR_INVALIDDATA,
/// `tokens` cleared and `errors` (when given) holding one "line N: ..." message per line
/// that failed to parse, or the first rule the shader breaks.
HRESULT AssembleShader(std::string_view text, std::vector<DWORD>& tokens, std::string* errors);

/// The same, handing back the validated program instead of its tokens.
HRESULT AssembleProgram(std::string_view text, Program& program, std::string* errors);

}  // namespace ombrel::gfx::vs11
