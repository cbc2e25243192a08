#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/qpk_archive.h"
#include "gfx/d3dx.h"
#include "gfx/d3dx/image.h"
#include "gfx/d3dx/image_file.h"
#include "gfx/device.h"
#include "platform/message_box.h"
#include "scene/load/material_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {
namespace {

using gfx::D3DFMT_A8R8G8B8;
using gfx::D3DPOOL_MANAGED;
using gfx::D3DX_DEFAULT;

// Textures made from an opacity map alone take the map's id moved past every authored one.
constexpr uint32_t kSubstituteTextureIdOffset = 5000;
// Each alpha source of a material pulls its opacity just below 1, which is what sends the
// objects using it to the transparent sweep.
constexpr float kOpacityStep = 0.01f;

// Level 0 of a texture held locked for the life of the object.
class LockedLevel {
public:
    explicit LockedLevel(gfx::Texture* texture) : texture_(texture) {
        locked_ = texture_ && gfx::SUCCEEDED(texture_->LockRect(0, &rect_, nullptr, 0));
    }
    ~LockedLevel() {
        if (locked_) texture_->UnlockRect(0);
    }
    LockedLevel(const LockedLevel&) = delete;
    LockedLevel& operator=(const LockedLevel&) = delete;

    bool locked() const { return locked_; }
    uint8_t* Row(uint32_t y) const { return static_cast<uint8_t*>(rect_.pBits) + size_t(y) * size_t(rect_.Pitch); }

private:
    gfx::Texture* texture_;
    gfx::D3DLOCKED_RECT rect_{};
    bool locked_ = false;
};

gfx::Texture* CreateDeviceTexture(gfx::Device* device, uint32_t width, uint32_t height) {
    gfx::Texture* texture = nullptr;
    if (gfx::FAILED(
            gfx::D3DXCreateTexture(device, width, height, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
        return nullptr;
    return texture;
}

void BuildMipLevels(gfx::Texture* texture) { gfx::D3DXFilterTexture(texture, nullptr, D3DX_DEFAULT, D3DX_DEFAULT); }

// Makes the reader fail as on any other read past the end, so the load reports the chunk.
bool RunPastEnd(ZcbReader& r) { return r.Skip(r.remaining() + 1); }

Matrix MatrixFromThreeColumns(const float (&values)[12]) {
    MatrixArray cells = ToArray(MatrixIdentity());
    for (size_t row = 0; row < 4; ++row)
        for (size_t column = 0; column < 3; ++column) cells[row * 4 + column] = values[row * 3 + column];
    return MatrixFromArray(cells);
}

// No texture of the film comes near the image decoder's limits; a size beyond them is a damaged
// or hostile file, refused by name before anything is decoded or created.
bool RefuseOversizedTexture(ZcbScene& scene, const std::string& name, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0 || gfx::d3dx::ImageSizeAllowed(width, height)) return false;
    scene.SetError("Texture " + name + " is " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels, more than a texture may have (" + std::to_string(gfx::d3dx::kMaxImageSide) +
                   " per side, " + std::to_string(gfx::d3dx::kMaxImagePixels >> 20) + " M pixels)");
    return true;
}

bool ReadRawPixels(ZcbScene& scene, ZcbReader& r, Texture& texture) {
    uint32_t width = 0, height = 0;
    uint8_t alphaFlag = 0;
    if (!r.U32(width) || !r.U32(height) || !r.U8(alphaFlag)) return false;
    if (RefuseOversizedTexture(scene, texture.name, width, height)) return false;
    texture.hasAlpha = alphaFlag == 1;
    const uint64_t bytesPerPixel = texture.hasAlpha ? 4 : 3;
    // Checked before anything is allocated: a forged size must not reach the device.
    const uint64_t pixelCount = uint64_t(width) * uint64_t(height);
    if (pixelCount > r.remaining() / bytesPerPixel) return RunPastEnd(r);
    texture.width = width;
    texture.height = height;
    // An empty texture cannot exist on the device, and guessing a size would show garbage.
    gfx::Texture* created = pixelCount == 0 ? nullptr : CreateDeviceTexture(scene.device, width, height);
    if (!created) {
        scene.SetError("(1) Unable to create texture for " + texture.name);
        return false;
    }
    texture.deviceTexture.reset(created);
    {
        LockedLevel level(created);
        if (!level.locked()) {
            scene.SetError("(1) Unable to lock texture of " + texture.name);
            return false;
        }
        // The bytes were counted above, so these reads cannot fail.
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* out = level.Row(y);
            for (uint32_t x = 0; x < width; ++x, out += 4) {
                uint8_t red = 0, green = 0, blue = 0, alpha = 255;
                r.U8(red), r.U8(green), r.U8(blue);
                if (texture.hasAlpha) r.U8(alpha);
                out[0] = blue, out[1] = green, out[2] = red, out[3] = alpha;
            }
        }
    }
    BuildMipLevels(created);
    return true;
}

// The decoder reports every palettised image as A8R8G8B8, palette alpha or not, so for those
// the texels say whether the alpha means anything. PNG colour type 3, BMP of up to 8 bits and
// TGA types 1 and 9 are the palettised kinds; TGA is what is left after the other signatures.
bool IsPalettisedImage(const uint8_t* bytes, size_t size) {
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::equal(kPngSignature, kPngSignature + 8, bytes)) return size > 25 && bytes[25] == 3;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        if (size < 30) return false;
        const size_t bitsAt = bytes[14] == 12 ? 24 : 28;
        return (bytes[bitsAt] | bytes[bitsAt + 1] << 8) <= 8;
    }
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return false;  // JPEG
    return size >= 18 && (bytes[2] == 1 || bytes[2] == 9);
}

bool IsPalettisedImageFile(const std::string& path) {
    uint8_t head[32] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return IsPalettisedImage(head, got);
}

bool AnyTranslucentTexel(gfx::Texture* texture, uint32_t width, uint32_t height) {
    LockedLevel level(texture);
    if (!level.locked()) return true;  // cannot tell: keep what the format says
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* texel = level.Row(y);
        for (uint32_t x = 0; x < width; ++x, texel += 4)
            if (texel[3] != 255) return true;
    }
    return false;
}

