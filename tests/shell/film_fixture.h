#pragma once
// A tiny film for the player's tests: a writer-built scene with one camera, its camera script,
// two font images, the fade texture, the three text files and a short MP3, as loose files or
// packed into an archive.

#include <string>
#include <utility>
#include <vector>

#include "archive/test_files.h"

namespace ombrel::test {

using FilmFiles = std::vector<std::pair<std::string, Bytes>>;

/// Every file the player reads; the MP3 is encoded by lame in `dir`.
FilmFiles TinyFilm(const ScratchDir& dir);
/// `files` without the one named `name`.
FilmFiles Without(FilmFiles files, const std::string& name);

/// Writes each file into `dir` under its name.
void WriteLoose(const ScratchDir& dir, const FilmFiles& files);
/// Packs the files into an archive in `dir` and returns its path.
std::string WriteArchive(const ScratchDir& dir, const std::string& name, const FilmFiles& files);

}  // namespace ombrel::test
