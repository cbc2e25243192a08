/*
 * Checks a glTF accessor against the model it belongs to and copies its elements out as one flat
 * array of floats or 32-bit integers. Floats and Integers both start with Locate, which does all
 * the bounds checking and hands back a pointer, stride and count, so their loops read without
 * further tests. A failure leaves its message in error_ through Fail and comes back as false. The
 * pointers lead into the model's own buffers, which must not change during a call.
 */
#include "accessors.h"

#include <algorithm>
#include <cstring>
#include <tiny_gltf.h>

namespace ombrel::gltf {

namespace {

// 65536 elements, the limit for accessors that have no buffer view.
constexpr size_t kMaxElementsWithoutData = size_t(1) << 16;

// Zero marks a type that is not handled, which Locate turns into an error before the size is used
// in any arithmetic.
size_t ComponentBytes(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// Zero for an unhandled shape cannot match a caller that asks for one or more components, so such
// accessors fail the comparison in Locate.
int ComponentsOf(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
            return 4;
        case TINYGLTF_TYPE_MAT4:
            return 16;
        default:
            return 0;  // MAT2 and MAT3 carry padding no attribute of ours uses
    }
}

// Copies instead of casting the pointer, because offsets and strides come from the file and need
// not be aligned for T. The bytes are taken in the host's order, which has to be little-endian as
// glTF data is.
template <typename T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Maps an integer component to 0..1, or to -1..1 if signed. The signed types have one value more
// below zero than above: -128 / 127 is about -1.008, hence the clamp. The default case is unsigned
// int, the only type left once Locate has refused unknown ones and Floats has handled FLOAT
// itself.
float Normalised(int type, const uint8_t* at) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return float(*at) / 255.0f;
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return std::max(float(int8_t(*at)) / 127.0f, -1.0f);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return float(Load<uint16_t>(at)) / 65535.0f;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return std::max(float(Load<int16_t>(at)) / 32767.0f, -1.0f);
        default:
            return float(Load<uint32_t>(at)) / 4294967295.0f;
    }
}

}  // namespace

bool AccessorReader::Fail(int accessor, const std::string& why) {
    error_ = "accessor " + std::to_string(accessor) + ": " + why;
    return false;
}

// Gives -1 for an accessor that does not exist, to tell it from an empty one. The count is the one
// the file claims; only Locate holds it against the data.
long long AccessorReader::Count(int accessor) const {
    if (accessor < 0 || size_t(accessor) >= model_.accessors.size()) return -1;
    return (long long)model_.accessors[size_t(accessor)].count;
}

// Validates the accessor and finds its first element. When zeros comes back true, or count is 0,
// there is nothing to read, and the caller must return before using first or stride.
bool AccessorReader::Locate(int index, int components, const uint8_t*& first, size_t& stride, size_t& count,
                            int& componentType, bool& zeros) {
    if (index < 0 || size_t(index) >= model_.accessors.size()) return Fail(index, "does not exist");
    const tinygltf::Accessor& a = model_.accessors[size_t(index)];
    if (a.sparse.isSparse) return Fail(index, "sparse accessors are not supported");
    if (ComponentsOf(a.type) != components)
        return Fail(index, "has " + std::to_string(ComponentsOf(a.type)) + " components per element, " +
                               std::to_string(components) + " are needed");
    const size_t componentBytes = ComponentBytes(a.componentType);
    if (componentBytes == 0) return Fail(index, "has an unknown component type");
    componentType = a.componentType;
    count = a.count;
    zeros = false;
    const size_t elementBytes = componentBytes * size_t(components);
    if (a.bufferView < 0) {
        // No view: every element is zero. Nothing in the file backs the count, which sizes
        // allocations all the way to the scene written, so it is held to what a file of zeros
        // could reasonably want.
        if (count > kMaxElementsWithoutData)
            return Fail(index, "claims " + std::to_string(count) + " elements without data (at most " +
                                   std::to_string(kMaxElementsWithoutData) + ")");
        zeros = true;
        return true;
    }
    if (size_t(a.bufferView) >= model_.bufferViews.size()) return Fail(index, "names a buffer view that does not exist");
    const tinygltf::BufferView& view = model_.bufferViews[size_t(a.bufferView)];
    if (view.buffer < 0 || size_t(view.buffer) >= model_.buffers.size())
        return Fail(index, "its buffer view names a buffer that does not exist");
    const std::vector<unsigned char>& data = model_.buffers[size_t(view.buffer)].data;
    // A stride of 0 in the file means tightly packed, so a float VEC3 then steps by 12 bytes.
    stride = view.byteStride ? view.byteStride : elementBytes;
    if (stride < elementBytes) return Fail(index, "its buffer view's stride is shorter than an element");
    // The offset is tested first so that the subtraction cannot wrap; adding offset and length
    // instead could overflow and pass.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
        return Fail(index, "its buffer view runs past the end of its buffer");
    // Has to come before the check below, where count - 1 would wrap around for an empty accessor.
    if (count == 0) {
        first = nullptr;
        return true;
    }
    // The last element must end inside the view: offset + stride × (count − 1) + element.
    const size_t room = view.byteLength;
    // Rearranged into subtractions and a division so that no large count can overflow. With room
    // 100, offset 4, elements of 12 bytes and stride 16, (100 - 4 - 12) / 16 is 5, so at most 6
    // elements fit: the sixth ends at byte 96, and a seventh would start at 100.
    if (a.byteOffset > room || elementBytes > room - a.byteOffset ||
        (count - 1) > (room - a.byteOffset - elementBytes) / stride)
        return Fail(index, "runs past the end of its buffer view");
    first = data.data() + view.byteOffset + a.byteOffset;
    return true;
}

