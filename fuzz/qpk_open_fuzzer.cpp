// Arbitrary bytes as an archive file: Open must fail or succeed cleanly, and every entry it
// lists must fetch as null or exactly its stated size.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/qpk_archive.h"

namespace {

// An in-memory file, so each input costs no disk I/O.
struct MemFd {
    int fd = memfd_create("qpk-fuzz", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemFd file;
    if (file.fd < 0 || ftruncate(file.fd, 0) != 0) std::abort();
    if (size && pwrite(file.fd, data, size, 0) != ssize_t(size)) std::abort();

    ombrel::QpkArchive archive;
    if (!archive.Open(file.path)) return 0;
    for (size_t i = 0; i < archive.EntryCount(); ++i) {
        const auto entry = archive.Entry(i);
        uint32_t reported = 0;
        const ombrel::Buffer bytes = archive.Fetch(entry.name, reported);
        if (reported != entry.unpackedSize) std::abort();
        if (bytes && bytes.size() != entry.unpackedSize) std::abort();
        if (!archive.Contains(entry.name)) std::abort();
    }
    return 0;
}
