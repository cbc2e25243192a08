#pragma once
// Results that take time to make (spoken lines, the rendered score, the encoded soundtrack)
// kept in a folder under the build tree, each under the hash of everything it was made from.
// An entry that cannot be read is made again; a cache that cannot be written only costs time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::film {

/// FNV-1a, 64 bits, fed piece by piece; pieces are length-prefixed so ("ab","c") ≠ ("a","bc").
class Hasher {
public:
    Hasher& Add(std::string_view bytes);
    Hasher& Add(const void* bytes, size_t size) { return Add(std::string_view(static_cast<const char*>(bytes), size)); }
    Hasher& Add(double value);
    Hasher& Add(int64_t value);
    std::string Hex() const;

private:
    uint64_t h_ = 0xcbf29ce484222325ull;
    void Mix(const void* bytes, size_t size);
};

class Cache {
public:
    /// An empty folder name turns the cache off.
    explicit Cache(std::string folder) : folder_(std::move(folder)) {}
    bool Load(std::string_view kind, const std::string& key, std::vector<uint8_t>& bytes) const;
    void Store(std::string_view kind, const std::string& key, const std::vector<uint8_t>& bytes) const;
    /// Notes that the build used this entry (found or made), so Prune keeps it.
    void Keep(std::string_view kind, const std::string& key) const { kept_.push_back(Path(kind, key)); }
    /// Removes every entry the build did not use, so old versions do not pile up.
    void Prune() const;

private:
    std::string Path(std::string_view kind, const std::string& key) const;
    std::string folder_;
    mutable std::vector<std::string> kept_;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);
/// Writes through a temporary name, so a reader never sees half a file.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace ombrel::film
