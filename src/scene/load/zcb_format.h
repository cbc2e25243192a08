#pragma once
// What the ZCB reader and writer agree on: the tags and the values of the records shared by
// every chunk kind. A file is "ZCB!", a u32 file type, then chunks of a 4-byte tag and a body
// that begins with its u32 version; nothing gives a chunk's length.

#include <cstdint>
#include <string>

#include "scene/transform_sample.h"

namespace ombrel::zcb {

// Tags as the four ASCII bytes read as one little-endian u32.
constexpr uint32_t Tag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

constexpr uint32_t kHeaderTag = Tag("ZCB!");
constexpr uint32_t kFileType = 0x1000;

constexpr uint32_t kMainTag = Tag("MAIN");
constexpr uint32_t kMeshTag = Tag("MESH");
constexpr uint32_t kCamerasTag = Tag("CAMS");
constexpr uint32_t kLightsTag = Tag("LITE");
constexpr uint32_t kShapesTag = Tag("SHAP");
constexpr uint32_t kHelpersTag = Tag("HELP");
constexpr uint32_t kTexturesTag = Tag("TEXM");
constexpr uint32_t kMaterialsTag = Tag("MATL");
constexpr uint32_t kControllersTag = Tag("CTRL");
constexpr uint32_t kMoveTag = Tag("MOVE");

constexpr uint32_t kMainVersion = 2;

// The four bytes of a tag as text, for messages; bytes outside printable ASCII become '?'.
inline std::string TagText(uint32_t tag) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (8 * i)) & 0xFF);
        if (c >= 0x20 && c < 0x7F) text[size_t(i)] = c;
    }
    return text;
}

// How many records each counted chunk holds: the counted chunks carry no count of their own.
struct RecordCounts {
    uint32_t meshesA = 0;  // the MESH chunk holds meshesA + meshesB records
    uint32_t meshesB = 0;
    uint32_t cameras = 0;
    uint32_t lights = 0;
    uint32_t shapes = 0;
    uint32_t helpers = 0;
    uint32_t controllers = 0;
    uint32_t materials = 0;
    uint32_t textures = 0;
    bool operator==(const RecordCounts&) const = default;
};

// The MAIN chunk's body after its version.
struct MainRecord {
    uint32_t firstFrame = 0;
    uint32_t lastFrame = 0;
    uint32_t frameRate = 0;
    uint32_t unused = 0;
    float firstColor[3] = {};
    float ambientColor[3] = {};
    std::string comment;
    RecordCounts counts;
    uint32_t unusedTail[2] = {};
};

// The head of every MESH, CAMS, LITE, SHAP and HELP record.
struct ObjectRecord {
    std::string name;
    int32_t id = 0;
    int32_t parentId = 0;
    int32_t targetId = 0;
    uint8_t unusedByte = 0;
    TransformSample transform;
    uint32_t unusedWord = 0;
    uint16_t unusedShort = 0;
    std::string userProperties;
    float pivot[7] = {};
};

// Fixed part of an object record: everything but its two strings.
constexpr size_t kObjectRecordFixedBytes = 87;

}  // namespace ombrel::zcb
