// GLSL for one program key: the fixed-function vertex stage of the original platform (or a
// translated vs.1.1 shader), then its texture-stage cascade, specular add, fog and alpha test.
// Conventions: D3D matrices are uploaded as they are, so `M * v` in GLSL is `v × M` in D3D terms.

#include <cstdio>

#include "gfx/program_key.h"

namespace ombrel::gfx {
namespace {

// Appends GLSL to a string it only refers to, so that string must outlive the writer. The order of
// calls is the order of the source text.
struct Writer {
    std::string& out;
    template <typename... Args>
    void operator()(const char* format, Args... args) {
        if constexpr (sizeof...(Args) == 0) {
            out += format;  // plain text: no formatting, and no '%' to misread
        } else {
            // A formatted piece holds at most 511 characters and snprintf cuts the rest silently;
            // text passed without arguments has no such limit.
            char line[512];
            std::snprintf(line, sizeof line, format, args...);
            out += line;
        }
    }
};

const char* kCompare[] = {"", "", "<", "==", "<=", ">", "!=", ">=", ""};  // by D3DCMP_*

// The colour a material source picks: the material's own, or a vertex colour when the vertex
// has it and COLORVERTEX is on.
std::string MaterialSource(const ProgramKey& key, uint8_t source, const char* materialValue) {
    // The attribute must exist as well: aDiffuse and aSpecular are declared only when the key has
    // them, and naming an undeclared one would not compile.
    if (key.colorVertex && source == D3DMCS_COLOR1 && key.hasDiffuse) return "aDiffuse";
    if (key.colorVertex && source == D3DMCS_COLOR2 && key.hasSpecular) return "aSpecular";
    return materialValue;
}

// Runs last in each vertex path, once gl_Position is final. The offsets are multiplied by w so
// that they survive the perspective divide as a fixed shift: 1/width, in a range 2 wide, is half a
// pixel.
void WriteEpilogue(Writer& w, const ProgramKey& key) {
    // D3D puts pixel centres on integer coordinates and GL half a pixel further: move the vertex
    // half a pixel right and down (uPixelAdjust holds 1/width, 1/height of the viewport).
    w("    gl_Position.x += gl_Position.w * uPixelAdjust.x;\n");
    // Subtracted while y still points up; the mirroring below has to come afterwards, or the shift
    // would go the other way.
    w("    gl_Position.y -= gl_Position.w * uPixelAdjust.y;\n");
    if (!key.clipControl) {
        // Without clip control: D3D's top row is GL's first row only with y mirrored, and depth
        // runs -w..w.
        w("    gl_Position.y = -gl_Position.y;\n");
        // Maps 0..w to -w..w: z = 0 becomes -w, w/2 becomes 0 and w stays w.
        w("    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n");
    }
}

// Fills vTexN for the stages that have a texture. hasEyeSpace tells whether main has defined
// eyePosition and eyeNormal; without them a generated coordinate falls back to the vertex's own
// set.
void WriteTexCoords(Writer& w, const ProgramKey& key, bool hasEyeSpace) {
    for (uint32_t s = 0; s < key.stageCount; ++s) {
        const StageKey& st = key.stages[s];
        if (st.texture == uint8_t(TextureKind::None)) continue;
        if (key.vertexMode == VertexMode::Shader) {
            // The mask keeps the index within the eight oT entries. A translated shader's
            // coordinates pass through with no generation or texture matrix.
            w("    vTex%u = oT[%u];\n", s, st.texCoordIndex & 7);
            continue;
        }
        // The input vector, padded as the transform expects it.
        if (st.texCoordGen && hasEyeSpace) {
            if (st.texCoordGen == 1) w("    vec4 t%u = vec4(eyeNormal, 1.0);\n", s);
            else if (st.texCoordGen == 2) w("    vec4 t%u = vec4(eyePosition, 1.0);\n", s);
            else if (key.localViewer) w("    vec4 t%u = vec4(reflect(normalize(eyePosition), eyeNormal), 1.0);\n", s);
            else w("    vec4 t%u = vec4(2.0 * eyeNormal.z * eyeNormal - vec3(0.0, 0.0, 1.0), 1.0);\n", s);
        } else if (st.texCoordIndex < key.texCoordSets) {
            const uint8_t size = key.texCoordSizes[st.texCoordIndex];
            // The 1 follows the last component the vertex supplies, so that a matrix can
            // translate: (u, v, 1, 0) takes its offset from the third row in D3D terms.
            const char* pad = size == 1 ? "vec4(aTex%u.x, 1.0, 0.0, 0.0)"
                              : size == 2 ? "vec4(aTex%u.xy, 1.0, 0.0)"
                              : size == 3 ? "vec4(aTex%u.xyz, 1.0)"
                                          : "aTex%u";
            std::string line = std::string("    vec4 t%u = ") + pad + ";\n";
            w(line.c_str(), s, st.texCoordIndex);
        } else {
            w("    vec4 t%u = vec4(0.0, 0.0, 1.0, 0.0);\n", s);
        }
        if (st.transformCount) {
            // Indexed by transformCount, which must be 0 to 4. Below 4, components past the count
            // become 0 and w becomes 1.
            static const char* kMask[] = {"", "vec4(r.x, 0.0, 0.0, 1.0)", "vec4(r.xy, 0.0, 1.0)",
                                          "vec4(r.xyz, 1.0)", "r"};
            w("    { vec4 r = uTexMatrix[%u] * t%u; t%u = %s; }\n", s, s, s, kMask[st.transformCount]);
        }
        w("    vTex%u = t%u;\n", s, s);
    }
}

// Needs eyePosition and eyeNormal in scope, and writes vDiffuse and vSpecular. The lights are
// unrolled, one block each, so the light type is settled here and costs the shader no branch.
void WriteLighting(Writer& w, const ProgramKey& key) {
    const std::string diffuse = MaterialSource(key, key.diffuseSource, "uMaterial[0]");
    const std::string ambient = MaterialSource(key, key.ambientSource, "uMaterial[1]");
    const std::string specular = MaterialSource(key, key.specularSource, "uMaterial[2]");
    const std::string emissive = MaterialSource(key, key.emissiveSource, "uMaterial[3]");
    w("    vec3 sumAmbient = vec3(0.0), sumDiffuse = vec3(0.0), sumSpecular = vec3(0.0);\n");
    // D3D eye space looks along +z, so a distant viewer lies towards -z for every vertex.
    w("    vec3 toEye = %s;\n", key.localViewer ? "normalize(-eyePosition)" : "vec3(0.0, 0.0, -1.0)");
    for (uint32_t i = 0; i < key.lightCount; ++i) {
        const uint8_t type = key.lightTypes[i];
        // The constructor takes its arguments by position, so the vectors must be stored in the
        // order of Light's fields; light 1 reads entries 7 to 13. kLightVectors, which sizes the
        // array, has to be 7 to match.
        w("    {\n        Light L = Light(uLightData[%u], uLightData[%u], uLightData[%u], uLightData[%u], "
          "uLightData[%u], uLightData[%u], uLightData[%u]);\n",
          7 * i, 7 * i + 1, 7 * i + 2, 7 * i + 3, 7 * i + 4, 7 * i + 5, 7 * i + 6);
        if (type == D3DLIGHT_DIRECTIONAL) {
            w("        vec3 toLight = -normalize(L.direction.xyz);\n        float atten = 1.0;\n");
        } else {
            w("        vec3 delta = L.position.xyz - eyePosition;\n        float d = length(delta);\n");
            // The lower bound prevents a division by zero when the vertex sits on the light;
            // toLight and nDotL are then 0.
            w("        vec3 toLight = delta / max(d, 1e-30);\n");
            // attenuation.w is the range, beyond which the light adds nothing. Within it, factors
            // (1, 0.5, 0) at distance 2 give 1 / (1 + 1) = 0.5.
            w("        float atten = d > L.attenuation.w ? 0.0 : 1.0 / (L.attenuation.x + L.attenuation.y * d + "
              "L.attenuation.z * d * d);\n");
        }
        if (type == D3DLIGHT_SPOT) {
            // Full-cone angles: inside theta full light, outside phi none, a power curve between.
            w("        float rho = dot(normalize(-L.direction.xyz), toLight);\n");
            // The bounds are compared with a cosine, so the inner one, spot.x, is the larger. With
            // spot = (0.9, 0.7, 1), a rho of 0.8 gives half the light. Equal bounds never reach
            // the division, because the first two tests then cover every rho.
            w("        float spot = rho > L.spot.x ? 1.0 : rho <= L.spot.y ? 0.0 : "
              "pow(max((rho - L.spot.y) / (L.spot.x - L.spot.y), 0.0), L.spot.z);\n");
            w("        atten *= spot;\n");
        }
        w("        float nDotL = max(dot(eyeNormal, toLight), 0.0);\n");
        w("        sumAmbient += atten * L.ambient.rgb;\n");
        w("        sumDiffuse += atten * nDotL * L.diffuse.rgb;\n");
        if (key.specularEnable) {
            // No highlight on the unlit side; a power of 0 gives a factor of 1.
            w("        vec3 h = normalize(toEye + toLight);\n");
            w("        float nDotH = max(dot(eyeNormal, h), 0.0);\n");
            // GLSL leaves pow(0, 0) undefined, hence the separate case.
            w("        float highlight = uMaterial[4].x == 0.0 ? 1.0 : pow(nDotH, uMaterial[4].x);\n");
            w("        if (nDotL > 0.0) sumSpecular += atten * highlight * L.specular.rgb;\n");
        }
        w("    }\n");
    }
    w("    vec4 cd = %s, ca = %s, cs = %s, ce = %s;\n", diffuse.c_str(), ambient.c_str(), specular.c_str(),
      emissive.c_str());
    // The light sums grow unbounded and are clamped only here, after the material is applied.
    // Alpha comes from the diffuse source alone; lights do not change it.
    w("    vDiffuse = vec4(clamp(ce.rgb + ca.rgb * (uAmbient.rgb + sumAmbient) + cd.rgb * sumDiffuse, 0.0, 1.0), "
      "clamp(cd.a, 0.0, 1.0));\n");
    if (key.specularEnable) w("    vSpecular = vec4(clamp(cs.rgb * sumSpecular, 0.0, 1.0), 0.0);\n");
    else w("    vSpecular = vec4(0.0);\n");
}

// Writes one of three bodies for main: translated shader, pre-transformed vertices, or the
// fixed-function transform. Each has to set gl_Position, vDiffuse, vSpecular and vFog before the
// texture coordinates and the epilogue.
void WriteVertexShader(const ProgramKey& key, const std::string& shaderGlsl, std::string& out) {
    Writer w{out};
    w("#version 330 core\n");
    w("uniform vec4 uPixelAdjust;\n");
    w("out vec4 vDiffuse;\nout vec4 vSpecular;\nout float vFog;\n");
    for (uint32_t s = 0; s < key.stageCount; ++s)
        if (key.stages[s].texture) w("out vec4 vTex%u;\n", s);

    if (key.vertexMode == VertexMode::Shader) {
        for (int r = 0; r < 16; ++r) w("layout(location = %d) in vec4 v%d;\n", r, r);
        out += shaderGlsl;
        w("void main() {\n    vec4 v[16] = vec4[16](v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, "
          "v14, v15);\n");
        w("    vec4 oPos, oD0, oD1; vec4 oT[8]; float oFog, oPts;\n");
        w("    vs11_main(v, oPos, oD0, oD1, oT, oFog, oPts);\n");
        w("    gl_Position = oPos;\n    vDiffuse = oD0;\n    vSpecular = oD1;\n    vFog = oFog;\n");
        WriteTexCoords(w, key, false);
        WriteEpilogue(w, key);
        w("}\n");
        return;
    }

    w("layout(location = %d) in vec4 aPosition;\n", kAttribPosition);
    if (key.hasNormal) w("layout(location = %d) in vec3 aNormal;\n", kAttribNormal);
    if (key.hasDiffuse) w("layout(location = %d) in vec4 aDiffuse;\n", kAttribDiffuse);
    if (key.hasSpecular) w("layout(location = %d) in vec4 aSpecular;\n", kAttribSpecular);
    for (uint32_t t = 0; t < key.texCoordSets; ++t) w("layout(location = %u) in vec4 aTex%u;\n", kAttribTexCoord0 + t, t);
    w("uniform mat4 uWorldView;\nuniform mat4 uProjection;\nuniform mat3 uNormalMatrix;\n");
    w("uniform mat4 uTexMatrix[8];\nuniform vec4 uViewportRect;\nuniform vec4 uFogRange;\n");
    w("struct Light { vec4 diffuse, specular, ambient, position, direction, attenuation, spot; };\n");
    // GLSL has no zero-length arrays, so the declaration is left out when there are no lights to
    // read it.
    if (key.lightCount) w("uniform vec4 uLightData[%u];\n", key.lightCount * kLightVectors);
    w("uniform vec4 uMaterial[5];\nuniform vec4 uAmbient;\n");
    w("void main() {\n");

    if (key.vertexMode == VertexMode::PreTransformed) {
        // Screen-space x, y, depth z and 1/w: back to clip space of the current viewport.
        w("    float w = aPosition.w == 0.0 ? 1.0 : 1.0 / aPosition.w;\n");
        w("    vec2 ndc = vec2((aPosition.x - uViewportRect.x) * 2.0 / uViewportRect.z - 1.0,\n"
          "                    1.0 - (aPosition.y - uViewportRect.y) * 2.0 / uViewportRect.w);\n");
        // Multiplying by w cancels the coming divide, while w itself still gives
        // perspective-correct interpolation. In a 640 × 480 viewport at the origin, (320, 120)
        // with 1/w = 0.5 gives w = 2, ndc (0, 0.5) and position (0, 1, 2z, 2).
        w("    gl_Position = vec4(ndc * w, aPosition.z * w, w);\n");
        w("    vDiffuse = %s;\n", key.hasDiffuse ? "aDiffuse" : "vec4(1.0)");
        w("    vSpecular = %s;\n", key.hasSpecular ? "aSpecular" : "vec4(0.0)");
        w("    vFog = %s;\n", key.hasSpecular ? "aSpecular.a" : "1.0");
        WriteTexCoords(w, key, false);
        WriteEpilogue(w, key);
        w("}\n");
        return;
    }

    w("    vec3 eyePosition = (uWorldView * vec4(aPosition.xyz, 1.0)).xyz;\n");
    // Without normals the zero vector makes each nDotL 0, so lit vertices keep only emissive and
    // ambient light.
    w("    vec3 eyeNormal = %s;\n", key.hasNormal ? "uNormalMatrix * aNormal" : "vec3(0.0)");
    if (key.normalizeNormals && key.hasNormal) w("    eyeNormal = normalize(eyeNormal);\n");
    w("    gl_Position = uProjection * vec4(eyePosition, 1.0);\n");
    if (key.lighting) {
        WriteLighting(w, key);
    } else {
        w("    vDiffuse = %s;\n", key.hasDiffuse ? "aDiffuse" : "vec4(1.0)");
        w("    vSpecular = %s;\n", key.hasSpecular ? "aSpecular" : "vec4(0.0)");
    }
    // Linear fog from start x to end y: with 10 and 50, an eye depth of 20 gives (50 - 20) / 40 =
    // 0.75, where 1 means no fog.
    if (key.fog == FogMode::Vertex)
        w("    vFog = clamp((uFogRange.y - abs(eyePosition.z)) / (uFogRange.y - uFogRange.x), 0.0, 1.0);\n");
    else w("    vFog = 1.0;\n");
    WriteTexCoords(w, key, true);
    WriteEpilogue(w, key);
    w("}\n");
}

// One texture-stage argument as a vec4 expression.
std::string Argument(const StageKey& st, uint32_t stage, uint8_t arg, bool alpha) {
    // Each value is a name, a constructor call or a parenthesised term, because Operation puts a
    // swizzle straight after it, as in (vec4(1.0) - tex0).rgb.
    std::string value;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: value = "diffuse"; break;
        case D3DTA_CURRENT: value = "current"; break;
        case D3DTA_TFACTOR: value = "uTextureFactor"; break;
        case D3DTA_SPECULAR: value = "vSpecular"; break;
        case D3DTA_TEXTURE:
            // An alpha argument on a stage without a texture falls back to the diffuse colour.
            if (st.texture) value = "tex" + std::to_string(stage);
            else value = alpha ? "diffuse" : "vec4(0.0, 0.0, 0.0, 1.0)";
            break;
        default: value = "vec4(0.0)"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) value = "vec4(" + value + ".a)";
    if (arg & D3DTA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
    return value;
}

// The swizzle, .rgb or .a, lets one table serve both channels. The result has no outer
// parentheses, which suits an argument of the vec4 constructor but not a place inside a larger
// expression.
std::string Operation(uint8_t op, const std::string& a1, const std::string& a2, const std::string& previous,
                      uint32_t stage, const char* swizzle) {
    const std::string s = swizzle;
    const std::string t = "tex" + std::to_string(stage) + ".a";
    switch (op) {
        case D3DTOP_SELECTARG1: return a1 + s;
        case D3DTOP_SELECTARG2: return a2 + s;
        case D3DTOP_MODULATE: return a1 + s + " * " + a2 + s;
        case D3DTOP_MODULATE2X: return "2.0 * " + a1 + s + " * " + a2 + s;
        case D3DTOP_MODULATE4X: return "4.0 * " + a1 + s + " * " + a2 + s;
        case D3DTOP_ADD: return a1 + s + " + " + a2 + s;
        case D3DTOP_ADDSIGNED: return a1 + s + " + " + a2 + s + " - 0.5";
        case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + s + " + " + a2 + s + " - 0.5)";
        case D3DTOP_SUBTRACT: return a1 + s + " - " + a2 + s;
        case D3DTOP_ADDSMOOTH: return a1 + s + " + " + a2 + s + " * (1.0 - " + a1 + s + ")";
        // mix weights its second value by the alpha, so a2 goes first: alpha 1 selects a1, alpha 0
        // selects a2.
        case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + s + ", " + a1 + s + ", diffuse.a)";
        case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + s + ", " + a1 + s + ", " + t + ")";
        case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + s + ", " + a1 + s + ", uTextureFactor.a)";
        case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + s + ", " + a1 + s + ", current.a)";
        case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + s + " + " + a2 + s + " * (1.0 - " + t + ")";
        default: return previous + s;  // DISABLE on alpha keeps the alpha so far
    }
}

// Inputs must be declared under the same conditions as the vertex stage's outputs, or the two will
// not link.
void WriteFragmentShader(const ProgramKey& key, std::string& out) {
    Writer w{out};
    w("#version 330 core\n");
    w("in vec4 vDiffuse;\nin vec4 vSpecular;\nin float vFog;\n");
    for (uint32_t s = 0; s < key.stageCount; ++s) {
        const StageKey& st = key.stages[s];
        if (!st.texture) continue;
        w("in vec4 vTex%u;\n", s);
        w("uniform %s uSampler%u;\n", st.texture == uint8_t(TextureKind::Cube) ? "samplerCube" : "sampler2D", s);
    }
    w("uniform vec4 uTextureFactor;\nuniform vec4 uFogColor;\nuniform vec4 uFogRange;\nuniform float uAlphaRef;\n");
    w("out vec4 fragColor;\n");
    // Stage 0 thus reads the vertex colour as CURRENT, and a key with no stages passes that colour
    // on.
    w("void main() {\n    vec4 diffuse = vDiffuse;\n    vec4 current = diffuse;\n");
    for (uint32_t s = 0; s < key.stageCount; ++s) {
        const StageKey& st = key.stages[s];
        if (st.texture) {
            const char* coord = st.texture == uint8_t(TextureKind::Cube) ? "xyz" : "xy";
            // Dividing after interpolation keeps the projection right across a triangle. With
            // three components, (2, 4, 2) samples at (1, 2).
            if (st.projected) {
                // The rasteriser divides by the last transformed component.
                const char* last = st.transformCount == 3 ? "z" : st.transformCount == 4 ? "w" : "y";
                w("    vec4 tex%u = texture(uSampler%u, vTex%u.%s / vTex%u.%s);\n", s, s, s, coord, s, last);
            } else {
                w("    vec4 tex%u = texture(uSampler%u, vTex%u.%s);\n", s, s, s, coord);
            }
        }
        const std::string c1 = Argument(st, s, st.colorArg1, false), c2 = Argument(st, s, st.colorArg2, false);
        const std::string a1 = Argument(st, s, st.alphaArg1, true), a2 = Argument(st, s, st.alphaArg2, true);
        const std::string color = Operation(st.colorOp, c1, c2, "current", s, ".rgb");
        const std::string alpha = Operation(st.alphaOp, a1, a2, "current", s, ".a");
        // Both expressions read the result of the stage before, since the assignment follows their
        // evaluation. The clamp keeps an overbright result, such as one from MODULATE4X, from
        // reaching the next stage.
        w("    current = clamp(vec4(%s, %s), 0.0, 1.0);\n", color.c_str(), alpha.c_str());
    }
    if (key.specularEnable) w("    current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);\n");
    switch (key.fog) {
        case FogMode::TableW:
        case FogMode::TableZ:
            // gl_FragCoord.w holds 1/w, so its inverse is the clip-space w, while z is window
            // depth in 0..1; uFogRange has to be in the units of the chosen mode.
            w("    float depth = %s;\n", key.fog == FogMode::TableW ? "1.0 / gl_FragCoord.w" : "gl_FragCoord.z");
            w("    float fog = clamp((uFogRange.y - depth) / (uFogRange.y - uFogRange.x), 0.0, 1.0);\n");
            w("    current.rgb = mix(uFogColor.rgb, current.rgb, fog);\n");
            break;
        case FogMode::Vertex: w("    current.rgb = mix(uFogColor.rgb, current.rgb, clamp(vFog, 0.0, 1.0));\n"); break;
        case FogMode::None: break;
    }
    if (key.alphaFunc == D3DCMP_NEVER) {
        w("    discard;\n");
    } else if (key.alphaFunc > D3DCMP_NEVER && key.alphaFunc < D3DCMP_ALWAYS) {
        // The test compares 8-bit alpha with the 8-bit reference, as the render target stores it.
        w("    if (!(floor(current.a * 255.0 + 0.5) %s uAlphaRef)) discard;\n", kCompare[key.alphaFunc]);
    }
    w("    fragColor = current;\n}\n");
}

}  // namespace

// The writers only append, so both outputs are cleared first; shaderGlsl must therefore be a
// separate string. It is used only in shader mode.
void GenerateProgram(const ProgramKey& key, const std::string& shaderGlsl, std::string& vertex, std::string& fragment) {
    vertex.clear();
    fragment.clear();
    WriteVertexShader(key, shaderGlsl, vertex);
    WriteFragmentShader(key, fragment);
}

}  // namespace ombrel::gfx