struct FoundImage {
    gfx::Ref<gfx::Texture> texture;
    gfx::D3DXIMAGE_INFO info{};
    bool palettised = false;
};

enum class Lookup { kFound, kNotFound, kRefused };

// The first bytes of a file on disk hold the size of every image kind the decoder reads.
bool OversizedImageFile(ZcbScene& scene, const std::string& name, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::vector<uint8_t> head(64 * 1024);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::fclose(file);
    uint64_t width = 0, height = 0;
    return gfx::d3dx::DeclaredImageSize(head.data(), head.size(), width, height) &&
           RefuseOversizedTexture(scene, name, width, height);
}

// The image file from the archive under the base directory, then under its base name; then from
// disk under the same two names, and last as authored with a single level. An image too large
// for any texture ends the lookup with its own message.
Lookup FindImage(ZcbScene& scene, const std::string& name, FoundImage& found) {
    const size_t separator = name.rfind('\\');
    const std::string baseName = separator == std::string::npos ? name : name.substr(separator + 1);
    const std::string fullName = scene.baseDirectory + baseName;
    // Nothing can be made without a device, and opening whatever a damaged file names (a pipe,
    // a device node) could block the load.
    if (!scene.device) return Lookup::kNotFound;
    gfx::Texture* texture = nullptr;
    if (scene.archive) {
        Buffer bytes = scene.archive->Fetch(fullName);
        if (!bytes) bytes = scene.archive->Fetch(baseName);
        uint64_t width = 0, height = 0;
        if (bytes && gfx::d3dx::DeclaredImageSize(bytes.data(), bytes.size(), width, height) &&
            RefuseOversizedTexture(scene, name, width, height))
            return Lookup::kRefused;
        if (bytes &&
            gfx::SUCCEEDED(gfx::D3DXCreateTextureFromFileInMemoryEx(
                scene.device, bytes.data(), uint32_t(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &found.info, nullptr, &texture))) {
            found.texture.reset(texture);
            found.palettised = IsPalettisedImage(bytes.data(), bytes.size());
            return Lookup::kFound;
        }
    }
    const struct {
        const std::string& path;
        uint32_t mipLevels;
    } attempts[] = {{fullName, D3DX_DEFAULT}, {baseName, D3DX_DEFAULT}, {name, 1}};
    for (const auto& attempt : attempts) {
        if (OversizedImageFile(scene, name, attempt.path)) return Lookup::kRefused;
        if (gfx::SUCCEEDED(gfx::D3DXCreateTextureFromFileExA(
                scene.device, attempt.path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, attempt.mipLevels, 0, D3DFMT_A8R8G8B8,
                D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &found.info, nullptr, &texture))) {
            found.texture.reset(texture);
            found.palettised = IsPalettisedImageFile(attempt.path);
            return Lookup::kFound;
        }
    }
    return Lookup::kNotFound;
}

// Copies a loaded image into a texture of its own with the alpha channel made opaque; the
// loaded texels are four bytes whatever the file stored.
bool MakeOpaque(ZcbScene& scene, Texture& texture, gfx::Texture* loaded, gfx::D3DFORMAT fileFormat) {
    gfx::Texture* opaque = CreateDeviceTexture(scene.device, texture.width, texture.height);
    if (!opaque) {
        scene.SetError("Unable to create texture for " + texture.name);
        return false;
    }
    texture.deviceTexture.reset(opaque);
    LockedLevel source(loaded);
    if (!source.locked()) {
        scene.SetError("Unable to lock source texture for " + texture.name);
        return false;
    }
    LockedLevel destination(opaque);
    if (!destination.locked()) {
        scene.SetError("Unable to lock destination texture for " + texture.name);
        return false;
    }
    const bool grey = fileFormat == gfx::D3DFMT_L8;
    if (!grey && fileFormat != gfx::D3DFMT_R8G8B8 && fileFormat != gfx::D3DFMT_X8R8G8B8) {
        scene.SetError("Invalid pixel format in " + texture.name);
        return false;
    }
    for (uint32_t y = 0; y < texture.height; ++y) {
        const uint8_t* in = source.Row(y);
        uint8_t* out = destination.Row(y);
        for (uint32_t x = 0; x < texture.width; ++x, in += 4, out += 4) {
            out[0] = in[0];
            out[1] = grey ? in[0] : in[1];
            out[2] = grey ? in[0] : in[2];
            out[3] = 255;
        }
    }
    return true;
}

bool ReadImageFile(ZcbScene& scene, Texture& texture) {
    FoundImage found;
    const Lookup lookup = FindImage(scene, texture.name, found);
    if (lookup == Lookup::kRefused) return false;
    if (lookup == Lookup::kNotFound) {
        scene.SetError("Texture " + texture.name + " not found");
        return false;
    }
    texture.width = found.info.Width;
    texture.height = found.info.Height;
    if (found.info.Format == D3DFMT_A8R8G8B8) {
        texture.hasAlpha = !found.palettised || AnyTranslucentTexel(found.texture.get(), texture.width, texture.height);
        texture.deviceTexture = std::move(found.texture);
    } else if (!MakeOpaque(scene, texture, found.texture.get(), found.info.Format)) {
        return false;
    }
    BuildMipLevels(texture.deviceTexture.get());
    return true;
}

bool ReadTexture(ZcbScene& scene, ZcbReader& r) {
    auto texture = std::make_unique<Texture>(scene.device);
    uint8_t storage = 0;
    if (!r.String(texture->name) || !r.U32(texture->id) || !r.U8(storage)) return false;
    if (storage == zcb::kQuantizedTexture) {
        scene.SetError("Quantized textures are not supported: " + texture->name);
        return false;
    }
    if (storage == zcb::kRawPixelTexture ? !ReadRawPixels(scene, r, *texture) : !ReadImageFile(scene, *texture))
        return false;
    float matrix[12] = {};
    if (!r.F32s(texture->parameters, 4) || !r.F32s(matrix, 12)) return false;
    texture->parameterMatrix = MatrixFromThreeColumns(matrix);
    scene.textures.push_back(std::move(texture));
    return true;
}

// The authored value is the count / 100, truncated toward zero. Values outside the integer
// range (or not a number) would make the conversion undefined; they count as no shells.
int32_t ShellCountOf(float value) {
    const float scaled = value * 100.0f;
    if (!(std::fabs(scaled) < 2147483648.0f)) return 0;
    return static_cast<int32_t>(scaled);
}

bool ReadMaterial(ZcbScene& scene, ZcbReader& r) {
    auto material = std::make_unique<Material>(scene.device);
    Material& m = *material;
    float reflection = 0.0f;
    float ambient[3] = {}, diffuse[3] = {}, specular[3] = {};
    float gloss = 0.0f, level = 0.0f, selfIllumination = 0.0f, alpha = 0.0f;
    float shells = 0.0f, shellLength = 0.0f;
    float uvOffset[2] = {}, uvTiling[2] = {}, uvRotation[12] = {};
    uint32_t blendMode = 0;
    const bool ok = r.String(m.name) && r.U32(m.id) && r.Skip(4) && r.U32(m.diffuseTextureId) && r.Skip(16) &&
                    r.U32(m.opacityTextureId) && r.Skip(4) && r.U32(m.detailTextureId) && r.U32(m.sphereTextureId) &&
                    r.Skip(8) && r.Skip(40) && r.F32(reflection) && r.Skip(4) && r.F32s(ambient, 3) &&
                    r.F32s(diffuse, 3) && r.F32s(specular, 3) && r.Skip(12) && r.Skip(4) && r.Skip(6) &&
                    r.U32(blendMode) && r.F32(gloss) && r.F32(level) && r.F32(selfIllumination) && r.F32(alpha) &&
                    r.Skip(16) && r.F32(shells) && r.F32(shellLength) && r.F32s(uvOffset, 2) && r.F32s(uvTiling, 2) &&
                    r.F32s(uvRotation, 12);
    if (!ok) return false;

    m.blendMode = BlendMode(blendMode);
    m.reflectivity = 1.0f - reflection;
    m.envMapped = m.reflectivity != 0.0f;
    gfx::D3DMATERIAL8& d = m.d3dMaterial;
    d.Ambient = {ambient[0], ambient[1], ambient[2], alpha};
    d.Diffuse = {diffuse[0], diffuse[1], diffuse[2], alpha};
    d.Specular = {specular[0] * level, specular[1] * level, specular[2] * level, alpha};
    d.Emissive = {d.Specular.r * selfIllumination, d.Specular.g * selfIllumination, d.Specular.b * selfIllumination,
                  alpha};
    d.Power = gloss * 32.0f;
    m.opacity = alpha;
    m.shellCount = ShellCountOf(shells);
    m.hasShells = m.shellCount > 0;
    m.shellLength = shellLength * 100.0f;
    m.uvOffset = {uvOffset[0], uvOffset[1]};
    m.uvTiling = {uvTiling[0], uvTiling[1]};
    m.uvRotation = MatrixFromThreeColumns(uvRotation);
    scene.materials.push_back(std::move(material));
    return true;
}

// An opacity map with nothing to lay it on gets an opaque white texture of its size.
Texture* AddSubstituteTexture(ZcbScene& scene, const Material& material, const Texture& opacity) {
    auto texture = std::make_unique<Texture>(scene.device);
    texture->id = opacity.id + kSubstituteTextureIdOffset;
    texture->width = opacity.width;
    texture->height = opacity.height;
    texture->hasAlpha = true;
    std::copy(std::begin(opacity.parameters), std::end(opacity.parameters), texture->parameters);
    texture->parameterMatrix = opacity.parameterMatrix;
    gfx::Texture* created = CreateDeviceTexture(scene.device, texture->width, texture->height);
    if (!created) {
        scene.SetError("Unable to build texture for " + material.name);
        return nullptr;
    }
    texture->deviceTexture.reset(created);
    {
        LockedLevel level(created);
        if (!level.locked()) {
            scene.SetError("Unable to lock texture of " + material.name + " for building");
            return nullptr;
        }
        for (uint32_t y = 0; y < texture->height; ++y) std::fill_n(level.Row(y), size_t(texture->width) * 4, 255);
    }
    BuildMipLevels(created);
    scene.textures.push_back(std::move(texture));
    return scene.textures.back().get();
}

// Writes the opacity map's blue channel into the diffuse texture's alpha; both are level 0 of
// the same size, and may be one texture.
bool MergeOpacity(ZcbScene& scene, const Material& material, Texture& diffuse, const Texture& opacity) {
    LockedLevel opacityLevel(opacity.deviceTexture.get());
    if (!opacityLevel.locked()) {
        scene.SetError("Unable to lock opacity texture of " + opacity.name);
        return false;
    }
    const bool shared = &diffuse == &opacity;
    std::unique_ptr<LockedLevel> diffuseLock;
    if (!shared) {
        diffuseLock = std::make_unique<LockedLevel>(diffuse.deviceTexture.get());
        if (!diffuseLock->locked()) {
            scene.SetError("Unable to lock texture of " + material.name);
            return false;
        }
    }
    const LockedLevel& diffuseLevel = shared ? opacityLevel : *diffuseLock;
    for (uint32_t y = 0; y < diffuse.height; ++y) {
        const uint8_t* in = opacityLevel.Row(y);
        uint8_t* out = diffuseLevel.Row(y);
        for (uint32_t x = 0; x < diffuse.width; ++x, in += 4, out += 4) out[3] = in[0];
    }
    return true;
}

}  // namespace

