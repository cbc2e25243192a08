// One frame of 200 draws of 1000 lit, textured triangles through the device, against the same
// frame drawn with hand-written OpenGL in the same process. Both end with glFinish, so the
// software rasteriser's work is inside the measured time.

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/gl/context.h"
#include "math/matrix.h"
#include "ratio_reporter.h"

namespace ombrel::bench {
namespace {

using namespace ombrel::gfx;

// Draws the same grid of small discs twice over, through the Device and through plain OpenGL
// calls, to show what the Device layer costs. Scene builds both sets of resources in one headless
// context from one mesh and one set of texels, and each benchmark makes its own Scene. WorldFor
// places the discs for both loops, so geometry, texture, target size and draw count must stay
// equal on the two sides for the ratio at the end to mean anything.
constexpr int kDraws = 200;
constexpr int kTriangles = 1000;

// Eight packed floats, 32 bytes. The order must match the D3DFVF flags given to the device and the
// byte offsets 0, 12 and 24 given to OpenGL in BuildRaw.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// A fan of thin triangles around the origin, facing the viewer, spread over a disc.
std::vector<Vertex> Mesh() {
    // Vertices are not indexed, so the centre is repeated and the list holds 3 × 1000 entries.
    // Going from a0 to a1 runs clockwise seen from the viewer, which matters because back faces
    // are culled. Texture coordinates map the unit disc onto the whole texture: at a quarter turn
    // the point (1, 0) gets (1, 0.5).
    std::vector<Vertex> vertices;
    for (int i = 0; i < kTriangles; ++i) {
        const float a0 = float(i) * 6.2831853f / kTriangles, a1 = float(i + 1) * 6.2831853f / kTriangles;
        vertices.push_back({0, 0, 0, 0, 0, -1, 0.5f, 0.5f});
        vertices.push_back({std::sin(a0), std::cos(a0), 0, 0, 0, -1, 0.5f + std::sin(a0) / 2, 0.5f + std::cos(a0) / 2});
        vertices.push_back({std::sin(a1), std::cos(a1), 0, 0, 0, -1, 0.5f + std::sin(a1) / 2, 0.5f + std::cos(a1) / 2});
    }
    return vertices;
}

Matrix WorldFor(int draw) {
    // Twenty columns by ten rows. Draw 45 is column 5, row 2, so x = -0.45 and y = -0.5, and the
    // disc lands at (-1.8, -1.5, 5). At that depth the camera sees about 4.5 units to each side
    // and 3.4 up and down, so the outermost centres at 3.8 and 2.7 stay in view and no draw is
    // clipped away.
    const float x = float(draw % 20) / 10.0f - 0.95f, y = float(draw / 20) / 5.0f - 0.9f;
    // Scaling comes first in the product, so it shrinks the disc and leaves the offset alone.
    return MatrixScaling(0.08f, 0.08f, 0.08f) * MatrixTranslation(x * 4, y * 3, 5);
}

struct Scene {
    std::unique_ptr<gl::Context> context;
    std::unique_ptr<Device> device;
    // Both pointers are owned here and released by hand in the destructor, before the device goes.
    VertexBuffer* vertexBuffer = nullptr;
    Texture* texture = nullptr;
    // Identity, so world space and eye space coincide. The raw shader relies on this when it uses
    // the world-space light direction on eye-space normals.
    Matrix view = MatrixIdentity();
    Matrix projection = MatrixPerspectiveFovLH(1.2f, 4.0f / 3.0f, 0.5f, 100.0f);

    // The hand-written equivalent.
    GLuint program = 0, vbo = 0, vao = 0, fbo = 0, colour = 0, depth = 0, glTexture = 0;
    GLint worldViewLocation = -1;

    Scene() {
        std::string error;
        context = gl::Context::CreateHeadless(error);
        if (!context) std::abort();
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        if (Device::Create(*context, pp, device) != D3D_OK) std::abort();
        const std::vector<Vertex> mesh = Mesh();
        const uint32_t bytes = uint32_t(mesh.size() * sizeof(Vertex));
        device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DPOOL_MANAGED,
                                   &vertexBuffer);
        uint8_t* data = nullptr;
        vertexBuffer->Lock(0, 0, &data, 0);
        std::memcpy(data, mesh.data(), bytes);
        vertexBuffer->Unlock();
        device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        std::vector<uint32_t> texels(64 * 64);
        // Bit 3 of the column is compared with bit 3 of the row, which gives a checkerboard of 8 ×
        // 8 texel squares. Texel 8 (row 0, column 8) is white, while texel 520 (row 8, column 8)
        // is grey again.
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = ((i ^ (i >> 6)) & 8) ? 0xFFFFFFFF : 0xFF808080;
        std::memcpy(locked.pBits, texels.data(), texels.size() * 4);
        texture->UnlockRect(0);

        D3DMATERIAL8 material{};
        material.Diffuse = material.Ambient = {1, 1, 1, 1};
        device->SetMaterial(&material);
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {0.8f, 0.8f, 0.8f, 1};
        light.Direction = {0.3f, -0.3f, 0.9f};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        device->SetStreamSource(0, vertexBuffer, sizeof(Vertex));

        // Runs last and binds its own program, vertex array, texture and framebuffer behind the
        // device's back; whoever draws through the device next has to allow for that.
        BuildRaw(mesh, texels);
    }

    ~Scene() {
        // The OpenGL names are deleted while the context still exists and must be current. The
        // context is a member, so it is destroyed only after this body has finished.
        glDeleteProgram(program);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &colour);
        glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(1, &glTexture);
        texture->Release();
        vertexBuffer->Release();
        device.reset();
    }

