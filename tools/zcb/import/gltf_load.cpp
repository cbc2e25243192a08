// From bytes to a tinygltf model, and from imported records to files. tinygltf reads the
// buffers and images a JSON file names through our callbacks, which only open files in the
// glTF file's own folder and below; images are kept encoded and decoded by the engine's own
// decoder, with its size limits, when a material uses them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <tiny_gltf.h>

#include "archive/assets.h"
#include "gfx/d3dx/png_file.h"
#include "importer.h"

namespace ombrel::gltf {

namespace fs = std::filesystem;

namespace {

// The path of `uri` inside `base`, or empty when it would leave it (absolute paths, "..").
std::string InsideFolder(const std::string& base, const std::string& path) {
    if (base.empty()) return {};
    const fs::path normal = fs::path(path).lexically_normal();
    const fs::path relative = normal.lexically_relative(fs::path(base).lexically_normal());
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return {};
    return normal.string();
}

struct LoadContext {
    std::string baseDirectory;
    std::string refused;  // the first path refused, for the error message
};

bool FileExists(const std::string& path, void* user) {
    auto* context = static_cast<LoadContext*>(user);
    const std::string inside = InsideFolder(context->baseDirectory, path);
    if (inside.empty()) {
        // tinygltf tries the glTF file's folder, then the working folder: only a path that
        // leaves the first is refused by name; the second is never looked at.
        if (context->refused.empty() && !context->baseDirectory.empty() && path.rfind(context->baseDirectory, 0) == 0)
            context->refused = path;
        return false;
    }
    std::error_code ignored;
    return fs::is_regular_file(inside, ignored);
}

std::string ExpandFilePath(const std::string& path, void*) { return path; }

bool ReadWholeFile(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* user) {
    auto* context = static_cast<LoadContext*>(user);
    const std::string inside = InsideFolder(context->baseDirectory, path);
    const Buffer bytes = inside.empty() ? Buffer{} : ReadFileFromDisk(inside.c_str());
    if (!bytes) {
        if (error) *error = inside.empty() ? "outside the glTF file's folder" : "unreadable";
        return false;
    }
    out->assign(bytes.data(), bytes.data() + bytes.size());
    return true;
}

bool WriteWholeFile(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    if (error) *error = "the importer writes no files through the parser";
    return false;
}

// Images stay encoded: the importer decodes those a material uses. The parser hands over an
// image in a buffer view without checking that the view lies inside its buffer, so those bytes
// are not touched here; `CopyViewImages` takes them once the views are checked.
bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
    if (image->bufferView < 0) image->image.assign(bytes, bytes + size);
    image->width = image->height = image->component = image->bits = 0;
    return true;
}

// The first line of a parser message, which may hold several, said in the importer's words.
std::string ParseFailure(const std::string& text, bool binary) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '.')) line.pop_back();
    // The JSON parser's messages start with an exception tag no reader needs.
    if (line.rfind("[json.exception", 0) == 0 && line.find("] ") != std::string::npos) {
        line.erase(0, line.find("] ") + 2);
        return "not valid JSON: " + line;
    }
    if (line.empty()) return binary ? "not a glTF 2.0 binary file" : "not a glTF 2.0 file";
    return (binary ? "damaged glTF binary file: " : "") + line;
}

// The parser turns nested arrays and objects into values by recursion, so a few kilobytes of
// brackets could exhaust the stack; no glTF file nests anywhere near this deep.
constexpr size_t kMaxJsonNesting = 256;

// How deeply the JSON text nests arrays and objects (brackets inside strings do not count).
size_t JsonNesting(const uint8_t* text, size_t size) {
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The JSON chunk of a GLB file, or the whole text of a JSON one; empty when a GLB header is
// too damaged to find it (the parser then says what is wrong).
std::pair<const uint8_t*, size_t> JsonText(const uint8_t* data, size_t size, bool binary) {
    if (!binary) return {data, size};
    if (size < 20) return {nullptr, 0};
    uint32_t chunkLength = 0;
    std::memcpy(&chunkLength, data + 12, 4);
    if (chunkLength > size - 20) return {nullptr, 0};
    return {data + 20, chunkLength};
}

bool CopyViewImages(tinygltf::Model& model, std::string& error) {
    for (size_t i = 0; i < model.images.size(); ++i) {
        tinygltf::Image& image = model.images[i];
        if (image.bufferView < 0) continue;
        const auto refuse = [&](const char* why) {
            error = "image " + std::to_string(i) + ": " + why;
            return false;
        };
        if (size_t(image.bufferView) >= model.bufferViews.size()) return refuse("names a buffer view that does not exist");
        const tinygltf::BufferView& view = model.bufferViews[size_t(image.bufferView)];
        if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size())
            return refuse("its buffer view names a buffer that does not exist");
        const std::vector<unsigned char>& buffer = model.buffers[size_t(view.buffer)].data;
        if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
            return refuse("its buffer view runs past the end of its buffer");
        const auto first = buffer.begin() + std::ptrdiff_t(view.byteOffset);
        image.image.assign(first, first + std::ptrdiff_t(view.byteLength));
    }
    return true;
}

}  // namespace

