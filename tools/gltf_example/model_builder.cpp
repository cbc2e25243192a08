/*
 * Turns shapes, images, nodes and animation keys into the index-linked tables of a glTF model. Raw
 * bytes go through AddView into buffer 0, AddFloats and AddIndices wrap such a view in an
 * accessor, and the mesh, morph and animation methods store the accessor's index. Items refer to
 * each other by position and the adding methods only append, so an index stays good once returned;
 * a parent node must exist before its children and a mesh before its morph targets. Write
 * serialises whatever has been gathered. LookRotation and Shrunk stand apart from the model and
 * prepare node rotations and smaller textures for it.
 */
#include "model_builder.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace ombrel::gltf_example {

namespace {

// Floats per element of an accessor type. Types outside this list give 0, so AddFloats would store
// no data for them.
int ComponentsOf(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        case TINYGLTF_TYPE_MAT4: return 16;
        default: return 0;
    }
}

// Write callback for stb, whose context is the vector that AddTexture passes in. It appends, so
// the PNG comes out whole however many pieces it arrives in.
void AppendPng(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

// The one buffer and the one scene are made here because AddView writes to buffers[0] and AddNode
// to scenes[0] without checking that they exist.
ModelBuilder::ModelBuilder() {
    model_.asset.version = "2.0";
    model_.asset.generator = "Ombrel gltf_example";
    model_.buffers.emplace_back();
    model_.scenes.emplace_back();
    model_.defaultScene = 0;
}

// Copies the bytes to the end of the buffer and returns the index of a new view over them. Callers
// pass target 0 for data that is neither vertices nor indices, such as images and animation keys.
int ModelBuilder::AddView(const void* bytes, size_t size, int target) {
    std::vector<unsigned char>& data = model_.buffers[0].data;
    // Every view starts on a 4-byte boundary, as float accessors need.
    data.resize((data.size() + 3) & ~size_t(3), 0);
    tinygltf::BufferView view;
    view.buffer = 0;
    // Taken after the padding and before the insert, so it is where the new bytes begin: with 10
    // bytes already stored, the buffer is padded to 12 and the view starts at 12.
    view.byteOffset = data.size();
    view.byteLength = size;
    view.target = target;
    const auto* first = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), first, first + size);
    model_.bufferViews.push_back(view);
    return int(model_.bufferViews.size() - 1);
}

// Each call makes a view of its own, so the accessor needs no byte offset. `count` is in elements,
// not floats: 2 elements of VEC3 read 6 floats and take 24 bytes.
int ModelBuilder::AddFloats(const float* values, size_t count, int type, int target, bool bounds) {
    const int components = ComponentsOf(type);
    tinygltf::Accessor accessor;
    accessor.bufferView = AddView(values, count * size_t(components) * sizeof(float), target);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = type;
    accessor.count = count;
    if (bounds && count > 0) {
        // Starting from the opposite extremes lets the first element set both bounds. With a count
        // of 0 the bounds are left out, or these extremes would end up in the file.
        accessor.minValues.assign(size_t(components), std::numeric_limits<double>::max());
        accessor.maxValues.assign(size_t(components), std::numeric_limits<double>::lowest());
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < components; ++c) {
                const double v = values[i * size_t(components) + size_t(c)];
                accessor.minValues[size_t(c)] = std::min(accessor.minValues[size_t(c)], v);
                accessor.maxValues[size_t(c)] = std::max(accessor.maxValues[size_t(c)], v);
            }
    }
    model_.accessors.push_back(accessor);
    return int(model_.accessors.size() - 1);
}

