// Arbitrary bytes as an image: Init must reject it or every call must end, within an instruction
// budget, with a result or an error code, never touching memory outside the block.

#include <cstdint>
#include <cstring>
#include <vector>

#include "script/script.h"

namespace {

using ombrel::script::cell;

cell AnyNative(ombrel::script::Machine* m, const cell* params) {
    // Exercise the native helpers on whatever the script passed.
    if (params[0] >= 4) {
        char text[64];
        ombrel::script::ReadString(*m, params[1], text, sizeof text);
        if (cell* p = ombrel::script::Address(*m, params[1])) *p = cell(uint32_t(*p) + 1);
    }
    return params[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t length = 0, memory = 0;
    if (!ombrel::script::ImageLength(data, size, &length) || !ombrel::script::ImageMemorySize(data, size, &memory))
        return 0;
    // The host allocates what the header asks for (within reason) and copies the stated length.
    if (memory > (1u << 20) || length > size || length > memory) return 0;
    std::vector<cell> block(memory / 4 + 1);
    std::memcpy(block.data(), data, length);
    ombrel::script::Machine machine;
    if (ombrel::script::Init(machine, block.data(), memory) != ombrel::script::Error::None) return 0;
    std::vector<ombrel::script::NativeEntry> natives;
    for (size_t i = 0; i < machine.natives.size(); ++i) {
        const uint8_t* row = machine.nativeTable + 8 * i;
        const uint32_t offset = uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16 | uint32_t(row[3]) << 24;
        if (i % 3 != 2) natives.push_back({machine.names + offset, AnyNative});  // leave some unbound
    }
    natives.push_back({nullptr, nullptr});
    ombrel::script::RegisterNatives(machine, natives.data());
    machine.stepLimit = 10000;
    const cell args[4] = {1, -1, 0x7FFFFFFF, int32_t(0x80000000u)};
    for (int i = 0; i < ombrel::script::PublicCount(machine) && i < 16; ++i)
        ombrel::script::Exec(machine, i, 4, args, nullptr);
    ombrel::script::Exec(machine, ombrel::script::kMainIndex, 0, nullptr, nullptr);
    return 0;
}
