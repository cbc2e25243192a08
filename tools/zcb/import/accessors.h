#pragma once
// Reading glTF accessors into plain arrays. Every read is checked first: the accessor, its
// buffer view and its buffer must exist, the element type must be what the attribute needs,
// and the last element must end inside both the view and the buffer; a file that breaks any
// of it is refused with a message naming the accessor, never read past its end.

#include <cstdint>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

namespace ombrel::gltf {

class AccessorReader {
public:
    explicit AccessorReader(const tinygltf::Model& model) : model_(model) {}

    // `components` floats per element. Integer components are accepted when the accessor is
    // normalised (or `normalise` is set, as for weights and rotations) and mapped to 0…1 or −1…1.
    bool Floats(int accessor, int components, std::vector<float>& out, bool normalise = false);
    // Unsigned integers (UNSIGNED_BYTE, UNSIGNED_SHORT, UNSIGNED_INT), `components` per element.
    bool Integers(int accessor, int components, std::vector<uint32_t>& out);
    // The element count an accessor claims, or −1 when it does not exist.
    long long Count(int accessor) const;
    // Why the last read failed.
    const std::string& error() const { return error_; }

private:
    bool Locate(int accessor, int components, const uint8_t*& first, size_t& stride, size_t& count,
                int& componentType, bool& zeros);
    bool Fail(int accessor, const std::string& why);

    const tinygltf::Model& model_;
    std::string error_;
};

}  // namespace ombrel::gltf
