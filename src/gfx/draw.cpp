// The draw path: vertex input from the FVF code or the shader declaration, the program for the
// state key, uniforms, GL pipeline state and texture bindings, each touched only when changed.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/d3dx/debug_output.h"
#include "gfx/device.h"
#include "gfx/device_state.h"
#include "gfx/gl_formats.h"

namespace ombrel::gfx {
namespace {

// Float render states travel in a DWORD as raw bits, so the bits are copied, not converted:
// 0x3F800000 gives 1.0. The memcpy avoids the undefined behaviour of reading a DWORD through a
// float pointer.
float FloatOf(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Unpacks 0xAARRGGBB into the r, g, b, a order GLSL expects, each channel on 0..1: 0x80FF0000
// becomes {1, 0, 0, 0.502}.
std::array<float, 4> ColorOf(D3DCOLOR c) {
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float(c >> 24) / 255.0f};
}

// The tables down to kPrimitiveGl are indexed by the D3D value itself. These D3D enumerations
// start at 1, so slot 0 has no D3D meaning and holds the fallback that Lookup also returns for
// values past the end.
constexpr GLenum kCompareGl[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                 GL_ALWAYS};
// Checks the length alone: an entry in the wrong place would still compile, so the order has to
// follow the D3D numbering by hand.
static_assert(std::size(kCompareGl) == D3DCMP_ALWAYS + 1);
// Slot 0 is GL_ONE here, so an unset or unknown factor passes its colour through unscaled.
constexpr GLenum kBlendGl[] = {GL_ONE,       GL_ZERO,          GL_ONE,           GL_SRC_COLOR,
                               GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,    GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,    GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
static_assert(std::size(kBlendGl) == D3DBLEND_SRCALPHASAT + 1);
constexpr GLenum kBlendOpGl[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
static_assert(std::size(kBlendOpGl) == D3DBLENDOP_MAX + 1);
// INCRSAT and DECRSAT clamp, INCR and DECR wrap: GL names them the other way round.
constexpr GLenum kStencilOpGl[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                   GL_DECR_WRAP};
static_assert(std::size(kStencilOpGl) == D3DSTENCILOP_DECR + 1);
constexpr GLenum kPrimitiveGl[] = {GL_POINTS, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                   GL_TRIANGLE_FAN};
static_assert(std::size(kPrimitiveGl) == D3DPT_TRIANGLEFAN + 1);

// Never reads outside the table, whatever number the application stored in the state: an index of
// N or more yields entry 0.
template <typename T, size_t N>
T Lookup(const T (&table)[N], DWORD index) {
    return index < N ? table[index] : table[0];
}

// Vertices, or indices for an indexed draw, that a number of primitives consumes. Four triangles
// take 12 as a list but 6 as a strip or fan, since each one after the first adds a single vertex.
// An unknown type gives 0, which the draw calls turn into D3DERR_INVALIDCALL when primitives were
// asked for.
uint32_t VertexCount(D3DPRIMITIVETYPE type, DWORD primitives) {
    switch (type) {
        case D3DPT_POINTLIST: return primitives;
        case D3DPT_LINELIST: return primitives * 2;
        case D3DPT_LINESTRIP: return primitives + 1;
        case D3DPT_TRIANGLELIST: return primitives * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return primitives + 2;
        default: return 0;
    }
}

// A test that passes only alpha above 0 rejects nothing that would show when the fragment is
// added by its alpha and writes neither depth nor stencil: an alpha of 0 (as the target's
// eight bits hold it) adds nothing. Left out, the rasteriser may test depth and stencil before
// shading, which saves the shading of every hidden or shadowed fragment of an additive pass.
bool AlphaTestChangesNothing(const DeviceState& s) {
    const auto& rs = s.renderStates;
    // Without a depth surface nothing can be written, whatever the states say; ApplyPipelineState
    // applies the same condition to the GL depth mask.
    const bool depthWrites = s.depthStencil && rs[D3DRS_ZENABLE] && rs[D3DRS_ZWRITEENABLE];
    // Operations above KEEP modify the buffer; 0 counts as KEEP, as in slot 0 of kStencilOpGl. The
    // surface format is not looked at, which can at most keep an alpha test that could have been
    // dropped.
    const bool stencilWrites = s.depthStencil && rs[D3DRS_STENCILENABLE] &&
                               (rs[D3DRS_STENCILFAIL] > D3DSTENCILOP_KEEP || rs[D3DRS_STENCILZFAIL] > D3DSTENCILOP_KEEP ||
                                rs[D3DRS_STENCILPASS] > D3DSTENCILOP_KEEP);
    // Each condition is needed: another reference, compare function or blend factor could let a
    // rejected fragment change the target. A blend operation of 0 is accepted because kBlendOpGl
    // maps it to addition.
    return rs[D3DRS_ALPHAFUNC] == D3DCMP_GREATER && (rs[D3DRS_ALPHAREF] & 0xFF) == 0 && rs[D3DRS_ALPHABLENDENABLE] &&
           rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA && rs[D3DRS_DESTBLEND] == D3DBLEND_ONE &&
           (rs[D3DRS_BLENDOP] == D3DBLENDOP_ADD || rs[D3DRS_BLENDOP] == 0) && !depthWrites && !stencilWrites;
}

// One glVertexAttribPointer call in waiting. The byte extent is kept apart from the component
// count because that count may be the token GL_BGRA, from which no size can be computed.
struct Attribute {
    GLint location;
    GLint size;
    GLenum type;
    GLboolean normalized;
    uint32_t offset;
    uint32_t bytes;
    uint8_t stream;
};

// Attributes of a flexible vertex format, all in stream 0; returns the vertex size in bytes.
uint32_t FvfAttributes(DWORD fvf, Attribute* out, uint32_t& count) {
    // The offset walks the fixed FVF order: position, blend weights, normal, point size, diffuse,
    // specular, texture coordinates. Fields the programs do not read must still advance it, or
    // everything behind them would be fetched from the wrong place. Position, normal, diffuse and
    // one 2D coordinate set land at 0, 12, 24 and 28, for a vertex of 36 bytes.
    uint32_t offset = 0;
    count = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // Pretransformed positions carry a fourth float, the reciprocal w, so they take 16 bytes and
    // are tested before the general case.
    if (position == D3DFVF_XYZRHW) {
        out[count++] = {kAttribPosition, 4, GL_FLOAT, GL_FALSE, offset, 16, 0};
        offset += 16;
    } else if (position) {
        out[count++] = {kAttribPosition, 3, GL_FLOAT, GL_FALSE, offset, 12, 0};
        // The codes above XYZRHW go up in steps of 2, one more weight each: XYZB1 is 6, so (6 - 4)
        // / 2 * 4 skips 4 bytes. Plain XYZ is 2 and skips none.
        offset += 12 + (position > D3DFVF_XYZRHW ? (position - D3DFVF_XYZRHW) / 2 * 4 : 0);  // blend weights
    }
    if (fvf & D3DFVF_NORMAL) {
        out[count++] = {kAttribNormal, 3, GL_FLOAT, GL_FALSE, offset, 12, 0};
        offset += 12;
    }
    // The point size is stepped over without getting an attribute.
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        // A D3DCOLOR lies in little-endian memory as blue, green, red, alpha. GL_BGRA as the size
        // makes GL swap it to r, g, b, a, and GL accepts that size only with normalised data.
        out[count++] = {kAttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset, 4, 0};
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        out[count++] = {kAttribSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset, 4, 0};
        offset += 4;
    }
    // The count field has four bits and could say up to 15; the cap keeps the locations and the
    // attribute array in range. BuildKey caps in the same way.
    const uint32_t sets = std::min<uint32_t>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (uint32_t t = 0; t < sets; ++t) {
        static constexpr GLint kSize[] = {2, 3, 4, 1};
        // Two bits per set, from bit 16 up, give the number of floats in the odd order 2, 3, 4, 1.
        // Bits 18 and 19 holding 1 make set 1 three floats wide. BuildKey decodes the same bits
        // into the key, so the two tables must stay equal.
        const GLint size = kSize[(fvf >> (16 + 2 * t)) & 3];
        out[count++] = {GLint(kAttribTexCoord0 + t), size, GL_FLOAT, GL_FALSE, offset, uint32_t(size) * 4, 0};
        offset += uint32_t(size) * 4;
    }
    return offset;
}

// Turns the declaration into attributes, with the register number as the location, so v3 is read
// at location 3. The strides come from the bound streams, not from the declaration, which is why
// no vertex size is worked out and the result is 0.
uint32_t ShaderAttributes(const VertexShader& shader, Attribute* out, uint32_t& count) {
    count = 0;
    for (uint32_t r = 0; r < shader.inputs.size(); ++r) {
        const VertexElement& e = shader.inputs[r];
        // Indexed by the D3DVSDT number, so the order is fixed. Colours are normalised to 0..1,
        // while UBYTE4 and the shorts reach the shader as whole numbers in float form, a byte of
        // 200 as 200.0.
        static constexpr struct {
            GLint size;
            GLenum type;
            GLboolean normalized;
            uint32_t bytes;
        } kTypes[] = {{1, GL_FLOAT, GL_FALSE, 4},          {2, GL_FLOAT, GL_FALSE, 8},
                      {3, GL_FLOAT, GL_FALSE, 12},         {4, GL_FLOAT, GL_FALSE, 16},
                      {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}, {4, GL_UNSIGNED_BYTE, GL_FALSE, 4},
                      {2, GL_SHORT, GL_FALSE, 4},          {4, GL_SHORT, GL_FALSE, 8}};
        // The absent mark 0xFF is past the table and drops out here along with any unknown type,
        // so a register the declaration leaves out gets no attribute.
        if (e.type >= std::size(kTypes)) continue;
        const auto& t = kTypes[e.type];
        out[count++] = {GLint(r), t.size, t.type, t.normalized, e.offset, t.bytes, e.stream};
    }
    return 0;
}

// Returns a shader name the caller must delete, or 0 after logging the compiler's message together
// with the whole source, since generated text exists nowhere on disk to look up.
GLuint Compile(GLenum type, const std::string& source) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        DebugOutputF("generated %s shader does not compile: %s\n%s", type == GL_VERTEX_SHADER ? "vertex" : "fragment",
                    log, source.c_str());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Builds the key from the state; false when the state cannot be drawn.
static bool BuildKey(DeviceState& s, ProgramKey& key, const VertexShader* shader) {
    const auto& rs = s.renderStates;
    // Starts from a blank key so that fields a path below leaves alone, such as the stages after
    // the last one in use, hold the same values for equal states and find the same cached program.
    key = ProgramKey();
    key.clipControl = s.clipControl;
    if (shader) {
        key.vertexMode = VertexMode::Shader;
        std::memcpy(key.shaderId, &shader->id, 4);
    } else {
        const DWORD fvf = s.vertexShader;
        key.vertexMode = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW ? VertexMode::PreTransformed : VertexMode::Transform;
        key.hasNormal = (fvf & D3DFVF_NORMAL) != 0;
        key.hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
        key.hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
        key.texCoordSets = uint8_t(std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8));
        for (uint32_t t = 0; t < key.texCoordSets; ++t) {
            static constexpr uint8_t kSize[] = {2, 3, 4, 1};
            key.texCoordSizes[t] = kSize[(fvf >> (16 + 2 * t)) & 3];
        }
        // Lighting is left to vertices that still go through the transforms: pretransformed ones
        // arrive with their final colours, and a vertex shader computes its own.
        if (key.vertexMode == VertexMode::Transform && rs[D3DRS_LIGHTING]) {
            key.lighting = 1;
            key.colorVertex = rs[D3DRS_COLORVERTEX] != 0;
            key.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
            // The sources are numbers from 0 to 2: material, diffuse vertex colour, specular
            // vertex colour. The mask keeps them small enough for the key's byte.
            key.diffuseSource = uint8_t(rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3);
            key.ambientSource = uint8_t(rs[D3DRS_AMBIENTMATERIALSOURCE] & 3);
            key.specularSource = uint8_t(rs[D3DRS_SPECULARMATERIALSOURCE] & 3);
            key.emissiveSource = uint8_t(rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3);
            // Enabled lights are packed in slot order, so slots 0 and 5 become lights 0 and 1, and
            // those past kMaxLights are dropped. UploadUniforms walks the slots in the same way;
            // if the two orders differed, a light's data would be read as another light's type.
            for (const LightSlot& slot : s.lights) {
                if (!slot.enabled) continue;
                if (key.lightCount == kMaxLights) break;
                key.lightTypes[key.lightCount++] = uint8_t(slot.light.Type);
            }
        }
        key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0 && key.hasNormal;
        key.localViewer = rs[D3DRS_LOCALVIEWER] != 0;  // specular and reflection vectors both use it
    }
    // Covers the paths that did not enter the lighting block: shaders, pretransformed vertices and
    // unlit geometry can still add a specular colour.
    if (key.vertexMode != VertexMode::Transform || !key.lighting) key.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    // Table fog is looked at first and wins over vertex fog when both are linear.
    if (rs[D3DRS_FOGENABLE]) {
        if (rs[D3DRS_FOGTABLEMODE] == D3DFOG_LINEAR) {
            // Eye-relative w whenever the projection is perspective, device z otherwise.
            const Matrix& p = s.projection;
            // With a fourth column of 0, 0, 0, 1 every projected point has w = 1, so w says
            // nothing about distance and z has to serve.
            const bool affine = p._14 == 0 && p._24 == 0 && p._34 == 0 && p._44 == 1;
            key.fog = affine ? FogMode::TableZ : FogMode::TableW;
        } else if (rs[D3DRS_FOGVERTEXMODE] == D3DFOG_LINEAR || key.vertexMode != VertexMode::Transform) {
            key.fog = FogMode::Vertex;
        }
    }
    key.alphaFunc = rs[D3DRS_ALPHATESTENABLE] && !AlphaTestChangesNothing(s)
                        ? uint8_t(std::min<DWORD>(rs[D3DRS_ALPHAFUNC], D3DCMP_ALWAYS))
                        : 0;
    // Stages run as a cascade that stops at the first one disabled or using an operation past
    // BLENDCURRENTALPHA. With stages 0 and 1 in use and 2 disabled, stageCount is 2, whatever
    // stage 3 holds.
    for (uint32_t st = 0; st < kTextureStageCount; ++st) {
        const auto& ts = s.stageStates[st];
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] > D3DTOP_BLENDCURRENTALPHA) break;
        const BaseTexture* texture = s.textures[st];
        // A stage reading a texture it does not have ends the cascade.
        if (!texture && (ts[D3DTSS_COLORARG1] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) break;
        StageKey& k = key.stages[st];
        k.colorOp = uint8_t(ts[D3DTSS_COLOROP]);
        k.colorArg1 = uint8_t(ts[D3DTSS_COLORARG1]);
        k.colorArg2 = uint8_t(ts[D3DTSS_COLORARG2]);
        k.alphaOp = uint8_t(ts[D3DTSS_ALPHAOP]);
        k.alphaArg1 = uint8_t(ts[D3DTSS_ALPHAARG1]);
        k.alphaArg2 = uint8_t(ts[D3DTSS_ALPHAARG2]);
        // The low half of this state picks the coordinate set and the high half the generation
        // mode: 0x20001 means set 1 with mode 2, the camera-space position.
        k.texCoordIndex = uint8_t(std::min<DWORD>(ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF, 7));
        k.texCoordGen = uint8_t((ts[D3DTSS_TEXCOORDINDEX] >> 16) & 3);
        const DWORD ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low byte is the number of transformed coordinates and D3DTTFF_PROJECTED is the bit
        // above it, so 0x103 gives a count of 3 plus projection. With a vertex shader the count is
        // forced to 0, because the shader writes the coordinates itself.
        k.transformCount = key.vertexMode == VertexMode::Shader ? 0 : uint8_t(std::min<DWORD>(ttff & 0xFF, 4));
        k.projected = (ttff & D3DTTFF_PROJECTED) != 0;
        // BindTextures takes a zero here to mean there is nothing to bind, so a stage that works
        // on colours alone passes through it without touching a null texture.
        k.texture = uint8_t(!texture ? TextureKind::None : texture->isCube() ? TextureKind::Cube : TextureKind::Flat);
        key.stageCount = uint8_t(st + 1);
    }
    return true;
}

// Finds the program for a key or builds it on first use, which can stall that draw. The map owns
// the entry, and the pointer stays valid when later programs are added, because an unordered_map
// does not move its elements on rehash.
static GlProgram* ProgramFor(DeviceState& s, const ProgramKey& key, const VertexShader* shader) {
    auto found = s.programs.find(key);
    if (found != s.programs.end()) return found->second.program ? &found->second : nullptr;
    GlProgram& entry = s.programs[key];  // a failed build stays cached as 0 so it is not retried
    std::string vertexSource, fragmentSource;
    GenerateProgram(key, shader ? shader->glsl : std::string(), vertexSource, fragmentSource);
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
    // The fragment shader is not compiled once the vertex shader has failed, since no program
    // could come of it.
    const GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fragmentSource) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        return nullptr;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only marks it: GL frees it together with the program. Doing it
    // here covers both the successful link and the failed one below.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        DebugOutputF("generated program does not link: %s", log);
        glDeleteProgram(program);
        return nullptr;
    }
    // Set after the link has succeeded, so a non-zero name in the cache means a usable program.
    entry.program = program;
    // A uniform that is not active in this program yields -1, and UploadUniforms skips the work
    // for it. The names must match those the generated GLSL declares.
    const auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
    entry.worldView = at("uWorldView");
    entry.projection = at("uProjection");
    entry.normalMatrix = at("uNormalMatrix");
    entry.lights = at("uLightData");
    entry.material = at("uMaterial");
    entry.ambient = at("uAmbient");
    entry.textureMatrices = at("uTexMatrix");
    entry.stageColors = at("uTextureFactor");
    entry.fog = at("uFogRange");
    entry.fogColor = at("uFogColor");
    entry.alphaRef = at("uAlphaRef");
    entry.pixelAdjust = at("uPixelAdjust");
    entry.viewportRect = at("uViewportRect");
    entry.constants = at("vs_c");
    // glUniform1i writes to the current program, so this one has to be in use before the sampler
    // loop. The cache is told at once, which spares Setup a second switch.
    glUseProgram(program);
    s.cache.program = program;
    // Sampler N reads texture unit N for the life of the program, the unit BindTextures binds
    // stage N to, so this is done once and not with the other uniforms.
    for (uint32_t st = 0; st < kTextureStageCount; ++st) {
        const std::string name = "uSampler" + std::to_string(st);
        const GLint location = at(name.c_str());
        if (location >= 0) glUniform1i(location, GLint(st));
    }
    return &entry;
}

