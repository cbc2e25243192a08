// The cat: a ginger tabby built from rounded pieces, each following one bone of a hidden
// skeleton (body, head, two tail segments, four legs), with fur shells over its coat and eyes
// that catch the light. Its motion is sampled from a path through the story: out of the hay,
// across the yard to the pond, a run to the barn in the storm, and back to the pond to hide.
#include <cmath>

#include "film.h"

namespace ombrel::film {

namespace {

constexpr int32_t kSkeleton = 900;
enum Bone : uint32_t { kBody, kHead, kTail1, kTail2, kLegFL, kLegFR, kLegBL, kLegBR, kBoneCount };

struct Waypoint {
    float time;
    Vector2 at;  // x, z
};

// Repeated points are stops.
const Waypoint kPath[] = {
    {0.0f, {-490, 60}},    {54.5f, {-490, 60}},   {56.8f, {-430, 5}},   {59.5f, {-320, -8}},  {62.2f, {-160, -12}},
    {64.7f, {-20, -12}},   {66.8f, {76, -4}},     {67.6f, {88, -6}},    {104.8f, {88, -6}},  {105.9f, {-10, 18}},
    {107.4f, {-290, 92}},  {107.7f, {-300, 95}},  {110.4f, {-300, 95}}, {111.4f, {-170, 40}}, {112.6f, {60, 10}},
    {113.2f, {place::kShelter.x, place::kShelter.z}}, {999.0f, {place::kShelter.x, place::kShelter.z}},
};

Vector2 PathAt(float s) {
    const int n = int(std::size(kPath));
    int i = 0;
    while (i + 2 < n && s >= kPath[i + 1].time) ++i;
    const Waypoint& a = kPath[i];
    const Waypoint& b = kPath[i + 1];
    const float u = std::min(1.0f, std::max(0.0f, (s - a.time) / (b.time - a.time)));
    const Vector2 p0 = i > 0 ? kPath[i - 1].at : a.at, p3 = i + 2 < n ? kPath[i + 2].at : b.at;
    const Vector2 p1 = a.at, p2 = b.at;
    // Catmull-Rom, with the tangents zeroed at stops so the cat halts and starts cleanly.
    Vector2 m1 = (p2 - p0) * 0.5f, m2 = (p3 - p1) * 0.5f;
    if (LengthSq(p1 - p0) < 1e-3f || LengthSq(p2 - p1) < 1e-3f) m1 = {0, 0};
    if (LengthSq(p3 - p2) < 1e-3f || LengthSq(p2 - p1) < 1e-3f) m2 = {0, 0};
    const float u2 = u * u, u3 = u2 * u;
    return p1 * (2 * u3 - 3 * u2 + 1) + m1 * (u3 - 2 * u2 + u) + p2 * (-2 * u3 + 3 * u2) + m2 * (u3 - u2);
}

float RestHeading(float s) {
    if (s < 60.0f) return 2.0f;
    if (s < 104.0f) return kPi;                // looking into the pond
    if (s < 111.0f) return 0.0f;               // at the barn door
    return kPi - 0.5f;                         // hiding by the pond
}

float AngleLerp(float a, float b, float t) {
    float d = std::fmod(b - a + 3 * kPi, 2 * kPi) - kPi;
    return a + d * t;
}

float Speed(float s) { return Length(PathAt(s + 0.05f) - PathAt(s - 0.05f)) / 0.1f; }

// Everything the pose needs at one moment, from a table integrated over the film.
struct Gait {
    std::vector<float> phase;  // walk cycle, radians, every 0.02 s
    float Phase(float s) const {
        const size_t i = size_t(std::max(0.0f, s) / 0.02f);
        return phase[std::min(i, phase.size() - 1)];
    }
};

Gait MakeGait() {
    Gait g;
    float phase = 0.0f;
    for (float s = 0.0f; s < float(kLastFrame) / kFrameRate + 1; s += 0.02f) {
        const float v = Speed(s);
        const float stride = v > 90.0f ? 46.0f : 24.0f;
        phase += v * 0.02f / stride * 2 * kPi;
        g.phase.push_back(phase);
    }
    return g;
}

struct Pose {
    TransformSample bone[kBoneCount];
};

// Where each bone sits on its parent when the cat stands.
const Vector3 kRest[kBoneCount] = {{0, 21, 0},  {0, 7, 17},   {0, 5, -17},  {0, 0, -17},
                                   {-5, -5, 11}, {5, -5, 11},  {-5, -4, -12}, {5, -4, -12}};

Pose PoseAt(float s, const Gait& gait) {
    Pose pose;
    for (uint32_t b = 0; b < kBoneCount; ++b) pose.bone[b].position = kRest[b];
    const float v = Speed(s);
    const float moving = Smoothstep(3.0f, 20.0f, v);
    const float running = Smoothstep(80.0f, 130.0f, v);
    const float sit = CatSitAmount(s);
    const float afraid = Smoothstep(story::kCatHides + 2, story::kCatHides + 3, s) * (1.0f - Smoothstep(146, 150, s));
    const float phase = gait.Phase(s);

    const Vector2 p = PathAt(s);
    const Vector2 ahead = PathAt(s + 0.15f) - PathAt(s - 0.15f);
    const float heading = AngleLerp(RestHeading(s), std::atan2(ahead.x, ahead.y), moving);
    const float pitch = -0.55f * sit;
    const float bob = moving * (running != 0.0f ? 1.6f : 0.8f) * std::fabs(std::sin(phase));
    pose.bone[kBody].position = {p.x, 21.0f - 7.0f * sit - 3.0f * afraid + bob - 1.5f * running, p.y};
    pose.bone[kBody].position += Rotate({0, 0, -5.0f * sit}, Heading(heading));
    pose.bone[kBody].rotation = Multiply(AxisAngle({1, 0, 0}, pitch + 0.06f * running * std::sin(phase * 2)), Heading(heading));

    const float swing = moving * (0.45f + 0.4f * running);
    const float legs[4] = {std::sin(phase), std::sin(phase + kPi), std::sin(phase + kPi * 0.9f), std::sin(phase - kPi * 0.1f)};
    for (int l = 0; l < 4; ++l) {
        const bool hind = l >= 2;
        float angle = swing * legs[l] - pitch;  // stay upright against the body's tilt
        if (hind) angle += -1.35f * sit;        // haunches folded under
        pose.bone[kLegFL + uint32_t(l)].rotation = AxisAngle({1, 0, 0}, angle);
    }

    // The head: looking round, down into the pond, down when afraid, up at the umbrella.
    const float intoPond = Smoothstep(67.5f, 69.0f, s) * (1.0f - Smoothstep(100.0f, 104.0f, s));
    const float upAtRoof = Smoothstep(148.5f, 150.0f, s) * (1.0f - Smoothstep(156.0f, 158.0f, s));
    const float upAtStars = Smoothstep(174.5f, 176.0f, s) * (1.0f - Smoothstep(181.0f, 182.5f, s));
    const float nod = 0.6f * intoPond + 0.35f * afraid - 0.75f * upAtRoof - 0.6f * upAtStars + 0.08f * moving * std::sin(phase * 2);
    const float look = 0.25f * std::sin(s * 0.7f) * (1.0f - moving) * (1.0f - intoPond);
    pose.bone[kHead].rotation = Multiply(AxisAngle({1, 0, 0}, nod - pitch * 0.6f), AxisAngle({0, 1, 0}, look));

    // The tail: high while walking, curled round on the ground while sitting, low when afraid.
    const float high = (1.0f - sit) * (0.9f - 1.1f * afraid);
    const float sway = 0.3f * std::sin(s * 1.3f) + 0.2f * moving * std::sin(phase);
    pose.bone[kTail1].rotation =
        Multiply(AxisAngle({1, 0, 0}, high + sit * (0.15f - pitch)), AxisAngle({0, 1, 0}, sway + 0.5f * sit));
    pose.bone[kTail2].rotation = Multiply(AxisAngle({1, 0, 0}, -0.5f * high - 0.1f * sit), AxisAngle({0, 1, 0}, sway + 1.1f * sit));
    return pose;
}

}  // namespace

float CatSitAmount(float s) {
    const float atPond = Smoothstep(67.8f, 69.3f, s) * (1.0f - Smoothstep(104.2f, 104.8f, s));
    const float atDoor = Smoothstep(107.8f, 108.5f, s) * (1.0f - Smoothstep(110.0f, 110.4f, s)) * 0.6f;
    const float hiding = Smoothstep(113.0f, 114.0f, s);
    return std::max(atPond, std::max(atDoor, hiding));
}

Placement CatRoot(float s) {
    static const Gait gait = MakeGait();
    const Pose pose = PoseAt(s, gait);
    return {pose.bone[kBody].position, pose.bone[kBody].rotation};
}

void BuildCat(SceneBuilder& scene) {
    SurfaceLook skin;
    Image coat = FurTexture(121);
    Image opaque(coat.width, coat.height, false);
    for (size_t i = 0, j = 0; i < coat.bytes.size(); i += 4, j += 3)
        for (int c = 0; c < 3; ++c) opaque.bytes[j + size_t(c)] = coat.bytes[i + size_t(c)];
    skin.texture = scene.AddTexture("catcoat.raw", opaque);
    const uint32_t skinMaterial = scene.AddMaterial("CatCoat", skin);
    SurfaceLook fur;
    fur.texture = scene.AddTexture("catfur.raw", coat);
    fur.shells = 6;
    fur.shellLength = 1.3f;  // close layers, so a silhouette shows fewer separate shell edges
    const uint32_t furMaterial = scene.AddMaterial("CatFur", fur);
    SurfaceLook eyes;
    eyes.diffuse = {0.55f, 0.75f, 0.15f};
    eyes.specular = {0.7f, 0.9f, 0.3f};
    eyes.specularLevel = 0.6f;
    eyes.selfIllumination = 0.5f;
    eyes.gloss = 2.0f;
    const uint32_t eyeMaterial = scene.AddMaterial("CatEyes", eyes);
    SurfaceLook nose;
    nose.diffuse = {0.55f, 0.3f, 0.3f};
    const uint32_t noseMaterial = scene.AddMaterial("CatNose", nose);

    // The pieces, each in its bone's own frame.
    struct Piece {
        Shape shape;
        uint32_t bone;
        uint32_t material;
    };
    std::vector<Piece> pieces;
    pieces.push_back({Ellipsoid({9.5f, 9.5f, 19}, 8, 12), kBody, 0});
    pieces.push_back({Transformed(Ellipsoid({8, 10, 8}, 6, 10), {0, 2, 13}), kBody, 0});  // chest
    pieces.push_back({Transformed(Ellipsoid({8.5f, 7.5f, 8}, 8, 12), {0, 3, 2}), kHead, 0});
    pieces.push_back({Transformed(Ellipsoid({4.5f, 3.5f, 4}, 5, 8), {0, 0.5f, 8.5f}), kHead, 0});  // muzzle
    for (float side : {-1.0f, 1.0f}) {
        pieces.push_back({Transformed(Cone(3.4f, 7, 5), {side * 4.8f, 9, 2}, AxisAngle({0, 0, 1}, -side * 0.3f)), kHead, 0});
        pieces.push_back({Transformed(Ellipsoid({1.9f, 2.2f, 1.2f}, 4, 6), {side * 3.6f, 5, 8.6f}), kHead, 2});
    }
    pieces.push_back({Transformed(Ellipsoid({1.2f, 0.9f, 0.8f}, 3, 5), {0, 2.6f, 12.4f}), kHead, 3});
    pieces.push_back({Transformed(Ellipsoid({2.6f, 2.6f, 10}, 4, 8), {0, 0, -9}), kTail1, 0});
    pieces.push_back({Transformed(Ellipsoid({2.3f, 2.3f, 10}, 4, 8), {0, 0, -8}), kTail2, 0});
    for (uint32_t leg = kLegFL; leg <= kLegBR; ++leg) {
        const bool hind = leg >= kLegBL;
        pieces.push_back({Transformed(Ellipsoid({3.4f, hind ? 10.0f : 9.0f, 3.6f}, 5, 8), {0, -7, 0}), leg, 0});
        pieces.push_back({Transformed(Ellipsoid({3, 1.8f, 4}, 4, 7), {0, -15.2f, 1.2f}), leg, 0});
    }

    Shape coatShape, eyeShape, noseShape;
    std::vector<uint32_t> coatBones, eyeBones, noseBones;
    for (const Piece& piece : pieces) {
        Shape& to = piece.material == 0 ? coatShape : piece.material == 2 ? eyeShape : noseShape;
        std::vector<uint32_t>& bones = piece.material == 0 ? coatBones : piece.material == 2 ? eyeBones : noseBones;
        Append(to, piece.shape);
        bones.insert(bones.end(), piece.shape.positions.size(), piece.bone);
    }
    // Two groups over the same coat: the opaque coat, then the fur with its shells.
    const size_t coatVertices = coatShape.positions.size();
    Shape furShape = coatShape;
    zcb::MeshRecord& cat = scene.AddMesh(
        "Cat", {{coatShape, skinMaterial}, {eyeShape, eyeMaterial}, {noseShape, noseMaterial}, {furShape, furMaterial}}, true);
    std::vector<uint32_t> bones = coatBones;
    bones.insert(bones.end(), eyeBones.begin(), eyeBones.end());
    bones.insert(bones.end(), noseBones.begin(), noseBones.end());
    bones.insert(bones.end(), coatBones.begin(), coatBones.end());
    (void)coatVertices;
    cat.skinned = 1;
    cat.targetId = kSkeleton;
    cat.flags |= zcb::kMeshSingleBoneSkin;
    cat.flags &= ~zcb::kMeshHasBounds;
    cat.sourceVertexCount = uint32_t(cat.positions.size());
    for (size_t v = 0; v < cat.positions.size(); ++v) cat.skin.push_back({{bones[v], 1.0f, cat.positions[v]}});
    for (uint32_t b = 0; b < kBoneCount; ++b) cat.boneIds.push_back(b);

    // The skeleton: hidden bones, the body first, the rest hanging from it.
    const char* names[kBoneCount] = {"CatBody", "CatHead", "CatTail1", "CatTail2",
                                     "CatLegFL", "CatLegFR", "CatLegBL", "CatLegBR"};
    const int32_t body = scene.AddBone(names[kBody], kSkeleton, kBody, 0, kRest[kBody]).object.id;
    int32_t tail1 = 0;
    for (uint32_t b = 1; b < kBoneCount; ++b) {
        const int32_t parent = b == kTail2 ? tail1 : body;
        const int32_t id = scene.AddBone(names[b], kSkeleton, b, parent, kRest[b]).object.id;
        if (b == kTail1) tail1 = id;
    }

    // Its motion: every bone sampled every other frame over the whole scene.
    const Gait gait = MakeGait();
    zcb::MotionChunk motion;
    motion.skeletonId = kSkeleton;
    const uint32_t spacing = 2, count = kLastFrame / spacing;
    for (uint32_t b = 0; b < kBoneCount; ++b) motion.bones.push_back({b, {}, {}});
    for (uint32_t k = 0; k < count; ++k) {
        const Pose pose = PoseAt(float(k * spacing) / kFrameRate, gait);
        for (uint32_t b = 0; b < kBoneCount; ++b) {
            const TransformSample& t = pose.bone[b];
            motion.bones[b].samples.push_back(
                {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w});
        }
    }
    scene.Motion(std::move(motion));
}

}  // namespace ombrel::film
