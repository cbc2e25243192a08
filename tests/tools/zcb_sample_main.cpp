// Writes the sample scene of the scene tests to a file, for the zcb tool's tests; with
// --without-device, the variant a scene without a device reads whole (the fuzzer's seed).

#include <cstdio>
#include <string>

#include "scene/sample_scene.h"

int main(int argc, char** argv) {
    const bool withoutDevice = argc == 3 && std::string(argv[1]) == "--without-device";
    if (argc != 2 && !withoutDevice) {
        std::fputs("usage: zcb_sample [--without-device] OUTPUT\n", stderr);
        return 1;
    }
    const ombrel::ZcbWriter scene =
        withoutDevice ? ombrel::test::SampleSceneWithoutDevice() : ombrel::test::SampleScene();
    std::string error;
    if (!scene.Save(argv[argc - 1], error)) {
        std::fprintf(stderr, "zcb_sample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