// Integer components are accepted if the file marks them as normalised or the caller sets
// normalise; they are then scaled by Normalised.
bool AccessorReader::Floats(int index, int components, std::vector<float>& out, bool normalise) {
    const uint8_t* first = nullptr;
    size_t stride = 0, count = 0;
    int type = 0;
    bool zeros = false;
    if (!Locate(index, components, first, stride, count, type, zeros)) return false;
    // The zero fill is already the answer for an accessor without data. It also means that out has
    // been overwritten if the type check below fails, so its contents count only when the result
    // is true.
    out.assign(count * size_t(components), 0.0f);
    if (zeros || count == 0) return true;
    const tinygltf::Accessor& a = model_.accessors[size_t(index)];
    if (type != TINYGLTF_COMPONENT_TYPE_FLOAT && !a.normalized && !normalise)
        return Fail(index, "holds integers where numbers are needed (not normalised)");
    const size_t componentBytes = ComponentBytes(type);
    float* to = out.data();
    for (size_t i = 0; i < count; ++i) {
        // Elements are a stride apart while components inside one are packed: with floats and
        // stride 16, component 1 of element 2 is at byte 36. The output drops the gaps.
        const uint8_t* element = first + i * stride;
        for (int c = 0; c < components; ++c, ++to) {
            const uint8_t* at = element + size_t(c) * componentBytes;
            *to = type == TINYGLTF_COMPONENT_TYPE_FLOAT ? Load<float>(at) : Normalised(type, at);
        }
    }
    return true;
}

// Widens unsigned components to 32 bits without scaling, whatever the accessor's normalised flag
// says. Signed and float types are refused, though an accessor without data or elements returns
// before that test.
bool AccessorReader::Integers(int index, int components, std::vector<uint32_t>& out) {
    const uint8_t* first = nullptr;
    size_t stride = 0, count = 0;
    int type = 0;
    bool zeros = false;
    if (!Locate(index, components, first, stride, count, type, zeros)) return false;
    out.assign(count * size_t(components), 0);
    if (zeros || count == 0) return true;
    if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        return Fail(index, "holds no unsigned integers");
    // The three types let through have different widths, so the width alone selects how each
    // component is read.
    const size_t componentBytes = ComponentBytes(type);
    uint32_t* to = out.data();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* element = first + i * stride;
        for (int c = 0; c < components; ++c, ++to) {
            const uint8_t* at = element + size_t(c) * componentBytes;
            *to = componentBytes == 1 ? *at : componentBytes == 2 ? Load<uint16_t>(at) : Load<uint32_t>(at);
        }
    }
    return true;
}

}  // namespace ombrel::gltf
