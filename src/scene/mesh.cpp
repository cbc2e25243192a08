#include "scene/mesh.h"

#include "scene/octree.h"

namespace ombrel {

const char* const kShadowVolumeShaderText = "";
const char* const kBlurAmountShaderText = "";

Mesh::Mesh(gfx::Device* meshDevice) : RenderableObject(meshDevice) { isMesh = true; }

Mesh::~Mesh() = default;

bool Mesh::Update(float time) { return SceneObject::Update(time); }

bool Mesh::CreateBuffers() { return true; }

bool MeshGroup::CreateIndexBuffer(gfx::Device*) { return false; }

std::vector<uint16_t> MeshGroup::ReadIndices() const { return indices; }

}  // namespace ombrel
