#pragma once
// Builds ZCB images in memory: the header, then chunks in the order they are added. Each chunk
// kind gets one method that writes its tag and whole body, so a file is a short run of calls;
// the primitives are public for chunk kinds that have no method yet and for writing damaged
// files on purpose.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scene/load/zcb_format.h"

namespace ombrel {

class ZcbWriter {
public:
    // Starts with the header; tests pass other values to make files the reader must refuse.
    explicit ZcbWriter(uint32_t headerTag = zcb::kHeaderTag, uint32_t fileType = zcb::kFileType);

    ZcbWriter& U8(uint8_t value);
    ZcbWriter& U16(uint16_t value);
    ZcbWriter& U32(uint32_t value);
    ZcbWriter& F32(float value);
    // The text and its zero byte; text holding a zero byte would end early when read.
    ZcbWriter& String(std::string_view text);
    ZcbWriter& Zeros(size_t count);
    ZcbWriter& Bytes(const void* data, size_t size);

    // A MAIN chunk; `version` other than 2 writes one the reader refuses.
    ZcbWriter& Main(const zcb::MainRecord& main, uint32_t version = zcb::kMainVersion);
    // The object record that opens a MESH, CAMS, LITE, SHAP or HELP record (no tag).
    ZcbWriter& Object(const zcb::ObjectRecord& object);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

    // Writes the image to `path`; on false `error` says why.
    bool Save(const std::string& path, std::string& error) const;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace ombrel
