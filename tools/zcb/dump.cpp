// zcb dump: the loaded scene as one line of JSON, optionally brought to a time first.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "scene/load/zcb_scene.h"
#include "verbs.h"

namespace ombrel::zcb_tool {
namespace {

// A JSON text built as it is printed: the writer only keeps whether a comma is due.
class Json {
public:
    explicit Json(std::FILE* out) : out_(out) {}

    // Writes the comma due before the member, then marks that a value must follow. Each Key has to
    // be followed by exactly one value or Begin, since the flag suppresses the comma of whatever
    // is written next.
    Json& Key(const char* name) {
        Separate();
        Quoted(name);
        std::fputc(':', out_);
        afterKey_ = true;
        return *this;
    }
    // The new container is itself an element, so its comma is settled first; only then does first_
    // start afresh for the contents.
    Json& Begin(char bracket) {
        Separate();
        std::fputc(bracket, out_);
        first_ = true;
        return *this;
    }
    Json& End(char bracket) {
        std::fputc(bracket, out_);
        // One flag is enough for any depth, with no stack: a container just closed was itself an
        // element of the one around it, so the outer one is certainly no longer empty. After the
        // inner list of [[1],2], the 2 gets its comma this way, and an empty [] leaves the same
        // state behind.
        first_ = false;
        return *this;
    }
    // Nine significant digits are enough to read a 32-bit float back to the same value, and most
    // numbers here start as floats. The value after a key may therefore be null, which readers of
    // the output must allow for.
    Json& Number(double value) {
        Separate();
        // JSON has no spelling for NaN or the infinities.
        if (std::isfinite(value))
            std::fprintf(out_, "%.9g", value);
        else
            std::fputs("null", out_);
        return *this;
    }
    Json& Integer(long long value) {
        Separate();
        std::fprintf(out_, "%lld", value);
        return *this;
    }
    Json& Bool(bool value) {
        Separate();
        std::fputs(value ? "true" : "false", out_);
        return *this;
    }
    Json& Null() {
        Separate();
        std::fputs("null", out_);
        return *this;
    }
    Json& String(const std::string& text) {
        Separate();
        Quoted(text);
        return *this;
    }
    Json& Floats(const float* values, size_t count) {
        Begin('[');
        for (size_t i = 0; i < count; ++i) Number(values[i]);
        return End(']');
    }
    // The overloads read on from x through the following members, so they depend on the components
    // being adjacent floats in declaration order.
    Json& Vector(const Vector2& v) { return Floats(&v.x, 2); }
    Json& Vector(const Vector3& v) { return Floats(&v.x, 3); }
    Json& Vector(const Vector4& v) { return Floats(&v.x, 4); }
    Json& Color(const gfx::D3DCOLORVALUE& c) {
        // Copied out by name, so the output order is red, green, blue, alpha whatever the order in
        // the structure.
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        return Floats(rgba, 4);
    }
    // Written as one flat array in the order ToArray gives, without nested rows.
    Json& Matrix(const ombrel::Matrix& m) {
        const MatrixArray a = ToArray(m);
        return Floats(a.data(), a.size());
    }

private:
    // Scene files carry 8-bit text of no declared encoding; bytes above 127 are written as the
    // Latin-1 characters they would be, so the output is always valid JSON.
    void Quoted(const std::string& text) {
        std::fputc('"', out_);
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\')
                std::fprintf(out_, "\\%c", c);
            else if (c == '\n')
                std::fputs("\\n", out_);
            else if (c == '\r')
                std::fputs("\\r", out_);
            else if (c == '\t')
                std::fputs("\\t", out_);
            else if (u < 0x20 || u > 0x7E)
                std::fprintf(out_, "\\u%04x", u);
            else
                std::fputc(c, out_);
        }
        std::fputc('"', out_);
    }
    // Runs before every key, value and opening bracket. For {"a":1,"b":2} the brace sets first_,
    // key a clears it without a comma, the 1 finds afterKey_ and adds nothing, and key b finds
    // both flags clear and writes the comma.
    void Separate() {
        if (afterKey_) {
            afterKey_ = false;
            first_ = false;
            return;
        }
        if (!first_) std::fputc(',', out_);
        first_ = false;
    }

