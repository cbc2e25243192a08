// Writes the sample scene of the scene tests to a file, for the zcb tool's tests.

#include <cstdio>
#include <string>

#include "scene/sample_scene.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zcb_sample OUTPUT\n", stderr);
        return 1;
    }
    std::string error;
    if (!ombrel::test::SampleScene().Save(argv[1], error)) {
        std::fprintf(stderr, "zcb_sample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