// Sends the full set of values the program reads. The program must already be current, and the key
// must be the one it was built from, since the light count comes from there.
static void UploadUniforms(DeviceState& s, GlProgram& p, const ProgramKey& key) {
    const auto& rs = s.renderStates;
    const Matrix worldView = MatrixMultiply(s.world, s.view);
    if (p.worldView >= 0) glUniformMatrix4fv(p.worldView, 1, GL_FALSE, ToArray(worldView).data());
    if (p.projection >= 0) glUniformMatrix4fv(p.projection, 1, GL_FALSE, ToArray(s.projection).data());
    if (p.normalMatrix >= 0) {
        // Normals go through the inverse transpose of world × view, unnormalised.
        Matrix inverse;
        // The inverse transpose keeps normals perpendicular under uneven scaling: a scale of 2 in
        // x turns into 0.5 for the normal's x. A singular matrix has no inverse, so world × view
        // itself stands in for it.
        const Matrix n = MatrixInverse(inverse, worldView) ? MatrixTranspose(inverse) : worldView;
        // The rows go out one after another and GL reads them as columns, so matrix times vector
        // in GLSL gives the same result as D3D's row vector times matrix.
        const float m[9] = {n._11, n._12, n._13, n._21, n._22, n._23, n._31, n._32, n._33};
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, m);
    }
    if (p.lights >= 0 && key.lightCount) {
        // Left uninitialised on purpose: just the first n blocks are filled, and exactly those are
        // uploaded.
        std::array<float, kMaxLights * kLightVectors * 4> data;
        uint32_t n = 0;
        for (const LightSlot& slot : s.lights) {
            // Skips disabled slots and, once the key's count is reached, all further ones, so that
            // block n belongs to lightTypes[n].
            if (!slot.enabled || n == key.lightCount) continue;
            const D3DLIGHT8& l = slot.light;
            float* v = data.data() + size_t(n) * kLightVectors * 4;
            // Light positions and directions are given in world space, so the view matrix alone
            // takes them to eye space. Directions go through the variant without translation.
            const Vector3 position = Vec3TransformCoord({l.Position.x, l.Position.y, l.Position.z}, s.view);
            const Vector3 direction = Vec3TransformNormal({l.Direction.x, l.Direction.y, l.Direction.z}, s.view);
            // The order of the rows is a contract with the generated GLSL, which finds each vector
            // by its position in the block. Cone angles are full angles in radians, so they are
            // halved before the cosine is taken: a cone of 60 degrees gives cos 30, about 0.866,
            // to compare against a dot product.
            const float rows[kLightVectors][4] = {
                {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a},
                {l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a},
                {l.Ambient.r, l.Ambient.g, l.Ambient.b, l.Ambient.a},
                {position.x, position.y, position.z, 1.0f},
                {direction.x, direction.y, direction.z, 0.0f},
                {l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Range},
                {std::cos(l.Theta * 0.5f), std::cos(l.Phi * 0.5f), l.Falloff, 0.0f}};
            std::memcpy(v, rows, sizeof rows);
            ++n;
        }
        glUniform4fv(p.lights, GLsizei(n * kLightVectors), data.data());
    }
    if (p.material >= 0) {
        const D3DMATERIAL8& m = s.material;
        // Five vectors in the order the shader indexes them; the specular power travels alone in
        // the x of the last.
        const float values[5][4] = {{m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a},
                                    {m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a},
                                    {m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a},
                                    {m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a},
                                    {m.Power, 0, 0, 0}};
        glUniform4fv(p.material, 5, &values[0][0]);
    }
    if (p.ambient >= 0) glUniform4fv(p.ambient, 1, ColorOf(rs[D3DRS_AMBIENT]).data());
    if (p.textureMatrices >= 0) {
        // Matrices for all stages are sent in one call, 16 floats or 64 bytes each, including
        // those of stages this key does not use.
        std::array<float, 16 * kTextureStageCount> matrices;
        for (uint32_t t = 0; t < kTextureStageCount; ++t)
            std::memcpy(matrices.data() + 16 * t, ToArray(s.textureMatrices[t]).data(), 64);
        glUniformMatrix4fv(p.textureMatrices, GLsizei(kTextureStageCount), GL_FALSE, matrices.data());
    }
    if (p.stageColors >= 0) glUniform4fv(p.stageColors, 1, ColorOf(rs[D3DRS_TEXTUREFACTOR]).data());
    // Start and end are float states, hence the bit copy; a plain cast would turn 1.0 into
    // 1065353216.
    if (p.fog >= 0) glUniform4f(p.fog, FloatOf(rs[D3DRS_FOGSTART]), FloatOf(rs[D3DRS_FOGEND]), 0, 0);
    if (p.fogColor >= 0) glUniform4fv(p.fogColor, 1, ColorOf(rs[D3DRS_FOGCOLOR]).data());
    // Stays on the 0..255 scale and is not divided by 255: a reference of 0x80 arrives as 128.0.
    if (p.alphaRef >= 0) glUniform1f(p.alphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
    const D3DVIEWPORT8& v = s.viewport;
    if (p.pixelAdjust >= 0) {
        // Half a pixel less 1/64: an edge through a pixel centre then falls just before it, so
        // left and top edges take the pixel and right and bottom ones leave it, as D3D rules.
        constexpr float kShift = 1.0f - 2.0f / 64.0f;
        // Clip space is 2 wide, so half a pixel is 1 / Width there. At a width of 640 the shift is
        // 0.96875 / 640, about 0.00151.
        glUniform4f(p.pixelAdjust, kShift / float(v.Width), kShift / float(v.Height), 0, 0);
    }
    if (p.viewportRect >= 0) {
        // Only pretransformed vertices read it: a viewport moved by the offset and shrunk by
        // the scale maps x to (x × scale + offset - X) × 2 / Width - 1, the placed position on
        // the real viewport.
        const auto& [sx, sy, ox, oy] = s.preTransformedScale;
        // The scale is undone on the origin and the size alike. With a factor of 2, an offset of
        // 10 and a real viewport at 10 and 640 wide, the rectangle becomes 0 and 320, so x = 160
        // still falls in the middle.
        glUniform4f(p.viewportRect, (float(v.X) - ox) / sx, (float(v.Y) - oy) / sy, float(v.Width) / sx,
                    float(v.Height) / sy);
    }
    // The whole register file goes up at once, all 96 vectors, as the array stores them without
    // gaps.
    if (p.constants >= 0) glUniform4fv(p.constants, 96, s.constants[0].data());
}

