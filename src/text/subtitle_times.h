#pragma once
// When each narration subtitle comes on (ms of demo time). The player shows them by this table
// and the film's content build times the spoken lines into it, so both read it from here.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ombrel {

inline constexpr size_t kSubtitleCount = 38;
inline constexpr std::array<uint32_t, kSubtitleCount> kSubtitleStartMs = {
    21000,  23808,  27478,  30586,  36000,  39745,  43478,  47762,  53675,  58289,  62464,  67120,  72715,
    77475,  82442,  86721,  92057,  95892,  98577,  104744, 110351, 114468, 118923, 125541, 130897, 135856,
    138784, 143642, 148264, 153600, 158961, 162443, 167150, 173939, 179606, 182065, 184000, 185232};
// The last subtitle has no next one to end before.
inline constexpr uint32_t kLastSubtitleEndMs = 188000;

}  // namespace ombrel
