/*
 * Puts a script through the compiler and the loader, so that tests can run it or read its
 * diagnostics. CompileAndLoad passes source and includes through a file store, checks the sizes in
 * the image and sets up the machine on a copy of it. Describe turns recorded diagnostics into text
 * for failure messages.
 */
#include "harness.h"

#include <cstring>

namespace ombrel::script::testing {

bool CompileAndLoad(const std::string& source, LoadedScript& script, RecordingOutput& output,
                    const std::vector<std::pair<std::string, std::string>>& includes, smallc::FileStore* storeOut) {
    smallc::FileStore local;
    smallc::FileStore& store = storeOut ? *storeOut : local;
    store.Put("SmallScript.sma", source);
    for (const auto& [name, text] : includes) store.Put(name, text);
    const char* argv[] = {"proggie", "SmallScript.sma"};
    Compile(2, argv, store, output);
    const smallc::StoredFile* image = store.Find("SmallScript.amx");
    if (!image) return false;
    // Load as the host does: header first, a block of the stated memory size, then the image.
    uint32_t length = 0, memory = 0;
    if (!ImageLength(image->data.data(), image->data.size(), &length) ||
        !ImageMemorySize(image->data.data(), image->data.size(), &memory) || length > image->data.size() ||
        length > memory)
        return false;
    // Rounds up for a size that is no multiple of 4: 10 bytes give 3 cells, 12 bytes.
    script.block.assign(memory / 4 + 1, 0);
    std::memcpy(script.block.data(), image->data.data(), length);
    // image points into the store, so the store may be emptied only after the copy.
    store.Clear();
    script.loaded = Init(script.machine, script.block.data(), memory) == Error::None;
    return script.loaded;
}

std::string Describe(const std::vector<Diagnostic>& diagnostics) {
    std::string out;
    for (const Diagnostic& d : diagnostics) {
        char location[512];
        FormatLocation(location, sizeof location, d.file.c_str(), d.line, d.line, d.kind.c_str(), d.number);
        out += location + d.message;
    }
    return out;
}

}  // namespace ombrel::script::testing
