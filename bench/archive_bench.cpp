// Archive reading against its natural limits: zlib's own uncompress for a fetched entry,
// memcpy for delta decoding, and lookup in a large directory.

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/filters.h"
#include "archive/qpk_archive.h"
#include "archive/qpk_writer.h"
#include "ratio_reporter.h"

namespace ombrel::bench {
namespace {

// Times fetching, delta decoding and directory lookup, the first two beside a plain library call
// that yields the same number of bytes. Function-local static fixtures write a scratch archive
// with QpkWriter, finish it, reopen it with QpkArchive and remove it on destruction, all outside
// the timing loops. Benchmarks that are compared share their input, so one time can be divided by
// the other. The ratios at the end refer to benchmarks by name, so renaming one or changing its
// arguments means changing them too.
constexpr size_t kFetchSize = 16u << 20;
constexpr size_t kDeltaSize = 64u << 20;
constexpr int kDirectoryEntries = 10000;

// Texture-like bytes: smooth runs with noise, which deflate packs about 3:1.
std::vector<uint8_t> TextureLikeBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345, level = 128;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top four bits are zero for about one state in 16, which sets the mean run length.
        // Bits 20 to 27 then give the new level. The noise below adds 0 to 7 and wraps within the
        // byte: 254 + 5 is stored as 3.
        if ((state >> 28) == 0) level = state >> 20 & 0xFF;
        bytes[i] = uint8_t(level + (state >> 29));
    }
    return bytes;
}

std::string ScratchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("ombrel-bench-") + name)).string();
}

// Holds the same 16 MiB in two forms, as an entry of an archive on disk and as a zlib stream in
// memory. A failed setup step aborts the process, so no figure comes from a half-built archive.
struct FetchFixture {
    std::string path = ScratchPath("fetch.qpk");
    QpkArchive archive;
    std::vector<uint8_t> stream;  // the zlib stream as stored, without the size word

    FetchFixture() {
        const std::vector<uint8_t> data = TextureLikeBytes(kFetchSize);
        QpkWriter writer;
        if (!writer.Begin(path) || !writer.Add("big", data.data(), uint32_t(data.size()), 1) || !writer.Finish() ||
            !archive.Open(path))
            std::abort();
        // Encoded with the same last argument, 1, as the entry above. uncompress expects a bare
        // zlib stream, so the four bytes in front of it are left out.
        const Buffer stored = EncodeChain(data.data(), uint32_t(data.size()), 1);
        stream.assign(stored.begin() + 4, stored.end());
    }
    ~FetchFixture() { std::filesystem::remove(path); }
};

FetchFixture& Fetch() {
    static FetchFixture fixture;
    return fixture;
}

void BM_ArchiveFetchZlib16MiB(benchmark::State& state) {
    const QpkArchive& archive = Fetch().archive;
    for (auto _ : state) {
        Buffer data = archive.Fetch("big");
        if (data.size() != kFetchSize) state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFetchSize));
}
BENCHMARK(BM_ArchiveFetchZlib16MiB)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress16MiB(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Fetch().stream;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[kFetchSize]);
        // uncompress reads this as the room available and overwrites it with the size produced, so
        // it is set afresh on each pass. The new array is left uninitialised, which keeps a
        // needless clear out of the time.
        uLongf length = kFetchSize;
        if (uncompress(out.get(), &length, stream.data(), uLong(stream.size())) != Z_OK) state.SkipWithError("zlib");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFetchSize));
}
BENCHMARK(BM_ZlibUncompress16MiB)->Unit(benchmark::kMillisecond);

struct DeltaBuffers {
    std::vector<uint8_t> in = TextureLikeBytes(kDeltaSize);
    // Filling with 1 writes to the whole buffer during setup, so the first touch of its pages is
    // not timed.
    std::vector<uint8_t> out = std::vector<uint8_t>(kDeltaSize, 1);
};

DeltaBuffers& Delta() {
    static DeltaBuffers buffers;
    return buffers;
}

void BM_DeltaDecode64MiB(benchmark::State& state) {
    DeltaBuffers& b = Delta();
    // Element width in bytes: 1, 2 and 4 are the Delta8, Delta16 and Delta32 rows of the ratios.
    // kDeltaSize is a multiple of each.
    const unsigned unit = unsigned(state.range(0));
    for (auto _ : state) {
        DeltaDecode(unit, b.in.data(), b.out.data(), kDeltaSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDeltaSize));
}
BENCHMARK(BM_DeltaDecode64MiB)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Memcpy64MiB(benchmark::State& state) {
    DeltaBuffers& b = Delta();
    for (auto _ : state) {
        std::memcpy(b.out.data(), b.in.data(), kDeltaSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDeltaSize));
}
BENCHMARK(BM_Memcpy64MiB)->Unit(benchmark::kMillisecond);

struct DirectoryFixture {
    std::string path = ScratchPath("directory.qpk");
    QpkArchive archive;
    std::vector<std::string> names;

    DirectoryFixture() {
        QpkWriter writer;
        if (!writer.Begin(path)) std::abort();
        for (int i = 0; i < kDirectoryEntries; ++i) {
            // The running number keeps names unique while the folders repeat: i = 40 gives
            // data/textures/set3/texture40.tga.
            names.push_back("data/textures/set" + std::to_string(i % 37) + "/texture" + std::to_string(i) + ".tga");
            const uint8_t byte = uint8_t(i);
            if (!writer.Add(names.back(), &byte, 1, 0)) std::abort();
        }
        if (!writer.Finish() || !archive.Open(path)) std::abort();
    }
    ~DirectoryFixture() { std::filesystem::remove(path); }
};

void BM_ArchiveLookup10000(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the 10000 entries are written once.
    static DirectoryFixture fixture;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.archive.GetEntrySize(fixture.names[i]));
        // 7919 shares no factor with 10000, so every name is visited before one repeats: 0, 7919,
        // 5838 and so on. A single subtraction keeps i in range only while there are at least 7919
        // names.
        i = i + 7919 < fixture.names.size() ? i + 7919 : i + 7919 - fixture.names.size();
    }
}
BENCHMARK(BM_ArchiveLookup10000);

// The lambda runs during static initialisation. An argument is part of a benchmark's name, hence
// the /1, /2 and /4.
const bool kRatios = [] {
    AddRatio({"BM_ArchiveFetchZlib16MiB", "BM_ZlibUncompress16MiB", 1.15, "archive Fetch / zlib uncompress (16 MiB)"});
    AddRatio({"BM_DeltaDecode64MiB/1", "BM_Memcpy64MiB", 3.0, "Delta8 decode / memcpy (64 MiB)"});
    AddRatio({"BM_DeltaDecode64MiB/2", "BM_Memcpy64MiB", 3.0, "Delta16 decode / memcpy (64 MiB)"});
    AddRatio({"BM_DeltaDecode64MiB/4", "BM_Memcpy64MiB", 3.0, "Delta32 decode / memcpy (64 MiB)"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