// Brings GL in line with blend, depth, cull, colour mask, bias, stencil and viewport states. Code
// elsewhere that sets any of these in GL directly has to invalidate the matching cache entry, or
// the next draw will skip a call it needs.
static void ApplyPipelineState(DeviceState& s) {
    const auto& rs = s.renderStates;
    // Part of the packed value below, so binding or removing a depth surface reapplies the state
    // even when no render state has changed.
    const bool depth = s.depthStencil && rs[D3DRS_ZENABLE];
    // Packs each state the block below reads into bits of its own, 29 in all, so that one
    // comparison decides whether anything must be sent. A state added to the block needs a field
    // here too, or its changes go unnoticed. The cache starts with all bits set, which no packed
    // value can equal, so the first draw applies everything.
    const uint64_t fixed = uint64_t(rs[D3DRS_ALPHABLENDENABLE] != 0) | uint64_t(rs[D3DRS_SRCBLEND] & 15) << 1 |
                           uint64_t(rs[D3DRS_DESTBLEND] & 15) << 5 | uint64_t(rs[D3DRS_BLENDOP] & 7) << 9 |
                           uint64_t(depth) << 12 | uint64_t(rs[D3DRS_ZWRITEENABLE] != 0) << 13 |
                           uint64_t(rs[D3DRS_ZFUNC] & 15) << 14 | uint64_t(rs[D3DRS_CULLMODE] & 3) << 18 |
                           uint64_t(rs[D3DRS_COLORWRITEENABLE] & 15) << 20 | uint64_t(rs[D3DRS_ZBIAS] & 31) << 24;
    if (fixed != s.cache.fixedState) {
        s.cache.fixedState = fixed;
        if (rs[D3DRS_ALPHABLENDENABLE]) {
            glEnable(GL_BLEND);
            glBlendFunc(Lookup(kBlendGl, rs[D3DRS_SRCBLEND]), Lookup(kBlendGl, rs[D3DRS_DESTBLEND]));
            glBlendEquation(Lookup(kBlendOpGl, rs[D3DRS_BLENDOP]));
        } else {
            glDisable(GL_BLEND);
        }
        if (depth) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        glDepthFunc(Lookup(kCompareGl, rs[D3DRS_ZFUNC]));
        glDepthMask(depth && rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        // With clip control GL sees the winding the viewer sees; without it y is mirrored.
        const DWORD cull = rs[D3DRS_CULLMODE];
        // Any other mode, 0 included, leaves both faces visible.
        if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            const bool cullCounterClockwise = cull == D3DCULL_CCW;
            // Back faces are the ones dropped, so the front is set to the winding that survives.
            // Culling counter-clockwise makes clockwise the front with clip control, and
            // counter-clockwise without it, where the mirrored y reverses every winding.
            glFrontFace(cullCounterClockwise == s.clipControl ? GL_CW : GL_CCW);
        } else {
            glDisable(GL_CULL_FACE);
        }
        const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
        // Bits 0 to 3 stand for red, green, blue and alpha, the order in which glColorMask takes
        // them.
        glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                    mask & 8 ? GL_TRUE : GL_FALSE);
        // Each step of bias is one unit of depth resolution plus one of slope, towards the eye.
        const float bias = float(rs[D3DRS_ZBIAS] & 31);
        if (bias > 0) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(-bias, -bias);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }
    // Of the depth formats only D24S8 is taken to have stencil bits; with any other surface the
    // test is off whatever the render state says.
    const bool stencil = rs[D3DRS_STENCILENABLE] && s.depthStencil && s.depthStencil->desc().Format == D3DFMT_D24S8;
    // While the test is off, a changed reference merely repeats the disable call. Bit 0 flips when
    // it comes on, so all the settings are then sent afresh, including those changed in the
    // meantime.
    const uint64_t stencilState = uint64_t(stencil) | uint64_t(rs[D3DRS_STENCILFUNC] & 15) << 1 |
                                  uint64_t(rs[D3DRS_STENCILREF] & 0xFF) << 5 |
                                  uint64_t(rs[D3DRS_STENCILMASK] & 0xFF) << 13 |
                                  uint64_t(rs[D3DRS_STENCILWRITEMASK] & 0xFF) << 21 |
                                  uint64_t(rs[D3DRS_STENCILFAIL] & 15) << 29 |
                                  uint64_t(rs[D3DRS_STENCILZFAIL] & 15) << 33 |
                                  uint64_t(rs[D3DRS_STENCILPASS] & 15) << 37;
    if (stencilState != s.cache.stencilState) {
        s.cache.stencilState = stencilState;
        if (stencil) {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(Lookup(kCompareGl, rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF] & 0xFF),
                          rs[D3DRS_STENCILMASK] & 0xFF);
            glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
            glStencilOp(Lookup(kStencilOpGl, rs[D3DRS_STENCILFAIL]), Lookup(kStencilOpGl, rs[D3DRS_STENCILZFAIL]),
                        Lookup(kStencilOpGl, rs[D3DRS_STENCILPASS]));
        } else {
            glDisable(GL_STENCIL_TEST);
        }
    }
    const D3DVIEWPORT8& v = s.viewport;
    const std::array<int, 4> viewport = {int(v.X), int(v.Y), int(v.Width), int(v.Height)};
    // The scissor box follows the viewport because glViewport only maps coordinates: wide lines
    // and points can spill past its edge, and the scissor test, when on, cuts them off.
    if (viewport != s.cache.viewport) {
        s.cache.viewport = viewport;
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    // The cached range starts at -1, outside the 0..1 of a real viewport, so the first draw sets
    // it.
    if (v.MinZ != s.cache.depthMin || v.MaxZ != s.cache.depthMax) {
        s.cache.depthMin = v.MinZ;
        s.cache.depthMax = v.MaxZ;
        glDepthRange(v.MinZ, v.MaxZ);
    }
}

