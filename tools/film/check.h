#pragma once
// `film check`: whether an archive holds every file the player needs, each well-formed.

#include <string>
#include <vector>

namespace ombrel::film {

struct CheckReport {
    std::vector<std::string> problems;  // each makes the archive unfit to play
    std::vector<std::string> notes;     // what was found, one line per file
};

/// `zcbTool` validates the scene when the archive has one; empty leaves the scene unchecked.
void CheckArchive(const std::string& path, const std::string& zcbTool, CheckReport& report);

}  // namespace ombrel::film
