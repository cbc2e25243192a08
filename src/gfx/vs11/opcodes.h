#pragma once
// The vs.1.1 instruction set as one table. It generates the opcode enum, the assembler's
// mnemonic lookup and the disassembler's names, so adding an instruction is one line here plus
// its meaning in the interpreter and the GLSL translator.
//
// The enum value is the opcode number in the token stream: append new rows, never reorder.
//
// X(Name, mnemonic, sources, what it computes)

#include <cstdint>
#include <iterator>
#include <string_view>

#define OMBREL_VS11_OPCODES(X)                                                                         \
    X(Nop, "nop", 0, "nothing")                                                                        \
    X(Mov, "mov", 1, "d = s; into a0.x the source rounded to the nearest integer")                     \
    X(Add, "add", 2, "d = s0 + s1")                                                                    \
    X(Sub, "sub", 2, "d = s0 - s1")                                                                    \
    X(Mul, "mul", 2, "d = s0 * s1")                                                                    \
    X(Mad, "mad", 3, "d = s0 * s1 + s2")                                                               \
    X(Dp3, "dp3", 2, "d = s0.xyz . s1.xyz, replicated")                                                \
    X(Dp4, "dp4", 2, "d = s0 . s1, replicated")                                                        \
    X(Rcp, "rcp", 1, "d = 1 / scalar; 1 stays 1, 0 gives FLT_MAX")                                     \
    X(Rsq, "rsq", 1, "d = 1 / sqrt(|scalar|); 1 stays 1, 0 gives FLT_MAX")                             \
    X(Min, "min", 2, "d = s0 < s1 ? s0 : s1")                                                          \
    X(Max, "max", 2, "d = s0 >= s1 ? s0 : s1")                                                         \
    X(Slt, "slt", 2, "d = s0 < s1 ? 1 : 0")                                                            \
    X(Sge, "sge", 2, "d = s0 >= s1 ? 1 : 0")                                                           \
    X(Exp, "exp", 1, "d = 2^scalar at full precision, replicated")                                     \
    X(Log, "log", 1, "d = log2|scalar| at full precision, replicated; 0 gives -FLT_MAX")               \
    X(Lit, "lit", 1, "d = (1, max(N.L, 0), N.L > 0 and N.H > 0 ? N.H^P : 0, 1), s = (N.L, N.H, -, P)") \
    X(Dst, "dst", 2, "d = (1, s0.y * s1.y, s0.z, s1.w)")                                               \
    X(Expp, "expp", 1, "d = (2^floor(v), v - floor(v), 2^v, 1), v = scalar")                           \
    X(Logp, "logp", 1, "d = (exponent, mantissa, log2 v, 1), v = |scalar|")                            \
    X(Frc, "frc", 1, "d = s - floor(s); only into .y or .xy")                                          \
    X(M4x4, "m4x4", 2, "d.xyzw = s . m[0..3], four-component rows")                                    \
    X(M4x3, "m4x3", 2, "d.xyz = s . m[0..2], four-component rows")                                     \
    X(M3x4, "m3x4", 2, "d.xyzw = s.xyz . m[0..3].xyz")                                                 \
    X(M3x3, "m3x3", 2, "d.xyz = s.xyz . m[0..2].xyz")                                                  \
    X(M3x2, "m3x2", 2, "d.xy = s.xyz . m[0..1].xyz")

namespace ombrel::gfx::vs11 {

enum class Opcode : uint8_t {
#define OMBREL_VS11_ENUM(name, mnemonic, sources, what) name,
    OMBREL_VS11_OPCODES(OMBREL_VS11_ENUM)
#undef OMBREL_VS11_ENUM
        Count
};

struct OpcodeInfo {
    std::string_view mnemonic;
    int sources;  // operands after the destination
};

inline constexpr OpcodeInfo kOpcodeInfo[] = {
#define OMBREL_VS11_INFO(name, mnemonic, sources, what) {mnemonic, sources},
    OMBREL_VS11_OPCODES(OMBREL_VS11_INFO)
#undef OMBREL_VS11_INFO
};
static_assert(std::size(kOpcodeInfo) == size_t(Opcode::Count));

inline constexpr const OpcodeInfo& Info(Opcode op) { return kOpcodeInfo[size_t(op)]; }

/// Opcode for a lower-case mnemonic; false when there is none.
inline bool LookupMnemonic(std::string_view lower, Opcode& op) {
    for (size_t i = 0; i < std::size(kOpcodeInfo); ++i) {
        if (kOpcodeInfo[i].mnemonic == lower) {
            op = Opcode(i);
            return true;
        }
    }
    return false;
}

/// Matrix instructions: rows read from the matrix operand and components of s dotted with each.
struct MatrixShape {
    int rows = 0;     // 0 for every other instruction
    int columns = 0;  // 3 or 4
};

inline constexpr MatrixShape Shape(Opcode op) {
    switch (op) {
        case Opcode::M4x4:
            return {4, 4};
        case Opcode::M4x3:
            return {3, 4};
        case Opcode::M3x4:
            return {4, 3};
        case Opcode::M3x3:
            return {3, 3};
        case Opcode::M3x2:
            return {2, 3};
        default:
            return {};
    }
}

/// Instructions that read one component of their source and replicate a scalar result.
inline constexpr bool IsScalar(Opcode op) {
    return op == Opcode::Rcp || op == Opcode::Rsq || op == Opcode::Exp || op == Opcode::Log || op == Opcode::Expp ||
           op == Opcode::Logp;
}

}  // namespace ombrel::gfx::vs11
