// film-scene: writes the film's scene (farmi.zcb) and its cut script (farmi.scr), made from
// nothing but this program's own shapes and textures, the same bytes on every run.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "film.h"

namespace {

constexpr const char* kUsage =
    "usage: film-scene OUT_DIR [--stats]\n"
    "  Writes OUT_DIR/farmi.zcb (the scene) and OUT_DIR/farmi.scr (the camera cuts),\n"
    "  making OUT_DIR and its parents when they are missing.\n"
    "  --stats  also prints the triangles of every mesh and the cut list\n";

}  // namespace

// Returns 0 on success or help, 1 when building or writing fails, and 2 for bad usage. Arguments
// are taken left to right, so a bad one before --help still ends in the usage error.
int main(int argc, char** argv) {
    std::string outDir;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--stats")) {
            // A second directory is refused as firmly as an unknown option, so a stray word cannot
            // silently replace the first.
            stats = true;
        } else if (argv[i][0] == '-' || !outDir.empty()) {
            std::fprintf(stderr, "film-scene: unexpected argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        } else {
            outDir = argv[i];
        }
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "film-scene: missing OUT_DIR\n%s", kUsage);
        return 2;
    }
    // The error_code form reports failure without throwing, as this call stands outside the try
    // block; a directory that already exists is no error.
    std::error_code madeError;
    std::filesystem::create_directories(outDir, madeError);
    if (madeError) {
        std::fprintf(stderr, "film-scene: cannot make %s: %s\n", outDir.c_str(), madeError.message().c_str());
        return 1;
    }
    try {
        std::string script;
        const ombrel::film::SceneBuilder scene = ombrel::film::BuildFilm(script);
        std::string error;
        if (!scene.Write().Save(outDir + "/farmi.zcb", error)) {
            std::fprintf(stderr, "film-scene: %s\n", error.c_str());
            return 1;
        }
        // Binary mode keeps line ends as they are on Windows, so the script's bytes match on every
        // platform.
        std::ofstream out(outDir + "/farmi.scr", std::ios::binary);
        out << script;
        // Flushing pushes out buffered text, so a failed write shows here; a failed open does too.
        // The scene file is already saved by then and stays behind.
        if (!out.flush()) {
            std::fprintf(stderr, "film-scene: cannot write %s/farmi.scr\n", outDir.c_str());
            return 1;
        }
        if (stats) {
            for (const auto& [name, count] : scene.MeshTriangles()) std::printf("%-16s %6zu\n", name.c_str(), count);
            std::printf("triangles        %6zu\n%s", scene.TriangleCount(), script.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "film-scene: %s\n", e.what());
        return 1;
    }
    return 0;
}
