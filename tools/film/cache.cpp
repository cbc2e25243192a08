/*
 * Names the results of build steps by a 64-bit hash of their inputs and keeps them as one file per
 * kind and key. The order of the Add calls is part of the key. With an empty folder name Load
 * fails and Store does nothing, so a caller has to make its result afresh. Prune deletes by
 * comparing with the paths that Keep noted, so it has to run after the last Keep.
 */
#include "cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace ombrel::film {

void Hasher::Mix(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
}

Hasher& Hasher::Add(std::string_view bytes) {
    const uint64_t size = bytes.size();
    Mix(&size, sizeof size);
    Mix(bytes.data(), bytes.size());
    return *this;
}

// Hashes the bit pattern, so 0.0 and -0.0 give different keys though they compare equal.
Hasher& Hasher::Add(double value) {
    Mix(&value, sizeof value);
    return *this;
}

Hasher& Hasher::Add(int64_t value) {
    Mix(&value, sizeof value);
    return *this;
}

std::string Hasher::Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h_));
    return text;
}

std::string Cache::Path(std::string_view kind, const std::string& key) const {
    return folder_ + "/" + std::string(kind) + "-" + key + ".bin";
}

bool Cache::Load(std::string_view kind, const std::string& key, std::vector<uint8_t>& bytes) const {
    return !folder_.empty() && ReadFile(Path(kind, key), bytes);
}

void Cache::Store(std::string_view kind, const std::string& key, const std::vector<uint8_t>& bytes) const {
    if (folder_.empty()) return;
    // Make the folder and its parents; failures show up as a failed write, which is harmless.
    for (size_t slash = folder_.find('/', 1); ; slash = folder_.find('/', slash + 1)) {
        // For build/cache this makes build, then, with no slash left, the whole path. Searching
        // from index 1 skips the leading slash of an absolute path.
        mkdir(folder_.substr(0, slash).c_str(), 0777);
        if (slash == std::string::npos) break;
    }
    WriteFile(Path(kind, key), bytes.data(), bytes.size());
}

void Cache::Prune() const {
    DIR* dir = folder_.empty() ? nullptr : opendir(folder_.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        const std::string path = folder_ + "/" + name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0 &&
            std::find(kept_.begin(), kept_.end(), path) == kept_.end()) {
            stale.push_back(path);
        }
    }
    // Deleting waits until the listing is done, so the folder does not change under readdir.
    closedir(dir);
    for (const std::string& path : stale) std::remove(path.c_str());
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    // fread returns 0 both at the end and on an error; after an error bytes holds a partial read.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    const std::string temporary = path + ".part" + std::to_string(getpid());
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    // Closing flushes the last buffered bytes, so a full disk may show only here, before the
    // rename.
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ombrel::film
