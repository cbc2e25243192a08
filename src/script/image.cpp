// Writing images, and checking them before the machine may run one: after Init succeeds every
// instruction is known, every operand is present, every jump and call lands on an instruction and
// every fixed data address lies inside the static data, so the interpreter only has to check what
// depends on run-time values.

#include "script/image.h"

#include <algorithm>
#include <cstring>

#include "script/opcodes.h"

namespace ombrel::script {
namespace {

// Assembles the value lowest byte first, so bytes 78 56 34 12 give 0x12345678 whatever the host's
// byte order, and p needs no alignment. The caller guarantees four readable bytes.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Overwrites in place and never grows the vector, so at + 4 must not exceed out.size().
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}
void Append32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    Put32(out, out.size() - 4, v);
}
void Align4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// Smallest block a script gets beyond its static data: a few frames of stack.
constexpr uint32_t kMinStackBytes = 256;

}  // namespace

// Lays the image out as header, publics, natives, names, code, data. The header starts as zeros
// and is filled in last, once every offset is known.
std::vector<uint8_t> BuildImage(const ImageParts& parts) {
    std::vector<uint8_t> out(kImageHeaderSize, 0);
    std::string names;
    // Names collect in a side string because their table follows the records that refer to them.
    // The returned offset counts from the start of that table: after "main", the next name gets 5,
    // as the terminator takes a byte.
    auto addName = [&names](const std::string& name) {
        const uint32_t at = uint32_t(names.size());
        names += name;
        names += '\0';
        return at;
    };
    const uint32_t publicsOffset = uint32_t(out.size());
    for (const ImagePublic& p : parts.publics) {
        Append32(out, p.entry);
        Append32(out, addName(p.name));
    }
    const uint32_t nativesOffset = uint32_t(out.size());
    for (const std::string& n : parts.natives) {
        Append32(out, addName(n));
        Append32(out, 0);
    }
    const uint32_t namesOffset = uint32_t(out.size());
    out.insert(out.end(), names.begin(), names.end());
    // Names have arbitrary lengths, but Init refuses a code offset that is not a multiple of 4.
    // The padding is not counted in the stored names size.
    Align4(out);
    const uint32_t codeOffset = uint32_t(out.size());
    for (cell c : parts.code) Append32(out, uint32_t(c));
    const uint32_t dataOffset = uint32_t(out.size());
    for (cell c : parts.data) Append32(out, uint32_t(c));
    const uint32_t length = uint32_t(out.size());
    // Summed in 64 bits so a huge request cannot wrap before it is clamped below. With length 400,
    // 10 cells ask for 40 bytes and get the minimum, giving 656; 100 cells give 800.
    const uint64_t memory = uint64_t(length) + std::max<uint64_t>(uint64_t(parts.stackHeapCells) * 4, kMinStackBytes);

    Put32(out, kHdrLength, length);
    Put32(out, kHdrMagic, kImageMagic);
    Put32(out, kHdrVersion, kImageVersion);
    Put32(out, kHdrCodeOffset, codeOffset);
    Put32(out, kHdrCodeSize, dataOffset - codeOffset);
    Put32(out, kHdrDataOffset, dataOffset);
    // The cap equals the largest memory size Init accepts, and is itself a multiple of 4.
    Put32(out, kHdrMemorySize, uint32_t(std::min<uint64_t>(memory, 0x7FFFFFF0u)));
    Put32(out, kHdrPublicsOffset, publicsOffset);
    Put32(out, kHdrPublicCount, uint32_t(parts.publics.size()));
    Put32(out, kHdrNativesOffset, nativesOffset);
    Put32(out, kHdrNativeCount, uint32_t(parts.natives.size()));
    Put32(out, kHdrNamesOffset, namesOffset);
    Put32(out, kHdrNamesSize, uint32_t(names.size()));
    Put32(out, kHdrMainEntry, uint32_t(parts.mainEntry));
    return out;
}

// Needs only the header bytes, not the whole image. On false, *length is left untouched; on true
// it is the stored value, not yet checked against anything.
bool ImageLength(const uint8_t* header, size_t size, uint32_t* length) {
    if (!header || size < kImageHeaderSize || Get32(header + kHdrMagic) != kImageMagic) return false;
    *length = Get32(header + kHdrLength);
    return true;
}