// Visits the stages the key marks as textured, so it must get a key built from the present state:
// that is what guarantees the texture pointer is not null. Units past stageCount keep their old
// bindings, which the program does not sample.
static void BindTextures(DeviceState& s, const ProgramKey& key) {
    for (uint32_t st = 0; st < key.stageCount; ++st) {
        if (!key.stages[st].texture) continue;
        const BaseTexture* texture = s.textures[st];
        const GLenum target = texture->isCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        // The target is compared as well as the name, since a unit has separate bindings for 2D
        // and cube textures.
        if (s.cache.textures[st] != texture->glTexture() || s.cache.targets[st] != target) {
            glActiveTexture(GL_TEXTURE0 + st);
            glBindTexture(target, texture->glTexture());
            s.cache.textures[st] = texture->glTexture();
            s.cache.targets[st] = target;
        }
        const auto& ts = s.stageStates[st];
        // A texture with one level is treated as having no mip filter, both in the packed value
        // and in the GL filter, so switching between such textures with different mip settings
        // costs nothing.
        const bool mipmapped = texture->GetLevelCount() > 1;
        // Bit 31 is always set, so the value differs from the cache's initial 0 even when every
        // field is 0. That forces the first use of each unit through the block that also binds the
        // sampler object.
        const uint32_t sampler = (ts[D3DTSS_MINFILTER] & 3) | (ts[D3DTSS_MAGFILTER] & 3) << 2 |
                                 (mipmapped ? ts[D3DTSS_MIPFILTER] & 3 : 0) << 4 | (ts[D3DTSS_ADDRESSU] & 7) << 6 |
                                 (ts[D3DTSS_ADDRESSV] & 7) << 9 | (ts[D3DTSS_ADDRESSW] & 7) << 12 | 1u << 31;
        if (s.cache.samplerState[st] != sampler) {
            s.cache.samplerState[st] = sampler;
            const GLuint name = s.samplers[st];
            // Filters above LINEAR, such as anisotropic, are treated as linear.
            const bool linearMin = ts[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR;
            const DWORD mip = mipmapped ? ts[D3DTSS_MIPFILTER] : D3DTEXF_NONE;
            // GL names the filter within a level first and the one between levels second: linear
            // minification with point mipmapping is GL_LINEAR_MIPMAP_NEAREST.
            const GLenum minFilter = mip == D3DTEXF_NONE    ? (linearMin ? GL_LINEAR : GL_NEAREST)
                                     : mip == D3DTEXF_POINT ? (linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                                            : (linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
            glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
            glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, ts[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            const auto wrap = [](DWORD mode) -> GLint {
                return mode == D3DTADDRESS_CLAMP    ? GL_CLAMP_TO_EDGE
                       : mode == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT
                       : mode == D3DTADDRESS_BORDER ? GL_CLAMP_TO_BORDER
                                                    : GL_REPEAT;
            };
            glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrap(ts[D3DTSS_ADDRESSU]));
            glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrap(ts[D3DTSS_ADDRESSV]));
            glSamplerParameteri(name, GL_TEXTURE_WRAP_R, wrap(ts[D3DTSS_ADDRESSW]));
            // A bound sampler object overrides the texture's own parameters and stays on its unit,
            // so later changes to its parameters take effect without a new texture binding.
            glBindSampler(st, name);
        }
    }
}

// Points the attributes at their streams; `userBuffer` replaces stream 0 for DrawPrimitiveUP.
static HRESULT BindAttributes(DeviceState& s, const Attribute* attributes, uint32_t count, GLuint userBuffer,
                              uint32_t userStride) {
    uint32_t mask = 0;
    GLuint bound = s.cache.arrayBuffer;
    for (uint32_t i = 0; i < count; ++i) {
        const Attribute& a = attributes[i];
        GLuint buffer = userBuffer;
        uint32_t stride = userStride;
        // The user buffer stands in for stream 0 alone; a shader declaration that names other
        // streams still reads them from the buffers set by SetStreamSource.
        if (!userBuffer || a.stream != 0) {
            const DeviceState::Stream& stream = s.streams[a.stream];
            if (!stream.buffer) {
                DebugOutputF("draw: stream %u is not set", a.stream);
                return D3DERR_INVALIDCALL;
            }
            buffer = stream.buffer->glBuffer();
            stride = stream.stride;
        }
        // glVertexAttribPointer records whichever buffer is bound at the time of the call, so the
        // binding must come first. Attributes interleaved in one stream share a single bind.
        if (buffer != bound) {
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            bound = buffer;
        }
        // With a buffer bound, GL takes the pointer argument as a byte offset into it.
        const auto offset = reinterpret_cast<const void*>(uintptr_t(a.offset));
        if (a.type == GL_FLOAT && !a.normalized) glVertexAttribPointer(GLuint(a.location), a.size, a.type, GL_FALSE, GLsizei(stride), offset);
        else glVertexAttribPointer(GLuint(a.location), a.size, a.type, a.normalized, GLsizei(stride), offset);
        mask |= 1u << a.location;
    }
    s.cache.arrayBuffer = bound;
    // Only the bits that differ need a call: going from 0x13 to 0x07 gives 0x14, which enables
    // location 2 and disables location 4. An array left enabled would still be fetched from the
    // buffer of an earlier draw.
    const uint32_t changed = mask ^ s.cache.attribMask;
    for (uint32_t location = 0; location < 16; ++location) {
        if (!(changed & (1u << location))) continue;
        if (mask & (1u << location)) glEnableVertexAttribArray(location);
        else glDisableVertexAttribArray(location);
    }
    s.cache.attribMask = mask;
    return D3D_OK;
}

namespace {

// What Setup works out for one draw, kept on the caller's stack. The sixteen attributes suffice
// for one per shader register; an FVF code needs at most 12. The program pointer refers to the
// device's cache and is not owned.
struct DrawSetup {
    Attribute attributes[16];
    uint32_t count = 0;
    uint32_t vertexBytes = 0;  // extent of one vertex in stream 0, for range checks
    GlProgram* program = nullptr;
    ProgramKey key;
};

}  // namespace

// Prepares everything but the vertex arrays, in a fixed order: attributes, key, program, uniforms,
// then pipeline state and textures. Uniforms have to wait until the program is current. The arrays
// are left to BindAttributes, because the callers check ranges first and DrawPrimitiveUP brings
// its own buffer.
static HRESULT Setup(DeviceState& s, DrawSetup& d) {
    const VertexShader* shader = nullptr;
    // Bit 0 tells a shader handle from an FVF code, and the slot is in the upper half: 0x00030001
    // is shader 3. The shader may have been deleted while set, so its slot is checked again at
    // each draw.
    if (s.vertexShader & 1) {
        const DWORD index = s.vertexShader >> 16;
        if (index >= s.shaders.size() || !s.shaders[index].live) return D3DERR_INVALIDCALL;
        shader = &s.shaders[index];
        ShaderAttributes(*shader, d.attributes, d.count);
    } else {
        FvfAttributes(s.vertexShader, d.attributes, d.count);
    }
    if (d.count == 0) {
        DebugOutputF("draw: no vertex format set");
        return D3DERR_INVALIDCALL;
    }
    // Takes the furthest end of any attribute: a position at 0 with 12 bytes and a colour at 12
    // with 4 make 16. Fields that get no attribute count just as far as something lies behind
    // them.
    for (uint32_t i = 0; i < d.count; ++i)
        if (d.attributes[i].stream == 0) d.vertexBytes = std::max(d.vertexBytes, d.attributes[i].offset + d.attributes[i].bytes);
    BuildKey(s, d.key, shader);
    d.program = ProgramFor(s, d.key, shader);
    if (!d.program) return D3DERR_INVALIDCALL;
    if (s.cache.program != d.program->program) {
        glUseProgram(d.program->program);
        s.cache.program = d.program->program;
    }
    // GL keeps uniform values per program, so each remembers the state version it last received. A
    // program returning after others have run uploads again only if the state has moved on. New
    // entries start at 0 and the state at 1, so the first use uploads.
    if (d.program->uploadedVersion != s.stateVersion) {
        UploadUniforms(s, *d.program, d.key);
        d.program->uploadedVersion = s.stateVersion;
    }
    ApplyPipelineState(s);
    BindTextures(s, d.key);
    return D3D_OK;
}

// True when vertices [first, first + count) of every used stream lie inside its buffer.
static bool VerticesInside(const DeviceState& s, const DrawSetup& d, uint64_t first, uint64_t count) {
    for (uint32_t i = 0; i < d.count; ++i) {
        const Attribute& a = d.attributes[i];
        const DeviceState::Stream& stream = s.streams[a.stream];
        if (!stream.buffer) return false;
        // With a count of 0 and a first of 0 the subtraction below would wrap to a huge number.
        if (count == 0) continue;
        // The last vertex needs to reach only to the end of its attribute, not to a full stride: 4
        // vertices with stride 36 and 12 bytes at offset 0 end at 3 * 36 + 12 = 120. The 64-bit
        // operands keep the product from wrapping.
        const uint64_t end = (first + count - 1) * stream.stride + a.offset + a.bytes;
        if (end > stream.buffer->size()) return false;
    }
    return true;
}

// Checks first, then draws from the bound streams. The range check needs the attributes, so it
// comes after Setup; a draw refused there has already updated the GL state, which the cache
// reflects.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD startVertex, DWORD primitiveCount) {
    DeviceState& s = *state_;
    const uint32_t vertices = VertexCount(type, primitiveCount);
    // Asking for no primitives succeeds without drawing, while a count of 0 for a real request
    // means the type is unknown.
    if (vertices == 0) return primitiveCount == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    if (!BindTargets()) return D3DERR_INVALIDCALL;
    DrawSetup d;
    if (const HRESULT hr = Setup(s, d); FAILED(hr)) return hr;
    if (!VerticesInside(s, d, startVertex, vertices)) {
        DebugOutputF("DrawPrimitive: vertices %u..%u run past a stream", startVertex, startVertex + vertices);
        return D3DERR_INVALIDCALL;
    }
    if (const HRESULT hr = BindAttributes(s, d.attributes, d.count, 0, 0); FAILED(hr)) return hr;
    glDrawArrays(Lookup(kPrimitiveGl, type), GLint(startVertex), GLsizei(vertices));
    return D3D_OK;
}

// Draws through the bound index buffer. The caller's minIndex and vertexCount are not relied on;
// the range of vertices is taken from the indices themselves.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD minIndex, DWORD vertexCount, DWORD startIndex,
                                     DWORD primitiveCount) {
    DeviceState& s = *state_;
    const uint32_t indices = VertexCount(type, primitiveCount);
    if (indices == 0) return primitiveCount == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    if (!s.indices) {
        DebugOutputF("DrawIndexedPrimitive: no index buffer set");
        return D3DERR_INVALIDCALL;
    }
    const uint32_t indexBytes = s.indices->format() == D3DFMT_INDEX32 ? 4 : 2;
    // Widened to 64 bits before adding, so a large start index cannot wrap round and pass.
    if ((uint64_t(startIndex) + indices) * indexBytes > s.indices->size()) {
        DebugOutputF("DrawIndexedPrimitive: indices %u..%u run past the index buffer", startIndex, startIndex + indices);
        return D3DERR_INVALIDCALL;
    }
    if (!BindTargets()) return D3DERR_INVALIDCALL;
    DrawSetup d;
    if (const HRESULT hr = Setup(s, d); FAILED(hr)) return hr;
    // Every index must name a vertex inside the streams; the buffer's largest index settles it
    // at once in the usual case, a scan of the drawn range otherwise.
    uint64_t highest = s.indices->maxIndex();
    // The largest index of the whole buffer may belong to a part not drawn. If it is 900 and the
    // streams hold 500 vertices, this test fails, yet a range that goes no higher than 400 passes
    // after the scan. Indices count from the base vertex, hence highest + 1 vertices from there.
    if (!VerticesInside(s, d, s.baseVertexIndex, highest + 1)) {
        highest = 0;
        const uint8_t* bytes = s.indices->bytes() + size_t(startIndex) * indexBytes;
        for (uint32_t i = 0; i < indices; ++i) {
            uint32_t v = 0;
            // Copies 2 or 4 bytes into a zeroed value, so on a little-endian machine a 16-bit
            // index lands in the low half with the rest 0.
            std::memcpy(&v, bytes + size_t(i) * indexBytes, indexBytes);
            highest = std::max<uint64_t>(highest, v);
        }
        if (!VerticesInside(s, d, s.baseVertexIndex, highest + 1)) {
            DebugOutputF("DrawIndexedPrimitive: an index names a vertex past the vertex buffer");
            return D3DERR_INVALIDCALL;
        }
    }
    (void)minIndex;
    (void)vertexCount;
    if (const HRESULT hr = BindAttributes(s, d.attributes, d.count, 0, 0); FAILED(hr)) return hr;
    // The element buffer binding is part of the vertex array object, so this cache entry holds for
    // as long as the same object stays bound.
    if (s.cache.elementBuffer != s.indices->glBuffer()) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indices->glBuffer());
        s.cache.elementBuffer = s.indices->glBuffer();
    }
    // GL adds the base vertex after reading each index, so the attribute pointers need no
    // adjustment. The start is given in bytes: index 6 of a 16-bit buffer is offset 12.
    glDrawElementsBaseVertex(Lookup(kPrimitiveGl, type), GLsizei(indices),
                             indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(uintptr_t(startIndex) * indexBytes), GLint(s.baseVertexIndex));
    return D3D_OK;
}