bool ZcbScene::ReadTextures(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != zcb::kTexturesVersion) {
        SetError("Invalid texture chunk");
        return false;
    }
    for (uint32_t i = 0; i < counts.textures; ++i)
        if (!ReadTexture(*this, r)) return false;
    return true;
}

bool ZcbScene::ReadMaterials(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != zcb::kMaterialsVersion) {
        SetError("Invalid material chunk");
        return false;
    }
    for (uint32_t i = 0; i < counts.materials; ++i)
        if (!ReadMaterial(*this, r)) return false;
    return true;
}

bool ZcbScene::LinkMaterials() {
    // A material names no texture with id 0, even in a file where some texture carries that id.
    const auto textureOf = [this](uint32_t id) { return id == 0 ? nullptr : FindTextureById(id); };
    for (const std::unique_ptr<Material>& owned : materials) {
        Material& m = *owned;
        m.diffuseTexture = textureOf(m.diffuseTextureId);
        m.sphereTexture = textureOf(m.sphereTextureId);
        m.detailTexture = textureOf(m.detailTextureId);
        Texture* opacity = textureOf(m.opacityTextureId);
        if (m.diffuseTexture && m.diffuseTexture->hasAlpha) m.opacity -= kOpacityStep;
        if (m.sphereTexture && m.sphereTexture->hasAlpha) m.opacity -= kOpacityStep;
        if (!opacity) continue;

        if (!m.diffuseTexture) {
            m.diffuseTexture = AddSubstituteTexture(*this, m, *opacity);
            if (!m.diffuseTexture) return false;
        }
        Texture& diffuse = *m.diffuseTexture;
        if (diffuse.width != opacity->width || diffuse.height != opacity->height) {
            // The box comes first; whoever reports the failed load then has its text too.
            SetError("Opacity map has to have the same dimensions as the primary texmap!");
            platform::MessageBoxA(nullptr, lastError.c_str(), "Error", platform::MB_OK);
            return false;
        }
        if (!MergeOpacity(*this, m, diffuse, *opacity)) return false;
        diffuse.hasAlpha = true;
        BuildMipLevels(diffuse.deviceTexture.get());
        m.opacity -= kOpacityStep;
    }
    return true;
}

