// Animation channels sampled at every frame of the scene into transform and morph tracks. The
// engine interpolates linearly between whole frames, so a track sampled at each frame shows
// glTF's step, linear and cubic-spline curves exactly at every frame.

#include <algorithm>
#include <cmath>
#include <tiny_gltf.h>

#include "importer.h"

namespace ombrel::gltf {

namespace {

// Turns glTF animation channels into controller records with one sample per frame.
// FindAnimationLength parses and checks the channels, keeps the usable ones in channels and sets
// lastFrame; it reads order, so the nodes must have been collected first. Channel::Evaluate gives
// a channel's value at a time, and both MorphWeightsAt and ImportAnimations sample through it.
// ImportAnimations comes last, because it needs the object ids in nodeObject and the mesh pieces
// in nodeMeshes, and it checks the expected size against kMaxTrackBytes before it builds a track.
constexpr size_t kMaxTrackBytes = size_t(1) << 30;

// Blends two quaternions along the arc between them. The result has length 1, unless the blend
// itself has length 0, which is passed on as it is.
void Slerp(const float* a, const float* b, float t, float* out) {
    double dot = 0;
    for (int k = 0; k < 4; ++k) dot += double(a[k]) * b[k];
    // q and -q are the same rotation, so b is negated when the dot product is below 0; without
    // that the blend would turn the long way round.
    const double sign = dot < 0 ? -1.0 : 1.0;
    dot *= sign;
    double wa = 1.0 - t, wb = t;
    // Near-equal rotations keep the plain linear weights, since the sine they would be divided by
    // goes to 0. At the limit of 0.9995 the angle is about 0.032 radians, where the two ways
    // hardly differ.
    if (dot < 0.9995) {
        const double angle = std::acos(std::min(dot, 1.0));
        const double sine = std::sin(angle);
        wa = std::sin((1.0 - t) * angle) / sine;
        wb = std::sin(t * angle) / sine;
    }
    double length = 0;
    double q[4];
    for (int k = 0; k < 4; ++k) {
        q[k] = wa * a[k] + wb * sign * b[k];
        length += q[k] * q[k];
    }
    length = std::sqrt(length);
    for (int k = 0; k < 4; ++k) out[k] = float(length > 0 ? q[k] / length : q[k]);
}

}  // namespace

// Writes components floats to out. Times before the first key or after the last take that key's
// value. There must be at least one key; FindAnimationLength refuses a channel without any.
void Channel::Evaluate(double seconds, float* out) const {
    const size_t keys = times.size();
    const size_t n = components;
    const size_t stride = interpolation == kCubic ? 3 : 1;
    // A cubic key stores in-tangent, value and out-tangent in that order, n floats each, so its
    // value starts n floats in. With n = 3, key 1 begins at 9 and its value at 12.
    const auto value = [&](size_t key) { return values.data() + (key * stride + (stride == 3 ? 1 : 0)) * n; };
    if (keys == 1 || seconds <= double(times[0])) {
        std::copy_n(value(0), n, out);
        return;
    }
    if (seconds >= double(times[keys - 1])) {
        std::copy_n(value(keys - 1), n, out);
        return;
    }
    const size_t k = size_t(std::upper_bound(times.begin(), times.end(), float(seconds)) - times.begin()) - 1;
    const double t0 = times[k], t1 = times[k + 1];
    const double span = t1 - t0;
    const double s = span > 0 ? (seconds - t0) / span : 0.0;
    // Step channels hold the left key until the next one is reached, and an interval of no length
    // has nothing to blend.
    if (interpolation == kStep || span <= 0) {
        std::copy_n(value(k), n, out);
        return;
    }
    if (interpolation == kLinear) {
        if (path == kRotation) {
            Slerp(value(k), value(k + 1), float(s), out);
            return;
        }
        // Blended component by component: from 2 to 6 at s = 0.25 gives 3.
        for (size_t c = 0; c < n; ++c) out[c] = float(value(k)[c] + (value(k + 1)[c] - value(k)[c]) * s);
        return;
    }
    // Cubic Hermite spline with the tangents scaled by the key interval.
    const float* v0 = value(k);
    // The curve leaves key k by its out-tangent, third in that key's triple, and reaches key k + 1
    // by its in-tangent, first in that one's.
    const float* outTangent = values.data() + (k * 3 + 2) * n;
    const float* v1 = value(k + 1);
    const float* inTangent = values.data() + ((k + 1) * 3) * n;
    const double s2 = s * s, s3 = s2 * s;
    // At s = 0 only h00 is 1 and at s = 1 only h01 is, the rest being 0, so the curve passes
    // through both keys. At s = 0.5 they are 0.5, 0.125, 0.5 and -0.125.
    const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    double length = 0;
    for (size_t c = 0; c < n; ++c) {
        // Tangents are per second while s runs from 0 to 1, hence the factor span.
        const double v = h00 * v0[c] + h10 * span * outTangent[c] + h01 * v1[c] + h11 * span * inTangent[c];
        out[c] = float(v);
        length += v * v;
    }
    // Blending a quaternion by components changes its length, so rotations are brought back to 1;
    // the other paths must keep their size.
    if (path == kRotation && length > 0)
        for (size_t c = 0; c < n; ++c) out[c] = float(out[c] / std::sqrt(length));
}

// The largest target count among the mesh's primitives, or 0 without a valid mesh. ImportMesh pads
// primitives that have fewer, so one weight list fits the whole mesh.
static size_t MorphTargetCount(const tinygltf::Model& model, int node) {
    const int mesh = model.nodes[size_t(node)].mesh;
    if (mesh < 0 || size_t(mesh) >= model.meshes.size()) return 0;
    size_t count = 0;
    for (const tinygltf::Primitive& p : model.meshes[size_t(mesh)].primitives) count = std::max(count, p.targets.size());
    return count;
}

// Targets it cannot use, such as nodes outside the scene, are skipped with a warning, while broken
// samplers or accessors stop the import.
bool Importer::FindAnimationLength() {
    std::vector<char> inScene(model.nodes.size(), 0);
    for (int node : order) inScene[size_t(node)] = 1;
    if (model.animations.size() > 1)
        Warn(std::to_string(model.animations.size()) + " animations play together from frame 0");
    double duration = 0;
    for (size_t a = 0; a < model.animations.size(); ++a) {
        const tinygltf::Animation& animation = model.animations[a];
        const std::string where = "animation " + (animation.name.empty() ? std::to_string(a) : animation.name);
        for (size_t ci = 0; ci < animation.channels.size(); ++ci) {
            const tinygltf::AnimationChannel& c = animation.channels[ci];
            const std::string channel = where + " channel " + std::to_string(ci);
            if (c.target_node < 0 || size_t(c.target_node) >= model.nodes.size()) {
                Warn("a channel without a node it can animate is not imported", channel);
                continue;
            }
            if (!inScene[size_t(c.target_node)]) {
                Warn("a channel of a node outside the scene is not imported", channel);
                continue;
            }
            Channel parsed;
            parsed.node = c.target_node;
            if (c.target_path == "translation") {
                parsed.path = Channel::kTranslation;
            } else if (c.target_path == "rotation") {
                parsed.path = Channel::kRotation, parsed.components = 4;
            } else if (c.target_path == "scale") {
                parsed.path = Channel::kScale;
            } else if (c.target_path == "weights") {
                parsed.path = Channel::kWeights;
                // A weights key holds one number per morph target, so the width of the channel
                // comes from the mesh.
                parsed.components = MorphTargetCount(model, c.target_node);
                if (parsed.components == 0) {
                    Warn("morph weights of a node without morph targets are not imported", channel);
                    continue;
                }
            } else {
                Warn("animated " + c.target_path + " is not imported", channel);
                continue;
            }
            if (c.sampler < 0 || size_t(c.sampler) >= animation.samplers.size())
                return Fail(channel + " names a sampler that does not exist");
            const tinygltf::AnimationSampler& sampler = animation.samplers[size_t(c.sampler)];
            if (sampler.interpolation == "STEP") {
                parsed.interpolation = Channel::kStep;
            } else if (sampler.interpolation == "CUBICSPLINE") {
                parsed.interpolation = Channel::kCubic;
            } else if (sampler.interpolation != "LINEAR") {
                Warn("interpolation " + sampler.interpolation + " is imported as LINEAR", channel);
            }
            if (!accessors.Floats(sampler.input, 1, parsed.times)) return Fail(channel + ": " + accessors.error());
            if (parsed.times.empty()) return Fail(channel + " has no keys");
            // Evaluate finds its key by binary search, so the times may not fall. Equal neighbours
            // pass; a NaN, an infinity or a negative time does not.
            for (size_t k = 0; k < parsed.times.size(); ++k)
                if (!std::isfinite(parsed.times[k]) || parsed.times[k] < 0 || (k && parsed.times[k] < parsed.times[k - 1]))
                    return Fail(channel + ": its key times are not increasing seconds");
            const bool weights = parsed.path == Channel::kWeights;
            // glTF keeps weights as a flat run of scalars, keys times targets long, so they are
            // read as single numbers and counted below.
            if (!accessors.Floats(sampler.output, weights ? 1 : int(parsed.components), parsed.values, true))
                return Fail(channel + ": " + accessors.error());
            // A cubic rotation with 5 keys needs 5 * 4 * 3 = 60 floats. Evaluate indexes values
            // without checks and relies on this count.
            const size_t expected =
                parsed.times.size() * parsed.components * (parsed.interpolation == Channel::kCubic ? 3 : 1);
            if (parsed.values.size() != expected)
                return Fail(channel + " has " + std::to_string(parsed.values.size()) + " output values, " +
                            std::to_string(expected) + " are needed");
            duration = std::max(duration, double(parsed.times.back()));
            channels.push_back(std::move(parsed));
        }
    }
    // Rounds up so the last key is covered; the small subtraction stops float noise from adding a
    // frame. A key at 0.1f seconds and 30 frames a second gives 3.00000004, which counts as 3 and
    // not 4.
    const double frames = std::ceil(duration * options.framesPerSecond - 1e-6);
    // Tested while still a double, before the conversion to 32 bits below. lastFrame ends up at
    // least 1, even for a file without animations.
    if (frames > 1e6) return Fail("the animation is longer than a million frames");
    lastFrame = std::max(1u, uint32_t(std::max(frames, 0.0)));
    return true;
}

// Starts from the default weights and lets the node's weight channels overwrite them; when several
// drive one node, the last in channels wins. The node must have a valid mesh.
std::vector<float> Importer::MorphWeightsAt(int node, double seconds) const {
    const size_t count = MorphTargetCount(model, node);
    std::vector<float> weights(count, 0.0f);
    const tinygltf::Node& n = model.nodes[size_t(node)];
    // The node's own weights replace the mesh's only when there is exactly one for each target.
    const std::vector<double>& defaults =
        n.weights.size() == count ? n.weights : model.meshes[size_t(n.mesh)].weights;
    for (size_t t = 0; t < count && t < defaults.size(); ++t) weights[t] = float(defaults[t]);
    for (const Channel& c : channels)
        if (c.node == node && c.path == Channel::kWeights) c.Evaluate(seconds, weights.data());
    return weights;
}

bool Importer::ImportAnimations() {
    // Samples run from frame 0 to lastFrame + 1, so a lastFrame of 75 gives 77 samples and the
    // second-last is frame 75 itself.
    const uint32_t samples = lastFrame + 2;  // the engine holds at the second-last sample
    const double fps = options.framesPerSecond;
    std::vector<int> transformNodes, morphNodes;
    for (const Channel& c : channels) {
        std::vector<int>& list = c.path == Channel::kWeights ? morphNodes : transformNodes;
        // A node is listed once however many channels move it, because its controller takes in all
        // of them.
        if (std::find(list.begin(), list.end(), c.node) == list.end()) list.push_back(c.node);
    }
    // Sampled tracks keep every frame: a few key times far apart in a small file could ask for
    // more memory than any scene needs.
    double trackBytes = double(transformNodes.size()) * samples * 40.0;
    // Nodes whose targets ImportMesh dropped get no track and cost nothing. A vertex takes three
    // floats, 12 bytes, per sample; a transform takes ten, 40 bytes, so 100 nodes over 1802
    // samples need about 7.2 MB.
    for (int node : morphNodes)
        if (const auto found = nodeMeshes.find(node); found != nodeMeshes.end() && !found->second.targets.empty())
            trackBytes += double(found->second.positions.size()) * samples * 12.0;
    if (trackBytes > double(kMaxTrackBytes))
        return Fail("the animation's tracks would take more than 1 GiB at " + std::to_string(options.framesPerSecond) +
                    " frames a second over " + std::to_string(lastFrame) + " frames");
    for (int node : transformNodes) {
        Trs rest;
        if (!NodeTrs(node, rest)) return false;
        std::vector<const Channel*> own;
        for (const Channel& c : channels)
            if (c.node == node && c.path != Channel::kWeights) own.push_back(&c);
        zcb::ControllerRecord record;
        record.objectId = nodeObject[size_t(node)];
        record.kind = zcb::kTransformController;
        record.spacing = 1;
        record.values.reserve(size_t(samples) * 10);
        for (uint32_t frame = 0; frame < samples; ++frame) {
            const double seconds = frame / fps;
            // Starting each frame from the rest transform lets parts that no channel animates keep
            // the node's own values.
            Trs trs = rest;
            for (const Channel* c : own) {
                // Four floats hold the widest path here, a rotation; weights, which may be wider,
                // were left out of own.
                float value[4];
                c->Evaluate(seconds, value);
                if (c->path == Channel::kTranslation) trs.translation = {value[0], value[1], value[2]};
                if (c->path == Channel::kScale) trs.scale = {value[0], value[1], value[2]};
                if (c->path == Channel::kRotation) {
                    // Evaluate copies step keys and end keys as the file has them, so the length
                    // is set to 1 here. A zero quaternion keeps the rest rotation.
                    const double length = std::sqrt(double(value[0]) * value[0] + double(value[1]) * value[1] +
                                                    double(value[2]) * value[2] + double(value[3]) * value[3]);
                    if (length > 0) trs.rotation = {value[0] / length, value[1] / length, value[2] / length, value[3] / length};
                }
            }
            // PlaceNode converts the still transform the same way, so track and object agree.
            const TransformSample s = axes.Sample(trs);
            record.values.insert(record.values.end(), {s.position.x, s.position.y, s.position.z, s.rotation.x, s.rotation.y,
                                                       s.rotation.z, s.rotation.w, s.scale.x, s.scale.y, s.scale.z});
        }
        out.records.controllers.push_back(std::move(record));
    }
    for (int node : morphNodes) {
        const auto found = nodeMeshes.find(node);
        if (found == nodeMeshes.end() || found->second.targets.empty()) continue;  // warned when the mesh was read
        const MergedMesh& mesh = found->second;
        // The weights at each frame, once for all pieces.
        std::vector<std::vector<float>> weightsAt(samples);
        for (uint32_t frame = 0; frame < samples; ++frame) weightsAt[frame] = MorphWeightsAt(node, frame / fps);
        for (const MeshPiece& piece : mesh.pieces) {
            zcb::ControllerRecord record;
            record.objectId = piece.objectId;
            record.kind = zcb::kMorphController;
            record.positionCount = uint32_t(piece.sourceVertex.size());
            record.spacing = 1;
            record.values.reserve(size_t(samples) * piece.sourceVertex.size() * 3);
            for (uint32_t frame = 0; frame < samples; ++frame) {
                const std::vector<float>& weights = weightsAt[frame];
                for (uint32_t s : piece.sourceVertex) {
                    // Positions are stored whole, not as offsets: the deltas are added in glTF
                    // space and the sum is converted. An x of 1 with a delta of 0.5 at weight 0.4
                    // becomes 1.2.
                    Vec3d p = mesh.positions[s];
                    for (size_t t = 0; t < weights.size(); ++t)
                        for (size_t k = 0; k < 3; ++k) p[k] += weights[t] * mesh.targets[t][s][k];
                    const Vector3 v = axes.Point(p);
                    record.values.insert(record.values.end(), {v.x, v.y, v.z});
                }
            }
            out.records.controllers.push_back(std::move(record));
        }
    }
    return true;
}

}  // namespace ombrel::gltf
