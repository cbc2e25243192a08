#pragma once
// The image the compiler writes and the machine loads. All fields are 32-bit little-endian.
//
//   header (64 bytes) | publics | natives | names | code | static data
//
// A host reads the length at byte 0 and the memory size at byte 24; the rest is ours. The block
// the host allocates is the image followed by room for the heap (growing up from the end of the
// static data) and the stack (growing down from the end of the block).

#include <cstdint>
#include <string>
#include <vector>

#include "script/script.h"

namespace ombrel::script {

constexpr uint32_t kImageMagic = 0x4D534D4Fu;  // "OMSM"
constexpr uint32_t kImageVersion = 1;

// Byte offsets of the header fields.
enum HeaderField : uint32_t {
    kHdrLength = 0,        // image bytes
    kHdrMagic = 4,
    kHdrVersion = 8,
    kHdrCodeOffset = 12,   // from the image start, 4-aligned
    kHdrCodeSize = 16,     // bytes
    kHdrDataOffset = 20,   // static data: to the end of the image
    kHdrMemorySize = 24,   // the block the image needs: image + heap + stack
    kHdrPublicsOffset = 28,
    kHdrPublicCount = 32,  // entries of 8 bytes: code cell, name offset
    kHdrNativesOffset = 36,
    kHdrNativeCount = 40,  // entries of 8 bytes: name offset, zero
    kHdrNamesOffset = 44,
    kHdrNamesSize = 48,
    kHdrMainEntry = 52,    // code cell of main(), or 0xFFFFFFFF
};

struct ImagePublic {
    std::string name;
    uint32_t entry;  // code cell
};

/// Everything the compiler hands to the image writer.
struct ImageParts {
    std::vector<cell> code;
    std::vector<cell> data;  // globals and literals, initialised
    std::vector<ImagePublic> publics;
    std::vector<std::string> natives;
    int32_t mainEntry = -1;
    uint32_t stackHeapCells = 4096;
};

std::vector<uint8_t> BuildImage(const ImageParts& parts);

}  // namespace ombrel::script
