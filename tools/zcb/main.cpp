// zcb: loads a ZCB scene the way the film does, on a headless device, and reports whether it
// loads or prints what it holds as JSON.
//
//   zcb validate FILE [--archive ARCHIVE]
//   zcb dump FILE [--archive ARCHIVE] [--time T] [--vertices]
//   zcb render FILE [--archive ARCHIVE] --time T [--camera NAME] [--size WxH] [--run-up S] [--repeat N] --out PICTURE.png
//   zcb import SCENE.gltf|SCENE.glb -o OUT.zcb [--fps N] [--scale S] [--textures DIR]
//
// Exit status: 0 success, 1 load failure or bad usage.

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/qpk_archive.h"
#include "gfx/d3dx/png_file.h"
#include "gfx/device.h"
#include "gfx/headless.h"
#include "gltf_import.h"
#include "particles/particle_engine.h"
#include "scene/load/zcb_scene.h"

namespace {

using namespace ombrel;

constexpr const char* kUsage =
    "usage: zcb validate FILE [--archive ARCHIVE]\n"
    "       zcb dump FILE [--archive ARCHIVE] [--time T] [--vertices]\n"
    "       zcb render FILE [--archive ARCHIVE] --time T [--camera NAME] [--size WxH]\n"
    "                  [--run-up S] [--repeat N] --out PICTURE.png\n"
    "       zcb import SCENE.gltf|SCENE.glb -o OUT.zcb [--fps N] [--scale S] [--textures DIR]\n"
    "\n"
    "Loads the ZCB scene FILE as the film does (textures, buffers and shaders on a headless\n"
    "device). With --archive, FILE is the name of an entry of that QPK archive and textures are\n"
    "looked up there first; otherwise FILE is read from disk.\n"
    "\n"
    "validate   prints \"ok\", or the load error\n"
    "dump       prints the scene as one JSON object\n"
    "  --time T     first brings every camera, light, renderable, particle system and the sky\n"
    "               box to scene time T (frames); renderables then add worldMatrix and visibility\n"
    "  --vertices   meshes add their vertices and shadow-volume indices\n"
    "render     draws one frame at scene time T (frames) exactly as the film does and writes it\n"
    "           as a PNG picture\n"
    "  --camera NAME  the camera to look through (default: the scene's first)\n"
    "  --size WxH     the picture's size (default 640x480)\n"
    "  --run-up S     first runs the particle systems over the S seconds before T, a frame at a\n"
    "                 time, so they show what the film has built up by then\n"
    "  --repeat N     then draws N more frames, one scene frame apart, and prints the mean\n"
    "                 time a frame took in milliseconds, then one more frame's time pass by pass\n"
    "import     turns a glTF 2.0 scene into a ZCB scene with its textures as PNG files next to\n"
    "           it; what the engine cannot show is reported as one warning line each\n"
    "  -o OUT.zcb     the scene to write\n"
    "  --fps N        scene frames per second; animations are sampled at every frame (30)\n"
    "  --scale S      engine units per glTF metre (100)\n"
    "  --textures DIR where the textures go (default: beside OUT.zcb)\n"
    "\n"
    "exit status: 0 success, 1 load failure or bad usage\n";

int UsageError(const std::string& text) {
    std::fprintf(stderr, "zcb: %s\n(zcb --help for usage)\n", text.c_str());
    return 1;
}

int Import(int argc, char** argv) {
    std::string input, output, textures;
    gltf::ImportOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--out" || arg == "--fps" || arg == "--scale" || arg == "--textures") {
            if (i + 1 >= argc) return UsageError(arg + " needs a value");
            const char* value = argv[++i];
            char* end = nullptr;
            errno = 0;
            if (arg == "--fps") {
                const long fps = std::strtol(value, &end, 10);
                if (end == value || *end != '\0' || fps < 1 || fps > 1000)
                    return UsageError("--fps needs a whole number from 1 to 1000, not \"" + std::string(value) + "\"");
                options.framesPerSecond = uint32_t(fps);
            } else if (arg == "--scale") {
                const float scale = std::strtof(value, &end);
                if (end == value || *end != '\0' || !(scale > 0.0f) || !std::isfinite(scale) || scale > 1e6f)
                    return UsageError("--scale needs a positive number, not \"" + std::string(value) + "\"");
                options.scale = scale;
            } else if (arg == "--textures") {
                textures = value;
            } else {
                output = value;
            }
        } else if (arg.rfind("-", 0) == 0) {
            return UsageError("unknown option " + arg + " for import");
        } else if (input.empty()) {
            input = arg;
        } else {
            return UsageError("more than one SCENE given");
        }
    }
    if (input.empty()) return UsageError("missing SCENE.gltf or SCENE.glb");
    if (output.empty()) return UsageError("import needs -o OUT.zcb");

    gltf::ImportedScene scene;
    std::string error;
    if (!gltf::ImportGltfFile(input, options, scene, error)) {
        std::fprintf(stderr, "zcb: import %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    for (const std::string& warning : scene.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
    if (!gltf::WriteImportedScene(scene, output, textures, error)) {
        std::fprintf(stderr, "zcb: import %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// A JSON text built as it is printed: the writer only keeps whether a comma is due.
class Json {
public:
    explicit Json(std::FILE* out) : out_(out) {}

    Json& Key(const char* name) {
        Separate();
        Quoted(name);
        std::fputc(':', out_);
        afterKey_ = true;
        return *this;
    }
    Json& Begin(char bracket) {
        Separate();
        std::fputc(bracket, out_);
        first_ = true;
        return *this;
    }
    Json& End(char bracket) {
        std::fputc(bracket, out_);
        first_ = false;
        return *this;
    }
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
    Json& Vector(const Vector2& v) { return Floats(&v.x, 2); }
    Json& Vector(const Vector3& v) { return Floats(&v.x, 3); }
    Json& Vector(const Vector4& v) { return Floats(&v.x, 4); }
    Json& Color(const gfx::D3DCOLORVALUE& c) {
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        return Floats(rgba, 4);
    }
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
    bool first_ = true;
    bool afterKey_ = false;
};

struct DumpOptions {
    bool timed = false;
    bool vertices = false;
};

const char* KindOf(const RenderableObject& object) {
    if (dynamic_cast<const Mirror*>(&object)) return "mirror";
    if (dynamic_cast<const Mesh*>(&object)) return "mesh";
    return "dummy";
}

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
    if (const auto* mesh = dynamic_cast<const Mesh*>(&object)) {
        json.Key("skinned").Bool(mesh->skinned);
        json.Key("singleBoneSkin").Bool(mesh->singleBoneSkin);
        json.Key("morphed").Bool(mesh->morphed);
        json.Key("envMapped").Bool(mesh->envMapped);
        json.Key("vertexCount").Integer(mesh->vertexCount);
        json.Key("faceCount").Integer(mesh->faceCount);
        json.Key("groups").Begin('[');
        for (const MeshGroup& group : mesh->groups)
            json.Begin('[').Integer(group.materialId).Integer(group.triangleCount).End(']');
        json.End(']');
        json.Key("shadowTriangles").Integer(mesh->shadowGroup ? mesh->shadowGroup->triangleCount : 0);
        if (options.vertices) {
            json.Key("vertices").Begin('[');
            for (const MeshVertex& v : mesh->vertices) {
                const float values[8] = {v.position.x, v.position.y, v.position.z, v.normal.x,
                                         v.normal.y,   v.normal.z,   v.u,          v.v};
                json.Floats(values, 8);
            }
            json.End(']');
            json.Key("shadowIndices").Begin('[');
            if (mesh->shadowGroup)
                for (const uint16_t index : mesh->shadowGroup->ReadIndices()) json.Integer(index);
            json.End(']');
        }
    }
    if (options.timed) {
        json.Key("worldMatrix").Matrix(object.worldMatrix);
        json.Key("visibility").Number(object.visibility);
    }
    json.End('}');
}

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

void Dump(ZcbScene& scene, const DumpOptions& options) {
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
        json.Key("blendMode").Integer(material->blendMode);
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
        json.Key("capacity").Integer(node->system ? node->system->capacity() : 0);
        json.Key("startFrame").Number(node->startFrame);
        json.Key("endFrame").Number(node->endFrame);
        json.End('}');
    }
    json.End(']');
    json.End('}');
    std::fputc('\n', stdout);
}

// Every object at `time` the way SetTime brings its own, but every camera rather than the
// current one, and nothing prepared or drawn.
void BringToTime(ZcbScene& scene, float time) {
    time = scene.WrapTime(time);
    for (auto& camera : scene.cameras) camera->Update(time);
    for (auto& light : scene.lights) light->Update(time);
    for (auto& object : scene.renderables) object->Update(time);
    for (auto& node : scene.particleSystems) node->setTime(time);
    if (scene.skyBox) scene.skyBox->Update(time);
}

bool ParseTime(const char* text, float& out) {
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return false;
    out = value;
    return true;
}

bool ParseSize(const char* text, uint32_t& width, uint32_t& height) {
    unsigned w = 0, h = 0;
    char end = 0;
    if (std::sscanf(text, "%5ux%5u%c", &w, &h, &end) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) return false;
    width = w;
    height = h;
    return true;
}

struct RenderOptions {
    std::string camera;
    std::string out;
    float runUp = 0.0f;  // seconds
    int repeat = 0;
    uint32_t width = 640;
    uint32_t height = 480;
};

// One frame as the film draws it: the camera made current, SetTime, RenderFrame, between the
// device's BeginScene and EndScene; then the back buffer goes to the picture.
int Render(ZcbScene& scene, gfx::Device& device, float time, const RenderOptions& options) {
    Camera* camera = nullptr;
    if (options.camera.empty()) {
        if (scene.cameras.empty()) {
            std::fprintf(stderr, "zcb: the scene has no camera to render through\n");
            return 1;
        }
        camera = scene.cameras.front().get();
    } else {
        camera = scene.FindCameraByName(options.camera);
        if (!camera) {
            std::string names;
            for (const auto& c : scene.cameras) names += (names.empty() ? "" : ", ") + c->name;
            std::fprintf(stderr, "zcb: no camera named \"%s\" (the scene has: %s)\n", options.camera.c_str(),
                         names.empty() ? "none" : names.c_str());
            return 1;
        }
    }
    scene.currentCamera = camera;
    const float frameRate = float(scene.frameRate ? scene.frameRate : 25);
    if (options.runUp > 0.0f) {
        // The film steps its particles once per drawn frame; a frame per scene frame here.
        particleEngine().setTimeStep(1.0f / frameRate);
        for (float t = time - options.runUp * frameRate; t < time; t += 1.0f)
            for (auto& node : scene.particleSystems) node->setTime(scene.WrapTime(t));
    }
    device.BeginScene();
    scene.SetTime(time);
    scene.RenderFrame(camera->frustum, true);
    device.EndScene();

    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (device.ReadBackBuffer(rgba, width, height) != gfx::D3D_OK) {
        std::fprintf(stderr, "zcb: cannot read the frame back\n");
        return 1;
    }
    // The screen shows the frame opaque; its alpha channel holds what the passes left there
    // (the blur amounts of the depth-of-field effect), which a picture viewer would show.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    std::string error;
    if (!gfx::d3dx::WritePng(options.out, rgba.data(), width, height, error)) {
        std::fprintf(stderr, "zcb: %s\n", error.c_str());
        return 1;
    }
    if (options.repeat > 0) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 1; k <= options.repeat; ++k) {
            device.BeginScene();
            scene.SetTime(time + float(k));
            scene.RenderFrame(camera->frustum, true);
            device.EndScene();
            device.WaitForIdle();
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.1f ms a frame\n", took.count() / options.repeat);
        // Once more, measured pass by pass (waiting at each boundary makes it a little slower).
        PassTimes passes;
        scene.passTimes = &passes;
        device.BeginScene();
        scene.SetTime(time + float(options.repeat) + 1.0f);
        scene.RenderFrame(camera->frustum, true);
        device.EndScene();
        device.WaitForIdle();
        scene.passTimes = nullptr;
        std::printf("passes (ms):");
        for (size_t i = 0; i < size_t(FramePass::Count); ++i)
            std::printf("%s %s %.1f", i ? "," : "", kFramePassNames[i].text, passes.seconds[i] * 1e3);
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) return UsageError("missing command");
    const std::string command = argv[1];
    if (command == "import") return Import(argc, argv);
    if (command != "validate" && command != "dump" && command != "render")
        return UsageError("unknown command \"" + command + "\"");

    std::string file, archivePath;
    DumpOptions options;
    RenderOptions renderOptions;
    float time = 0.0f;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool rendering = command == "render";
        if (arg == "--archive" || (arg == "--time" && command != "validate") ||
            (rendering && (arg == "--camera" || arg == "--size" || arg == "--out" || arg == "--run-up" ||
                           arg == "--repeat"))) {
            if (i + 1 >= argc) return UsageError(arg + " needs a value");
            const char* value = argv[++i];
            if (arg == "--archive") {
                archivePath = value;
            } else if (arg == "--camera") {
                renderOptions.camera = value;
            } else if (arg == "--out") {
                renderOptions.out = value;
            } else if (arg == "--run-up") {
                if (!ParseTime(value, renderOptions.runUp) || renderOptions.runUp < 0.0f || renderOptions.runUp > 600.0f)
                    return UsageError("--run-up needs a number of seconds from 0 to 600, not \"" + std::string(value) + "\"");
            } else if (arg == "--repeat") {
                char* end = nullptr;
                const long n = std::strtol(value, &end, 10);
                if (end == value || *end != '\0' || n < 1 || n > 10000)
                    return UsageError("--repeat needs a count from 1 to 10000, not \"" + std::string(value) + "\"");
                renderOptions.repeat = int(n);
            } else if (arg == "--size") {
                if (!ParseSize(value, renderOptions.width, renderOptions.height))
                    return UsageError("--size needs WIDTHxHEIGHT (1 to 8192 each), not \"" + std::string(value) + "\"");
            } else {
                if (!ParseTime(value, time))
                    return UsageError("--time needs a number of frames, not \"" + std::string(value) + "\"");
                options.timed = true;
            }
        } else if (arg == "--vertices" && command == "dump") {
            options.vertices = true;
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("unknown option " + arg + " for " + command);
        } else if (file.empty()) {
            file = arg;
        } else {
            return UsageError("more than one FILE given");
        }
    }
    if (file.empty()) return UsageError("missing FILE");
    if (command == "render" && !options.timed) return UsageError("render needs --time T");
    if (command == "render" && renderOptions.out.empty()) return UsageError("render needs --out PICTURE.png");

    QpkArchive archive;
    if (!archivePath.empty() && !archive.Open(archivePath)) {
        std::fprintf(stderr, "zcb: cannot open the archive %s\n", archivePath.c_str());
        return 1;
    }

    std::string error;
    // The film's own back buffer size unless told otherwise, so the offscreen targets are the
    // ones it gets.
    std::unique_ptr<gfx::gl::Context> context;
    std::unique_ptr<gfx::Device> device;
    if (!gfx::CreateHeadlessDevice(renderOptions.width, renderOptions.height, context, device, error)) {
        std::fprintf(stderr, "zcb: no headless graphics device: %s\n", error.c_str());
        return 1;
    }

    int status = 0;
    {
        ZcbScene scene(device.get());
        if (!scene.load(file, archivePath.empty() ? nullptr : &archive)) {
            std::fprintf(stderr, "Error loading file %s:\n%s\n", file.c_str(), scene.lastError.c_str());
            status = 1;
        } else if (command == "validate") {
            std::puts("ok");
        } else if (command == "render") {
            status = Render(scene, *device, time, renderOptions);
        } else {
            if (options.timed) BringToTime(scene, time);
            Dump(scene, options);
        }
    }
    device.reset();
    return status;
}
