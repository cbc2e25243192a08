#pragma once
// The example scene for `zcb import`: a yard at night with a plank house, crates, a lamp post
// with its lantern and a swaying banner, a spinning wind wheel, a bush bending in the wind,
// smoke from the chimney and a camera that slowly circles it all. Everything is made here, in glTF's own terms (metres,
// +y up, right-handed), so the file reads like one a modelling program would export.

#include <string>

namespace ombrel::gltf_example {

/// The script the smoke's particle system names; it lies next to the glTF file.
constexpr const char* kSmokeScript = "lantern_yard_smoke.sma";

/// The scene as glTF JSON with its buffer and images embedded.
std::string LanternYard();

}  // namespace ombrel::gltf_example
