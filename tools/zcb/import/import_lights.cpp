// KHR_lights_punctual lights. The file gives physical intensities (candela for point and spot
// lights, lux for directional ones) and expects them to fall off with distance and to be seen
// through a camera's exposure; the engine has neither, only a multiplier that lights every
// surface alike. So each light becomes as bright as it is where the scene is looked at, and
// one exposure for the whole scene brings those into the engine's range.

#include <algorithm>
#include <cmath>
#include <tiny_gltf.h>

#include "importer.h"

namespace ombrel::gltf {

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;

double Distance(const Vec3d& a, const Vec3d& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

Mat4 Importer::WorldAtStart(int node) {
    Mat4 world = Identity();
    for (int at = node; at >= 0; at = parents[size_t(at)]) {
        Trs trs;
        if (!NodeTrs(at, trs)) return Identity();
        for (const Channel& c : channels) {
            if (c.node != at || c.path == Channel::kWeights) continue;
            float value[4];
            c.Evaluate(0.0, value);
            if (c.path == Channel::kTranslation) trs.translation = {value[0], value[1], value[2]};
            if (c.path == Channel::kScale) trs.scale = {value[0], value[1], value[2]};
            if (c.path == Channel::kRotation) {
                const double length = std::sqrt(double(value[0]) * value[0] + double(value[1]) * value[1] +
                                                double(value[2]) * value[2] + double(value[3]) * value[3]);
                if (length > 0) trs.rotation = {value[0] / length, value[1] / length, value[2] / length, value[3] / length};
            }
        }
        world = Multiply(MatrixFromTrs(trs), world);
    }
    return world;
}

// Where the scene is looked at, at its first frame: the middle of everything its meshes cover,
// brought onto the first camera's line of sight when that camera faces it.
void Importer::FindPointOfInterest() {
    Vec3d low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    int cameraNode = -1;
    for (int node : order) {
        const tinygltf::Node& n = model.nodes[size_t(node)];
        if (n.camera >= 0 && cameraNode < 0) cameraNode = node;
        if (n.mesh < 0 || size_t(n.mesh) >= model.meshes.size()) continue;
        // Skinned vertices are placed by their joints; in the bind pose the file gives them
        // where they stand.
        const Mat4 world = n.skin >= 0 ? Identity() : WorldAtStart(node);
        for (const tinygltf::Primitive& p : model.meshes[size_t(n.mesh)].primitives) {
            const auto position = p.attributes.find("POSITION");
            std::vector<float> points;
            // A broken accessor is reported when the mesh is read.
            if (position == p.attributes.end() || !accessors.Floats(position->second, 3, points)) continue;
            for (size_t i = 0; i + 2 < points.size(); i += 3) {
                const Vec3d q = TransformPoint(world, {points[i], points[i + 1], points[i + 2]});
                for (size_t k = 0; k < 3; ++k) low[k] = std::min(low[k], q[k]), high[k] = std::max(high[k], q[k]);
            }
        }
    }
    if (low[0] <= high[0]) {
        pointOfInterest = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
        sceneRadius = Distance(low, high) / 2;
    }
    if (cameraNode >= 0) {
        const Mat4 world = WorldAtStart(cameraNode);
        const Vec3d eye = TransformPoint(world, {0, 0, 0}), ahead = TransformPoint(world, {0, 0, -1});
        Vec3d forward{ahead[0] - eye[0], ahead[1] - eye[1], ahead[2] - eye[2]};
        const double length = Distance(ahead, eye);
        if (length > 0) {
            for (double& v : forward) v /= length;
            const double along = (pointOfInterest[0] - eye[0]) * forward[0] + (pointOfInterest[1] - eye[1]) * forward[1] +
                                 (pointOfInterest[2] - eye[2]) * forward[2];
            if (along > 0)
                for (size_t k = 0; k < 3; ++k) pointOfInterest[k] = eye[k] + along * forward[k];
        }
    }
}

// What the light gives at the point of interest, in lux: a directional light its own value, a
// point or spot light its intensity over the distance squared (the spot as if on its axis).
double Importer::Illuminance(int node, const tinygltf::Light& light) {
    const double intensity = std::isfinite(light.intensity) ? std::max(light.intensity, 0.0) : 0.0;
    if (light.type == "directional") return intensity;
    const Vec3d at = TransformPoint(WorldAtStart(node), {0, 0, 0});
    // A light inside what it lights would be infinitely bright there.
    const double nearest = std::max(0.1 * sceneRadius, 1e-3);
    const double d = std::max(Distance(at, pointOfInterest), nearest);
    return intensity / (d * d);
}

// One exposure for the scene: the brightest light that the file leaves to the importer lands
// on kBrightestLight, unless the user named the illuminance that draws at multiplier 1.
void Importer::PrepareLights() {
    if (model.lights.empty()) return;
    FindPointOfInterest();
    double brightest = 0;
    for (int node : order) {
        const tinygltf::Node& n = model.nodes[size_t(node)];
        const auto found = n.extensions.find("KHR_lights_punctual");
        if (found == n.extensions.end() || !found->second.IsObject() || !found->second.Has("light") ||
            !found->second.Get("light").IsNumber())
            continue;
        const int index = found->second.Get("light").GetNumberAsInt();
        if (index < 0 || size_t(index) >= model.lights.size()) continue;
        const tinygltf::Light& light = model.lights[size_t(index)];
        const tinygltf::Value& extras = OmbrelExtras(light.extras).IsObject() ? OmbrelExtras(light.extras) : OmbrelExtras(n.extras);
        if (extras.IsObject() && extras.Has("intensity") && extras.Get("intensity").IsNumber()) continue;
        brightest = std::max(brightest, Illuminance(node, light));
    }
    if (options.exposureLux > 0) exposure = 1.0 / options.exposureLux;
    else if (brightest > 0) exposure = kBrightestLight / brightest;
}

bool Importer::ImportLight(int node, int32_t nodeId) {
    const tinygltf::Node& n = model.nodes[size_t(node)];
    const std::string where = "node " + NodeName(node);
    const tinygltf::Value& reference = n.extensions.at("KHR_lights_punctual");
    if (!reference.IsObject() || !reference.Has("light") || !reference.Get("light").IsNumber())
        return Fail(where + " names no light");
    const int index = reference.Get("light").GetNumberAsInt();
    if (index < 0 || size_t(index) >= model.lights.size()) return Fail(where + " names a light that does not exist");
    const tinygltf::Light& light = model.lights[size_t(index)];
    const tinygltf::Value& extras = OmbrelExtras(light.extras).IsObject() ? OmbrelExtras(light.extras) : OmbrelExtras(n.extras);

    zcb::LightRecord l;
    l.object.name = NodeName(node);
    l.object.parentId = nodeId;
    if (light.type == "spot") {
        l.spot = 1;
        l.innerConeDegrees = float(2.0 * light.spot.innerConeAngle * kRadiansToDegrees);
        l.outerConeDegrees = float(2.0 * light.spot.outerConeAngle * kRadiansToDegrees);
    } else if (light.type == "directional") {
        l.directional = 1;
    } else if (light.type != "point") {
        Warn("light type " + light.type + " is imported as a point light", where);
    }
    if (l.spot || l.directional) {
        TransformSample ahead;
        ahead.position = {0.0f, 0.0f, 1.0f};
        l.object.targetId = AddDummy(NodeName(node) + " target", ahead, nodeId);
    }
    l.object.id = nextId++;
    for (size_t k = 0; k < 3; ++k) l.color[k] = light.color.size() == 3 ? float(light.color[k]) : 1.0f;
    l.multiplier = float(Number(extras, "intensity", Illuminance(node, light) * exposure));
    if (light.range > 0) {
        l.rangeGiven = 1;
        l.ranges[3] = float(light.range * options.scale);
    }
    l.shadowing = Flag(extras, "shadowing") ? 1 : 0;
    if (Flag(extras, "flare")) {
        l.object.userProperties = "Flare";
        const bool hasFlareMaterial =
            std::any_of(model.materials.begin(), model.materials.end(), [](const tinygltf::Material& m) { return m.name == "Flare"; });
        if (!hasFlareMaterial) Warn("a flare needs a material named Flare; there is none", where);
    }
    out.records.lights.push_back(std::move(l));
    return true;
}

}  // namespace ombrel::gltf
