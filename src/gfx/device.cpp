// The device front end: creation, state shadowing with the original defaults, resources,
// render targets, clearing and read-back. Drawing is in draw.cpp.

#include "gfx/device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/d3dx/debug_output.h"
#include "gfx/device_state.h"
#include "gfx/gl/context.h"
#include "gfx/gl_formats.h"

namespace ombrel::gfx {
namespace {

// Render states are all DWORDs, so float values are stored by bit pattern: 1.0f becomes
// 0x3F800000. Copying the bytes avoids reading a float through a DWORD pointer.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Everything is zeroed first, so only defaults that differ from zero need a line here. Changes the
// shadow copy only and makes no GL call.
void SetDefaultStates(DeviceState& s, bool hasDepth) {
    auto& rs = s.renderStates;
    rs.fill(0);
    // Depth testing starts enabled only when the device was created with its own depth surface.
    rs[D3DRS_ZENABLE] = hasDepth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = FloatBits(0.0f);
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    for (DWORD stage = 0; stage < kTextureStageCount; ++stage) {
        auto& ts = s.stageStates[stage];
        ts.fill(0);
        // Only stage 0 starts active; a stage whose colour operation is DISABLE ends the texture
        // cascade.
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts out reading the texture coordinate set of its own number.
        ts[D3DTSS_TEXCOORDINDEX] = stage;
        ts[D3DTSS_ADDRESSU] = ts[D3DTSS_ADDRESSV] = ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        ts[D3DTSS_MAGFILTER] = ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        ts[D3DTSS_MAXANISOTROPY] = 1;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    s.textureMatrices.fill(MatrixIdentity());
}

// Counts the mip levels down to 1 x 1, led by the longer side: 256 x 64 halves eight times and
// gives 9 levels.
uint32_t FullChainLength(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

}  // namespace

// A colour or depth renderbuffer wrapped as a surface.
Surface* Device::MakeRenderbufferSurface(D3DFORMAT format, uint32_t width, uint32_t height, DWORD usage) {
    // Returns null when GL refuses the storage, after deleting the renderbuffer; otherwise the
    // surface takes over the GL name and the caller has to release the surface.
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // Every format other than the three depth formats is stored as RGBA8, whatever `format` says.
    const GLenum internal = format == D3DFMT_D24S8   ? GL_DEPTH24_STENCIL8
                            : format == D3DFMT_D24X8 ? GL_DEPTH_COMPONENT24
                            : format == D3DFMT_D16   ? GL_DEPTH_COMPONENT16
                                                     : GL_RGBA8;
    glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(width), GLsizei(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Reads the shared GL error flag, so an error left by an earlier call would count as a failure
    // here. Create empties the flag before its first call for this reason.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteRenderbuffers(1, &renderbuffer);
        return nullptr;
    }
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.Width = width;
    desc.Height = height;
    desc.Size = width * height * BytesPerPixel(format);
    Surface* surface = new Surface(this, desc);
    surface->renderbuffer_ = renderbuffer;
    return surface;
}

// Makes only the shadow state. The GL objects come from Create, which can report failure.
Device::Device(gl::Context& context) : state_(std::make_unique<DeviceState>(context)) {}

// Also runs for a device that Create gave up on half way, hence the null tests on the surfaces.
// Bound resources are let go first, while state_ and the GL context are still usable.
Device::~Device() {
    DeviceState& s = *state_;
    for (DWORD stage = 0; stage < kTextureStageCount; ++stage) SetTexture(stage, nullptr);
    for (DWORD stream = 0; stream < s.streams.size(); ++stream) SetStreamSource(stream, nullptr, 0);
    SetIndices(nullptr, 0);
    // The current targets and the device's own surfaces hold separate references even when they
    // are the same object, so each pointer is released once.
    if (s.renderTarget) s.renderTarget->Release();
    if (s.depthStencil) s.depthStencil->Release();
    if (s.backBuffer) s.backBuffer->Release();
    if (s.autoDepth) s.autoDepth->Release();
    for (auto& [key, fbo] : s.fbos) glDeleteFramebuffers(1, &fbo);
    if (s.readFbo) glDeleteFramebuffers(1, &s.readFbo);
    for (auto& [key, program] : s.programs) glDeleteProgram(program.program);
    glDeleteSamplers(GLsizei(s.samplers.size()), s.samplers.data());
    glDeleteBuffers(1, &s.streamBuffer);
    glDeleteVertexArrays(1, &s.vao);
}

// `out` stays empty until everything has succeeded. On an early return the unique_ptr destroys the
// partly built device. The context must be current, since GL calls start here.
HRESULT Device::Create(gl::Context& context, const D3DPRESENT_PARAMETERS& parameters, std::unique_ptr<Device>& out) {
    out.reset();
    std::unique_ptr<Device> device(new Device(context));
    DeviceState& s = *device->state_;
    uint32_t width = parameters.BackBufferWidth, height = parameters.BackBufferHeight;
    // If either side is zero, both are taken from the drawable; a side the drawable reports as
    // zero or less falls back to 640 or 480.
    if (width == 0 || height == 0) {
        int w = 0, h = 0;
        context.DrawableSize(w, h);
        width = w > 0 ? uint32_t(w) : 640;
        height = h > 0 ? uint32_t(h) : 480;
    }
    // Discards errors left from before, which the checks further down would otherwise blame on
    // this device.
    while (glGetError() != GL_NO_ERROR) {
    }
    s.clipControl = context.hasClipControl();
    // Gives clip space the Direct3D conventions, with the origin at the upper left and depth from
    // 0 to 1. Whether this was possible is kept in s.clipControl.
    if (s.clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);

    s.backBuffer = device->MakeRenderbufferSurface(D3DFMT_A8R8G8B8, width, height, D3DUSAGE_RENDERTARGET);
    if (!s.backBuffer) return D3DERR_OUTOFVIDEOMEMORY;
    if (parameters.EnableAutoDepthStencil) {
        const D3DFORMAT depth = parameters.AutoDepthStencilFormat;
        if (depth != D3DFMT_D24S8 && depth != D3DFMT_D16 && depth != D3DFMT_D24X8) return D3DERR_INVALIDCALL;
        s.autoDepth = device->MakeRenderbufferSurface(depth, width, height, D3DUSAGE_DEPTHSTENCIL);
        if (!s.autoDepth) return D3DERR_NOTAVAILABLE;
    }
    s.renderTarget = s.backBuffer;
    // The current target needs its own reference, because SetRenderTarget releases it when another
    // surface takes its place while backBuffer must live on.
    s.renderTarget->AddRef();
    s.depthStencil = s.autoDepth;
    if (s.depthStencil) s.depthStencil->AddRef();
    // Must follow the assignment of both targets. This first call also records backBufferFbo, from
    // which Present copies.
    if (!device->BindTargets()) return D3DERR_NOTAVAILABLE;

    glGenVertexArrays(1, &s.vao);
    glBindVertexArray(s.vao);
    glGenBuffers(1, &s.streamBuffer);
    glGenSamplers(GLsizei(s.samplers.size()), s.samplers.data());
    glEnable(GL_SCISSOR_TEST);  // only Clear narrows it; draws keep it on the viewport
    // Needs autoDepth to be settled, as it decides the default of the depth test.
    SetDefaultStates(s, s.autoDepth != nullptr);
    s.viewport = {0, 0, width, height, 0.0f, 1.0f};
    s.shaders.emplace_back();  // handle 0 is never a shader
    // One check covers all the objects made since the targets were bound.
    if (glGetError() != GL_NO_ERROR) return D3DERR_NOTAVAILABLE;
    out = std::move(device);
    return D3D_OK;
}

void Device::WaitForIdle() { glFinish(); }

// Needed once other code has changed GL state behind the cache. It forgets the remembered values
// and puts the vertex array, buffer, attribute and scissor state back to a known start.
void Device::ResetStateCache() {
    DeviceState& s = *state_;
    s.cache = DeviceState::GlCache{};
    // Comes before the calls below, because the element buffer binding and the attribute switches
    // belong to the bound vertex array.
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (GLuint location = 0; location < 16; ++location) glDisableVertexAttribArray(location);
    glEnable(GL_SCISSOR_TEST);
    for (auto& [key, program] : s.programs) program.uploadedVersion = 0;
}

uint32_t Device::backBufferWidth() const { return state_->backBuffer->desc_.Width; }
uint32_t Device::backBufferHeight() const { return state_->backBuffer->desc_.Height; }
size_t Device::programCount() const { return state_->programs.size(); }

// Frame ---------------------------------------------------------------------------------------

HRESULT Device::BeginScene() {
    // Scenes do not nest: a second BeginScene without an EndScene fails and leaves the first one
    // open.
    if (state_->inScene) return D3DERR_INVALIDCALL;
    state_->inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!state_->inScene) return D3DERR_INVALIDCALL;
    state_->inScene = false;
    return D3D_OK;
}

// Nothing is checked here; a size of zero or less makes Present ask the context instead.
void Device::SetPresentArea(int drawableWidth, int drawableHeight) {
    state_->presentWidth = drawableWidth;
    state_->presentHeight = drawableHeight;
}

// Draws the back buffer into the window, centred between black bars, and swaps. Without a drawable
// area it does neither and still reports success.
HRESULT Device::Present() {
    DeviceState& s = *state_;
    int width = s.presentWidth, height = s.presentHeight;
    if (width <= 0 || height <= 0) s.context.DrawableSize(width, height);
    if (width > 0 && height > 0) {
        // Scale the back buffer into the window with its aspect kept; GL's window rows run bottom
        // up, so the blit turns it over.
        const int bw = int(backBufferWidth()), bh = int(backBufferHeight());
        // Tries the full width first, then the full height if that is too tall. A 640 x 480 buffer
        // in a 1920 x 1200 window gives h = 1440, too tall, so h = 1200 and w = 1600, with x = 160
        // and y = 0. The 64-bit products avoid overflow.
        int w = width, h = int(int64_t(width) * bh / bw);
        if (h > height) {
            h = height;
            w = int(int64_t(height) * bw / bh);
        }
        const int x = (width - w) / 2, y = (height - h) / 2;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The scissor would cut off both the clear and the blit, and a colour mask left by a draw
        // would limit the clear.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.backBufferFbo);
        // The destination's y values are given in reverse, from y + h to y, which does the
        // turning.
        glBlitFramebuffer(0, 0, bw, bh, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glEnable(GL_SCISSOR_TEST);
        // All ones means unknown: the window's framebuffer is now bound and the colour mask has
        // changed, so BindTargets has to bind again and the fixed state must not be taken as
        // current.
        s.cache.fbo = ~0u;
        s.cache.fixedState = ~0ull;
        s.context.SwapBuffers();
    }
    return D3D_OK;
}

// Clears the viewport, or the parts of the given rectangles that lie inside it, by narrowing the
// scissor for each one. Works within a scene or outside it.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    DeviceState& s = *state_;
    // Asking for depth or stencil without such a surface refuses the whole call, so the colour is
    // not cleared either.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !s.depthStencil) return D3DERR_INVALIDCALL;
    if (!BindTargets()) return D3DERR_INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);  // the colour write mask does not limit Clear
        // D3DCOLOR is packed as ARGB: 0xFF804020 gives red 128/255, green 64/255, blue 32/255 and
        // alpha 1.
        glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        // glClear obeys the depth mask, so depth writes must be on whatever the last draw left.
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
    }
    // On a depth format without stencil bits the flag is ignored rather than refused. The pointer
    // is not null here, as the first check has seen to that.
    if ((flags & D3DCLEAR_STENCIL) && s.depthStencil->desc_.Format == D3DFMT_D24S8) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFF);
        glClearStencil(GLint(stencil & 0xFF));
    }
    const D3DVIEWPORT8& v = s.viewport;
    const D3DRECT whole = {int32_t(v.X), int32_t(v.Y), int32_t(v.X + v.Width), int32_t(v.Y + v.Height)};
    // A null pointer or a zero count gives a single pass over the whole viewport.
    for (DWORD i = 0; i < (rects && count ? count : 1); ++i) {
        const D3DRECT r = rects && count ? rects[i] : whole;
        // Cuts the rectangle to the viewport: in a 640 x 480 one, x from 600 to 700 becomes 600 to
        // 640, a scissor 40 wide.
        const int32_t x1 = std::max(r.x1, whole.x1), y1 = std::max(r.y1, whole.y1);
        const int32_t x2 = std::min(r.x2, whole.x2), y2 = std::min(r.y2, whole.y2);
        // Rectangles that are empty or wholly outside must be skipped, since glScissor rejects
        // negative sizes.
        if (x1 >= x2 || y1 >= y2) continue;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(mask);
    }
    // The next draw restores its own scissor, masks and stencil state.
    s.cache.viewport = {-1, -1, -1, -1};
    s.cache.fixedState = ~0ull;
    s.cache.stencilState = ~0ull;
    return D3D_OK;
}

