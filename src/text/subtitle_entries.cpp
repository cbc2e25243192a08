#include "text/subtitle_entries.h"

#include <utility>

namespace ombrel {

std::vector<std::vector<std::string>> SplitSubtitleEntries(const std::vector<std::string>& lines,
                                                           SubtitleProblem& problem) {
    problem = {};
    const auto note = [&problem](size_t line, const char* what) {
        if (problem.line == 0) problem = {line, what};
    };
    std::vector<std::vector<std::string>> entries;
    std::vector<std::string> entry;
    size_t entryStart = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].empty()) {
            if (entry.empty()) note(n + 1, "an empty line must separate two entries");
            entries.push_back(std::move(entry));
            // A moved-from vector has unspecified contents, so it is cleared before reuse.
            entry.clear();
            continue;
        }
        if (entry.empty()) entryStart = n + 1;
        entry.push_back(lines[n]);
        // Noted when the third line arrives, but reported at the entry's first line.
        if (entry.size() == 3) note(entryStart, "an entry has at most two lines");
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
    return entries;
}

}  // namespace ombrel