// Draws vertices from the caller's memory by copying them into the stream buffer, so the memory is
// free for reuse on return.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, DWORD primitiveCount, const void* vertices, DWORD stride) {
    DeviceState& s = *state_;
    const uint32_t count = VertexCount(type, primitiveCount);
    if (count == 0) return primitiveCount == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    if (!vertices || stride == 0) return D3DERR_INVALIDCALL;
    if (!BindTargets()) return D3DERR_INVALIDCALL;
    DrawSetup d;
    if (const HRESULT hr = Setup(s, d); FAILED(hr)) return hr;
    // The stride must hold every attribute read from stream 0, or the last vertex would be read
    // past the copied data.
    if (d.vertexBytes > stride) return D3DERR_INVALIDCALL;
    const uint32_t bytes = count * stride;
    // A ring in one buffer: orphan it when full, start each draw on a whole vertex.
    uint32_t offset = (s.streamBufferOffset + stride - 1) / stride * stride;
    if (offset + bytes > s.streamBufferSize) {
        // Never shrinks, and is at least 1 MiB and twice the present draw: a draw of 3 MiB makes
        // it 6 MiB. Passing null to glBufferData gives the buffer fresh storage, while draws
        // already queued keep the old one, so there is no wait for them.
        s.streamBufferSize = std::max<uint32_t>({s.streamBufferSize, bytes * 2, 1u << 20});
        glBindBuffer(GL_ARRAY_BUFFER, s.streamBuffer);
        glBufferData(GL_ARRAY_BUFFER, s.streamBufferSize, nullptr, GL_STREAM_DRAW);
        s.cache.arrayBuffer = s.streamBuffer;
        offset = 0;
    }
    if (s.cache.arrayBuffer != s.streamBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, s.streamBuffer);
        s.cache.arrayBuffer = s.streamBuffer;
    }
    // Writes behind the data of earlier draws, never over it until the storage is replaced, so the
    // GPU may still be reading those parts.
    glBufferSubData(GL_ARRAY_BUFFER, offset, bytes, vertices);
    s.streamBufferOffset = offset + bytes;
    if (const HRESULT hr = BindAttributes(s, d.attributes, d.count, s.streamBuffer, stride); FAILED(hr)) return hr;
    // The offset is a whole multiple of the stride, so the division is exact: an old end at byte
    // 100 with stride 36 is rounded up to 108, which is vertex 3. The attribute pointers can thus
    // stay at the start of the buffer.
    glDrawArrays(Lookup(kPrimitiveGl, type), GLint(offset / stride), GLsizei(count));
    return D3D_OK;
}