// State ---------------------------------------------------------------------------------------

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    DWORD& slot = state_->renderStates[state];
    if (slot != value) {
        slot = value;
        ++state_->stateVersion;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const {
    if (state >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
    *value = state_->renderStates[state];
    return D3D_OK;
}

// Both indices are checked, because they go straight into the stage table. Equal values leave
// stateVersion alone, as in SetRenderState.
HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
    DWORD& slot = state_->stageStates[stage][type];
    if (slot != value) {
        slot = value;
        ++state_->stateVersion;
    }
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const {
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount || !value) return D3DERR_INVALIDCALL;
    *value = state_->stageStates[stage][type];
    return D3D_OK;
}

// A null texture empties the stage. Unlike the state setters this does not advance stateVersion,
// so code that watches only that number will not see a new texture.
HRESULT Device::SetTexture(DWORD stage, BaseTexture* texture) {
    if (stage >= kTextureStageCount) return D3DERR_INVALIDCALL;
    // Like the original, the device holds a reference to what it has bound.
    BaseTexture*& slot = state_->textures[stage];
    // The new reference is taken before the old one is dropped; otherwise binding the same texture
    // again could destroy it when the slot holds its last reference.
    if (texture) texture->AddRef();
    if (slot) slot->Release();
    slot = texture;
    return D3D_OK;
}

// To be called when a GL object is deleted. GL may hand the same name out again, and the cache
// would then take the new object for one already bound. Zero matches GL, which unbinds a deleted
// object from the current context.
void Device::ForgetGlName(uint32_t name, bool texture) {
    DeviceState::GlCache& cache = state_->cache;
    if (texture) {
        // A texture can be bound to several units, so the search does not stop at the first match.
        for (uint32_t unit = 0; unit < kTextureStageCount; ++unit)
            if (cache.textures[unit] == name) cache.textures[unit] = 0;
    } else {
        if (cache.arrayBuffer == name) cache.arrayBuffer = 0;
        if (cache.elementBuffer == name) cache.elementBuffer = 0;
    }
}

// The caller receives a reference of its own and must release it. An empty stage succeeds with a
// null pointer.
HRESULT Device::GetTexture(DWORD stage, BaseTexture** texture) const {
    if (stage >= kTextureStageCount || !texture) return D3DERR_INVALIDCALL;
    *texture = state_->textures[stage];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

// Picks the matrix slot for the state and copies into it. Transform states other than world, view,
// projection and the eight texture matrices are refused. The version advances even for an equal
// matrix, as no comparison is made.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    DeviceState& s = *state_;
    Matrix* target = state == D3DTS_WORLD ? &s.world
                     : state == D3DTS_VIEW ? &s.view
                     : state == D3DTS_PROJECTION ? &s.projection
                     : (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ? &s.textureMatrices[state - D3DTS_TEXTURE0]
                                                                            : nullptr;
    if (!target) return D3DERR_INVALIDCALL;
    *target = *matrix;
    ++s.stateVersion;
    return D3D_OK;
}

// Accepts the same states as SetTransform; a slot added to one has to be added to the other.
HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const {
    if (!matrix) return D3DERR_INVALIDCALL;
    const DeviceState& s = *state_;
    if (state == D3DTS_WORLD) *matrix = s.world;
    else if (state == D3DTS_VIEW) *matrix = s.view;
    else if (state == D3DTS_PROJECTION) *matrix = s.projection;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) *matrix = s.textureMatrices[state - D3DTS_TEXTURE0];
    else return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Light slots grow when a new index is first set (load time), never while drawing.
HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
    // The limit on the index also limits the table, which grows to hold the highest index used: at
    // most 65536 slots.
    if (!light || index > 0xFFFF) return D3DERR_INVALIDCALL;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    DeviceState& s = *state_;
    // Setting light 5 in an empty table makes six slots. The ones in between are told apart by
    // their `set` flag, which GetLight checks.
    if (index >= s.lights.size()) s.lights.resize(index + 1);
    s.lights[index].light = *light;
    s.lights[index].set = true;
    ++s.stateVersion;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) const {
    const DeviceState& s = *state_;
    if (!light || index >= s.lights.size() || !s.lights[index].set) return D3DERR_INVALIDCALL;
    *light = s.lights[index].light;
    return D3D_OK;
}

// Works on a light that was never set, giving it a default first, so afterwards GetLight succeeds
// for this index even if `enable` was false.
HRESULT Device::LightEnable(DWORD index, bool enable) {
    if (index > 0xFFFF) return D3DERR_INVALIDCALL;
    DeviceState& s = *state_;
    if (index >= s.lights.size()) s.lights.resize(index + 1);
    // Taken only after the resize, which may move the slots and would leave an earlier reference
    // dangling.
    LightSlot& slot = s.lights[index];
    if (!slot.set) {
        // Enabling a light never set gives a white directional light along +z.
        slot.light = D3DLIGHT8{};
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
    }
    // The version advances only when the switch really flips.
    if (slot.enabled != enable) {
        slot.enabled = enable;
        ++s.stateVersion;
    }
    return D3D_OK;
}

// Fails for an index that was neither set nor enabled or disabled before, instead of reporting it
// as off.
HRESULT Device::GetLightEnable(DWORD index, bool* enable) const {
    const DeviceState& s = *state_;
    if (!enable || index >= s.lights.size() || !s.lights[index].set) return D3DERR_INVALIDCALL;
    *enable = s.lights[index].enabled;
    return D3D_OK;
}

// Copies the material, so the caller's structure need not outlive the call. The version advances
// without a comparison.
HRESULT Device::SetMaterial(const D3DMATERIAL8* material) {
    if (!material) return D3DERR_INVALIDCALL;
    state_->material = *material;
    ++state_->stateVersion;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* material) const {
    if (!material) return D3DERR_INVALIDCALL;
    *material = state_->material;
    return D3D_OK;
}

// The viewport must lie wholly inside the current render target, so a new target has to be set
// before its viewport.
HRESULT Device::SetViewport(const D3DVIEWPORT8* viewport) {
    if (!viewport || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
    DeviceState& s = *state_;
    const D3DSURFACE_DESC& target = s.renderTarget->desc_;
    // The sums are made in 64 bits: X = 0xFFFFFFFF with Width = 2 would wrap to 1 in 32 bits and
    // pass.
    if (uint64_t(viewport->X) + viewport->Width > target.Width || uint64_t(viewport->Y) + viewport->Height > target.Height)
        return D3DERR_INVALIDCALL;
    s.viewport = *viewport;
    ++s.stateVersion;
    return D3D_OK;
}

HRESULT Device::SetPreTransformedScale(float x, float y, float offsetX, float offsetY) {
    // Written as a negated condition so that NaN, for which every comparison is false, is refused
    // as well.
    if (!(x > 0.0f && y > 0.0f && std::isfinite(x) && std::isfinite(y) && std::isfinite(offsetX) &&
          std::isfinite(offsetY)))
        return D3DERR_INVALIDCALL;
    DeviceState& s = *state_;
    const std::array<float, 4> placement{x, y, offsetX, offsetY};
    if (s.preTransformedScale != placement) {
        s.preTransformedScale = placement;
        ++s.stateVersion;
    }
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* viewport) const {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = state_->viewport;
    return D3D_OK;
}

// Resources -----------------------------------------------------------------------------------

HRESULT Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, Texture** texture) {
    // The output pointer is cleared right after this test, so each later failure leaves the caller
    // with null.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !IsTextureFormat(format)) {
        DebugOutputF("CreateTexture: unsupported %ux%u texture of format %u", width, height, unsigned(format));
        return D3DERR_INVALIDCALL;
    }
    // A render target has no copy in system memory, so the pools that promise one are refused.
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    const uint32_t full = FullChainLength(width, height);
    // Zero, D3DX_DEFAULT and requests beyond the full chain all mean every level down to 1 x 1.
    if (levels == 0 || levels == D3DX_DEFAULT || levels > full) levels = full;
    Texture* t = new Texture(this);
    t->format_ = format;
    t->usage_ = usage;
    t->pool_ = pool;
    const GlFormat f = GlFormatOf(format);
    glGenTextures(1, &t->texture_);
    BindForUpload(GL_TEXTURE_2D, t->texture_);
    // Rows are stored without padding. With GL's default alignment of 4, a row of five 16-bit
    // texels, 10 bytes, would be read as 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t level = 0, w = width, h = height; level < levels; ++level) {
        t->levels_.push_back({w, h});
        // Keeps a zeroed system-memory copy of each level, except for render targets. The upload
        // below takes its data from it, so a new texture starts as zero bytes while a render
        // target's contents are undefined.
        if (!(usage & D3DUSAGE_RENDERTARGET)) t->pixels_.emplace_back(size_t(w) * h * BytesPerPixel(format), uint8_t(0));
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(f.internal), GLsizei(w), GLsizei(h), 0, f.format, f.type,
                     t->pixels_.empty() ? nullptr : t->pixels_.back().data());
        // Each side stops at 1 by itself: 8 x 2 goes on as 4 x 1, 2 x 1 and 1 x 1.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    t->locked_.assign(levels, false);
    // GL by default expects levels down to 1 x 1; without this limit a shorter chain would be
    // incomplete for mipmapped sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    // Rearranges the stored channels into those a shader should see for this Direct3D format.
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    glBindTexture(GL_TEXTURE_2D, 0);
    // A single check covers the whole sequence. Release disposes of the texture object with
    // whatever it has gathered so far.
    if (glGetError() != GL_NO_ERROR) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  CubeTexture** texture) {
    // Follows the same steps as CreateTexture with one edge length for both sides, a smaller size
    // limit and no rule tying usage to pool.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (edge == 0 || edge > 4096 || !IsTextureFormat(format)) return D3DERR_INVALIDCALL;
    const uint32_t full = FullChainLength(edge, edge);
    if (levels == 0 || levels == D3DX_DEFAULT || levels > full) levels = full;
    CubeTexture* t = new CubeTexture(this);
    t->format_ = format;
    t->usage_ = usage;
    t->pool_ = pool;
    const GlFormat f = GlFormatOf(format);
    glGenTextures(1, &t->texture_);
    BindForUpload(GL_TEXTURE_CUBE_MAP, t->texture_);
    // Storage is made for all six faces of a level, which a complete cube map needs. No data is
    // passed and no system copy is made here, so the contents are undefined until something writes
    // them.
    for (uint32_t level = 0, e = edge; level < levels; ++level, e = std::max(1u, e / 2)) {
        t->levels_.push_back({e, e});
        for (GLenum face = 0; face < 6; ++face)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, GLint(level), GLint(f.internal), GLsizei(e),
                         GLsizei(e), 0, f.format, f.type, nullptr);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    glTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    if (glGetError() != GL_NO_ERROR) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = t;
    return D3D_OK;
}

