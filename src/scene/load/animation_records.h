#pragma once
// The MOVE and CTRL chunks' records as the writer takes them.

namespace ombrel::zcb {

struct MotionChunk {};
struct ControllerRecord {};

}  // namespace ombrel::zcb