// The state version is left alone because no uniform depends on the streams; BindAttributes reads
// the slots anew at every draw.
HRESULT Device::SetStreamSource(DWORD stream, VertexBuffer* buffer, DWORD stride) {
    if (stream >= state_->streams.size()) return D3DERR_INVALIDCALL;
    DeviceState::Stream& slot = state_->streams[stream];
    if (buffer) buffer->AddRef();  // held while bound, as the original does
    // Released after the new reference is taken: when the same buffer is set again and the slot
    // holds its last reference, the opposite order would destroy it.
    if (slot.buffer) slot.buffer->Release();
    slot = {buffer, stride};
    return D3D_OK;
}

// Takes the new reference before dropping the old, for the same reason as SetStreamSource. The
// base vertex is stored here and applied by DrawIndexedPrimitive.
HRESULT Device::SetIndices(IndexBuffer* indices, DWORD baseVertexIndex) {
    if (indices) indices->AddRef();
    if (state_->indices) state_->indices->Release();
    state_->indices = indices;
    state_->baseVertexIndex = baseVertexIndex;
    return D3D_OK;
}

// Accepts a shader handle or an FVF code. A handle is checked here, and a bad one leaves the
// previous shader in place; an FVF code is stored as it comes and decoded at the draw.
HRESULT Device::SetVertexShader(DWORD handle) {
    DeviceState& s = *state_;
    if (handle & 1) {
        const DWORD index = handle >> 16;
        if (index == 0 || index >= s.shaders.size() || !s.shaders[index].live) return D3DERR_INVALIDCALL;
        // Constants in the declaration load whenever the shader is set.
        const VertexShader& shader = s.shaders[index];
        // These overwrite whatever SetVertexShaderConstant put in the same registers, so an
        // application has to set its own values after the shader. The register numbers must be
        // below 96 by the time they get here.
        for (size_t c = 0; c < shader.declConstants.size(); ++c)
            s.constants[shader.declConstantRegisters[c]] = shader.declConstants[c];
    }
    s.vertexShader = handle;
    // The declaration may have changed constants, which are uniforms, so each program has to
    // upload again at its next use.
    ++s.stateVersion;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) const {
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = state_->vertexShader;
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
    // Compared by subtraction, since reg + count could wrap for a huge count; reg is tested first,
    // so 96 - reg cannot wrap either. Starting at register 90, up to 6 are accepted.
    if (!data || reg >= 96 || count > 96 - reg) return D3DERR_INVALIDCALL;
    // One register is four floats, 16 bytes, and the registers are contiguous, so one copy spans
    // several of them.
    std::memcpy(state_->constants[reg].data(), data, size_t(count) * 16);
    ++state_->stateVersion;
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstant(DWORD reg, void* data, DWORD count) const {
    // Reads the shadow copy under the same limits as the setter, without asking GL, so it also
    // returns constants loaded by a shader declaration.
    if (!data || reg >= 96 || count > 96 - reg) return D3DERR_INVALIDCALL;
    std::memcpy(data, state_->constants[reg].data(), size_t(count) * 16);
    return D3D_OK;
}

}  // namespace ombrel::gfx
