/*
 * Turns a stream of DWORD tokens into an instruction list and back, and checks that list against
 * the vs.1.1 rules. Decoding checks only the form of each token; the finished list then goes
 * through ValidateProgram, which also takes programs built without a token stream. Validation
 * walks the instructions once in order, tracking what has been written so far, and fills the
 * summary fields on the way. Work stops at the first broken rule, and a failed decode leaves an
 * empty program. Encoding checks nothing, so it expects a validated program.
 */
#include "gfx/vs11/program.h"

#include <cstdio>

namespace ombrel::gfx::vs11 {
namespace {

constexpr DWORD kTagInstruction = 0x1, kTagDestination = 0x2, kTagSource = 0x3;

// Fields outside these masks must be zero, so that one stream has exactly one meaning.
constexpr DWORD kInstructionFields = 0xF0FF00FFu;  // tag, operand count, opcode
constexpr DWORD kDestinationFields = 0xFF0F00FFu;  // tag, file, mask, index
constexpr DWORD kSourceFields = 0xFFFFC0FFu;       // tag, file, swizzle, negate, relative, index

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string Where(const std::vector<int>* lines, size_t i) {
    if (lines && i < lines->size()) return "line " + std::to_string((*lines)[i]) + ": ";
    return "instruction " + std::to_string(i + 1) + ": ";
}

std::string MaskText(uint8_t mask) {
    std::string text = ".";
    for (int k = 0; k < 4; ++k)
        if (mask & (1 << k)) text += "xyzw"[k];
    return text;
}

// a0 is not readable as a source operand: it is reached only through a source's relative flag.
bool IsReadable(RegisterFile file) {
    return file == RegisterFile::Temp || file == RegisterFile::Input || file == RegisterFile::Const;
}

bool IsWritable(RegisterFile file) {
    return file != RegisterFile::Input && file != RegisterFile::Const && file < RegisterFile::Count;
}

// The swizzled positions (before the swizzle maps them onto register components) that source
// `s` contributes to the written components.
uint8_t PositionsRead(const Instruction& in, int s) {
    const uint8_t mask = in.dst.mask;
    const MatrixShape shape = Shape(in.op);
    // Both operands use as many leading components as the shape has columns: 3 columns give binary
    // 111, so .xyz. The write mask only selects rows.
    if (shape.rows) return uint8_t((1 << shape.columns) - 1);
    if (IsScalar(in.op)) return kMaskW;  // the last component of the swizzle: .w unwritten, .x for .x
    switch (in.op) {
        case Opcode::Nop:
            return 0;
        case Opcode::Dp3:
            return kMaskX | kMaskY | kMaskZ;
        case Opcode::Dp4:
            return kMaskAll;
        // lit writes the constant 1 to .x and .w, so these read nothing; .y needs only the
        // source's x, and .z needs x, y and w.
        case Opcode::Lit: {
            uint8_t read = 0;
            if (mask & kMaskY) read |= kMaskX;
            if (mask & kMaskZ) read |= kMaskX | kMaskY | kMaskW;
            return read;
        }
        // dst multiplies the two y components, takes z from the first source and w from the
        // second, and writes the constant 1 to .x.
        case Opcode::Dst: {
            uint8_t read = 0;
            if (mask & kMaskY) read |= kMaskY;
            if (s == 0 && (mask & kMaskZ)) read |= kMaskZ;
            if (s == 1 && (mask & kMaskW)) read |= kMaskW;
            return read;
        }
        default:
            return mask;  // component-wise
    }
}

}  // namespace

// Count, or a value beyond the enumerators, gives 0, so that the test index >= RegisterCount(file)
// refuses every index.
int RegisterCount(RegisterFile file) {
    switch (file) {
        case RegisterFile::Temp:
            return kTempCount;
        case RegisterFile::Input:
            return kInputCount;
        case RegisterFile::Const:
            return kConstCount;
        case RegisterFile::Address:
            return 1;
        case RegisterFile::Position:
            return 1;
        case RegisterFile::Color:
            return 2;
        case RegisterFile::TexCoord:
            return kTexCoordCount;
        case RegisterFile::Fog:
            return 1;
        case RegisterFile::PointSize:
            return 1;
        case RegisterFile::Count:
            break;
    }
    return 0;
}

// Each position goes through the swizzle to the component it names, and duplicates merge.
// Positions .xy with swizzle 0xC9 (.yzxw) give y and z, so 6; with 0x00 (.xxxx) they give x alone,
// so 1.
uint8_t ComponentsRead(const Instruction& in, int s) {
    const uint8_t positions = PositionsRead(in, s);
    if (Shape(in.op).rows && s == 1) return positions;  // matrix rows are read unswizzled
    uint8_t read = 0;
    for (int k = 0; k < 4; ++k)
        if (positions & (1 << k)) read |= uint8_t(1 << SwizzleComponent(in.src[s].swizzle, k));
    return read;
}

// Row k produces result component k, so an unwritten component leaves its row unread. For 3 rows
// and mask .xz this is 5 & 7 = 5: the registers index and index + 2. Without a matrix operand
// there are 0 rows and the result is 0.
uint8_t MatrixRowsRead(const Instruction& in) { return uint8_t(in.dst.mask & ((1 << Shape(in.op).rows) - 1)); }

HRESULT ValidateProgram(Program& p, const std::vector<int>* lines, std::string* error) {
    // The summary is built up by OR and maximum, so validating the same program again must start
    // from empty values. After a failure the fields hold only what was seen up to that point.
    p.inputsRead = 0;
    p.maxConstant = -1;
    p.usesAddress = p.usesRelative = false;
    p.outputsWritten = 0;
    if (p.instructions.size() > kMaxInstructions) {
        Fail(error, "more than " + std::to_string(kMaxInstructions) + " instructions");
        return D3DXERR_INVALIDDATA;
    }

    uint8_t written[kTempCount] = {};  // components of each temporary written so far
    bool addressWritten = false;
    uint8_t positionMask = 0;
    for (size_t i = 0; i < p.instructions.size(); ++i) {
        const Instruction& in = p.instructions[i];
        const std::string at = Where(lines, i);
        auto fail = [&](const std::string& message) {
            Fail(error, at + message);
            return D3DXERR_INVALIDDATA;
        };
        if (in.op >= Opcode::Count) return fail("unknown opcode");
        const OpcodeInfo& info = Info(in.op);
        // A nop's operands are ignored, but it still takes one of the 128 slots and one
        // instruction number.
        if (in.op == Opcode::Nop) continue;

        const Destination& d = in.dst;
        const MatrixShape shape = Shape(in.op);
        if (!IsWritable(d.file)) return fail("destination register is read-only");
        if (d.index >= RegisterCount(d.file)) return fail("destination register index out of range");
        if (d.mask == 0 || d.mask > kMaskAll) return fail("empty write mask");
        if (d.file == RegisterFile::Address) {
            if (in.op != Opcode::Mov) return fail("a0 can only be written by mov");
            if (d.mask != kMaskX) return fail("a0 has only the .x component");
        }
        if ((d.file == RegisterFile::Fog || d.file == RegisterFile::PointSize) && d.mask != kMaskX)
            return fail(std::string(d.file == RegisterFile::Fog ? "oFog" : "oPts") + " has only the .x component");
        if (in.op == Opcode::Frc && d.mask != kMaskY && d.mask != (kMaskX | kMaskY))
            return fail("frc writes only .y or .xy");
        if (shape.rows && (d.mask & ~((1 << shape.rows) - 1)))
            return fail(std::string(info.mnemonic) + " writes only " + MaskText(uint8_t((1 << shape.rows) - 1)));

        // -1 means none seen yet. The same register may appear in several sources, even with
        // different swizzles: v1 and v1 pass, v1 and v2 do not.
        int inputSeen = -1, constSeen = -1;  // one v and one c register per instruction
        bool constSeenRelative = false;
        for (int s = 0; s < info.sources; ++s) {
            const Source& src = in.src[s];
            const bool matrix = shape.rows && s == 1;
            if (!IsReadable(src.file)) return fail("source " + std::to_string(s + 1) + " is not a readable register");
            if (src.index >= RegisterCount(src.file)) return fail("source register index out of range");
            if (src.relative && src.file != RegisterFile::Const)
                return fail("only constant registers can be addressed through a0");
            if (matrix) {
                if (src.file != RegisterFile::Const && src.file != RegisterFile::Temp)
                    return fail("the matrix operand must be a constant or temporary register");
                if (src.negate || src.swizzle != kSwizzleIdentity)
                    return fail("the matrix operand takes no negation or swizzle");
                // Three rows from c93 end at c95 and pass; from c94 they would need c96. For
                // temporaries this also keeps written[r] below inside its array. With a0 the last
                // row is not known until the shader runs.
                if (!src.relative && src.index + shape.rows > RegisterCount(src.file))
                    return fail("matrix rows run past the last register");
            }
            if (src.file == RegisterFile::Input) {
                if (inputSeen >= 0 && inputSeen != src.index) return fail("more than one input register (v) read");
                inputSeen = src.index;
                p.inputsRead = uint16_t(p.inputsRead | (1u << src.index));
            } else if (src.file == RegisterFile::Const) {
                // c3 and c[a0.x + 3] share an index but count as two registers, hence the second
                // comparison.
                if (constSeen >= 0 && (constSeen != src.index || constSeenRelative != src.relative))
                    return fail("more than one constant register (c) read");
                constSeen = src.index;
                constSeenRelative = src.relative;
                if (src.relative) {
                    if (!addressWritten) return fail("a0 is read before it is written");
                    p.usesRelative = true;
                } else {
                    // All rows count here, even those the write mask leaves unread: 4 rows from
                    // c10 give 13.
                    const int last = src.index + (matrix ? shape.rows - 1 : 0);
                    if (last > p.maxConstant) p.maxConstant = last;
                }
            } else {  // temporary: every component read must have been written before
                const uint8_t needed = ComponentsRead(in, s);
                // Bit k stands for register index + k, so a plain operand is a single row 0.
                const uint8_t rows = matrix ? MatrixRowsRead(in) : 1;
                for (int row = 0; row < 4; ++row) {
                    if (!(rows & (1 << row))) continue;
                    const int r = src.index + row;
                    const uint8_t missing = uint8_t(needed & ~written[r]);
                    if (missing) {
                        std::string name(1, 'r');
                        name += std::to_string(r);
                        return fail(name + MaskText(missing) + " is read before it is written");
                    }
                }
            }
        }
        // Only temporaries can be both written and read, so only they can overlap. The test takes
        // the full shape whatever the mask: a 3-row matrix at r4 rules out r4, r5 and r6.
        if (shape.rows && d.file == RegisterFile::Temp) {
            const Source& v = in.src[0];
            const Source& m = in.src[1];
            if (v.file == RegisterFile::Temp && v.index == d.index)
                return fail("the destination of " + std::string(info.mnemonic) + " must differ from its source");
            if (m.file == RegisterFile::Temp && d.index >= m.index && d.index < m.index + shape.rows)
                return fail("the destination of " + std::string(info.mnemonic) + " must differ from the matrix rows");
        }

        // The write is recorded only after the source checks, so an instruction cannot meet its
        // own needs: add r0, r0, c0 fails unless r0 was written earlier, and likewise for a mov to
        // a0 that reads through a0.
        switch (d.file) {
            case RegisterFile::Temp:
                // Partial writes add up: r0.x and later r0.y allow a read of r0.xy.
                written[d.index] = uint8_t(written[d.index] | d.mask);
                break;
            case RegisterFile::Address:
                addressWritten = true;
                p.usesAddress = true;
                break;
            case RegisterFile::Position:
                positionMask = uint8_t(positionMask | d.mask);
                p.outputsWritten |= kOutPosition;
                break;
            case RegisterFile::Color:
                p.outputsWritten |= d.index ? kOutSpecular : kOutDiffuse;
                break;
            case RegisterFile::TexCoord:
                p.outputsWritten |= uint32_t(kOutTexCoord0) << d.index;
                break;
            case RegisterFile::Fog:
                p.outputsWritten |= kOutFog;
                break;
            case RegisterFile::PointSize:
                p.outputsWritten |= kOutPointSize;
                break;
            default:
                break;
        }
    }
    // All four components are required, from one instruction or several; a mask of 7 reports
    // oPos.w. An empty program, or one of nops alone, also fails here.
    if (positionMask != kMaskAll) {
        Fail(error, positionMask ? "oPos" + MaskText(uint8_t(kMaskAll & ~positionMask)) + " is never written"
                                 : std::string("oPos is never written"));
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

HRESULT DecodeShader(const DWORD* tokens, Program& out, std::string* error) {
    return DecodeShader(tokens, kMaxTokens, out, error);
}

HRESULT DecodeShader(const DWORD* tokens, size_t count, Program& out, std::string* error) {
    // Cleared before any test, so that the early return for a null pointer leaves it empty too.
    out = Program{};
    if (!tokens) {
        Fail(error, "no token stream");
        return D3DERR_INVALIDCALL;
    }
    if (count > kMaxTokens) count = kMaxTokens;
    auto fail = [&](const std::string& message) {
        out = Program{};
        Fail(error, message);
        return D3DXERR_INVALIDDATA;
    };
    if (count == 0 || tokens[0] != kVersionToken)
        return fail(count ? "not a vs.1.1 token stream (first token " + Hex(tokens[0]) + ")" : "empty token stream");

    size_t pos = 1;
    for (;;) {
        const std::string at = "instruction " + std::to_string(out.instructions.size() + 1) + ": ";
        // pos is compared with count before each read, here and for the operands, so a cut-off
        // stream is not read past its end.
        if (pos >= count) return fail(at + "no end token within " + std::to_string(count) + " tokens");
        const DWORD token = tokens[pos++];
        // This must come before the tag test, which would refuse the end token's 0xF. Tokens after
        // it are not looked at.
        if (token == kEndToken) break;
        if ((token >> 28) != kTagInstruction || (token & ~kInstructionFields))
            return fail(at + "expected an instruction token, found " + Hex(token));
        const DWORD opcode = token & 0xFF;
        if (opcode >= DWORD(Opcode::Count)) return fail(at + "unknown opcode " + std::to_string(opcode));
        Instruction in;
        in.op = Opcode(opcode);
        const int sources = Info(in.op).sources;
        const DWORD operands = (token >> 16) & 0xFF;
        // The count covers the destination and the sources, so an instruction with 2 sources must
        // say 3. The opcode decides how many tokens are read.
        if (operands != DWORD(in.op == Opcode::Nop ? 0 : sources + 1))
            return fail(at + std::string(Info(in.op).mnemonic) + " with " + std::to_string(operands) + " operands");
        if (out.instructions.size() == kMaxInstructions)
            return fail(at + "more than " + std::to_string(kMaxInstructions) + " instructions");
        if (in.op != Opcode::Nop) {
            if (pos >= count) return fail(at + "stream ends inside the instruction");
            const DWORD dt = tokens[pos++];
            if ((dt >> 28) != kTagDestination || (dt & ~kDestinationFields))
                return fail(at + "bad destination token " + Hex(dt));
            const DWORD file = (dt >> 24) & 0xF;
            // Four bits reach 15, but only 0 to 8 name a register file. Index range and write
            // rules are left to ValidateProgram.
            if (file >= DWORD(RegisterFile::Count)) return fail(at + "bad destination token " + Hex(dt));
            in.dst = {RegisterFile(file), uint8_t(dt & 0xFF), uint8_t((dt >> 16) & 0xF)};
        }
        for (int s = 0; s < sources; ++s) {
            if (pos >= count) return fail(at + "stream ends inside the instruction");
            const DWORD st = tokens[pos++];
            if ((st >> 28) != kTagSource || (st & ~kSourceFields)) return fail(at + "bad source token " + Hex(st));
            const DWORD file = (st >> 24) & 0xF;
            if (file >= DWORD(RegisterFile::Count)) return fail(at + "bad source token " + Hex(st));
            // For example 0x32E48005 is file 2 (Const), swizzle 0xE4, bit 15 set for negate, bit
            // 14 clear, index 5: -c5.
            in.src[s] = {RegisterFile(file), uint8_t(st & 0xFF), uint8_t((st >> 16) & 0xFF), bool(st & (1u << 15)),
                         bool(st & (1u << 14))};
        }
        out.instructions.push_back(in);
    }
    std::string message;
    const HRESULT hr = ValidateProgram(out, nullptr, &message);
    // fail also throws away the instructions and the partly filled summary.
    if (FAILED(hr)) return fail(message);
    return D3D_OK;
}

// A program that came from DecodeShader gives back the same tokens up to the end token, because
// the decoder admits only one form. Operands of a nop and sources beyond Info(op).sources are not
// stored.
std::vector<DWORD> EncodeShader(const Program& p) {
    std::vector<DWORD> tokens;
    // Room for the version and end tokens, and for the longest instruction: its own token, one
    // destination and three sources.
    tokens.reserve(2 + 5 * p.instructions.size());
    tokens.push_back(kVersionToken);
    for (const Instruction& in : p.instructions) {
        const int sources = Info(in.op).sources;
        const DWORD operands = in.op == Opcode::Nop ? 0 : DWORD(sources + 1);
        tokens.push_back(kTagInstruction << 28 | operands << 16 | DWORD(in.op));
        if (in.op == Opcode::Nop) continue;
        // A write to all of oPos gives 0x2 << 28 | 4 << 24 | 0xF << 16 | 0 = 0x240F0000.
        tokens.push_back(kTagDestination << 28 | DWORD(in.dst.file) << 24 | DWORD(in.dst.mask & 0xF) << 16 |
                         in.dst.index);
        for (int s = 0; s < sources; ++s) {
            const Source& src = in.src[s];
            tokens.push_back(kTagSource << 28 | DWORD(src.file) << 24 | DWORD(src.swizzle) << 16 |
                             DWORD(src.negate) << 15 | DWORD(src.relative) << 14 | src.index);
        }
    }
    tokens.push_back(kEndToken);
    return tokens;
}

}  // namespace ombrel::gfx::vs11
