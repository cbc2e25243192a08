#pragma once
// The CAMS, LITE, SHAP and HELP chunks' records as the writer takes them.

namespace ombrel::zcb {

struct CameraRecord {};
struct LightRecord {};
struct ShapeRecord {};
struct HelperRecord {};

}  // namespace ombrel::zcb
