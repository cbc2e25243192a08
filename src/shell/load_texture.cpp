/*
 * Turns an image file's bytes into a texture, with three outcomes: the texture, null with
 * `failure` set, or null with `failure` left alone.
 */
#include "shell/load_texture.h"

#include "archive/assets.h"
#include "archive/qpk_archive.h"
#include "gfx/d3dx.h"
#include "platform/message_box.h"

namespace ombrel::shell {

gfx::Texture* LoadTexture(gfx::Device* device, const char* name, gfx::D3DSURFACE_DESC* description, Failure& failure) {
    const QpkArchive* archive = ActiveArchive();
    Buffer data;
    if (archive) {
        data = archive->Fetch(name);
    } else {
        DiskRead status = DiskRead::Ok;
        data = ReadFileFromDisk(name, &status);
        // Returning before `failure.Set` makes `failure`, not the null, tell a caller whether the
        // film must stop.
        if (status == DiskRead::CannotOpen) return nullptr;
    }
    // Stays null when `data` is empty, so an unread file and an undecodable image share the
    // failure below.
    gfx::Texture* texture = nullptr;
    if (data) {
        const gfx::HRESULT result = gfx::D3DXCreateTextureFromFileInMemoryEx(
            device, data.data(), uint32_t(data.size()), 0, 0, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
            gfx::D3DX_DEFAULT, gfx::D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
        if (gfx::FAILED(result)) texture = nullptr;
    }
    if (!texture) {
        failure.Set(1, "Cannot Load Texture!", name, platform::MB_OK | platform::MB_ICONHAND);
        return nullptr;
    }
    if (description) texture->GetLevelDesc(0, description);
    return texture;
}

}  // namespace ombrel::shell
