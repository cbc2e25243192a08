#pragma once
// The TEXM and MATL chunks' records as the writer takes them.

namespace ombrel::zcb {

struct TextureRecord {};
struct MaterialRecord {};

}  // namespace ombrel::zcb
