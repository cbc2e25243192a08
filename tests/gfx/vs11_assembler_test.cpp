// Assembler, token stream and validation: what a line means, what a bad line says, and that the
// program's own shaders survive text → tokens → program → text unchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/vs11/assembler.h"
#include "gfx/vs11/program.h"
#include "scene/shader_texts.h"

namespace ombrel::gfx::vs11 {
namespace {

using F = RegisterFile;

// Packs a swizzle into the byte that Source holds: two bits per component, x = 0 up to w = 3, the
// first letter in the lowest bits. A short swizzle repeats its last letter, so "xyz" becomes x, y,
// z, z = 0 + 4 + 32 + 128 = 0xA4, while the full "xyzw" gives 0xE4. Callers must pass one to four
// letters out of xyzw, because comps has four slots and the repeat needs a last letter to copy.
uint8_t Swz(const char* s) {
    uint8_t value = 0;
    int n = 0;
    int comps[4];
    for (; s[n]; ++n) comps[n] = int(std::string_view("xyzw").find(s[n]));
    // n is now the letter count, so the index sticks at the last letter given: "zx" packs z, x, x,
    // x, which is 2.
    for (int k = 0; k < 4; ++k) value = uint8_t(value | comps[k < n ? k : n - 1] << (2 * k));
    return value;
}

// For a relative operand, index is the constant added to a0.x, so c[a0.x + 5] is written
// S(F::Const, 5, "xyzw", false, true). The defaults describe a bare register name: identity
// swizzle and no negation.
Source S(F file, int index, const char* swizzle = "xyzw", bool negate = false, bool relative = false) {
    return {file, uint8_t(index), Swz(swizzle), negate, relative};
}

// Sources left out stay default-constructed. The tests compare whole instructions, so the decoder
// must leave its unused source slots in that same state.
Instruction I(Opcode op, Destination d, Source a = {}, Source b = {}, Source c = {}) { return {op, d, {a, b, c}}; }

// Every temporary and a0 written, oPos written: the line under test may read anything.
constexpr const char* kPrelude =
    "vs.1.1\nmov oPos, v0\nmov r0, v0\nmov r1, v0\nmov r2, v0\nmov r3, v0\nmov r4, v0\nmov r5, v0\n"
    "mov r6, v0\nmov r7, v0\nmov r8, v0\nmov r9, v0\nmov r10, v0\nmov r11, v0\nmov a0.x, v0.x\n";

// One source line and the instruction it must decode to, including everything the assembler fills
// in when the line leaves it out.
struct LineCase {
    const char* line;
    // The third number of a destination is its write mask, with x = 1, y = 2, z = 4 and w = 8: .xw
    // is 9, .xzw is 13 and a full write is 15.
    Instruction expected;
};

// Takes each line through both halves, text to tokens and tokens to Program, so a field that is
// lost or shifted on either side shows up as a wrong instruction.
TEST(Vs11Assembler, LinesDecodeToTheirFields) {
    // Several lines pin down defaults rather than syntax. Without a mask, oFog and a0 get 1
    // because they have only .x, m4x3 and m3x2 get 7 and 3 because they produce three and two
    // rows, and c[a0.x] gets offset 0. Others cover upper case, tabs, spaces inside brackets, the
    // offset before a0.x, and both comment styles.
    const LineCase cases[] = {
        {"mov r0.xyz, v0.xyzz", I(Opcode::Mov, {F::Temp, 0, 7}, S(F::Input, 0, "xyzz"))},
        {"add r0, c5.xyz, -v0.xyz",
         I(Opcode::Add, {F::Temp, 0, 15}, S(F::Const, 5, "xyz"), S(F::Input, 0, "xyz", true))},
        {"rsq r1, r1.x", I(Opcode::Rsq, {F::Temp, 1, 15}, S(F::Temp, 1, "x"))},
        {"mov oD0, c4.xxzy", I(Opcode::Mov, {F::Color, 0, 15}, S(F::Const, 4, "xxzy"))},
        {"mov r0, v1.zx", I(Opcode::Mov, {F::Temp, 0, 15}, S(F::Input, 1, "zxxx"))},
        {"dp4 r1.w, c3, r0", I(Opcode::Dp4, {F::Temp, 1, 8}, S(F::Const, 3), S(F::Temp, 0))},
        {"mad r1.xyz, c6, r1.xyzz, r2.x",
         I(Opcode::Mad, {F::Temp, 1, 7}, S(F::Const, 6), S(F::Temp, 1, "xyzz"), S(F::Temp, 2, "x"))},
        {"  MUL\tR0 ,  -C2.W , r3  ; trailing comment",
         I(Opcode::Mul, {F::Temp, 0, 15}, S(F::Const, 2, "w", true), S(F::Temp, 3))},
        {"sub oT7.xw, v15, c95 // another", I(Opcode::Sub, {F::TexCoord, 7, 9}, S(F::Input, 15), S(F::Const, 95))},
        {"mov oD1.y, r11", I(Opcode::Mov, {F::Color, 1, 2}, S(F::Temp, 11))},
        {"mov oFog, r0.w", I(Opcode::Mov, {F::Fog, 0, 1}, S(F::Temp, 0, "w"))},
        {"mov oPts.x, c1", I(Opcode::Mov, {F::PointSize, 0, 1}, S(F::Const, 1))},
        {"mov a0, v0", I(Opcode::Mov, {F::Address, 0, 1}, S(F::Input, 0))},
        {"mov a0.x, r0.y", I(Opcode::Mov, {F::Address, 0, 1}, S(F::Temp, 0, "y"))},
        {"mov r0, c[a0.x + 5]", I(Opcode::Mov, {F::Temp, 0, 15}, S(F::Const, 5, "xyzw", false, true))},
        {"mov r0, -c[ 7 + A0.X ].zw", I(Opcode::Mov, {F::Temp, 0, 15}, S(F::Const, 7, "zw", true, true))},
        {"mov r0, c[a0.x]", I(Opcode::Mov, {F::Temp, 0, 15}, S(F::Const, 0, "xyzw", false, true))},
        {"mov r0, c[12]", I(Opcode::Mov, {F::Temp, 0, 15}, S(F::Const, 12))},
        {"m4x4 oPos, v0, c0", I(Opcode::M4x4, {F::Position, 0, 15}, S(F::Input, 0), S(F::Const, 0))},
        {"m4x3 r1, v1.zyxw, c4", I(Opcode::M4x3, {F::Temp, 1, 7}, S(F::Input, 1, "zyxw"), S(F::Const, 4))},
        {"m3x3 r1.xy, -v1, r4", I(Opcode::M3x3, {F::Temp, 1, 3}, S(F::Input, 1, "xyzw", true), S(F::Temp, 4))},
        {"m3x4 r1, v1, c[a0.x + 3]",
         I(Opcode::M3x4, {F::Temp, 1, 15}, S(F::Input, 1), S(F::Const, 3, "xyzw", false, true))},
        {"m3x2 r1, v1, c4", I(Opcode::M3x2, {F::Temp, 1, 3}, S(F::Input, 1), S(F::Const, 4))},
        {"frc r0.xy, v0", I(Opcode::Frc, {F::Temp, 0, 3}, S(F::Input, 0))},
        {"lit r4, r4", I(Opcode::Lit, {F::Temp, 4, 15}, S(F::Temp, 4))},
        {"dst r0, r1, c2", I(Opcode::Dst, {F::Temp, 0, 15}, S(F::Temp, 1), S(F::Const, 2))},
        {"expp r0, v0.y", I(Opcode::Expp, {F::Temp, 0, 15}, S(F::Input, 0, "y"))},
        {"logp r0.w, c1", I(Opcode::Logp, {F::Temp, 0, 8}, S(F::Const, 1))},
        {"exp r0, v0.x", I(Opcode::Exp, {F::Temp, 0, 15}, S(F::Input, 0, "x"))},
        {"log r0, v0", I(Opcode::Log, {F::Temp, 0, 15}, S(F::Input, 0))},
        {"rcp r0.xzw, c2.x", I(Opcode::Rcp, {F::Temp, 0, 13}, S(F::Const, 2, "x"))},
        {"min r0, r1, r2", I(Opcode::Min, {F::Temp, 0, 15}, S(F::Temp, 1), S(F::Temp, 2))},
        {"max r0, r1, -r1", I(Opcode::Max, {F::Temp, 0, 15}, S(F::Temp, 1), S(F::Temp, 1, "xyzw", true))},
        {"slt r2, r2.x, c4.x", I(Opcode::Slt, {F::Temp, 2, 15}, S(F::Temp, 2, "x"), S(F::Const, 4, "x"))},
        {"sge r2, c4, c4.y", I(Opcode::Sge, {F::Temp, 2, 15}, S(F::Const, 4), S(F::Const, 4, "y"))},
        {"dp3 r1, r0.xyz, r0.xyz", I(Opcode::Dp3, {F::Temp, 1, 15}, S(F::Temp, 0, "xyz"), S(F::Temp, 0, "xyz"))},
        {"nop", Instruction{}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<DWORD> tokens;
        std::string errors;
        // The prelude writes each temporary, a0 and oPos first, so no line here can fail for
        // reading an unwritten register or for leaving the position unset. A failed ASSERT ends
        // the whole test, not just this case.
        ASSERT_EQ(AssembleShader(std::string(kPrelude) + c.line + "\n", tokens, &errors), D3D_OK) << errors;
        Program program;
        // This overload gets no length, so it depends on the assembler having closed the stream
        // with the end token.
        ASSERT_EQ(DecodeShader(tokens.data(), program, &errors), D3D_OK) << errors;
        // The prelude's instructions come first, so the line under test is the last one. The
        // disassembly is printed only on a mismatch, to make the difference readable.
        EXPECT_EQ(program.instructions.back(), c.expected) << DisassembleInstruction(program.instructions.back());
    }
}

// A faulty text and a fragment its error report must contain.
struct ErrorCase {
    const char* text;  // after kPrelude unless it starts with '!', then the whole shader
    // Matched as a substring, so a case may leave out the "line N:" prefix when only the wording
    // matters. Where the prefix is present, it pins the line count as well.
    const char* message;
};

TEST(Vs11Assembler, BadLinesNameLineAndFault) {
    // Some faults depend on register arithmetic. A matrix operand names its first row only: m4x4
    // with c93 would need c93 to c96, one past the last constant, and m3x3 into r5 with rows from
    // r4 would overwrite r5 while r4 to r6 are still being read. Reads of unwritten registers are
    // tracked per component, so writing r0.x and then reading .xyyy complains about y alone.
    const ErrorCase cases[] = {
        {"foo r0, v0", "line 16: unknown instruction 'foo'"},
        {"def c0, 1, 2, 3, 4", "line 16: def is not supported"},
        {"mov r12, v0", "line 16: register index out of range in 'r12'"},
        {"mov r0, v16", "register index out of range in 'v16'"},
        {"mov r0, c96", "register index out of range in 'c96'"},
        {"mov r0, c1000000000000", "register index out of range"},
        {"mov r0, c[a0.x + 96]", "register index out of range"},
        {"mov oT8, v0", "register index out of range in 'oT8'"},
        {"mov oD2, v0", "register index out of range in 'oD2'"},
        {"mov r0, q1", "bad register 'q1'"},
        {"mov r0, r", "index expected"},
        {"add r0, v0, v1", "line 16: more than one input register (v) read"},
        {"add r0, c0, c[a0.x + 0]", "more than one constant register (c) read"},
        {"mad r0, c0, r1, c1", "more than one constant register (c) read"},
        {"mov r0.yx, v0", "bad write mask 'r0.yx': components out of order"},
        {"mov r0.xx, v0", "components out of order"},
        {"mov r0., v0", "bad write mask"},
        {"mov r0, v0.xyzwx", "more than four components"},
        {"mov r0, v0.q", "bad swizzle in 'v0.q'"},
        {"mov r0, v0.rgba", "bad swizzle"},
        {"mov r0, v0, v1", "line 16: mov takes 2 operands, found 3"},
        {"mov r0", "mov takes 2 operands, found 1"},
        {"mad r0, v0, , r1", "operand 3 is empty"},
        {"nop r0", "nop takes 0 operands, found 1"},
        {"add a0.x, v0, c0", "a0 can only be written by mov"},
        {"mov a0.y, v0", "a0 has only the .x component"},
        {"mov oFog.y, v0", "oFog has only the .x component"},
        {"mov oPts.xy, v0", "oPts has only the .x component"},
        {"m4x4 r0, r0, c0", "the destination of m4x4 must differ from its source"},
        {"m3x3 r5, v0, r4", "the destination of m3x3 must differ from the matrix rows"},
        {"m4x4 r0, v0, -c0", "the matrix operand takes no negation or swizzle"},
        {"m4x4 r0, v0, c0.x", "the matrix operand takes no negation or swizzle"},
        {"m4x4 r0, v0, c93", "matrix rows run past the last register"},
        {"m4x4 r0, v0, v1", "the matrix operand must be a constant or temporary register"},
        {"m4x3 r0.w, v0, c0", "m4x3 writes only .xyz"},
        {"frc r0, v0", "frc writes only .y or .xy"},
        {"frc r0.x, v0", "frc writes only .y or .xy"},
        {"mov v0, r0", "destination register is read-only"},
        {"mov c0, r0", "destination register is read-only"},
        {"mov r0, oPos", "source 1 is not a readable register"},
        {"mov r0, a0.x", "source 1 is not a readable register"},
        {"mov -r0, v0", "a destination cannot be negated"},
        {"mov c[a0.x], v0", "a destination cannot be addressed through a0"},
        {"mov r0, v0 junk", "unexpected ' junk' after the operand"},
        {"mov r0, c[a0.x + a0.x]", "bad relative address"},
        {"mov r0, c[a0.y + 1]", "bad relative address"},
        {"mov r0, c[3 + 4]", "bad relative address"},
        {"mov r0, c[a0.x + 1", "bad relative address"},
        {"!mov oPos, v0\n", "line 1: expected the version line vs.1.1, found 'mov oPos, v0'"},
        {"!", "line 1: missing the version line vs.1.1"},
        {"!; only a comment\n\n", "missing the version line vs.1.1"},
        {"!vs.1.1\nmov r0, v0\n", "oPos is never written"},
        {"!vs.1.1\nmov oPos.xyz, v0\nmov oPos.y, v0\n", "oPos.w is never written"},
        {"!vs.1.1\nmov oPos, r1\n", "line 2: r1.xyzw is read before it is written"},
        {"!vs.1.1\nmov r0.x, v0\nmov oPos, r0.xyyy\n", "line 3: r0.y is read before it is written"},
        // Line 3 reads only r0.xy under its mask; line 4 reads all of r1.
        {"!vs.1.1\nmov r0.xy, v0\nmov r1.xy, r0\nadd oPos, r1, r0\n", "line 4: r1.zw is read before it is written"},
        {"!vs.1.1\nmov oPos, c[a0.x + 1]\n", "line 2: a0 is read before it is written"},
        {"!vs.1.1\nmov r0, v0\nm4x4 oPos, v0, r0\n", "line 3: r1.xyzw is read before it is written"},
        {"!vs.1.1\nvs.1.1\nmov oPos, v0\n", "line 2: unknown instruction 'vs.1.1'"},
        // Every broken line is reported, not only the first.
        {"mov r0, v99\nmov r0, v0\nfoo\n",
         "line 16: register index out of range in 'v99'\nline 18: unknown instruction 'foo'"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The '!' is only a marker and is cut off here. A lone "!" therefore assembles an empty
        // string, which tests the missing version line.
        const std::string text = c.text[0] == '!' ? std::string(c.text + 1) : std::string(kPrelude) + c.text;
        // Starts with junk so that the emptiness check below proves the assembler clears its
        // output on failure, instead of passing because nothing was ever stored.
        std::vector<DWORD> tokens{1, 2, 3};
        std::string errors;
        const HRESULT hr = AssembleShader(text, tokens, &errors);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
        EXPECT_TRUE(tokens.empty());
        // For the case with two broken lines the fragment spans both messages, so they must come
        // in source order with a single newline between them.
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

// Checks both sides of the limit: exactly kMaxInstructions is accepted and one more is refused.
TEST(Vs11Assembler, InstructionLimit) {
    std::string text = "vs.1.1\n";
    for (size_t i = 0; i < kMaxInstructions; ++i) text += "mov oPos, v0\n";
    std::vector<DWORD> tokens;
    std::string errors;
    EXPECT_EQ(AssembleShader(text, tokens, &errors), D3D_OK) << errors;
    text += "mov oPos, v0\n";
    EXPECT_EQ(AssembleShader(text, tokens, &errors), D3DXERR_INVALIDDATA);
    EXPECT_EQ(errors, "line 130: more than 128 instructions");
}

// A shader of the program with the summary that decoding must derive from its instructions.
struct ShaderCase {
    const char* name;
    const char* text;
    // A bit set: 0b101 has bits 0 and 2 set and bit 1 clear.
    uint16_t inputsRead;
    int maxConstant;
    uint32_t outputsWritten;
};

// Runs each shader through two loops: tokens to Program and back to the same tokens, then Program
// to text and back to an equal Program. If a shader text is edited, its expected summary here may
// have to change with it.
TEST(Vs11Assembler, ProgramShadersRoundTripAndSummarise) {
    // Multiplying kOutTexCoord0 by 0xF sets that bit and the three above it, which stands for four
    // consecutive texture coordinate outputs in the post effect case.
    const ShaderCase cases[] = {
        {"shadow", kShadowVolumeShaderText, 0b111, 7, kOutPosition | kOutDiffuse | kOutTexCoord0},
        {"depth", kBlurAmountShaderText, 0b101, 5, kOutPosition | kOutDiffuse | kOutTexCoord0},
        {"shell", kShellShaderText, 0b111, 19, kOutPosition | kOutDiffuse | kOutTexCoord0},
        {"post effect", kPostEffectShaderText, 0b11, 2, kOutPosition | 0xFu * kOutTexCoord0},
        {"particle", kParticleColorShaderText, 0b11111, 8, kOutPosition | kOutDiffuse | kOutTexCoord0},
    };
    for (const ShaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DWORD> tokens;
        std::string errors;
        ASSERT_EQ(AssembleShader(c.text, tokens, &errors), D3D_OK) << errors;
        // front and back rely on the assembler having succeeded, since a failed run leaves the
        // vector empty. The ASSERT above guarantees that.
        EXPECT_EQ(tokens.front(), kVersionToken);
        EXPECT_EQ(tokens.back(), kEndToken);
        Program program;
        ASSERT_EQ(DecodeShader(tokens.data(), program, &errors), D3D_OK) << errors;
        EXPECT_EQ(program.inputsRead, c.inputsRead);
        EXPECT_EQ(program.maxConstant, c.maxConstant);
        EXPECT_EQ(program.outputsWritten, c.outputsWritten);
        // None of these shaders touches a0, so both flags must stay clear. The canonical form test
        // below covers the opposite case.
        EXPECT_FALSE(program.usesAddress);
        EXPECT_FALSE(program.usesRelative);
        // Encoding must rebuild the stream token for token, which shows that decoding dropped
        // nothing the tokens carried.
        EXPECT_EQ(EncodeShader(program), tokens);

        // The texts are already in canonical form except for redundant swizzle letters.
        const std::string text = Disassemble(program);
        // A second object, so that the comparison is between two independent results.
        Program again;
        ASSERT_EQ(AssembleProgram(text, again, &errors), D3D_OK) << errors << "\n" << text;
        EXPECT_EQ(again, program);
    }
}

// Feeds in mixed case, odd operand order and redundant swizzles, and expects one fixed spelling
// back.
TEST(Vs11Assembler, DisassemblyIsCanonical) {
    Program program;
    std::string errors;
    ASSERT_EQ(AssembleProgram(
                  std::string(kPrelude) +
                      "MAD oT3.xzw, -R1.XYZW, c[A0.X+4].yzww, R2.xxxx\nm3x3 r1, v0, c[2 + a0.x]\nFRC oT0.xy, v0.wzyx\n",
                  program, &errors),
              D3D_OK)
        << errors;
    // The three lines follow the prelude, so they are counted from the end, which keeps the test
    // independent of the prelude's length.
    const size_t n = program.instructions.size();
    // .XYZW is the identity and disappears, .yzww shortens to .yzw because the last letter repeats
    // anyway, and .xxxx shortens to .x.
    EXPECT_EQ(DisassembleInstruction(program.instructions[n - 3]), "mad oT3.xzw, -r1, c[a0.x + 4].yzw, r2.x");
    // The source gave no mask, but m3x3 writes three components, so the default mask 7 is spelled
    // out as .xyz. The offset also moves behind a0.x.
    EXPECT_EQ(DisassembleInstruction(program.instructions[n - 2]), "m3x3 r1.xyz, v0, c[a0.x + 2]");
    EXPECT_EQ(DisassembleInstruction(program.instructions[n - 1]), "frc oT0.xy, v0.wzyx");
    EXPECT_TRUE(program.usesAddress);
    EXPECT_TRUE(program.usesRelative);
    Program again;
    ASSERT_EQ(AssembleProgram(Disassemble(program), again, &errors), D3D_OK) << errors;
    EXPECT_EQ(again, program);
}

// Starts from a valid five-token stream and replaces one token at a time, so each failure can be
// traced to a single field.
TEST(Vs11Decoder, RejectsMalformedStreams) {
    // mov oPos, v0 encoded: instruction (2 operands, opcode 1), destination (file 4, mask 15), source (file 1).
    const std::vector<DWORD> good = {kVersionToken, 0x10020001u, 0x240F0000u, 0x31E40000u, kEndToken};
    Program program;
    std::string error;
    ASSERT_EQ(DecodeShader(good.data(), good.size(), program, &error), D3D_OK) << error;
    ASSERT_EQ(Disassemble(program), "vs.1.1\nmov oPos, v0\n");

    struct Case {
        // Index into good: 0 version, 1 instruction, 2 destination, 3 source, 4 end token.
        size_t at;
        DWORD token;
        const char* message;
    };
    // The top hex digit tells the token kinds apart: 1 for an instruction, 2 for a destination, 3
    // for a source. An instruction keeps its operand count in bits 16 to 19 and its opcode in the
    // low byte. Operands keep the register file in bits 24 to 27 and the index at the bottom, so
    // 0x200F000C asks for temporary 12, one past r11. Bits 16 and up hold the mask or the swizzle,
    // and 0x4000 marks a source as relative.
    const Case cases[] = {
        {0, 0xFFFE0101u, "not a vs.1.1 token stream (first token 0xFFFE0101)"},
        {1, 0x100200FFu, "instruction 1: unknown opcode 255"},
        {1, 0x1002001Au, "instruction 1: unknown opcode 26"},
        {1, 0x10030001u, "instruction 1: mov with 3 operands"},
        {1, 0x10020101u, "instruction 1: expected an instruction token, found 0x10020101"},
        {1, 0x240F0000u, "expected an instruction token"},
        {2, 0x31E40000u, "bad destination token 0x31E40000"},
        {2, 0x2F0F0000u, "bad destination token"},
        {2, 0x240F0100u, "bad destination token"},
        {2, 0x24000000u, "empty write mask"},
        {2, 0x200F000Cu, "destination register index out of range"},
        {3, 0x31E40010u, "source register index out of range"},
        {3, 0x3FE40000u, "bad source token"},
        {3, 0x31E41000u, "bad source token"},
        {3, 0x31E44000u, "only constant registers can be addressed through a0"},
        {3, 0x34E40000u, "source 1 is not a readable register"},
        {4, 0x00000000u, "expected an instruction token, found 0x00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh copy for each case keeps the replacements from piling up.
        std::vector<DWORD> tokens = good;
        tokens[c.at] = c.token;
        EXPECT_EQ(DecodeShader(tokens.data(), tokens.size(), program, &error), D3DXERR_INVALIDDATA);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // When the first case runs, program still holds the good decode from above, so this also
        // checks that a failure empties the caller's program.
        EXPECT_TRUE(program.instructions.empty());
    }

    // Every cut short of the end token fails without reading past the cut.
    for (size_t n = 1; n < good.size(); ++n) {
        // Each cut gets a vector of its own instead of a shorter length over good, so a read past
        // the cut would leave the allocation, where a memory checker can catch it.
        std::vector<DWORD> cut(good.begin(), good.begin() + long(n));
        EXPECT_EQ(DecodeShader(cut.data(), cut.size(), program, &error), D3DXERR_INVALIDDATA) << n;
    }
    // A null stream is an invalid call, reported with a different code from malformed data.
    EXPECT_EQ(DecodeShader(nullptr, program, &error), D3DERR_INVALIDCALL);
}

// Uses the overload without a length, where only the decoder's own limits can stop a stream that
// never ends.
TEST(Vs11Decoder, WalkEndsAtTheInstructionLimit) {
    // Nops with no end token: the instruction limit stops the walk long before kMaxTokens.
    std::vector<DWORD> nops(kMaxTokens + 8, 0x10000000u);
    // Each nop is a single token, so after this version token the 129th instruction is token 129.
    nops[0] = kVersionToken;
    Program program;
    std::string error;
    // The vector is longer than kMaxTokens, so even a walk that ran up to that limit would stay
    // inside it and fail here on the message, not by reading foreign memory.
    EXPECT_EQ(DecodeShader(nops.data(), program, &error), D3DXERR_INVALIDDATA);
    EXPECT_EQ(error, "instruction 129: more than 128 instructions");
}

}  // namespace
}  // namespace ombrel::gfx::vs11
