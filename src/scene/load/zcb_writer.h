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

// The records of each chunk family, declared with that family: mesh_record.h,
// material_records.h, object_records.h, animation_records.h.
namespace zcb {
struct MeshRecord;
struct TextureRecord;
struct MaterialRecord;
struct CameraRecord;
struct LightRecord;
struct ShapeRecord;
struct HelperRecord;
struct MotionChunk;
struct ControllerRecord;
}  // namespace zcb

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

    // One whole chunk each: tag, version, then the records. A counted chunk holds as many
    // records as the MAIN before it says; writing that MAIN right is the caller's part.
    // `version` defaults to the one the reader accepts.
    ZcbWriter& Meshes(const std::vector<zcb::MeshRecord>& records, uint32_t version = 6);
    ZcbWriter& Textures(const std::vector<zcb::TextureRecord>& records, uint32_t version = 2);
    ZcbWriter& Materials(const std::vector<zcb::MaterialRecord>& records, uint32_t version = 2);
    ZcbWriter& Cameras(const std::vector<zcb::CameraRecord>& records, uint32_t version = 2);
    ZcbWriter& Lights(const std::vector<zcb::LightRecord>& records, uint32_t version = 3);
    ZcbWriter& Shapes(const std::vector<zcb::ShapeRecord>& records, uint32_t version = 2);
    ZcbWriter& Helpers(const std::vector<zcb::HelperRecord>& records, uint32_t version = 2);
    ZcbWriter& Motion(const zcb::MotionChunk& chunk, uint32_t version = 4);
    ZcbWriter& Controllers(const std::vector<zcb::ControllerRecord>& records, uint32_t version = 2);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

    // Writes the image to `path`; on false `error` says why.
    bool Save(const std::string& path, std::string& error) const;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace ombrel