bool FileSource::Read(const std::string& uri, std::string& bytes, std::string& readError) const {
    const std::string inside = InsideFolder(baseDirectory, (fs::path(baseDirectory) / uri).string());
    if (inside.empty() || fs::path(uri).is_absolute()) {
        readError = "the file " + uri + " is outside the glTF file's folder";
        return false;
    }
    const Buffer file = ReadFileFromDisk(inside.c_str());
    if (!file) {
        readError = "cannot read " + uri;
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(file.data()), file.size());
    return true;
}

bool ImportGltf(const uint8_t* data, size_t size, const std::string& baseDirectory, const ImportOptions& options,
                ImportedScene& scene, std::string& error) {
    scene = {};
    if (!data || size == 0) {
        error = "the file is empty";
        return false;
    }
    if (size > std::numeric_limits<unsigned int>::max()) {
        error = "the file is larger than 4 GiB";
        return false;
    }
    if (options.framesPerSecond == 0 || options.framesPerSecond > 1000) {
        error = "frames per second must be 1 to 1000";
        return false;
    }
    if (!(options.scale > 0.0f) || !std::isfinite(options.scale)) {
        error = "the scale must be a positive number";
        return false;
    }

    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const auto [json, jsonSize] = JsonText(data, size, binary);
    if (JsonNesting(json, jsonSize) > kMaxJsonNesting) {
        error = "the JSON nests arrays and objects more than " + std::to_string(kMaxJsonNesting) + " deep";
        return false;
    }

    LoadContext context{baseDirectory, {}};
    tinygltf::TinyGLTF parser;
    parser.SetFsCallbacks({&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &context});
    parser.SetImageLoader(&KeepImageBytes, nullptr);
    tinygltf::Model model;
    std::string parseError, parseWarning;
    const bool parsed =
        binary ? parser.LoadBinaryFromMemory(&model, &parseError, &parseWarning, data, unsigned(size), baseDirectory)
               : parser.LoadASCIIFromString(&model, &parseError, &parseWarning, reinterpret_cast<const char*>(data),
                                            unsigned(size), baseDirectory);
    if (!context.refused.empty()) {
        // Named as the glTF file names it.
        std::string named = context.refused.substr(baseDirectory.size());
        while (!named.empty() && named.front() == '/') named.erase(0, 1);
        error = "the file " + named + " is outside the glTF file's folder";
        return false;
    }
    if (!parsed) {
        error = ParseFailure(parseError, binary);
        return false;
    }
    for (size_t b = 0; b < model.buffers.size(); ++b)
        if (model.buffers[b].data.empty() && !model.buffers[b].uri.empty()) {
            error = "buffer " + std::to_string(b) + " (" + model.buffers[b].uri + ") could not be read";
            return false;
        }

    if (!CopyViewImages(model, error)) return false;

    FileSource files{baseDirectory};
    Importer importer(model, options, files, scene);
    return importer.Run(error);
}

bool ImportGltfFile(const std::string& path, const ImportOptions& options, ImportedScene& scene, std::string& error) {
    const Buffer bytes = ReadFileFromDisk(path.c_str());
    if (!bytes) {
        error = "cannot read the file";
        return false;
    }
    const std::string folder = fs::absolute(fs::path(path)).parent_path().lexically_normal().string();
    return ImportGltf(bytes.data(), bytes.size(), folder, options, scene, error);
}

bool WriteImportedScene(ImportedScene& scene, const std::string& outputPath, const std::string& textureDirectory,
                        std::string& error) {
    const fs::path output = fs::absolute(outputPath).lexically_normal();
    const fs::path sceneFolder = output.parent_path();
    const fs::path textureFolder = textureDirectory.empty() ? sceneFolder : fs::absolute(textureDirectory).lexically_normal();
    std::error_code failure;
    if (!fs::is_directory(sceneFolder, failure) && !fs::create_directories(sceneFolder, failure)) {
        error = "cannot make the folder " + sceneFolder.string();
        return false;
    }
    if (!scene.textures.empty() && !fs::is_directory(textureFolder, failure) &&
        !fs::create_directories(textureFolder, failure)) {
        error = "cannot make the folder " + textureFolder.string();
        return false;
    }
    // Temporary files first, renamed into place once everything is written.
    std::vector<std::pair<fs::path, fs::path>> written;
    const auto discard = [&written] {
        std::error_code ignored;
        for (const auto& [temporary, final] : written) fs::remove(temporary, ignored);
    };
    const std::string stem = output.stem().string();
    for (const ImportedTexture& texture : scene.textures) {
        const fs::path file = textureFolder / (stem + "-" + texture.stem + ".png");
        const fs::path temporary = file.string() + ".part";
        written.push_back({temporary, file});
        if (!gfx::d3dx::WritePng(temporary.string(), texture.pixels.data(), texture.width, texture.height, error,
                                 texture.channels)) {
            discard();
            return false;
        }
        const std::string name = file.lexically_relative(sceneFolder).generic_string();
        for (zcb::TextureRecord& record : scene.records.textures)
            if (record.id == texture.textureId) record.name = name;
    }
    const fs::path temporary = output.string() + ".part";
    written.push_back({temporary, output});
    if (!scene.records.Write(scene.main).Save(temporary.string(), error)) {
        discard();
        return false;
    }
    for (const auto& [from, to] : written) {
        fs::rename(from, to, failure);
        if (failure) {
            error = "cannot write " + to.string() + ": " + failure.message();
            discard();
            return false;
        }
    }
    return true;
}

}  // namespace ombrel::gltf
