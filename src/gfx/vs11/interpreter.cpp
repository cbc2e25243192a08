/*
 * Executes a vs.1.1 program for a single vertex by stepping through its instructions in order.
 * Execute builds a fresh Machine for each call, so temporaries and the address register carry
 * nothing over from one vertex to the next. Run keeps the output registers in a local table, has
 * Compute work out a full four-component result, and then stores it through the write mask.
 * Compute gets its operands through Read, which applies swizzle and negation on top of the raw
 * Fetch. The optional clamp to [0, 1] happens in Execute after Run has copied the table to the
 * caller's Outputs.
 */
#include "gfx/vs11/interpreter.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace ombrel::gfx::vs11 {
namespace {

// An indexable vector, so that swizzles and write masks can be handled by looping over component
// numbers.
struct Vec {
    float c[4];
};

Vec Load(const Vector4& v) { return {{v.x, v.y, v.z, v.w}}; }
Vector4 Store(const Vec& v) { return {v.c[0], v.c[1], v.c[2], v.c[3]}; }

// NaN fails both comparisons and is returned unchanged.
float Saturate(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// The register state for one run. The input and constant arrays are borrowed and must stay valid
// until Run returns.
class Machine {
public:
    Machine(const Vector4* inputs, const Vector4* constants) : inputs_(inputs), constants_(constants) {}

    void Run(const Program& program, Outputs& out) {
        // The reset must come before the loads below, which take the default of each output from
        // `out`.
        out = Outputs{};
        // Indexed by register file and then register number. Each row is as wide as the texture
        // coordinate file, and single registers such as oPos use column 0.
        Vec outputs[size_t(RegisterFile::Count)][kTexCoordCount] = {};
        outputs[size_t(RegisterFile::Position)][0] = Load(out.oPos);
        outputs[size_t(RegisterFile::Color)][0] = Load(out.oD0);
        outputs[size_t(RegisterFile::Color)][1] = Load(out.oD1);
        for (int i = 0; i < kTexCoordCount; ++i) outputs[size_t(RegisterFile::TexCoord)][i] = Load(out.oT[i]);
        // Fog and point size are floats kept in component 0 of their entry, which is where they
        // are read back at the end.
        outputs[size_t(RegisterFile::Fog)][0] = {{out.oFog, 0, 0, 0}};
        outputs[size_t(RegisterFile::PointSize)][0] = {{out.oPts, 0, 0, 0}};

        for (const Instruction& in : program.instructions) {
            if (in.op == Opcode::Nop) continue;
            // The whole result is computed before anything is stored, so a destination that is
            // also a source is read with its old value: mov r0, r0.yxzw swaps x and y correctly.
            const Vec result = Compute(in);
            if (in.dst.file == RegisterFile::Address) {
                // The address register is a single integer outside the Vec tables, so it is set
                // here and the masked write is skipped.
                address_ = RoundAddress(result.c[0]);
                continue;
            }
            Vec& d =
                in.dst.file == RegisterFile::Temp ? temps_[in.dst.index] : outputs[size_t(in.dst.file)][in.dst.index];
            for (int k = 0; k < 4; ++k)
                if (in.dst.mask & (1 << k)) d.c[k] = result.c[k];
        }

        out.oPos = Store(outputs[size_t(RegisterFile::Position)][0]);
        out.oD0 = Store(outputs[size_t(RegisterFile::Color)][0]);
        out.oD1 = Store(outputs[size_t(RegisterFile::Color)][1]);
        for (int i = 0; i < kTexCoordCount; ++i) out.oT[i] = Store(outputs[size_t(RegisterFile::TexCoord)][i]);
        out.oFog = outputs[size_t(RegisterFile::Fog)][0].c[0];
        out.oPts = outputs[size_t(RegisterFile::PointSize)][0].c[0];
    }

private:
    // Register `offset` rows past the source's own, unswizzled; relative reads outside c0-c95 are 0.
    Vec Fetch(const Source& s, int offset) const {
        // Temporary and input indices are not range-checked; they rely on the program having been
        // validated. Only a constant index can depend on run-time data.
        switch (s.file) {
            case RegisterFile::Temp:
                return temps_[s.index + offset];
            case RegisterFile::Input:
                return Load(inputs_[s.index + offset]);
            case RegisterFile::Const: {
                // With a0 at 3, a matrix at c[a0.x + 4] and offset 2, the index is 9. Each matrix
                // row is checked separately, so a matrix that straddles the end of the constants
                // reads real rows first and zeros after.
                const int index = (s.relative ? address_ : 0) + s.index + offset;
                if (index < 0 || index >= kConstCount) return {};
                return Load(constants_[index]);
            }
            default:
                return {};
        }
    }

    // The swizzle selects first and the sign is flipped afterwards, so -c1.wzyx puts -c1.w in x.
    Vec Read(const Source& s) const {
        const Vec raw = Fetch(s, 0);
        Vec v;
        for (int k = 0; k < 4; ++k) {
            const float x = raw.c[SwizzleComponent(s.swizzle, k)];
            v.c[k] = s.negate ? -x : x;
        }
        return v;
    }

    // Scalar results fill all four components so that any write mask finds the value.
    static Vec Splat(float x) { return {{x, x, x, x}}; }

    Vec Compute(const Instruction& in) const {
        const int sources = Info(in.op).sources;
        const MatrixShape shape = Shape(in.op);
        Vec a{}, b{}, c{};
        if (sources > 0) a = Read(in.src[0]);
        // For matrix instructions the second source is the first register of a block, fetched row
        // by row further down, so b stays zero.
        if (sources > 1 && !shape.rows) b = Read(in.src[1]);
        if (sources > 2) c = Read(in.src[2]);
        // Taken from the operand after swizzle and negation. It has meaning only for the
        // instructions IsScalar lists.
        const float scalar = a.c[3];  // the last swizzle component
        Vec r{};
        switch (in.op) {
            case Opcode::Nop:
                break;
            case Opcode::Mov:
                r = a;
                break;
            case Opcode::Add:
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] + b.c[k];
                break;
            case Opcode::Sub:
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] - b.c[k];
                break;
            case Opcode::Mul:
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] * b.c[k];
                break;
            case Opcode::Mad:
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] * b.c[k] + c.c[k];
                break;
            case Opcode::Dp3:
                r = Splat(a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2]);
                break;
            case Opcode::Dp4:
                r = Splat(a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2] + a.c[3] * b.c[3]);
                break;
            // FLT_MAX rather than infinity for 0, so that a later multiply by 0 gives 0, not NaN.
            case Opcode::Rcp:
                // Negative zero also compares equal to 0, so it gives +FLT_MAX as well.
                r = Splat(scalar == 1.0f ? 1.0f : scalar == 0.0f ? FLT_MAX : 1.0f / scalar);
                break;
            case Opcode::Rsq: {
                const float x = std::fabs(scalar);
                r = Splat(x == 1.0f ? 1.0f : x == 0.0f ? FLT_MAX : 1.0f / std::sqrt(x));
                break;
            }
            case Opcode::Min:
                // The form of the comparison fixes the edge cases: if either operand is NaN the
                // result is b, and on a tie Min returns b while Max returns a. The GLSL
                // translation uses the same comparisons, so change both together.
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] < b.c[k] ? a.c[k] : b.c[k];
                break;
            case Opcode::Max:
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] >= b.c[k] ? a.c[k] : b.c[k];
                break;
            case Opcode::Slt:
                // A comparison with NaN is false, so both Slt and Sge give 0 for it.
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] < b.c[k] ? 1.0f : 0.0f;
                break;
            case Opcode::Sge:
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] >= b.c[k] ? 1.0f : 0.0f;
                break;
            case Opcode::Exp:
                r = Splat(std::exp2(scalar));
                break;
            case Opcode::Log: {
                const float x = std::fabs(scalar);
                r = Splat(x == 0.0f ? -FLT_MAX : std::log2(x));
                break;
            }
            case Opcode::Lit: {
                // The power is clamped just inside ±128, as the hardware's fixed-point exponent was.
                constexpr float kMaxPower = 127.9961f;
                const float nl = a.c[0], nh = a.c[1];
                // A power of 200 becomes 127.9961 and -200 becomes -127.9961.
                const float p = a.c[3] < -kMaxPower ? -kMaxPower : (a.c[3] > kMaxPower ? kMaxPower : a.c[3]);
                r.c[0] = 1.0f;
                r.c[1] = nl > 0.0f ? nl : 0.0f;
                // pow is reached only with a base above zero, which avoids the NaN that a negative
                // base with a fractional power would give.
                r.c[2] = nl > 0.0f && nh > 0.0f ? std::pow(nh, p) : 0.0f;
                r.c[3] = 1.0f;
                break;
            }
            case Opcode::Dst:
                // With s0.y = s0.z = 4 and s1.y = s1.w = 0.5 the result is (1, 2, 4, 0.5).
                r = {{1.0f, a.c[1] * b.c[1], a.c[2], b.c[3]}};
                break;
            case Opcode::Expp: {
                // floor rounds towards minus infinity, so the fraction is not negative even for
                // negative input: -1.25 gives 2^-2 = 0.25 in x and 0.75 in y.
                const float f = std::floor(scalar);
                r = {{std::exp2(f), scalar - f, std::exp2(scalar), 1.0f}};
                break;
            }
            case Opcode::Logp: {
                const float x = std::fabs(scalar);
                // Zero is handled apart because log2 would return minus infinity.
                if (x == 0.0f) {
                    r = {{-FLT_MAX, 1.0f, -FLT_MAX, 1.0f}};
                } else {
                    // Straight from the bits, as the DX8 pseudo-code does: denormals give exponent
                    // -127 and a mantissa read as if the leading 1 were there.
                    const uint32_t bits = std::bit_cast<uint32_t>(x);
                    // Keeps the 23 fraction bits and sets the exponent field to that of 1.0, which
                    // puts the mantissa in [1, 2). For 10 = 1.25 * 2^3 the result is exponent 3,
                    // mantissa 1.25 and log2 of about 3.32. fabs has already cleared the sign bit,
                    // so the shift below leaves the exponent alone.
                    const float mantissa = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
                    r = {{float(int(bits >> 23) - 127), mantissa, std::log2(x), 1.0f}};
                }
                break;
            }
            case Opcode::Frc:
                // Negative input wraps upwards: -0.25 gives 0.75.
                for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] - std::floor(a.c[k]);
                break;
            case Opcode::M4x4:
            case Opcode::M4x3:
            case Opcode::M3x4:
            case Opcode::M3x3:
            case Opcode::M3x2:
                for (int row = 0; row < shape.rows; ++row) {
                    // Fetch rather than Read, so a swizzle or negation on the matrix operand has
                    // no effect; those on the vector are already in a. Components of r past the
                    // last row keep their initial 0.
                    const Vec m = Fetch(in.src[1], row);
                    float sum = a.c[0] * m.c[0] + a.c[1] * m.c[1] + a.c[2] * m.c[2];
                    if (shape.columns == 4) sum += a.c[3] * m.c[3];
                    r.c[row] = sum;
                }
                break;
            case Opcode::Count:
                break;
        }
        return r;
    }

    const Vector4* inputs_;
    const Vector4* constants_;
    Vec temps_[kTempCount] = {};
    // Added to the constant index only for relative sources. RoundAddress keeps it within ±256, so
    // the sum cannot overflow.
    int address_ = 0;
};

}  // namespace

int RoundAddress(float value) {
    // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
    const float rounded = std::floor(value + 0.5f);
    // The range tests must precede the cast, since converting NaN or an out-of-range float to int
    // is undefined in C++.
    if (!(rounded >= -256.0f)) return -256;  // NaN lands here too
    if (rounded > 256.0f) return 256;
    return int(rounded);
}

void Execute(const Program& program, const Vector4 inputs[kInputCount], const Vector4 constants[kConstCount],
             Outputs& out, Saturation saturation) {
    Machine(inputs, constants).Run(program, out);
    // Clamping happens only after the program has finished. Position, texture coordinates and
    // point size stay raw in both modes.
    if (saturation == Saturation::Rasteriser) {
        for (Vector4* colour : {&out.oD0, &out.oD1}) {
            colour->x = Saturate(colour->x);
            colour->y = Saturate(colour->y);
            colour->z = Saturate(colour->z);
            colour->w = Saturate(colour->w);
        }
        out.oFog = Saturate(out.oFog);
    }
}

}  // namespace ombrel::gfx::vs11
