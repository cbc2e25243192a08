/*
 * Generates GLSL source text for a vs.1.1 program, one assignment per instruction. TranslateToGlsl
 * emits the fixed helpers, then the function that sets output defaults, declares the registers in
 * use, runs the body and saturates the colours and fog. For each instruction Statement picks the
 * target and write mask, while Expression builds the value from operand strings made by Swizzled,
 * ScalarOperand and MatrixRow. Expression yields a vec4 for every opcode, and Statement depends on
 * that when it appends a mask or .x.
 */
#include "gfx/vs11/glsl.h"

#include <string>

namespace ombrel::gfx::vs11 {
namespace {

// The special cases mirror interpreter.cpp line for line; the GL test holds them together.
// Selections are written as ?: and mix(bvec) rather than min()/max()/clamp(), which GLSL leaves
// undefined for NaN and equal operands' signs.
constexpr const char* kPrelude = R"(uniform vec4 vs_c[96];

float vs11_rcp(float x) { return x == 1.0 ? 1.0 : (x == 0.0 ? 3.402823466e+38 : 1.0 / x); }
float vs11_rsq(float x) { x = abs(x); return x == 1.0 ? 1.0 : (x == 0.0 ? 3.402823466e+38 : 1.0 / sqrt(x)); }
float vs11_log(float x) { x = abs(x); return x == 0.0 ? -3.402823466e+38 : log2(x); }
vec4 vs11_lit(vec4 s) {
    float p = s.w < -127.9961 ? -127.9961 : (s.w > 127.9961 ? 127.9961 : s.w);
    return vec4(1.0, s.x > 0.0 ? s.x : 0.0, (s.x > 0.0 && s.y > 0.0) ? pow(s.y, p) : 0.0, 1.0);
}
vec4 vs11_expp(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }
vec4 vs11_logp(float x) {
    x = abs(x);
    if (x == 0.0) return vec4(-3.402823466e+38, 1.0, -3.402823466e+38, 1.0);
    uint bits = floatBitsToUint(x);
    return vec4(float(int(bits >> 23u) - 127), uintBitsToFloat((bits & 0x007FFFFFu) | 0x3F800000u), log2(x), 1.0);
}
int vs11_round(float x) { float r = floor(x + 0.5); return int(r < -256.0 ? -256.0 : (r > 256.0 ? 256.0 : r)); }
vec4 vs11_crel(int i) { return (i >= 0 && i < 96) ? vs_c[i < 0 ? 0 : (i > 95 ? 95 : i)] : vec4(0.0); }
vec4 vs11_sat(vec4 x) { return mix(mix(x, vec4(1.0), greaterThan(x, vec4(1.0))), vec4(0.0), lessThan(x, vec4(0.0))); }

)";

// Only constants look at `relative`. Such reads go through vs11_crel, which returns zeros for an
// index outside 0 to 95 instead of indexing the uniform array out of bounds.
std::string Register(RegisterFile file, int index, bool relative) {
    const std::string n = std::to_string(index);
    switch (file) {
        case RegisterFile::Temp:
            return "r" + n;
        case RegisterFile::Input:
            return "v[" + n + "]";
        case RegisterFile::Const:
            return relative ? "vs11_crel(a0 + " + n + ")" : "vs_c[" + n + "]";
        case RegisterFile::Position:
            return "oPos";
        case RegisterFile::Color:
            return "oD" + n;
        case RegisterFile::TexCoord:
            return "oT[" + n + "]";
        case RegisterFile::Fog:
            return "oFog";
        case RegisterFile::PointSize:
            return "oPts";
        default:
            return "a0";
    }
}

// All four letters are written out, unlike in the disassembler, because a shortened swizzle such
// as ".x" would turn the vec4 into a float. The parentheses around a negated operand let a caller
// append ".xyz" or a mask to the whole of it.
std::string Swizzled(const Source& s, uint8_t swizzle) {
    std::string text = Register(s.file, s.index, s.relative);
    if (swizzle != kSwizzleIdentity) {
        text += '.';
        for (int k = 0; k < 4; ++k) text += "xyzw"[SwizzleComponent(swizzle, k)];
    }
    return s.negate ? "(-" + text + ")" : text;
}

std::string Operand(const Source& s) { return Swizzled(s, s.swizzle); }

// The one component a scalar instruction reads: the last of the swizzle.
std::string ScalarOperand(const Source& s) {
    // The letter is chosen by component 3, so an operand without a swizzle supplies its w.
    std::string text = Register(s.file, s.index, s.relative) + "." + "xyzw"[SwizzleComponent(s.swizzle, 3)];
    return s.negate ? "(-" + text + ")" : text;
}

// Steps through consecutive registers: with the matrix at c4, row 2 reads vs_c[6], or vs11_crel(a0
// + 6) when relative. The operand's swizzle and negation are not applied, just as in the
// interpreter's Fetch.
std::string MatrixRow(const Source& m, int row, int columns) {
    std::string text = Register(m.file, m.index + row, false);
    if (m.relative) text = "vs11_crel(a0 + " + std::to_string(m.index + row) + ")";
    return columns == 3 ? text + ".xyz" : text;
}

// Each result is a name, a call or a parenthesised expression, possibly with a swizzle, so that
// Statement can put ".xy" or ".x" straight after it. A new case that returned a bare "a + b" would
// have the suffix bind to b alone.
std::string Expression(const Instruction& in) {
    const std::string a = Info(in.op).sources > 0 ? Operand(in.src[0]) : "";
    // The second operand of a matrix instruction is a block of registers, not one vector, so it is
    // left to MatrixRow.
    const std::string b = Info(in.op).sources > 1 && !Shape(in.op).rows ? Operand(in.src[1]) : "";
    const std::string c = Info(in.op).sources > 2 ? Operand(in.src[2]) : "";
    const std::string scalar = IsScalar(in.op) ? ScalarOperand(in.src[0]) : "";
    switch (in.op) {
        case Opcode::Mov:
            return a;
        case Opcode::Add:
            return "(" + a + " + " + b + ")";
        case Opcode::Sub:
            return "(" + a + " - " + b + ")";
        case Opcode::Mul:
            return "(" + a + " * " + b + ")";
        case Opcode::Mad:
            return "(" + a + " * " + b + " + " + c + ")";
        case Opcode::Dp3:
            return "vec4(dot(" + a + ".xyz, " + b + ".xyz))";
        case Opcode::Dp4:
            return "vec4(dot(" + a + ", " + b + "))";
        case Opcode::Rcp:
            return "vec4(vs11_rcp(" + scalar + "))";
        case Opcode::Rsq:
            return "vec4(vs11_rsq(" + scalar + "))";
        case Opcode::Min:
            // mix with a bvec takes its second argument where the test is true, so this is a < b ?
            // a : b per component. Equal operands give b here and a in Max, and swapping a
            // comparison would change which signed zero comes out.
            return "mix(" + b + ", " + a + ", lessThan(" + a + ", " + b + "))";
        case Opcode::Max:
            return "mix(" + b + ", " + a + ", greaterThanEqual(" + a + ", " + b + "))";
        case Opcode::Slt:
            // Converting a bvec4 to vec4 turns true into 1.0 and false into 0.0.
            return "vec4(lessThan(" + a + ", " + b + "))";
        case Opcode::Sge:
            return "vec4(greaterThanEqual(" + a + ", " + b + "))";
        case Opcode::Exp:
            return "vec4(exp2(" + scalar + "))";
        case Opcode::Log:
            return "vec4(vs11_log(" + scalar + "))";
        case Opcode::Lit:
            return "vs11_lit(" + a + ")";
        case Opcode::Dst:
            return "vec4(1.0, " + a + ".y * " + b + ".y, " + a + ".z, " + b + ".w)";
        case Opcode::Expp:
            return "vs11_expp(" + scalar + ")";
        case Opcode::Logp:
            return "vs11_logp(" + scalar + ")";
        case Opcode::Frc:
            return "(" + a + " - floor(" + a + "))";
        case Opcode::M4x4:
        case Opcode::M4x3:
        case Opcode::M3x4:
        case Opcode::M3x3:
        case Opcode::M3x2: {
            const MatrixShape shape = Shape(in.op);
            const std::string v = shape.columns == 3 ? a + ".xyz" : a;
            std::string text = "vec4(";
            for (int row = 0; row < 4; ++row) {
                if (row) text += ", ";
                // Rows beyond the matrix shape are padded with 0.0 to keep the value a vec4. For
                // m3x2 with v0 and c4 the text is vec4(dot(v[0].xyz, vs_c[4].xyz), dot(v[0].xyz,
                // vs_c[5].xyz), 0.0, 0.0).
                text += row < shape.rows ? "dot(" + v + ", " + MatrixRow(in.src[1], row, shape.columns) + ")" : "0.0";
            }
            return text + ")";
        }
        case Opcode::Nop:
        case Opcode::Count:
            break;
    }
    return "vec4(0.0)";
}

std::string Statement(const Instruction& in) {
    const std::string value = Expression(in);
    const Destination& d = in.dst;
    // a0 is a GLSL int, so it needs the rounding helper and takes only the x component.
    if (d.file == RegisterFile::Address) return "a0 = vs11_round(" + value + ".x);";
    if (d.file == RegisterFile::Fog || d.file == RegisterFile::PointSize)
        return Register(d.file, 0, false) + " = " + value + ".x;";
    // GLSL evaluates the right side before assigning, so an instruction may read the register it
    // writes: mov r0.xy, r0.yx becomes r0.xy = r0.yxxx.xy and swaps the two components.
    const std::string target = Register(d.file, d.index, false);
    if (d.mask == kMaskAll) return target + " = " + value + ";";
    std::string mask;
    for (int k = 0; k < 4; ++k)
        if (d.mask & (1 << k)) mask += "xyzw"[k];
    return target + "." + mask + " = " + value + "." + mask + ";";
}

}  // namespace

