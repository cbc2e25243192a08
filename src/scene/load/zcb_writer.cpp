/*
 * Serialises values into a growing byte vector and writes that vector to disk in one go. The
 * constructor puts down the two header words and the appending methods here add to the end, so
 * call order is file layout. Records go out field by field through the primitives, which keeps
 * struct padding out of the image.
 */
#include "scene/load/zcb_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/bytes.h"

namespace ombrel {

ZcbWriter::ZcbWriter(uint32_t headerTag, uint32_t fileType) { U32(headerTag).U32(fileType); }

ZcbWriter& ZcbWriter::U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

ZcbWriter& ZcbWriter::U16(uint16_t value) {
    uint8_t b[2];
    WriteU16LE(b, value);
    return Bytes(b, sizeof b);
}

ZcbWriter& ZcbWriter::U32(uint32_t value) {
    uint8_t b[4];
    WriteU32LE(b, value);
    return Bytes(b, sizeof b);
}

ZcbWriter& ZcbWriter::F32(float value) {
    uint32_t bits;
    // The bit pattern is kept, not the numeric value: 1.0f goes out as 0x3F800000, not as 1.
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
}

ZcbWriter& ZcbWriter::String(std::string_view text) {
    Bytes(text.data(), text.size());
    return U8(0);
}

ZcbWriter& ZcbWriter::Zeros(size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
}

// `data` must not point into bytes_, since the resize may move that storage before the copy. An
// empty view may carry a null pointer, so size 0 returns before memcpy.
ZcbWriter& ZcbWriter::Bytes(const void* data, size_t size) {
    // resize and copy rather than a ranged insert, which GCC 12 misreads as an overflow.
    if (size == 0) return *this;
    // Taken before the resize, which changes size(): 8 bytes held plus 4 new ones copies to offset
    // 8.
    const size_t at = bytes_.size();
    bytes_.resize(at + size);
    std::memcpy(bytes_.data() + at, data, size);
    return *this;
}

ZcbWriter& ZcbWriter::Main(const zcb::MainRecord& m, uint32_t version) {
    U32(zcb::kMainTag).U32(version).U32(m.firstFrame).U32(m.lastFrame).U32(m.frameRate).U32(m.unused);
    for (float f : m.firstColor) F32(f);
    for (float f : m.ambientColor) F32(f);
    String(m.comment);
    const zcb::RecordCounts& c = m.counts;
    U32(c.meshesA).U32(c.meshesB).U32(c.cameras).U32(c.lights).U32(c.shapes).U32(c.helpers);
    U32(c.controllers).U32(c.materials).U32(c.textures);
    return U32(m.unusedTail[0]).U32(m.unusedTail[1]);
}

ZcbWriter& ZcbWriter::Object(const zcb::ObjectRecord& o) {
    const TransformSample& t = o.transform;
    String(o.name).U32(uint32_t(o.id)).U32(uint32_t(o.parentId)).U32(uint32_t(o.targetId)).U8(o.unusedByte);
    F32(t.position.x).F32(t.position.y).F32(t.position.z);
    F32(t.rotation.x).F32(t.rotation.y).F32(t.rotation.z).F32(t.rotation.w);
    F32(t.scale.x).F32(t.scale.y).F32(t.scale.z);
    U32(o.unusedWord).U16(o.unusedShort).String(o.userProperties);
    for (float f : o.pivot) F32(f);
    return *this;
}

bool ZcbWriter::Save(const std::string& path, std::string& error) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
    // Closed even after a short write, and checked because buffered bytes may only reach the disk
    // here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path;
        // Leaves no truncated image behind; "wb" had already emptied any earlier file at this
        // path.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace ombrel