// The part that vertex and index buffers share: a zeroed copy in `bytes_` and a GL buffer filled
// from it. On failure the caller must release `b`, as this does not.
HRESULT Device::InitBuffer(Buffer* b, uint32_t length, DWORD usage, uint32_t target) {
    b->bytes_.assign(length, 0);
    b->usage_ = usage;
    b->target_ = target;
    glGenBuffers(1, &b->buffer_);
    // The copy target is used in place of the real one, so that neither the bound vertex array's
    // element buffer nor the cached array buffer binding is disturbed.
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->buffer_);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(length), b->bytes_.data(),
                 (usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

// The pool argument is ignored. Lengths from 1 byte to 256 MiB are accepted, and the vertex format
// is stored without a check.
HRESULT Device::CreateVertexBuffer(uint32_t length, DWORD usage, DWORD fvf, D3DPOOL, VertexBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
    VertexBuffer* b = new VertexBuffer(this);
    b->fvf_ = fvf;
    // `*buffer` is still null here, so the caller never sees the buffer that is released.
    if (const HRESULT hr = InitBuffer(b, length, usage, GL_ARRAY_BUFFER); FAILED(hr)) {
        b->Release();
        return hr;
    }
    *buffer = b;
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(uint32_t length, DWORD usage, D3DFORMAT format, D3DPOOL, IndexBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The length is in bytes, not in indices, and is not checked against the index size.
    if (length == 0 || length > (256u << 20) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    IndexBuffer* b = new IndexBuffer(this);
    b->format_ = format;
    if (const HRESULT hr = InitBuffer(b, length, usage, GL_ELEMENT_ARRAY_BUFFER); FAILED(hr)) {
        b->Release();
        return hr;
    }
    *buffer = b;
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, DWORD,
                                          Surface** surface) {
    // The unnamed DWORD argument of this call has no effect.
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        (format != D3DFMT_D24S8 && format != D3DFMT_D16 && format != D3DFMT_D24X8))
        return D3DERR_INVALIDCALL;
    *surface = MakeRenderbufferSurface(format, width, height, D3DUSAGE_DEPTHSTENCIL);
    // Null from the helper means that GL refused the storage; the parameters were already found
    // valid above.
    return *surface ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

// Render targets ------------------------------------------------------------------------------

HRESULT Device::SetRenderTarget(Surface* color, Surface* depthStencil) {
    // Checks both surfaces before changing anything, then swaps the references, resets the
    // viewport and binds the framebuffer at once instead of at the next draw.
    DeviceState& s = *state_;
    if (color) {
        const bool isTarget = color == s.backBuffer || (color->desc_.Usage & D3DUSAGE_RENDERTARGET);
        if (!isTarget) return D3DERR_INVALIDCALL;
    } else {
        color = s.renderTarget;  // null keeps the current colour target
    }
    // A null depth surface passes, and it detaches the current one; only the colour argument has
    // the keep-current meaning.
    if (depthStencil && !(depthStencil->desc_.Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    // The depth surface may be larger than the colour target but not smaller on either side.
    if (depthStencil && (depthStencil->desc_.Width < color->desc_.Width || depthStencil->desc_.Height < color->desc_.Height))
        return D3DERR_INVALIDCALL;
    // References to the new pair are taken before the old ones go, because either surface may be
    // the one already set and could otherwise be destroyed in between.
    color->AddRef();
    if (depthStencil) depthStencil->AddRef();
    s.renderTarget->Release();
    if (s.depthStencil) s.depthStencil->Release();
    s.renderTarget = color;
    s.depthStencil = depthStencil;
    // Setting a target resets the viewport to the whole of it.
    s.viewport = {0, 0, color->desc_.Width, color->desc_.Height, 0.0f, 1.0f};
    ++s.stateVersion;
    return BindTargets() ? D3D_OK : D3DERR_INVALIDCALL;
}

// The caller gets its own reference and must release it, as with the other surface getters.
HRESULT Device::GetRenderTarget(Surface** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = state_->renderTarget;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(Surface** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = state_->depthStencil;
    // Having no depth surface is reported as an error, with `*surface` already null.
    if (!*surface) return D3DERR_NOTAVAILABLE;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE, Surface** surface) {
    // There is a single back buffer, so 0 is the one valid index.
    if (!surface || index != 0) return D3DERR_INVALIDCALL;
    *surface = state_->backBuffer;
    (*surface)->AddRef();
    return D3D_OK;
}

// Binds the framebuffer for the current colour and depth targets, made once per pair.
bool Device::BindTargets() {
    DeviceState& s = *state_;
    Surface* color = s.renderTarget;
    Surface* depth = s.depthStencil;
    const uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(color)) * 31u ^ reinterpret_cast<uintptr_t>(depth);
    // Looking up a new pair inserts a 0, which is no framebuffer name and so marks an entry still
    // to be built. `fbo` refers into the map and must not be used after the erase below.
    GLuint& fbo = s.fbos[key];
    if (!fbo) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        // A colour surface is a renderbuffer, one face and level of a cube texture, or one level
        // of a 2D texture, tested in that order.
        if (color->renderbuffer_) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color->renderbuffer_);
        } else if (color->cube_) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + color->face_),
                                   color->cube_->glTexture(), GLint(color->level_));
        } else {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color->texture_->glTexture(),
                                   GLint(color->level_));
        }
        if (depth) {
            // D24S8 has to be attached as depth and stencil together; the other depth formats
            // carry no stencil.
            const GLenum attachment =
                depth->desc_.Format == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depth->renderbuffer_);
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            DebugOutputF("SetRenderTarget: the colour and depth surfaces do not make a complete framebuffer");
            // Removes the entry so that a later call tries again rather than finding a dead name.
            // The deleted framebuffer was the bound one, so the cached binding is marked unknown.
            glDeleteFramebuffers(1, &fbo);
            s.fbos.erase(key);
            s.cache.fbo = ~0u;
            return false;
        }
        // Present always copies from this framebuffer, whatever target is current by then.
        if (color == s.backBuffer && depth == s.autoDepth) s.backBufferFbo = fbo;
        s.cache.fbo = fbo;
    }
    // Skips the bind when the cache says it is in place. Code that binds another framebuffer must
    // therefore update or invalidate s.cache.fbo.
    if (s.cache.fbo != fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        s.cache.fbo = fbo;
    }
    return true;
}

