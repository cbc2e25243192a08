/*
 * Writes a decoded program back as shader text: the version line, then one line per instruction.
 * Disassemble calls DisassembleInstruction for each entry, which joins the mnemonic from the
 * opcode table with operands built by RegisterName and SwizzleText. The GLSL translator also calls
 * DisassembleInstruction, to label the statements it generates. No state is kept between calls.
 */
#include <string>

#include "gfx/vs11/program.h"

namespace ombrel::gfx::vs11 {
namespace {

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
std::string Numbered(const char* prefix, int index) {
    std::string text(prefix);
    text += std::to_string(index);
    return text;
}

std::string RegisterName(RegisterFile file, int index) {
    switch (file) {
        case RegisterFile::Temp:
            return Numbered("r", index);
        case RegisterFile::Input:
            return Numbered("v", index);
        case RegisterFile::Const:
            return Numbered("c", index);
        case RegisterFile::Address:
            return "a0";
        case RegisterFile::Position:
            return "oPos";
        case RegisterFile::Color:
            return Numbered("oD", index);
        case RegisterFile::TexCoord:
            return Numbered("oT", index);
        case RegisterFile::Fog:
            return "oFog";
        case RegisterFile::PointSize:
            return "oPts";
        case RegisterFile::Count:
            break;
    }
    return "?";
}

// The shortest text that reads back as the same swizzle: trailing repeats are implied.
std::string SwizzleText(uint8_t swizzle) {
    if (swizzle == kSwizzleIdentity) return {};
    // Stops at one letter at the least: x,y,z,z gives ".xyz" and x,x,x,x gives ".x".
    int n = 4;
    while (n > 1 && SwizzleComponent(swizzle, n - 1) == SwizzleComponent(swizzle, n - 2)) --n;
    std::string text = ".";
    for (int k = 0; k < n; ++k) text += "xyzw"[SwizzleComponent(swizzle, k)];
    return text;
}

}  // namespace

std::string DisassembleInstruction(const Instruction& in) {
    std::string text(Info(in.op).mnemonic);
    // A nop has no operands, so its dst must not be printed.
    if (in.op == Opcode::Nop) return text;
    text += ' ';
    text += RegisterName(in.dst.file, in.dst.index);
    if (in.dst.mask != kMaskAll) {
        text += '.';
        // Bit k of the mask stands for component k, so mask 5 prints ".xz".
        for (int k = 0; k < 4; ++k)
            if (in.dst.mask & (1 << k)) text += "xyzw"[k];
    }
    for (int s = 0; s < Info(in.op).sources; ++s) {
        // The relative form spells out its offset even when it is 0, as "c[a0.x + 0]". The minus
        // sign goes before the register and the swizzle after it.
        const Source& src = in.src[s];
        text += ", ";
        if (src.negate) text += '-';
        if (src.relative)
            text += "c[a0.x + " + std::to_string(src.index) + "]";
        else
            text += RegisterName(src.file, src.index);
        text += SwizzleText(src.swizzle);
    }
    return text;
}

std::string Disassemble(const Program& program) {
    std::string text = "vs.1.1\n";
    for (const Instruction& in : program.instructions) {
        text += DisassembleInstruction(in);
        text += '\n';
    }
    return text;
}

}  // namespace ombrel::gfx::vs11
