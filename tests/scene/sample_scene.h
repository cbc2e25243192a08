#pragma once
// A small ZCB scene with one of everything the format carries, written with the ZcbWriter: the
// fixture of the end-to-end tests, the zcb tool's tests and the fuzzer's seeds.

#include <cstdint>
#include <string>

#include "scene/load/mesh_record.h"
#include "scene/load/zcb_writer.h"

namespace ombrel::test {

// MAIN, TEXM, MATL, MESH (a shadow-casting box with a seam, two bones, a skinned strip, a
// dummy, the sky box), CAMS (with fog), LITE (with a flare), SHAP (a mirror), HELP (a particle
// system), MOVE and CTRL (visibility, field of view, intensity, colour, transform and morph).
ZcbWriter SampleScene();

// The same scene without its texture, and with the mirror's chunk last: everything a scene
// without a device can read (the fuzzer's seed), since textures and mirrors need one.
ZcbWriter SampleSceneWithoutDevice();

// A bone of skeleton `skeleton`: a hidden mesh with bone number `number`, placed at x = number.
zcb::MeshRecord Bone(const std::string& name, int32_t id, int32_t parentId, uint32_t skeleton, uint32_t number);

// "Skin" (id 5): three vertices over bones 0 and 1 of `skeleton`; the first follows bone 0,
// the last bone 1, the middle both.
zcb::MeshRecord SkinnedStrip(uint32_t skeleton);

}  // namespace ombrel::test