    void BuildRaw(const std::vector<Vertex>& mesh, const std::vector<uint32_t>& texels) {
        // Lighting is reduced to the constants of the device's setup: 0.125 is close to the
        // ambient 0x20 / 255, 0.8 is the light's diffuse, and the white material drops out. The
        // attribute locations 0, 1 and 4 must match the pointers set below.
        const char* vs = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 4) in vec2 aTex;
uniform mat4 uWorldView;
uniform mat4 uProjection;
uniform vec3 uLightDirection;
out vec4 vDiffuse;
out vec2 vTex;
void main() {
    vec3 eye = (uWorldView * vec4(aPosition, 1.0)).xyz;
    vec3 n = mat3(uWorldView) * aNormal;
    float nDotL = max(dot(n, -normalize(uLightDirection)), 0.0);
    vDiffuse = vec4(clamp(vec3(0.125) + vec3(0.8) * nDotL, 0.0, 1.0), 1.0);
    vTex = aTex;
    gl_Position = uProjection * vec4(eye, 1.0);
})";
        const char* fs = R"(#version 330 core
in vec4 vDiffuse;
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vTex) * vDiffuse; })";
        const auto compile = [](GLenum type, const char* text) {
            const GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            return s;
        };
        program = glCreateProgram();
        const GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
        glAttachShader(program, v);
        glAttachShader(program, f);
        glLinkProgram(program);
        // Deleting an attached shader only marks it; it lives on until the program is deleted.
        glDeleteShader(v);
        glDeleteShader(f);
        worldViewLocation = glGetUniformLocation(program, "uWorldView");
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        // Bound before the attribute calls because the vertex array records them, together with
        // the buffer bound at that moment. The frame then needs to bind only the vertex array.
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.size() * sizeof(Vertex)), mesh.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
        glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(4);
        glGenTextures(1, &glTexture);
        glBindTexture(GL_TEXTURE_2D, glTexture);
        // The texels are 0xAARRGGBB words, which lie in memory as B, G, R, A on a little-endian
        // machine, hence GL_BGRA.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave
        // the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        // Same size as the device's back buffer, so both sides cover the same pixels.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 640, 480);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 640, 480);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        // glUniform calls act on the program in use, so this precedes them.
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "uProjection"), 1, GL_FALSE, ToArray(projection).data());
        glUniform3f(glGetUniformLocation(program, "uLightDirection"), 0.3f, -0.3f, 0.9f);
    }
};

void BM_DeviceFrame200x1000(benchmark::State& state) {
    // Each run makes and releases its own context: one kept for the whole process would be
    // released at exit, after other benchmarks' contexts have come and gone, with none current.
    Scene s;
    Device& device = *s.device;
    // BuildRaw changed bindings directly through OpenGL, so what the device remembers of the
    // context no longer holds. This has to come before the first frame.
    device.ResetStateCache();
    const auto frame = [&device] {
        device.BeginScene();
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040, 1.0f, 0);
        for (int i = 0; i < kDraws; ++i) {
            const Matrix world = WorldFor(i);
            device.SetTransform(D3DTS_WORLD, &world);
            device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles);
        }
        device.EndScene();
        device.Present();
        glFinish();
    };
    frame();  // the fresh device builds its program here, outside the measurement
    for (auto _ : state) frame();
    // The library multiplies this by the iterations and divides by the time. A frame has 200 ×
    // 1000 = 200000 triangles, so 10 ms a frame would read as 20 million a second.
    state.counters["triangles/s"] = benchmark::Counter(double(kDraws) * kTriangles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DeviceFrame200x1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawGlFrame200x1000(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        // The device's state is left as it was: the raw frame sets everything it relies on.
        glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        glViewport(0, 0, 640, 480);
        // glClear obeys the scissor test and the depth and colour masks, so these settings must
        // come before it.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_CULL_FACE);
        // Set up as the device sets up its context, so that the same faces are culled: with clip
        // control the window runs top down as in Direct3D and clockwise faces are in front.
        if (s.context->hasClipControl()) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glCullFace(GL_BACK);
        glFrontFace(s.context->hasClipControl() ? GL_CW : GL_CCW);
        glUseProgram(s.program);
        glBindVertexArray(s.vao);
        // The sampler uniform is never set and so keeps its initial value 0, which is this unit.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s.glTexture);
        // A bound sampler object would override the filters set on the texture itself.
        glBindSampler(0, 0);
        // Blue 0.25 is close to the 0x40 / 255 of the device's clear colour.
        glClearColor(0, 0, 0.25f, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            // World before view, the order in which the vertex is transformed. The multiplication
            // is part of the timed work, as one SetTransform per draw is on the device side.
            const Matrix worldView = WorldFor(i) * s.view;
            glUniformMatrix4fv(s.worldViewLocation, 1, GL_FALSE, ToArray(worldView).data());
            glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
        }
        glFinish();
    }
    state.counters["triangles/s"] = benchmark::Counter(double(kDraws) * kTriangles, benchmark::Counter::kIsIterationInvariantRate);
    // Hand the context back to the device as it left it.
    glBindVertexArray(0);
}
BENCHMARK(BM_RawGlFrame200x1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// UseRealTime adds /real_time to the reported names, so it must appear here as well.
const bool kRatios = [] {
    AddRatio({"BM_DeviceFrame200x1000/real_time", "BM_RawGlFrame200x1000/real_time", 1.25,
              "device frame / raw GL frame (200 x 1000 lit textured)"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