// Reads a colour surface as RGBA bytes whatever its own format, resizing `rgba` to fit. Depth
// surfaces are refused. glReadPixels waits for the drawing that came before it.
HRESULT Device::ReadSurface(Surface* surface, std::vector<uint8_t>& rgba) {
    DeviceState& s = *state_;
    if (!surface || surface->desc_.Usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& d = surface->desc_;
    // One framebuffer serves every read-back (capture reads a frame each frame).
    if (!s.readFbo) glGenFramebuffers(1, &s.readFbo);
    // Only the read binding is changed, so drawing keeps its target.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.readFbo);
    if (surface->renderbuffer_)
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface->renderbuffer_);
    else if (surface->cube_)
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                               GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->face_), surface->cube_->glTexture(),
                               GLint(surface->level_));
    else
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               surface->texture_->glTexture(), GLint(surface->level_));
    // Always four bytes per pixel: 640 x 480 needs 1,228,800 bytes.
    rgba.resize(size_t(d.Width) * d.Height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Row 0 in GL memory is the top row in D3D terms, so the rows come out top first.
    glReadPixels(0, 0, GLsizei(d.Width), GLsizei(d.Height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // BindTargets binds reading and drawing together, so the read side goes back to the cached
    // framebuffer, or to the window's when the cache is unknown.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.cache.fbo == ~0u ? 0 : s.cache.fbo);
    return D3D_OK;
}

// Reads the device's own back buffer even while another render target is set. The size is written
// before the read and stays valid if that fails.
HRESULT Device::ReadBackBuffer(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    width = backBufferWidth();
    height = backBufferHeight();
    return ReadSurface(state_->backBuffer, rgba);
}

}  // namespace ombrel::gfx
