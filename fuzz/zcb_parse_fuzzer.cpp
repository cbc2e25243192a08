// Arbitrary bytes as a ZCB image, on a scene without a device: every chunk kind, cut, bad count,
// bad index and stray string must fail with a message and never read outside the buffer, and
// the assembly must link whatever was read. The same bytes also go through the object record
// reader, which every placed object's record starts with.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/message_box.h"
#include "scene/load/zcb_scene.h"

// A particle script that does not compile is reported in a message box. Where no display can
// show it, trying costs some twenty times the whole parse, so every box fails at once instead;
// its text still reaches stderr.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ombrel::platform::SetMessageBoxAnswerForTesting(-1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so a read one past the end is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    {
        ombrel::ZcbScene scene(nullptr);
        const bool loaded = scene.parse(bytes.data(), bytes.size(), "", nullptr);
        if (loaded != scene.lastError.empty()) std::abort();
    }
    ombrel::ZcbReader reader(bytes.data(), bytes.size());
    ombrel::DummyObject object;
    const bool read = ombrel::ZcbScene::ReadObjectRecord(reader, object);
    if (read == reader.overrun() || reader.position() > bytes.size()) std::abort();
    return 0;
}
