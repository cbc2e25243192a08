// gltf_example: writes the example scene for `zcb import`, content/examples/lantern_yard.gltf.
//
//   gltf_example OUT.gltf
//
// The scene's particle script (lantern_yard_smoke.sma) is a source of its own, kept next to the
// committed file. Exit status: 0 success, 1 bad usage or a file that cannot be written.

#include <cstdio>
#include <fstream>
#include <string>

#include "lantern_yard.h"

namespace {

constexpr const char* kUsage =
    "usage: gltf_example OUT.gltf\n"
    "\n"
    "Writes the lantern yard, the example scene for `zcb import`, as glTF 2.0 JSON with its\n"
    "buffer and textures embedded. The scene names the particle script lantern_yard_smoke.sma,\n"
    "which the importer reads from the same folder.\n"
    "\n"
    "exit status: 0 success, 1 bad usage or a file that cannot be written\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "gltf_example: expected one output file\n(gltf_example --help for usage)\n");
        return 1;
    }
    const std::string gltf = ombrel::gltf_example::LanternYard();
    if (gltf.empty()) {
        std::fprintf(stderr, "gltf_example: the glTF writer failed\n");
        return 1;
    }
    const std::string path = argv[1];
    std::ofstream out(path, std::ios::binary);
    if (!out.write(gltf.data(), std::streamsize(gltf.size())) || !out.flush()) {
        std::fprintf(stderr, "gltf_example: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), gltf.size());
    return 0;
}