// The largest index is found first because one component type has to serve the whole list. An
// empty list keeps `most` at 0 and takes the 16-bit branch with a count of 0.
int ModelBuilder::AddIndices(const std::vector<film::Triangle>& triangles) {
    uint32_t most = 0;
    for (const film::Triangle& t : triangles) most = std::max({most, t[0], t[1], t[2]});
    tinygltf::Accessor accessor;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = triangles.size() * 3;
    if (most <= 0xFFFF) {
        std::vector<uint16_t> indices;
        for (const film::Triangle& t : triangles)
            for (uint32_t i : t) indices.push_back(uint16_t(i));
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        accessor.bufferView =
            AddView(indices.data(), indices.size() * sizeof(uint16_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    } else {
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        // The triangles are handed over as they lie in memory, which relies on film::Triangle
        // being exactly three packed 32-bit indices.
        accessor.bufferView =
            AddView(triangles.data(), triangles.size() * sizeof(film::Triangle), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    }
    model_.accessors.push_back(accessor);
    return int(model_.accessors.size() - 1);
}

// The shape needs at least one vertex, since the address of element 0 is taken, and as many
// normals and texture coordinates as positions, since all three are read with the same count.
// Skinning, when given, needs one entry of joints and one of weights per vertex, in vertex order.
int ModelBuilder::AddMesh(const std::string& name, const film::Shape& shape, int material, const Skinning* skinning) {
    static_assert(sizeof(Vector3) == 12 && sizeof(Vector2) == 8, "vertex arrays are written as packed floats");
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.material = material;
    const size_t n = shape.VertexCount();
    // Passing the address of the first x as a float array works only while the vectors are packed,
    // which the assertion above checks.
    primitive.attributes["POSITION"] =
        AddFloats(&shape.positions[0].x, n, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
    primitive.attributes["NORMAL"] =
        AddFloats(&shape.normals[0].x, n, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    primitive.attributes["TEXCOORD_0"] =
        AddFloats(&shape.uvs[0].x, n, TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    if (skinning) {
        tinygltf::Accessor joints;
        joints.bufferView = AddView(skinning->joints.data(), skinning->joints.size() * sizeof(skinning->joints[0]),
                                    TINYGLTF_TARGET_ARRAY_BUFFER);
        joints.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        joints.type = TINYGLTF_TYPE_VEC4;
        joints.count = skinning->joints.size();
        model_.accessors.push_back(joints);
        primitive.attributes["JOINTS_0"] = int(model_.accessors.size() - 1);
        primitive.attributes["WEIGHTS_0"] = AddFloats(skinning->weights[0].data(), skinning->weights.size(),
                                                      TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    }
    primitive.indices = AddIndices(shape.triangles);
    tinygltf::Mesh mesh;
    mesh.name = name;
    mesh.primitives.push_back(primitive);
    model_.meshes.push_back(mesh);
    return int(model_.meshes.size() - 1);
}

// `mesh` is an index returned by AddMesh, and `offsets` must hold one entry per vertex of that
// mesh, so it cannot be empty.
void ModelBuilder::AddMorphTarget(int mesh, const std::vector<Vector3>& offsets) {
    // POSITION targets must carry their bounds, as positions do.
    const int accessor = AddFloats(&offsets[0].x, offsets.size(), TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
    tinygltf::Mesh& m = model_.meshes[size_t(mesh)];
    m.primitives[0].targets.push_back({{"POSITION", accessor}});
    // One weight is added per target, which keeps the two lists the same length, as glTF requires.
    m.weights.push_back(0.0);
}

// Encodes the image in memory, stores the PNG in a buffer view and returns the index of the
// texture, which is what AddMaterial expects.
int ModelBuilder::AddTexture(const std::string& name, const film::Image& image) {
    std::vector<uint8_t> png;
    const int channels = image.alpha ? 4 : 3;
    // The last argument is the row length in bytes; rows are tightly packed, so an RGB image 64
    // texels wide has rows of 192 bytes.
    stbi_write_png_to_func(AppendPng, &png, int(image.width), int(image.height), channels, image.bytes.data(),
                           int(image.width) * channels);
    tinygltf::Image gltfImage;
    gltfImage.name = name;
    gltfImage.mimeType = "image/png";
    gltfImage.bufferView = AddView(png.data(), png.size(), 0);
    model_.images.push_back(gltfImage);
    // The first texture creates the sampler and later ones share it, which is why the sampler
    // index below is always 0.
    if (model_.samplers.empty()) {
        tinygltf::Sampler sampler;
        sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
        sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
        model_.samplers.push_back(sampler);
    }
    tinygltf::Texture texture;
    texture.name = name;
    texture.source = int(model_.images.size() - 1);
    texture.sampler = 0;
    model_.textures.push_back(texture);
    return int(model_.textures.size() - 1);
}

// glTF multiplies the base colour with the texture, so white leaves the texture as it is. A
// texture index of -1 is tinygltf's value for no texture.
int ModelBuilder::AddMaterial(const std::string& name, const Vector4& baseColor, int texture, float metallic,
                              float roughness) {
    tinygltf::Material material;
    material.name = name;
    material.pbrMetallicRoughness.baseColorFactor = {baseColor.x, baseColor.y, baseColor.z, baseColor.w};
    material.pbrMetallicRoughness.baseColorTexture.index = texture;
    material.pbrMetallicRoughness.metallicFactor = metallic;
    material.pbrMetallicRoughness.roughnessFactor = roughness;
    model_.materials.push_back(material);
    return int(model_.materials.size() - 1);
}

int ModelBuilder::AddNode(const std::string& name, int parent, const NodeTransform& transform) {
    tinygltf::Node node;
    node.name = name;
    const Vector3& t = transform.translation;
    const Quaternion& r = transform.rotation;
    const Vector3& s = transform.scale;
    // Parts equal to glTF's defaults stay empty and so are left out of the file; a reader assumes
    // the same values for them.
    if (t.x != 0 || t.y != 0 || t.z != 0) node.translation = {t.x, t.y, t.z};
    if (r.x != 0 || r.y != 0 || r.z != 0 || r.w != 1) node.rotation = {r.x, r.y, r.z, r.w};
    if (s.x != 1 || s.y != 1 || s.z != 1) node.scale = {s.x, s.y, s.z};
    model_.nodes.push_back(node);
    const int index = int(model_.nodes.size() - 1);
    // A node is listed either in the scene or under its parent, never both, as glTF wants a strict
    // tree. `parent` must be an index already returned by this method.
    if (parent < 0)
        model_.scenes[0].nodes.push_back(index);
    else
        model_.nodes[size_t(parent)].children.push_back(index);
    return index;
}

void ModelBuilder::AddChannel(const std::string& animation, int node, const std::string& path,
                              const std::vector<float>& times, const std::vector<float>& values,
                              const std::string& interpolation) {
    // Animations are told apart by name alone, so channels added under the same name play as one
    // animation.
    auto found = std::find_if(model_.animations.begin(), model_.animations.end(),
                              [&](const tinygltf::Animation& a) { return a.name == animation; });
    if (found == model_.animations.end()) {
        model_.animations.emplace_back();
        model_.animations.back().name = animation;
        // emplace_back may move the animations to new storage, so the iterator is taken afresh.
        found = model_.animations.end() - 1;
    }
    // The element type follows from the floats per key: 2 times with 6 values give 3, a VEC3, and
    // 2 times with 8 values give 4, a VEC4. The max avoids a division by zero when there are no
    // times.
    const size_t perKey = values.size() / std::max<size_t>(times.size(), 1);
    const int type = perKey == 3 ? TINYGLTF_TYPE_VEC3 : perKey == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_SCALAR;
    // A scalar output counts every float. Two morph weights over 5 times are 10 values and so 10
    // elements, the layout glTF uses for weights.
    const size_t count = type == TINYGLTF_TYPE_SCALAR ? values.size() : times.size();
    tinygltf::AnimationSampler sampler;
    sampler.input = AddFloats(times.data(), times.size(), TINYGLTF_TYPE_SCALAR, 0, true);
    sampler.output = AddFloats(values.data(), count, type, 0, false);
    sampler.interpolation = interpolation;
    // `found` is still valid here because AddFloats grows the buffer, views and accessors but not
    // the animations.
    found->samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    // Sampler indices are local to their animation, so this one counts within `found` and not
    // across the model.
    channel.sampler = int(found->samplers.size() - 1);
    channel.target_node = node;
    channel.target_path = path;
    found->channels.push_back(channel);
}

std::string ModelBuilder::Write(bool binary) {
    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    // Embedded images are left where they are (a buffer view), never re-encoded.
    writer.SetImageWriter(nullptr, nullptr);
    // JSON is indented and GLB is not. Failure is reported as an empty string, which the caller
    // has to check for.
    if (!writer.WriteGltfSceneToStream(&model_, out, !binary, binary)) return {};
    return out.str();
}

// `forward` must not be zero or parallel to `up`, because the cross product for x would then be
// zero and have no direction. Inputs need not be unit length.
Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
    // Columns of the rotation: the camera's x (right), y (up) and z (backwards) in the world.
    const Vector3 z = Normalize(-forward);
    const Vector3 x = Normalize(Cross(up, z));
    const Vector3 y = Cross(z, x);
    const float trace = x.x + y.y + z.z;
    Quaternion q;
    // Converts the matrix to a quaternion by working out the largest safe component first and
    // dividing the others by it, so no divisor comes near zero. Looking along -z gives trace 3, s
    // = 0.25 and the identity. Looking along +z gives trace -1 and the y branch, where s = 4 and q
    // = (0, 1, 0, 0), a half turn about y.
    if (trace > 0) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q = {(y.z - z.y) * s, (z.x - x.z) * s, (x.y - y.x) * s, 0.25f / s};
    } else if (x.x > y.y && x.x > z.z) {
        const float s = 2.0f * std::sqrt(1.0f + x.x - y.y - z.z);
        q = {0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
    } else if (y.y > z.z) {
        const float s = 2.0f * std::sqrt(1.0f + y.y - x.x - z.z);
        q = {(y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + z.z - x.x - y.y);
        q = {(z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s};
    }
    return QuaternionNormalize(q);
}

// `factor` must be at least 1. Sizes divide downwards, so a width of 130 with factor 4 gives 32
// and the last two columns are never read.
film::Image Shrunk(const film::Image& image, uint32_t factor) {
    const uint32_t stride = image.alpha ? 4 : 3;
    film::Image small(image.width / factor, image.height / factor, image.alpha);
    for (uint32_t y = 0; y < small.height; ++y)
        for (uint32_t x = 0; x < small.width; ++x)
            for (uint32_t c = 0; c < stride; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < factor; ++dy)
                    for (uint32_t dx = 0; dx < factor; ++dx)
                        sum += image.bytes[((y * factor + dy) * image.width + x * factor + dx) * stride + c];
                // Adding half the divisor rounds to nearest: with factor 2, a sum of 10 becomes
                // (10 + 2) / 4 = 3, where plain division would give 2.
                small.bytes[(y * small.width + x) * stride + c] = uint8_t((sum + factor * factor / 2) / (factor * factor));
            }
    return small;
}

}  // namespace ombrel::gltf_example
