#pragma once
// Device resources with reference counting, as the device hands them out: textures and their
// level surfaces, cube textures, depth-stencil surfaces, vertex and index buffers. Each keeps a
// CPU copy of what the program wrote (managed pool) and uploads it on unlock; resources are
// created at load time and never per frame. Release from the thread that owns the device.

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/types.h"

namespace ombrel::gfx {

class Device;
class BaseTexture;
class Texture;
class CubeTexture;

class Resource {
public:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    virtual uint32_t AddRef() { return ++references_; }
    virtual uint32_t Release();
    Device* device() const { return device_; }

protected:
    explicit Resource(Device* device) : device_(device) {}
    virtual ~Resource() = default;

private:
    Device* device_;
    uint32_t references_ = 1;
};

/// One image: a texture level, a cube face level, the back buffer or a depth-stencil buffer.
/// A level surface keeps its texture alive.
class Surface final : public Resource {
public:
    // A level surface shares its texture's count: holding either keeps both.
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    /// Writes whole A8R8G8B8 rows (top first) into the surface; what surface loading uses.
    HRESULT WritePixels(const uint32_t* argb, uint32_t width, uint32_t height);

    const D3DSURFACE_DESC& desc() const { return desc_; }
    Texture* texture() const { return texture_; }
    CubeTexture* cube() const { return cube_; }
    uint32_t level() const { return level_; }
    uint32_t face() const { return face_; }
    uint32_t glRenderbuffer() const { return renderbuffer_; }  // depth-stencil and back buffer

private:
    friend class Device;
    friend class BaseTexture;
    friend class Texture;
    friend class CubeTexture;
    Surface(Device* device, D3DSURFACE_DESC desc) : Resource(device), desc_(desc) {}
    ~Surface() override;

    D3DSURFACE_DESC desc_;
    BaseTexture* container_ = nullptr;  // the texture this is a level of, or null
    Texture* texture_ = nullptr;
    CubeTexture* cube_ = nullptr;
    uint32_t level_ = 0;
    uint32_t face_ = 0;
    uint32_t renderbuffer_ = 0;
};

class BaseTexture : public Resource {
public:
    uint32_t GetLevelCount() const { return uint32_t(levels_.size()); }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const;
    D3DFORMAT format() const { return format_; }
    DWORD usage() const { return usage_; }
    uint32_t glTexture() const { return texture_; }
    bool isCube() const { return isCube_; }

protected:
    BaseTexture(Device* device, bool isCube) : Resource(device), isCube_(isCube) {}
    ~BaseTexture() override;

    struct Level {
        uint32_t width, height;
    };
    std::vector<Level> levels_;
    std::vector<Surface*> surfaces_;  // by face * levels + level, made on first request
    Surface* SurfaceAt(uint32_t face, uint32_t level);
    D3DFORMAT format_ = D3DFMT_A8R8G8B8;
    DWORD usage_ = 0;
    D3DPOOL pool_ = D3DPOOL_MANAGED;
    uint32_t texture_ = 0;  // GL name
    bool isCube_;
    friend class Device;
};

class Texture final : public BaseTexture {
public:
    HRESULT GetSurfaceLevel(uint32_t level, Surface** surface);
    /// The whole level (a sub-rectangle when `rect` is given), pitch = row bytes.
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(uint32_t level);

private:
    friend class Device;
    friend class Surface;
    explicit Texture(Device* device) : BaseTexture(device, false) {}
    void Upload(uint32_t level);

    std::vector<std::vector<uint8_t>> pixels_;  // per level, tightly packed rows
    std::vector<bool> locked_;
};

class CubeTexture final : public BaseTexture {
public:
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, Surface** surface);

private:
    friend class Device;
    explicit CubeTexture(Device* device) : BaseTexture(device, true) {}
};

class Buffer : public Resource {
public:
    /// A pointer to `size` bytes at `offset` (0 and 0: the whole buffer).
    HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** data, DWORD flags);
    HRESULT Unlock();
    uint32_t size() const { return uint32_t(bytes_.size()); }
    uint32_t glBuffer() const { return buffer_; }
    DWORD usage() const { return usage_; }
    const uint8_t* bytes() const { return bytes_.data(); }

protected:
    Buffer(Device* device) : Resource(device) {}
    ~Buffer() override;
    virtual void OnUnlock() {}

    std::vector<uint8_t> bytes_;
    uint32_t buffer_ = 0;
    uint32_t target_ = 0;
    DWORD usage_ = 0;
    bool locked_ = false;
    uint32_t lockOffset_ = 0, lockSize_ = 0;
    bool discard_ = false;
    friend class Device;
};

class VertexBuffer final : public Buffer {
public:
    DWORD fvf() const { return fvf_; }

private:
    friend class Device;
    explicit VertexBuffer(Device* device) : Buffer(device) {}
    DWORD fvf_ = 0;
};

class IndexBuffer final : public Buffer {
public:
    D3DFORMAT format() const { return format_; }
    /// The largest index stored, so draws can check their vertex range without a scan.
    uint32_t maxIndex() const { return maxIndex_; }

private:
    friend class Device;
    explicit IndexBuffer(Device* device) : Buffer(device) {}
    void OnUnlock() override;
    D3DFORMAT format_ = D3DFMT_INDEX16;
    uint32_t maxIndex_ = 0;
};

/// Releases on scope exit; the program's resources live in such holders.
template <typename T>
struct ResourceDeleter {
    void operator()(T* resource) const {
        if (resource) resource->Release();
    }
};
template <typename T>
using Ref = std::unique_ptr<T, ResourceDeleter<T>>;

}  // namespace ombrel::gfx
