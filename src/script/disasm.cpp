/*
 * Turns an image's bytes into a text listing in one forward pass: header figures, the public and
 * native tables, then the instructions and the data size. Numbers are read through one
 * little-endian reader, and tables and sections are compared with the image length before they are
 * followed. Code is decoded by operand count, so an unknown opcode or a cut-off instruction ends
 * the listing with a line giving the reason.
 */
#include "script/disasm.h"

#include <cstdarg>
#include <cstdio>

#include "script/image.h"
#include "script/opcodes.h"

namespace ombrel::script {
namespace {

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Formats into a fixed buffer before appending, so one call adds at most 511 characters.
void Line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
}

}  // namespace

std::string Disassemble(const uint8_t* image, size_t size) {
    std::string out;
    uint32_t length = 0;
    if (!ImageLength(image, size, &length)) return "not an image (bad header)\n";
    // A shortened image is listed as far as it goes: the range checks below compare with the bytes
    // at hand, not the length the header claims.
    if (length > size) length = uint32_t(size);
    auto field = [&](uint32_t at) { return Get32(image + at); };
    Line(out, "image: %u bytes, memory %u bytes, version %u\n", field(kHdrLength), field(kHdrMemorySize),
         field(kHdrVersion));
    const uint32_t namesOffset = field(kHdrNamesOffset), namesSize = field(kHdrNamesSize);
    auto name = [&](uint32_t offset) -> std::string {
        // The sum is taken in 64 bits so that large header values cannot wrap round and pass the
        // check.
        if (uint64_t(namesOffset) + namesSize > length || offset >= namesSize) return "?";
        std::string s;
        for (uint32_t i = namesOffset + offset; i < namesOffset + namesSize && image[i]; ++i) s += char(image[i]);
        return s;
    };
    const uint32_t publics = field(kHdrPublicsOffset), publicCount = field(kHdrPublicCount);
    // An entry is two 4-byte fields, the number printed and then the name's offset; a table that
    // does not fit is left out.
    if (uint64_t(publics) + uint64_t(publicCount) * 8 <= length)
        for (uint32_t i = 0; i < publicCount; ++i)
            Line(out, "public %-24s %u\n", name(Get32(image + publics + 8 * i + 4)).c_str(), Get32(image + publics + 8 * i));
    const uint32_t natives = field(kHdrNativesOffset), nativeCount = field(kHdrNativeCount);
    if (uint64_t(natives) + uint64_t(nativeCount) * 8 <= length)
        for (uint32_t i = 0; i < nativeCount; ++i) Line(out, "native %u %s\n", i, name(Get32(image + natives + 8 * i)).c_str());
    if (field(kHdrMainEntry) != 0xFFFFFFFFu) Line(out, "main %u\n", field(kHdrMainEntry));
    const uint32_t codeOffset = field(kHdrCodeOffset), codeSize = field(kHdrCodeSize);
    if (uint64_t(codeOffset) + codeSize > length || (codeOffset & 3)) return out + "code section out of range\n";
    const uint32_t cells = codeSize / 4;
    auto at = [&](uint32_t i) { return int32_t(Get32(image + codeOffset + 4 * i)); };
    for (uint32_t i = 0; i < cells;) {
        const int32_t op = at(i);
        if (op < 0 || op >= int32_t(Op::Count)) {
            Line(out, "%6u  ??? %d\n", i, op);
            return out + "invalid instruction\n";
        }
        const int operands = kOpOperands[op];
        if (uint64_t(i) + 1 + uint64_t(operands) > cells) return out + "truncated instruction\n";
        std::string text;
        for (int k = 0; k < operands; ++k) {
            char buffer[32];
            const int32_t v = at(i + 1 + uint32_t(k));
            // Jump operands count from the opcode's own cell: 15 in a jump at cell 40 is shown as
            // ->55.
            if (IsJumpOperand(Op(op), k)) std::snprintf(buffer, sizeof buffer, " ->%lld", (long long)i + v);
            else std::snprintf(buffer, sizeof buffer, " %d", v);
            text += buffer;
        }
        Line(out, "%6u  %-10s%s\n", i, kOpNames[op], text.c_str());
        i += 1 + uint32_t(operands);
    }
    const uint32_t dataOffset = field(kHdrDataOffset);
    if (dataOffset <= length) Line(out, "data: %u cells\n", (length - dataOffset) / 4);
    return out;
}

}  // namespace ombrel::script