bool ImageMemorySize(const uint8_t* header, size_t size, uint32_t* memorySize) {
    if (!header || size < kImageHeaderSize || Get32(header + kHdrMagic) != kImageMagic) return false;
    *memorySize = Get32(header + kHdrMemorySize);
    return true;
}

// Checks the code and fills `starts` (one flag per code cell: an instruction begins here).
static bool VerifyCode(const cell* code, uint32_t cells, uint32_t staticSize, uint32_t nativeCount,
                       std::vector<uint8_t>& starts) {
    // Two passes: the first marks where instructions begin, the second checks operands. A forward
    // jump can only be judged once the marks beyond it exist.
    starts.assign(cells, 0);
    if (cells == 0 || code[0] != cell(Op::HALT)) return false;  // Exec returns through cell 0
    cell last = cell(Op::HALT);
    for (uint32_t at = 0; at < cells;) {
        const cell op = code[at];
        if (op < 0 || op >= cell(Op::Count)) return false;
        const uint32_t operands = uint32_t(kOpOperands[op]);
        // Since at < cells, the subtraction cannot wrap. With 10 cells, an instruction at 8 has
        // room for one operand, so one with two is refused.
        if (operands > cells - at - 1) return false;
        starts[at] = 1;
        last = op;
        at += 1 + operands;
    }
    // Execution must not run off the end of the code into the data.
    if (last != cell(Op::RETN) && last != cell(Op::HALT) && last != cell(Op::JUMP) && last != cell(Op::ABORT))
        return false;
    // Takes 64 bits so that adding a jump distance to a position cannot overflow before the range
    // test.
    auto isStart = [&](int64_t target) { return target >= 0 && target < int64_t(cells) && starts[size_t(target)]; };
    // The whole cell must fit: with 16 static bytes, 0, 4, 8 and 12 pass, while 16 and 6 fail.
    auto isStatic = [&](cell address) { return address >= 0 && (address & 3) == 0 && ucell(address) + 4 <= staticSize; };
    for (uint32_t at = 0; at < cells; at += 1 + uint32_t(kOpOperands[code[at]])) {
        const Op op = Op(code[at]);
        const cell* operand = code + at + 1;
        for (int i = 0; i < kOpOperands[int(op)]; ++i)
            if (IsJumpOperand(op, i) && !isStart(int64_t(at) + operand[i])) return false;
        switch (op) {
        case Op::CALL:
            if (!isStart(operand[0]) || operand[1] < 0 || (operand[1] & 3)) return false;
            break;
        case Op::SYSREQ:
            // As unsigned, a negative index becomes huge, so one comparison refuses both ends of
            // the range.
            if (ucell(operand[0]) >= nativeCount || operand[1] < 0 || (operand[1] & 3)) return false;
            break;
        case Op::LOAD_G: case Op::LOAD_G_ALT: case Op::STOR_G: case Op::PUSH_G: case Op::INC_G: case Op::DEC_G:
            if (!isStatic(operand[0])) return false;
            break;
        case Op::PUSHZ:
            if (operand[0] <= 0 || (operand[0] & 3)) return false;
            break;
        case Op::STACK: case Op::HEAP: case Op::COPY:
            // Negative amounts are allowed here, and the mask works on them too: -8 passes, -6
            // does not.
            if (operand[0] & 3) return false;
            break;
        case Op::ABORT:
            if (operand[0] <= 0 || operand[0] > int(Error::StepLimit)) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// Validates the block, then points the machine into it without copying, so the block must stay in
// place while the machine is in use. Every failure leaves m in its default state.
Error Init(Machine& m, void* block, size_t blockSize) {
    m = Machine{};
    auto* b = static_cast<uint8_t*>(block);
    if (!b || (reinterpret_cast<uintptr_t>(b) & 3)) return Error::Init;
    if (blockSize < kImageHeaderSize) return Error::Format;
    if (Get32(b + kHdrMagic) != kImageMagic) return Error::Format;
    if (Get32(b + kHdrVersion) != kImageVersion) return Error::Version;
    const uint64_t length = Get32(b + kHdrLength), memory = Get32(b + kHdrMemorySize);
    // Establishes header size <= length <= memory <= blockSize. The later range checks measure
    // against length alone and rely on this to stay within the block.
    if (length < kImageHeaderSize || length > memory || memory > blockSize || memory > 0x7FFFFFF0u) return Error::Memory;
    if ((length | memory) & 3) return Error::Format;  // the heap and the stack work in whole cells
    const uint32_t codeOffset = Get32(b + kHdrCodeOffset), codeSize = Get32(b + kHdrCodeSize);
    const uint32_t dataOffset = Get32(b + kHdrDataOffset);
    const uint32_t publicsOffset = Get32(b + kHdrPublicsOffset), publicCount = Get32(b + kHdrPublicCount);
    const uint32_t nativesOffset = Get32(b + kHdrNativesOffset), nativeCount = Get32(b + kHdrNativeCount);
    const uint32_t namesOffset = Get32(b + kHdrNamesOffset), namesSize = Get32(b + kHdrNamesSize);
    // Comparing size with the remainder avoids adding two untrusted numbers. With length 200,
    // offset 196 and size 8 fail because only 4 bytes remain.
    auto inside = [length](uint64_t offset, uint64_t size) {
        return offset >= kImageHeaderSize && offset <= length && size <= length - offset;
    };
    // One OR tests all five values, as any stray low bit survives it. The names offset is left out
    // because names are read as bytes.
    if ((codeOffset | codeSize | dataOffset | publicsOffset | nativesOffset) & 3) return Error::Format;
    // Code must end exactly where data begins. Counts are widened before multiplying by 8, so a
    // large count cannot wrap into a small table size.
    if (!inside(codeOffset, codeSize) || uint64_t(codeOffset) + codeSize != dataOffset || !inside(dataOffset, 0) ||
        !inside(publicsOffset, uint64_t(publicCount) * 8) || !inside(nativesOffset, uint64_t(nativeCount) * 8) ||
        !inside(namesOffset, namesSize))
        return Error::Format;
    // Names must end inside the name table, so lookups never run past it.
    const char* names = reinterpret_cast<const char*>(b + namesOffset);
    auto nameOk = [&](uint32_t offset) { return offset < namesSize && std::memchr(names + offset, 0, namesSize - offset); };
    for (uint32_t i = 0; i < publicCount; ++i)
        if (!nameOk(Get32(b + publicsOffset + 8 * i + 4))) return Error::Format;
    for (uint32_t i = 0; i < nativeCount; ++i)
        if (!nameOk(Get32(b + nativesOffset + 8 * i))) return Error::Format;

    // Static data ends with the image, while the data area runs on to the end of memory. With data
    // offset 360, length 400 and memory 656, these are 40 and 296.
    const uint32_t staticSize = uint32_t(length - dataOffset);
    const uint32_t dataSize = uint32_t(memory - dataOffset);
    if (dataSize < staticSize + 64) return Error::Memory;  // no room for even one call

    m.block = b;
    m.blockSize = uint32_t(std::min<size_t>(blockSize, 0xFFFFFFFFu));
    m.code = reinterpret_cast<const cell*>(b + codeOffset);
    m.codeCells = codeSize / 4;
    m.data = b + dataOffset;
    m.dataSize = dataSize;
    m.staticSize = staticSize;
    std::vector<uint8_t> starts;
    if (!VerifyCode(m.code, m.codeCells, staticSize, nativeCount, starts)) {
        m = Machine{};
        return Error::Format;
    }
    // Entry points are cell indexes into the code, not byte offsets.
    auto isStart = [&](uint32_t target) { return target < m.codeCells && starts[target]; };
    for (uint32_t i = 0; i < publicCount; ++i)
        if (!isStart(Get32(b + publicsOffset + 8 * i))) {
            m = Machine{};
            return Error::Format;
        }
    const uint32_t mainEntry = Get32(b + kHdrMainEntry);
    // 0xFFFFFFFF marks an image without a main entry and skips the check.
    if (mainEntry != 0xFFFFFFFFu && !isStart(mainEntry)) {
        m = Machine{};
        return Error::Format;
    }
    // Moved only after the last isStart call, since that lambda refers to the local vector.
    m.starts = std::move(starts);
    m.publics = b + publicsOffset;
    m.publicCount = publicCount;
    m.nativeTable = b + nativesOffset;
    m.names = names;
    m.mainEntry = mainEntry;
    m.natives.assign(nativeCount, nullptr);
    // Both are byte offsets from m.data: the heap begins just past the static data and the stack
    // at the top, with at least 64 bytes between them.
    m.hea = staticSize;
    m.stk = m.frm = dataSize;
    return Error::None;
}

}  // namespace ombrel::script
