#pragma once
// subtitles.txt: the narration's entries, each of one or two lines, separated by one empty line.
// The content build reads the authored file strictly; the player reads what the build stored
// with the same rules and shows whatever it finds.

#include <cstddef>
#include <string>
#include <vector>

namespace ombrel {

struct SubtitleProblem {
    size_t line = 0;   // 1-based; 0 while there is none
    std::string what;  // "an empty line must separate two entries", "an entry has at most two lines"
};

/// Splits the file's lines into entries: an empty line ends an entry, and every further empty
/// line stands for an empty entry of its own. `problem` is set for the first thing a
/// well-formed file would not have (an empty entry, an entry of more than two lines); the
/// entries are returned as found either way.
std::vector<std::vector<std::string>> SplitSubtitleEntries(const std::vector<std::string>& lines,
                                                           SubtitleProblem& problem);

}  // namespace ombrel
