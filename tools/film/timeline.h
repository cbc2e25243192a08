#pragma once
// When the narration is on screen: the start of each of the 38 subtitles (ms), the same table
// the player shows them by. A subtitle is shown until 500 ms before the next one starts; the
// last until 188000 ms. Entries 0 and 34 to 37 are one line long, the others two.

#include <array>
#include <cstdint>

#include "text/subtitle_times.h"

namespace ombrel::film {

constexpr int kSubtitleCount = int(ombrel::kSubtitleCount);
using ombrel::kLastSubtitleEndMs;
using ombrel::kSubtitleStartMs;
constexpr uint32_t kFilmEndMs = 247000;
constexpr uint32_t kScrollerStartMs = 190000;

constexpr uint32_t SubtitleEndMs(int entry) {
    return entry + 1 < kSubtitleCount ? kSubtitleStartMs[size_t(entry) + 1] - 500 : kLastSubtitleEndMs;
}
constexpr size_t SubtitleLineCount(int entry) { return entry == 0 || entry >= 34 ? 1 : 2; }

}  // namespace ombrel::film
