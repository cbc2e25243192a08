// Writes the film-shaped test scene to a file, to look at with zcb render.
#include <cstdio>
#include <string>

#include "scene/scene_kit.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kit_scene OUT.zcb\n", stderr);
        return 1;
    }
    int triangles = 0;
    std::string error;
    if (!ombrel::test::FilmShapedScene(triangles).Write().Save(argv[1], error)) {
        std::fprintf(stderr, "kit_scene: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d triangles\n", triangles);
    return 0;
}