std::string TranslateToGlsl(const Program& program) {
    std::string text = kPrelude;
    text +=
        "void vs11_main(in vec4 v[16], out vec4 oPos, out vec4 oD0, out vec4 oD1, out vec4 oT[8], out float oFog, "
        "out float oPts)\n{\n";
    // GLSL out parameters start undefined. These defaults must come before the body, because a
    // masked write leaves the other components as they were. Keep them equal to the initialisers
    // of Outputs.
    text += "    oPos = vec4(0.0);\n    oD0 = vec4(1.0);\n    oD1 = vec4(0.0);\n";
    text += "    for (int i = 0; i < 8; ++i) oT[i] = vec4(0.0, 0.0, 0.0, 1.0);\n";
    text += "    oFog = 1.0;\n    oPts = 0.0;\n";
    // Validation rules out reading a temporary before writing it; zeros keep the GLSL compiler
    // from seeing undefined values all the same.
    bool used[kTempCount] = {};
    // A nop is skipped because its dst names no real register and could otherwise mark a temporary
    // as used.
    for (const Instruction& in : program.instructions)
        if (in.op != Opcode::Nop && in.dst.file == RegisterFile::Temp) used[in.dst.index] = true;
    for (int r = 0; r < kTempCount; ++r)
        if (used[r]) text += "    vec4 r" + std::to_string(r) + " = vec4(0.0);\n";
    // Both the a0 assignment and the relative reads refer to this variable, so usesAddress must be
    // set for any program that contains either.
    if (program.usesAddress) text += "    int a0 = 0;\n";
    for (const Instruction& in : program.instructions) {
        if (in.op == Opcode::Nop) continue;
        text += "    // " + DisassembleInstruction(in) + "\n";
        text += "    " + Statement(in) + "\n";
    }
    // Clamping comes last, after every write to these outputs. It matches Saturation::Rasteriser
    // in the interpreter; oPts, oPos and oT are left unclamped. The fog float is widened to a vec4
    // so that it can share vs11_sat.
    text += "    oD0 = vs11_sat(oD0);\n    oD1 = vs11_sat(oD1);\n    oFog = vs11_sat(vec4(oFog)).x;\n}\n";
    return text;
}

}  // namespace ombrel::gfx::vs11
