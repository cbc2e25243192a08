#pragma once
// The MESH chunk's records as the writer takes them.

namespace ombrel::zcb {

struct MeshRecord {};

}  // namespace ombrel::zcb
