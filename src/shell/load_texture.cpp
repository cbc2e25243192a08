#include "shell/load_texture.h"

#include <cstdio>
#include <cstdlib>

#include "archive/assets.h"
#include "archive/qpk_archive.h"
#include "gfx/d3dx.h"
#include "platform/message_box.h"
#include "shell/display.h"

namespace ombrel::shell {

gfx::Texture* LoadTexture(const char* name, gfx::D3DSURFACE_DESC* description) {
    const QpkArchive* archive = ActiveArchive();
    Buffer data;
    if (archive) {
        data = archive->Fetch(name);
    } else {
        DiskRead status = DiskRead::Ok;
        data = ReadFileFromDisk(name, &status);
        if (status == DiskRead::CannotOpen) return nullptr;
    }
    gfx::Texture* texture = nullptr;
    if (data) {
        const gfx::HRESULT result = gfx::D3DXCreateTextureFromFileInMemoryEx(
            TheDisplay().device.get(), data.data(), uint32_t(data.size()), 0, 0, 1, 0, gfx::D3DFMT_A8R8G8B8,
            gfx::D3DPOOL_MANAGED, gfx::D3DX_DEFAULT, gfx::D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
        if (gfx::FAILED(result)) texture = nullptr;
    }
    if (!texture) {
        platform::MessageBoxA(nullptr, name, "Cannot Load Texture!", platform::MB_OK | platform::MB_ICONHAND);
        std::fflush(nullptr);
        std::exit(1);
    }
    if (description) texture->GetLevelDesc(0, description);
    return texture;
}

}  // namespace ombrel::shell
