#pragma once
// When the narration is on screen: the start of each of the 38 subtitles (ms), the same table
// the player shows them by. A subtitle is shown until 500 ms before the next one starts; the
// last until 188000 ms. Entries 0 and 34 to 37 are one line long, the others two.

#include <array>
#include <cstdint>

namespace ombrel::film {

constexpr int kSubtitleCount = 38;
constexpr std::array<uint32_t, kSubtitleCount> kSubtitleStartMs = {
    21000,  23808,  27478,  30586,  36000,  39745,  43478,  47762,  53675,  58289,  62464,  67120,  72715,
    77475,  82442,  86721,  92057,  95892,  98577,  104744, 110351, 114468, 118923, 125541, 130897, 135856,
    138784, 143642, 148264, 153600, 158961, 162443, 167150, 173939, 179606, 182065, 184000, 185232};
constexpr uint32_t kLastSubtitleEndMs = 188000;
constexpr uint32_t kFilmEndMs = 247000;
constexpr uint32_t kScrollerStartMs = 190000;

constexpr uint32_t SubtitleEndMs(int entry) {
    return entry + 1 < kSubtitleCount ? kSubtitleStartMs[size_t(entry) + 1] - 500 : kLastSubtitleEndMs;
}
constexpr size_t SubtitleLineCount(int entry) { return entry == 0 || entry >= 34 ? 1 : 2; }

}  // namespace ombrel::film
