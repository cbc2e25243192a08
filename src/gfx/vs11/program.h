#pragma once
// A vs.1.1 vertex shader as the device keeps it: a validated instruction list plus the facts the
// device needs to drive it (inputs read, constants reached, outputs written). It comes from the
// token stream that CreateVertexShader receives, or straight from the assembler. This unit does
// not run or translate shaders (interpreter.h, glsl.h do) and has no GL in it.
//
// Token stream (our own; each token one DWORD, self-delimiting so a bare pointer suffices):
//   version token, then per instruction an instruction token followed by its destination
//   token and its source tokens, then the end token.
//   instruction  0x1 << 28 | operand count << 16 | opcode
//   destination  0x2 << 28 | file << 24 | write mask << 16 | index
//   source       0x3 << 28 | file << 24 | swizzle << 16 | negate << 15 | relative << 14 | index
// Every other bit is zero; the decoder refuses anything else.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/types.h"
#include "gfx/vs11/opcodes.h"

namespace ombrel::gfx::vs11 {

inline constexpr DWORD kVersionToken = 0x70000101u;  // vs.1.1
inline constexpr DWORD kEndToken = 0xF0000000u;
/// Longest stream DecodeShader walks from a bare pointer before it gives up looking for the
/// end token: far beyond 128 instructions of at most 5 tokens, short enough to stay inside any
/// buffer a caller could plausibly have meant.
inline constexpr size_t kMaxTokens = 4096;
/// vs.1.1 instruction slots; every instruction counts as one (the program's longest shader has 106).
inline constexpr size_t kMaxInstructions = 128;

inline constexpr int kInputCount = 16;
inline constexpr int kTempCount = 12;
inline constexpr int kConstCount = 96;
inline constexpr int kTexCoordCount = 8;

enum class RegisterFile : uint8_t {
    Temp,       // r0-r11
    Input,      // v0-v15, read-only
    Const,      // c0-c95, read-only, relative addressing through a0.x
    Address,    // a0, x only, written by mov only
    Position,   // oPos
    Color,      // oD0 (diffuse), oD1 (specular)
    TexCoord,   // oT0-oT7
    Fog,        // oFog, x only
    PointSize,  // oPts, x only
    Count
};

/// Registers in `file`; 0 for a file that has none.
int RegisterCount(RegisterFile file);

/// Component masks: bit 0 x, bit 1 y, bit 2 z, bit 3 w.
inline constexpr uint8_t kMaskX = 1, kMaskY = 2, kMaskZ = 4, kMaskW = 8, kMaskAll = 15;

/// Swizzle: two bits per result component, the source component it reads; x at bits 0-1.
inline constexpr uint8_t kSwizzleIdentity = 0xE4;  // .xyzw
inline constexpr int SwizzleComponent(uint8_t swizzle, int k) { return (swizzle >> (2 * k)) & 3; }

struct Destination {
    RegisterFile file = RegisterFile::Temp;
    uint8_t index = 0;
    uint8_t mask = kMaskAll;  // written components
    bool operator==(const Destination&) const = default;
};

struct Source {
    RegisterFile file = RegisterFile::Temp;
    uint8_t index = 0;  // with `relative`, the offset n of c[a0.x + n]
    uint8_t swizzle = kSwizzleIdentity;
    bool negate = false;
    bool relative = false;
    bool operator==(const Source&) const = default;
};

struct Instruction {
    Opcode op = Opcode::Nop;
    Destination dst;              // unused by nop
    std::array<Source, 3> src{};  // the first Info(op).sources are used, the rest stay default
    bool operator==(const Instruction&) const = default;
};

/// Bits of Program::outputsWritten.
enum OutputBit : uint32_t {
    kOutPosition = 1u << 0,
    kOutDiffuse = 1u << 1,   // oD0
    kOutSpecular = 1u << 2,  // oD1
    kOutFog = 1u << 3,
    kOutPointSize = 1u << 4,
    kOutTexCoord0 = 1u << 5,  // oTn is kOutTexCoord0 << n
};

struct Program {
    std::vector<Instruction> instructions;
    // Summary, filled by validation.
    uint16_t inputsRead = 0;      // bit n: vn is read
    int maxConstant = -1;         // highest c index read without a0 (matrix rows included); -1 none
    bool usesAddress = false;     // a0.x is written
    bool usesRelative = false;    // c[a0.x + n] is read: any constant may be reached
    uint32_t outputsWritten = 0;  // OutputBit flags
    bool operator==(const Program&) const = default;
};

/// Decodes and validates a token stream that starts at `tokens` and ends with kEndToken within
/// kMaxTokens tokens. D3DERR_INVALIDCALL for a null pointer, D3DXERR_INVALIDDATA with a message
/// ("instruction N: ...") for anything malformed or invalid; `out` is left empty on failure.
HRESULT DecodeShader(const DWORD* tokens, Program& out, std::string* error);
/// The same over exactly `count` tokens: nothing at or past tokens + count is read.
HRESULT DecodeShader(const DWORD* tokens, size_t count, Program& out, std::string* error);

/// The token stream of a program (version token to end token).
std::vector<DWORD> EncodeShader(const Program& program);

/// Checks the rules a vs.1.1 shader must keep and fills the summary fields. `lines`, when given,
/// holds each instruction's source line so messages read "line N: ..."; otherwise they read
/// "instruction N: ..." (1-based). D3DXERR_INVALIDDATA on the first broken rule.
HRESULT ValidateProgram(Program& program, const std::vector<int>* lines, std::string* error);

/// Canonical assembler text: assembling it gives back an equal program.
std::string Disassemble(const Program& program);
/// One instruction of it, without a line feed.
std::string DisassembleInstruction(const Instruction& instruction);

/// Components of the register that source `s` of `instruction` actually reads (after swizzle),
/// given the destination mask: what read-before-write checking needs. For a matrix operand this
/// is per row, the same for every row read (see MatrixRowsRead).
uint8_t ComponentsRead(const Instruction& instruction, int s);
/// Rows of a matrix operand read for the destination mask, as a bit per row.
uint8_t MatrixRowsRead(const Instruction& instruction);

}  // namespace ombrel::gfx::vs11
