// Arbitrary bytes as a script source: the compiler must end (no crash, no hang) with either
// diagnostics or an image, and every image it writes must load and run within a budget.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tools/smallc/file_store.h"
#include "script/script.h"

namespace {

using ombrel::script::cell;

class Quiet : public ombrel::script::HostOutput {
public:
    void Diagnostic(const char*, int, int, const char*, int, const char*) override {}
    void Print(const char*) override {}
};

cell AnyNative(ombrel::script::Machine*, const cell* params) { return params[0]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ombrel::smallc::FileStore store;  // no directory: includes find only the store's files
    store.Put("SmallScript.sma", std::string(reinterpret_cast<const char*>(data), size));
    store.Put("lib.inc", "const LIB = 3\nlib(v) return v + LIB\n");
    Quiet output;
    const char* argv[] = {"proggie", "SmallScript.sma"};
    ombrel::script::Compile(2, argv, store, output);
    const ombrel::smallc::StoredFile* image = store.Find("SmallScript.amx");
    if (!image) return 0;

    uint32_t length = 0, memory = 0;
    if (!ombrel::script::ImageLength(image->data.data(), image->data.size(), &length) ||
        !ombrel::script::ImageMemorySize(image->data.data(), image->data.size(), &memory) ||
        length != image->data.size() || memory < length)
        std::abort();  // the compiler wrote a header the host cannot use
    if (memory > (64u << 20)) return 0;
    std::vector<cell> block(memory / 4 + 1);
    std::memcpy(block.data(), image->data.data(), length);
    ombrel::script::Machine machine;
    if (ombrel::script::Init(machine, block.data(), memory) != ombrel::script::Error::None)
        std::abort();  // the loader rejects what the compiler wrote: one of them is wrong
    std::vector<ombrel::script::NativeEntry> natives;
    for (size_t i = 0; i < machine.natives.size(); ++i) {
        // Bind every native the image names to one function.
        const uint8_t* row = machine.nativeTable + 8 * i;
        const uint32_t offset = uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16 | uint32_t(row[3]) << 24;
        natives.push_back({machine.names + offset, AnyNative});
    }
    natives.push_back({nullptr, nullptr});
    if (ombrel::script::RegisterNatives(machine, natives.data()) != ombrel::script::Error::None) std::abort();
    machine.stepLimit = 20000;
    const cell args[4] = {1234, 0, -500, 10500};
    for (int i = 0; i < ombrel::script::PublicCount(machine); ++i) ombrel::script::Exec(machine, i, 4, args, nullptr);
    ombrel::script::Exec(machine, ombrel::script::kMainIndex, 0, nullptr, nullptr);
    return 0;
}
