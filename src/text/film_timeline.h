#pragma once
// The film's timeline, in milliseconds of demo time: when it ends, when each narration subtitle
// comes and goes, when the closing scroller starts, and the shape of the texts shown then. The
// player, its overlays, the content build and the scene generator all read it from here.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ombrel {

/// The demo clock's last moment: the film ends on the frame that reads it.
inline constexpr uint32_t kFilmEndMs = 247000;
/// The credits and greetings start to scroll, the screen black from here on.
inline constexpr uint32_t kScrollerStartMs = 190000;

inline constexpr size_t kSubtitleCount = 38;
/// When each narration subtitle comes on.
inline constexpr std::array<uint32_t, kSubtitleCount> kSubtitleStartMs = {
    21000,  23808,  27478,  30586,  36000,  39745,  43478,  47762,  53675,  58289,  62464,  67120,  72715,
    77475,  82442,  86721,  92057,  95892,  98577,  104744, 110351, 114468, 118923, 125541, 130897, 135856,
    138784, 143642, 148264, 153600, 158961, 162443, 167150, 173939, 179606, 182065, 184000, 185232};
/// A subtitle goes this long before the next one comes on...
inline constexpr uint32_t kSubtitleGapMs = 500;
/// ...and the last, which has no next one, at this moment.
inline constexpr uint32_t kLastSubtitleEndMs = 188000;

/// The last moment subtitle `entry` (0-based) is shown.
constexpr uint32_t SubtitleEndMs(size_t entry) {
    return entry + 1 < kSubtitleCount ? kSubtitleStartMs[entry + 1] - kSubtitleGapMs : kLastSubtitleEndMs;
}
/// The first subtitle and the last four hold one line, the others two.
constexpr size_t SubtitleLineCount(size_t entry) { return entry == 0 || entry + 4 >= kSubtitleCount ? 1 : 2; }

/// The scroller's texts: so many lines, so many of them empty (the gaps between groups).
inline constexpr size_t kCreditLineCount = 34, kCreditEmptyLineCount = 14;
inline constexpr size_t kGreetingLineCount = 153, kGreetingEmptyLineCount = 13;

}  // namespace ombrel
