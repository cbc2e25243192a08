#pragma once
// A Direct3D-8-shaped device on OpenGL: the operations the film's code calls, under their D3D
// names, with D3D's defaults, conventions and result codes. Every draw runs a GLSL program
// generated from the device state (fixed-function emulation, or a translated vs.1.1 shader in
// front of the fixed-function pixel stages), cached by a compact key. Single-threaded: call
// everything on the thread whose GL context is current.
//
// What it does not do: multisampling, palettes, volumes, lost devices (a device never gets
// lost), or more than the one swap chain.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/resources.h"
#include "gfx/types.h"

namespace ombrel::gfx {

namespace gl {
class Context;
}
struct DeviceState;

class Device {
public:
    /// Creates the device on a current context: back buffer of the given size (0 × 0: the
    /// drawable's size, or 640 × 480 headless) with the auto depth-stencil format.
    /// D3DERR_NOTAVAILABLE when the context cannot provide what is asked (e.g. no D24S8).
    static HRESULT Create(gl::Context& context, const D3DPRESENT_PARAMETERS& parameters, std::unique_ptr<Device>& out);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Frame.
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Present();
    /// Clears the viewport (or the given rectangles within it) regardless of the colour mask.
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);

    // State.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const;
    HRESULT SetTexture(DWORD stage, BaseTexture* texture);
    HRESULT GetTexture(DWORD stage, BaseTexture** texture) const;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light);
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) const;
    HRESULT LightEnable(DWORD index, bool enable);
    HRESULT GetLightEnable(DWORD index, bool* enable) const;
    HRESULT SetMaterial(const D3DMATERIAL8* material);
    HRESULT GetMaterial(D3DMATERIAL8* material) const;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport);
    HRESULT GetViewport(D3DVIEWPORT8* viewport) const;
    /// Multiplies the screen x and y of pretransformed vertices (D3DFVF_XYZRHW, which the
    /// sprite draws with too) and then adds the offsets before they meet the viewport: screen
    /// text laid out for a 640 × 480 screen then covers a back buffer of another size, or a
    /// 4 : 3 part of it. 1, 1 and no offset by default; zero or negative factors and
    /// non-finite values are refused.
    HRESULT SetPreTransformedScale(float x, float y, float offsetX = 0.0f, float offsetY = 0.0f);

    // Vertex input and shaders.
    HRESULT SetStreamSource(DWORD stream, VertexBuffer* buffer, DWORD stride);
    HRESULT SetIndices(IndexBuffer* indices, DWORD baseVertexIndex);
    /// An FVF code, or a handle from CreateVertexShader.
    HRESULT SetVertexShader(DWORD handle);
    HRESULT GetVertexShader(DWORD* handle) const;
    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage);
    HRESULT DeleteVertexShader(DWORD handle);
    HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count);
    HRESULT GetVertexShaderConstant(DWORD reg, void* data, DWORD count) const;

    // Drawing.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD startVertex, DWORD primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD minIndex, DWORD vertexCount, DWORD startIndex,
                                 DWORD primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, DWORD primitiveCount, const void* vertices, DWORD stride);

    // Resources.
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, Texture** texture);
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              CubeTexture** texture);
    HRESULT CreateVertexBuffer(uint32_t length, DWORD usage, DWORD fvf, D3DPOOL pool, VertexBuffer** buffer);
    HRESULT CreateIndexBuffer(uint32_t length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** buffer);
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, DWORD multiSample,
                                      Surface** surface);

    // Render targets.
    HRESULT SetRenderTarget(Surface* color, Surface* depthStencil);
    HRESULT GetRenderTarget(Surface** surface);
    HRESULT GetDepthStencilSurface(Surface** surface);
    HRESULT GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE type, Surface** surface);

    /// The last presented frame (or the back buffer before any Present) as RGBA8, rows top first.
    HRESULT ReadBackBuffer(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);
    /// The pixels of a render-target surface as RGBA8, rows top first (tests and capture).
    HRESULT ReadSurface(Surface* surface, std::vector<uint8_t>& rgba);

    /// Where the presented back buffer goes in the window: letterboxed, aspect kept.
    void SetPresentArea(int drawableWidth, int drawableHeight);

    /// Forgets what the device believes GL holds, after other code has used the context.
    void ResetStateCache();

    /// Returns once every command given so far has finished drawing (for timing).
    void WaitForIdle();

    uint32_t backBufferWidth() const;
    uint32_t backBufferHeight() const;
    /// Programs generated so far (for tests of the cache).
    size_t programCount() const;

private:
    friend class Resource;
    friend class Surface;
    friend class Texture;
    friend class Buffer;
    friend class BaseTexture;
    explicit Device(gl::Context& context);
    bool BindTargets();
    /// A texture or buffer name GL is about to delete: forget it was bound, as GL may reuse it.
    void ForgetGlName(uint32_t name, bool texture);
    HRESULT InitBuffer(Buffer* buffer, uint32_t length, DWORD usage, uint32_t target);
    Surface* MakeRenderbufferSurface(D3DFORMAT format, uint32_t width, uint32_t height, DWORD usage);

    std::unique_ptr<DeviceState> state_;
};

}  // namespace ombrel::gfx