ZcbWriter& ZcbWriter::Textures(const std::vector<zcb::TextureRecord>& records, uint32_t version) {
    U32(zcb::kTexturesTag).U32(version);
    for (const zcb::TextureRecord& t : records) {
        String(t.name).U32(t.id).U8(t.storage);
        if (t.storage == zcb::kRawPixelTexture)
            U32(t.width).U32(t.height).U8(t.alphaFlag).Bytes(t.pixels.data(), t.pixels.size());
        for (float f : t.parameters) F32(f);
        for (float f : t.matrix) F32(f);
    }
    return *this;
}

ZcbWriter& ZcbWriter::Materials(const std::vector<zcb::MaterialRecord>& records, uint32_t version) {
    U32(zcb::kMaterialsTag).U32(version);
    const auto floats = [this](const float* values, size_t count) {
        for (size_t i = 0; i < count; ++i) F32(values[i]);
    };
    for (const zcb::MaterialRecord& m : records) {
        String(m.name).U32(m.id).Zeros(4).U32(m.diffuseTextureId).Zeros(16).U32(m.opacityTextureId).Zeros(4);
        U32(m.detailTextureId).U32(m.sphereTextureId).Zeros(8).Zeros(40).F32(m.reflection).Zeros(4);
        floats(m.ambient, 3);
        floats(m.diffuse, 3);
        floats(m.specular, 3);
        Zeros(12).Zeros(4).Zeros(6).U32(m.blendMode);
        F32(m.gloss).F32(m.specularLevel).F32(m.selfIllumination).F32(m.alpha).Zeros(16);
        F32(m.shells).F32(m.shellLength);
        floats(m.uvOffset, 2);
        floats(m.uvTiling, 2);
        floats(m.uvRotation, 12);
    }
    return *this;
}

}  // namespace ombrel
