/*
 * Cuts the text at its first 'x' and parses each half as a bounded decimal number. A second 'x'
 * lands in the height half, where it fails as a non-digit.
 */
#include "platform/size_text.h"

namespace ombrel::platform {
namespace {

// Up to 10 digits and nothing else, within the range.
bool ParseSide(std::string_view text, uint32_t minSide, uint32_t maxSide, uint32_t& side) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    // Ten digits reach at most 9,999,999,999, which the 64-bit sum holds, so 4294967297 is refused
    // here instead of wrapping to 1.
    if (value < minSide || value > maxSide) return false;
    side = uint32_t(value);
    return true;
}

}  // namespace

bool ParseSize(std::string_view text, uint32_t minSide, uint32_t maxSide, uint32_t& width, uint32_t& height) {
    const size_t x = text.find('x');
    uint32_t w = 0, h = 0;
    if (x == std::string_view::npos || !ParseSide(text.substr(0, x), minSide, maxSide, w) ||
        !ParseSide(text.substr(x + 1), minSide, maxSide, h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

}  // namespace ombrel::platform