    std::FILE* out_;
    // Starts true so that the outermost value gets no comma.
    bool first_ = true;
    bool afterKey_ = false;
};


const char* KindOf(const RenderableObject& object) {
    // The order matters wherever a Mirror is also a Mesh: asked second, it would be reported as a
    // plain mesh. An object that is neither falls through to "dummy", so a new kind needs its own
    // test here.
    if (dynamic_cast<const Mirror*>(&object)) return "mirror";
    if (dynamic_cast<const Mesh*>(&object)) return "mesh";
    return "dummy";
}

// Writes one object: the common fields first, then those of a mesh, then the ones that depend on
// time. Optional fields are left out altogether and not written as null, so a reader has to test
// for the key.
void DumpRenderable(Json& json, const RenderableObject& object, const DumpOptions& options) {
    json.Begin('{');
    json.Key("kind").String(KindOf(object));
    json.Key("name").String(object.name);
    json.Key("id").Integer(object.id);
    json.Key("parentId").Integer(object.parentId);
    json.Key("targetId").Integer(object.targetId);
    json.Key("boneIndex").Integer(object.boneIndex);
    json.Key("localMatrix").Matrix(object.localMatrix);
    json.Key("boundCenter").Vector(object.boundCenter);
    json.Key("boundRadius").Number(object.boundRadius);
    json.Key("castsShadow").Bool(object.castsShadow);
    json.Key("transparent").Bool(object.transparent);
    json.Key("materialTransparent").Bool(object.materialTransparent);
    // The test is on the type and not on KindOf, so whatever derives from Mesh gets the mesh
    // fields under its own kind.
    if (const auto* mesh = dynamic_cast<const Mesh*>(&object)) {
        json.Key("skinned").Bool(mesh->skinned);
        json.Key("singleBoneSkin").Bool(mesh->singleBoneSkin);
        json.Key("morphed").Bool(mesh->morphed);
        json.Key("envMapped").Bool(mesh->envMapped);
        json.Key("vertexCount").Integer(mesh->vertexCount);
        json.Key("faceCount").Integer(mesh->faceCount);
        // Each group is a two-element array, material id then triangle count, so a group of 12
        // triangles with material 3 reads [3,12].
        json.Key("groups").Begin('[');
        for (const MeshGroup& group : mesh->groups)
            json.Begin('[').Integer(group.materialId).Integer(group.triangleCount).End(']');
        json.End(']');
        // A mesh without a shadow group reports 0, the same as one whose group is empty.
        json.Key("shadowTriangles").Integer(mesh->shadowGroup ? mesh->shadowGroup->triangleCount : 0);
        // Geometry is optional because it grows with the mesh: eight numbers for every vertex.
        if (options.vertices) {
            json.Key("vertices").Begin('[');
            for (const MeshVertex& v : mesh->vertices) {
                // The order is position, normal, then texture coordinates. Consumers index into
                // this array, so a new component belongs at the end.
                const float values[8] = {v.position.x, v.position.y, v.position.z, v.normal.x,
                                         v.normal.y,   v.normal.z,   v.u,          v.v};
                json.Floats(values, 8);
            }
            json.End(']');
            // The array is opened whether or not there is a shadow group, because a key without a
            // value would break the JSON; a mesh without one gets [].
            json.Key("shadowIndices").Begin('[');
            if (mesh->shadowGroup)
                for (const uint16_t index : mesh->shadowGroup->ReadIndices()) json.Integer(index);
            json.End(']');
        }
    }
    // The world matrix and visibility are written only when the scene was brought to a time first,
    // since it is that update which makes them belong to the requested moment.
    if (options.timed) {
        json.Key("worldMatrix").Matrix(object.worldMatrix);
        json.Key("visibility").Number(object.visibility);
    }
    json.End('}');
}

// Any type other than spot and directional is reported as "point", unknown values included.
const char* LightType(gfx::D3DLIGHTTYPE type) {
    switch (type) {
        case gfx::D3DLIGHT_SPOT:
            return "spot";
        case gfx::D3DLIGHT_DIRECTIONAL:
            return "directional";
        default:
            return "point";
    }
}

// Writes the whole scene as a single object, each list in the scene's own order. Lists are written
// even when empty, so these top-level keys are present for every scene.
void DumpScene(ZcbScene& scene, const DumpOptions& options) {
    Json json(stdout);
    json.Begin('{');
    json.Key("firstFrame").Integer(scene.firstFrame);
    json.Key("lastFrame").Integer(scene.lastFrame);
    json.Key("frameRate").Integer(scene.frameRate);
    json.Key("ambientColor").Vector(scene.ambientColor);

    json.Key("renderables").Begin('[');
    for (const auto& object : scene.renderables) DumpRenderable(json, *object, options);
    json.End(']');
    json.Key("skyBox");
    // The sky box is kept apart from the renderables and may be absent; null then fills the place
    // that the key has already opened.
    if (scene.skyBox)
        DumpRenderable(json, *scene.skyBox, options);
    else
        json.Null();

    json.Key("cameras").Begin('[');
    for (const auto& camera : scene.cameras) {
        json.Begin('{');
        json.Key("name").String(camera->name);
        json.Key("id").Integer(camera->id);
        json.Key("fieldOfView").Number(camera->fieldOfView);
        json.Key("nearPlane").Number(camera->nearPlane);
        json.Key("farPlane").Number(camera->farPlane);
        json.Key("nearEnvRange").Number(camera->nearEnvRange);
        json.Key("farEnvRange").Number(camera->farEnvRange);
        json.Key("depthOfField").Bool(camera->depthOfField);
        json.Key("fogEnabled").Bool(camera->fogEnabled);
        json.Key("fogColor").Vector(camera->fogColor);
        json.End('}');
    }
    json.End(']');

    json.Key("lights").Begin('[');
    for (const auto& light : scene.lights) {
        // The fields come from two places: the embedded Direct3D light, and the scene's own
        // wrapper for name, id, intensity, shadowing and flare.
        const gfx::D3DLIGHT8& l = light->light;
        json.Begin('{');
        json.Key("name").String(light->name);
        json.Key("id").Integer(light->id);
        json.Key("type").String(LightType(l.Type));
        json.Key("diffuse").Color(l.Diffuse);
        json.Key("ambient").Color(l.Ambient);
        json.Key("specular").Color(l.Specular);
        json.Key("range").Number(l.Range);
        json.Key("theta").Number(l.Theta);
        json.Key("phi").Number(l.Phi);
        json.Key("falloff").Number(l.Falloff);
        json.Key("attenuation0").Number(l.Attenuation0);
        json.Key("intensity").Number(light->intensity);
        json.Key("shadowing").Bool(light->shadowing);
        json.Key("hasFlare").Bool(light->hasFlare);
        json.End('}');
    }
    json.End(']');

    json.Key("materials").Begin('[');
    for (const auto& material : scene.materials) {
        const gfx::D3DMATERIAL8& m = material->d3dMaterial;
        json.Begin('{');
        json.Key("name").String(material->name);
        json.Key("id").Integer(material->id);
        json.Key("diffuseTextureId").Integer(material->diffuseTextureId);
        json.Key("opacityTextureId").Integer(material->opacityTextureId);
        json.Key("detailTextureId").Integer(material->detailTextureId);
        json.Key("sphereTextureId").Integer(material->sphereTextureId);
        json.Key("diffuse").Color(m.Diffuse);
        json.Key("ambient").Color(m.Ambient);
        json.Key("specular").Color(m.Specular);
        json.Key("emissive").Color(m.Emissive);
        json.Key("power").Number(m.Power);
        json.Key("opacity").Number(material->opacity);
        json.Key("reflectivity").Number(material->reflectivity);
        json.Key("envMapped").Bool(material->envMapped);
        json.Key("hasShells").Bool(material->hasShells);
        json.Key("shellCount").Integer(material->shellCount);
        json.Key("shellLength").Number(material->shellLength);
        // Written as its number, not a name, so the output follows the enumeration's values.
        json.Key("blendMode").Integer(uint32_t(material->blendMode));
        json.Key("uvTiling").Vector(material->uvTiling);
        json.Key("uvOffset").Vector(material->uvOffset);
        json.Key("uvRotation").Matrix(material->uvRotation);
        json.End('}');
    }
    json.End(']');

    json.Key("textures").Begin('[');
    for (const auto& texture : scene.textures) {
        json.Begin('{');
        json.Key("name").String(texture->name);
        json.Key("id").Integer(texture->id);
        json.Key("width").Integer(texture->width);
        json.Key("height").Integer(texture->height);
        json.Key("hasAlpha").Bool(texture->hasAlpha);
        json.End('}');
    }
    json.End(']');

    json.Key("particleSystems").Begin('[');
    for (const auto& node : scene.particleSystems) {
        json.Begin('{');
        json.Key("materialName").String(node->materialName);
        // A node may have no system behind it; its capacity is then given as 0 and the node is
        // still listed.
        json.Key("capacity").Integer(node->system ? node->system->capacity() : 0);
        json.Key("startFrame").Number(node->startFrame);
        json.Key("endFrame").Number(node->endFrame);
        json.End('}');
    }
    json.End(']');
    json.End('}');
    // Line breaks inside names are escaped, so this is the only newline and each dump is exactly
    // one line.
    std::fputc('\n', stdout);
}

// Every object at `time` the way SetTime brings its own, but every camera rather than the
// current one, and nothing prepared or drawn.
void BringToTime(ZcbScene& scene, float time) {
    // Wrapped once, so that everything below is brought to the same moment.
    time = scene.WrapTime(time);
    for (auto& camera : scene.cameras) camera->Update(time);
    for (auto& light : scene.lights) light->Update(time);
    for (auto& object : scene.renderables) object->Update(time);
    for (auto& node : scene.particleSystems) node->setTime(time);
    if (scene.skyBox) scene.skyBox->Update(time);
}

}  // namespace

// The time is ignored unless options.timed is set. With it set the scene itself is changed, and it
// stays at that time after the call.
int Dump(ZcbScene& scene, float time, const DumpOptions& options) {
    if (options.timed) BringToTime(scene, time);
    DumpScene(scene, options);
    return 0;
}

}  // namespace ombrel::zcb_tool
