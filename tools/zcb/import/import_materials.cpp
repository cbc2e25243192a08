// Materials and their textures. glTF describes surfaces by metal and roughness, the engine by
// a specular highlight and a self-illumination that shines in the specular colour; the rule
// between them is in this folder's README.

#include <algorithm>
#include <cmath>
#include <tiny_gltf.h>

#include "gfx/d3dx/image_file.h"
#include "importer.h"

namespace ombrel::gltf {

namespace {

// Translates glTF materials into engine material records and decodes the textures they refer to.
// ImportMaterials has to run before meshes are read, since it fills materialIds, from which
// MaterialFor answers for a primitive. TextureFor decodes a picture on first use and remembers its
// id, so materials can share it. Both return an id and not a success flag, so callers look at
// error to learn of a failure. Component reads one colour entry and takes the fallback when it is
// absent or not finite.
float Component(const std::vector<double>& values, size_t i, double fallback) {
    return float(i < values.size() && std::isfinite(values[i]) ? values[i] : fallback);
}

}  // namespace

bool Importer::ImportMaterials() {
    for (size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& g = model.materials[i];
        const std::string where = "material " + (g.name.empty() ? std::to_string(i) : g.name);
        const tinygltf::PbrMetallicRoughness& pbr = g.pbrMetallicRoughness;
        const tinygltf::Value& extras = OmbrelExtras(g.extras);

        zcb::MaterialRecord m;
        m.name = g.name.empty() ? "material " + std::to_string(i) : g.name;
        // Ids are positions plus 1, which leaves 0 free; defaultMaterial uses 0 for not made yet.
        m.id = uint32_t(out.records.materials.size()) + 1;
        Vector3 base{Component(pbr.baseColorFactor, 0, 1), Component(pbr.baseColorFactor, 1, 1), Component(pbr.baseColorFactor, 2, 1)};
        const float baseAlpha = Component(pbr.baseColorFactor, 3, 1);
        m.diffuse[0] = m.ambient[0] = base.x;
        m.diffuse[1] = m.ambient[1] = base.y;
        m.diffuse[2] = m.ambient[2] = base.z;

        // Opaque materials ignore alpha, so neither the factor nor the picture's fourth channel is
        // carried over.
        bool keepAlpha = false;
        if (g.alphaMode == "BLEND") {
            m.alpha = baseAlpha;
            keepAlpha = true;
        } else if (g.alphaMode == "MASK") {
            m.alpha = baseAlpha;
            keepAlpha = true;
            Warn("alpha mask is drawn as a blend (the engine has no alpha cut-off)", where);
        }
        if (pbr.baseColorTexture.index >= 0) {
            if (pbr.baseColorTexture.texCoord != 0) Warn("a second texture coordinate set is not imported", where);
            if (pbr.baseColorTexture.extensions.count("KHR_texture_transform"))
                Warn("texture transforms are not imported", where);
            m.diffuseTextureId = TextureFor(pbr.baseColorTexture.index, keepAlpha, where);
            // TextureFor also returns 0 for a picture dropped with a warning, so only error tells
            // whether to stop.
            if (!error.empty()) return false;
        }

        // Metallic-roughness: a Blinn-Phong power matching the roughness, a highlight that fades
        // as the surface gets rough, and tinted by the base colour as it gets metallic.
        const double roughness = std::clamp(std::isfinite(pbr.roughnessFactor) ? pbr.roughnessFactor : 1.0, 0.0, 1.0);
        const double metallic = std::clamp(std::isfinite(pbr.metallicFactor) ? pbr.metallicFactor : 1.0, 0.0, 1.0);
        // The floor keeps the division below finite at roughness 0.
        const double alpha = std::max(roughness * roughness, 1e-3);
        // Roughness 0.5 gives alpha 0.25, a power of 2 / 0.0625 - 2 = 30, gloss 0.9375 and
        // specular level 0.5. Very smooth surfaces stop at 128, gloss 4; roughness 1 gives 0 for
        // both.
        const double power = std::clamp(2.0 / (alpha * alpha) - 2.0, 0.0, 128.0);
        m.gloss = float(power / 32.0);
        m.specularLevel = float(1.0 - roughness);
        Vector3 specular{1.0f, 1.0f, 1.0f};
        // Runs from white at metallic 0 to the base colour at 1; a base of 0.2 at metallic 0.5
        // gives 0.6.
        specular = specular + (base - specular) * float(metallic);

        // An emissive colour brighter than 1 (KHR_materials_emissive_strength) keeps its hue at
        // the engine's full brightness.
        float strength = 1.0f;
        if (const auto found = g.extensions.find("KHR_materials_emissive_strength"); found != g.extensions.end())
            strength = float(std::max(Number(found->second, "emissiveStrength", 1.0), 0.0));
        const Vector3 glow = Vector3{Component(g.emissiveFactor, 0, 0), Component(g.emissiveFactor, 1, 0),
                                     Component(g.emissiveFactor, 2, 0)} * strength;
        const float emissive = std::max({glow.x, glow.y, glow.z});
        if (emissive > 0.0f) {
            // The glow's hue replaces the tint found above, scaled until its largest channel is 1.
            specular = glow / emissive;
            // Roughness 1 gives level 0, and the next line divides by it.
            m.specularLevel = std::max(m.specularLevel, 1e-3f);
            // Level times self-illumination comes back to the glow's brightness, at most 1. A glow
            // of (2, 1, 0) at level 0.5 gives the colour (1, 0.5, 0) and self-illumination 2.
            m.selfIllumination = std::min(emissive, 1.0f) / m.specularLevel;
        }
        m.selfIllumination = float(Number(extras, "selfIllumination", m.selfIllumination));
        m.specular[0] = specular.x, m.specular[1] = specular.y, m.specular[2] = specular.z;

        if (g.normalTexture.index >= 0) Warn("normal texture is not imported", where);
        if (g.occlusionTexture.index >= 0) Warn("occlusion texture is not imported", where);
        if (g.emissiveTexture.index >= 0) Warn("emissive texture is not imported", where);
        if (pbr.metallicRoughnessTexture.index >= 0) Warn("metallic-roughness texture is not imported", where);
        for (const auto& [name, value] : g.extensions)
            if (name != "KHR_materials_emissive_strength") Warn("extension " + name + " is not imported", where);

        // The engine's own features.
        const double shells = Number(extras, "shells", 0.0);
        if (shells >= 1.0) {
            // The count is stored in hundredths, a touch above the exact fraction: 16.7 shells
            // become 16 and are stored as 0.1601. More than 64 count as 64.
            m.shells = float(std::floor(std::min(shells, 64.0))) / 100.0f + 0.0001f;
            m.shellLength = float(Number(extras, "shellLength", 1.0)) / 100.0f;
        }
        const double reflectivity = Number(extras, "cubeMap", 0.0);
        // Stored the other way round: a cubeMap of 0.25 gives 0.75. At 0 or below the record keeps
        // its default.
        if (reflectivity > 0.0) m.reflection = float(1.0 - std::min(reflectivity, 1.0));
        // The extras name glTF texture indices. A missing key gives 0, while an index out of range
        // fails the import through error, tested below.
        const auto textureExtra = [&](const char* key) -> uint32_t {
            if (!extras.IsObject() || !extras.Has(key) || !extras.Get(key).IsNumber()) return 0;
            return TextureFor(extras.Get(key).GetNumberAsInt(), false, where);
        };
        m.sphereTextureId = textureExtra("sphereMap");
        m.detailTextureId = textureExtra("detailTexture");
        if (!error.empty()) return false;
        const double blend = Number(extras, "blendMode", 2.0);
        // Compared exactly, so 1.5 brings the warning and leaves the record's default.
        if (blend == 0.0 || blend == 1.0 || blend == 2.0) m.blendMode = uint32_t(blend);
        else Warn("blendMode must be 0, 1 or 2", where);

        materialIds[int(i)] = m.id;
        out.records.materials.push_back(std::move(m));
    }
    return true;
}

// A primitive without a material (-1) gets the default one, made on first use and shared
// afterwards. A bad index also returns it, after calling Fail, so ImportMesh tests error once its
// primitives are done.
uint32_t Importer::MaterialFor(int material) {
    if (material >= 0 && materialIds.count(material)) return materialIds.at(material);
    if (material >= 0) Fail("a primitive names material " + std::to_string(material) + ", which does not exist");
    if (defaultMaterial == 0) {
        // glTF's default material: white, fully metallic and rough.
        zcb::MaterialRecord m;
        m.name = "Default";
        m.id = defaultMaterial = uint32_t(out.records.materials.size()) + 1;
        for (int k = 0; k < 3; ++k) m.diffuse[k] = m.ambient[k] = 1.0f;
        out.records.materials.push_back(std::move(m));
    }
    return defaultMaterial;
}

uint32_t Importer::TextureFor(int texture, bool keepAlpha, const std::string& where) {
    // The key includes keepAlpha because one picture may be needed with three channels and with
    // four; each form gets its own id.
    if (const auto found = textureIds.find({texture, keepAlpha}); found != textureIds.end()) return found->second;
    if (texture < 0 || size_t(texture) >= model.textures.size()) {
        Fail(where + " names texture " + std::to_string(texture) + ", which does not exist");
        return 0;
    }
    const tinygltf::Texture& t = model.textures[size_t(texture)];
    if (t.source < 0 || size_t(t.source) >= model.images.size()) {
        Warn("texture " + std::to_string(texture) + " has no image it can use and is dropped", where);
        // Remembering 0 spares later uses of this texture the same lookup.
        textureIds[{texture, keepAlpha}] = 0;
        return 0;
    }
    const tinygltf::Image& image = model.images[size_t(t.source)];
    const std::vector<unsigned char>& bytes = image.image;
    gfx::d3dx::Image decoded;
    // The bytes are taken as a picture file that is still encoded, not as pixels.
    if (bytes.empty() || gfx::FAILED(gfx::d3dx::DecodeImage(bytes.data(), bytes.size(), decoded))) {
        // A data: URI is left out of the message, as it holds the picture itself.
        Warn("image " + std::to_string(t.source) + (image.uri.empty() || image.uri.rfind("data:", 0) == 0 ? "" : " (" + image.uri + ")") +
                 " cannot be decoded (too large, damaged or not PNG, JPEG, TGA or BMP) and is dropped",
             where);
        textureIds[{texture, keepAlpha}] = 0;
        return 0;
    }
    ImportedTexture imported;
    // Id and stem both come from list lengths, so the first texture has id 1 and stem 0. The two
    // lists are added to together below and must stay in step.
    imported.textureId = uint32_t(out.records.textures.size()) + 1;
    imported.stem = std::to_string(out.textures.size());
    imported.width = decoded.width;
    imported.height = decoded.height;
    imported.channels = keepAlpha ? 4 : 3;
    imported.pixels.resize(size_t(decoded.width) * decoded.height * size_t(imported.channels));
    uint8_t* to = imported.pixels.data();
    // A pixel is one 0xAARRGGBB word, written out as R, G, B and perhaps A: 0x80FF4020 becomes FF
    // 40 20, then 80 if alpha is kept.
    for (const uint32_t argb : decoded.pixels) {
        *to++ = uint8_t(argb >> 16);
        *to++ = uint8_t(argb >> 8);
        *to++ = uint8_t(argb);
        if (keepAlpha) *to++ = uint8_t(argb >> 24);
    }
    zcb::TextureRecord record;
    record.name = imported.stem + ".png";  // named again when the files are written
    record.id = imported.textureId;
    out.records.textures.push_back(std::move(record));
    out.textures.push_back(std::move(imported));
    textureIds[{texture, keepAlpha}] = out.records.textures.back().id;
    return out.records.textures.back().id;
}

}  // namespace ombrel::gltf
