#include "lantern_yard.h"

#include <cmath>
#include <vector>

#include "model_builder.h"

namespace ombrel::gltf_example {

namespace {

using film::Shape;
using tinygltf::Value;

constexpr float kSeconds = 6.0f;  // the camera's move, the banner's two swings, two turns of the wheel

Value Object(std::initializer_list<std::pair<const std::string, Value>> members) {
    return Value(Value::Object(members));
}

// "extras": {"ombrel": {...}}, the importer's way in to what only the engine has.
Value Ombrel(std::initializer_list<std::pair<const std::string, Value>> members) {
    return Object({{"ombrel", Object(members)}});
}

int Place(ModelBuilder& b, const std::string& name, int parent, const Shape& shape, int material,
          const NodeTransform& transform = {}, bool castsShadow = false) {
    const int node = b.AddNode(name, parent, transform);
    b.model().nodes[size_t(node)].mesh = b.AddMesh(name, shape, material);
    if (castsShadow) b.model().nodes[size_t(node)].extras = Ombrel({{"castsShadow", Value(true)}});
    return node;
}

NodeTransform At(const Vector3& translation, float yaw = 0.0f) {
    NodeTransform t;
    t.translation = translation;
    t.rotation = QuaternionRotationAxis({0, 1, 0}, yaw);
    return t;
}

std::vector<float> KeyTimes(float step) {
    std::vector<float> times;
    for (int k = 0; float(k) * step <= kSeconds + 1e-4f; ++k) times.push_back(float(k) * step);
    return times;
}

void Append(std::vector<float>& to, const Quaternion& q) { to.insert(to.end(), {q.x, q.y, q.z, q.w}); }
void Append(std::vector<float>& to, const Vector3& v) { to.insert(to.end(), {v.x, v.y, v.z}); }

// A cloth hanging from its top edge, skinned to two joints: the upper half follows the first,
// the lower half bends with the second. The engine makes every skinned mesh a shadow caster,
// so the cloth is a closed slab 1 cm thick rather than a sheet.
Shape BannerCloth(const Vector3& top, float width, float length, int rows, Skinning& skinning) {
    Shape s;
    const float x0 = top.x - width / 2, x1 = top.x + width / 2, z0 = top.z - 0.005f, z1 = top.z + 0.005f;
    const auto add = [&](const Vector3& p, const Vector3& n, Vector2 uv) {
        const float f = (top.y - p.y) / length;
        const float lower = std::fmin(std::fmax(f * 1.6f - 0.3f, 0.0f), 1.0f);
        // A joint with no weight is joint 0, as validators ask.
        skinning.joints.push_back({0, uint16_t(lower > 0.0f ? 1 : 0), 0, 0});
        skinning.weights.push_back({1.0f - lower, lower, 0, 0});
        return s.Add(p, n, uv);
    };
    // Each face's corners (a, b, c) turned so that they wind round its outward normal.
    const auto face = [&s](uint32_t a, uint32_t b, uint32_t c, const Vector3& n) {
        const Vector3 cross = Cross(s.positions[b] - s.positions[a], s.positions[c] - s.positions[a]);
        s.triangles.push_back(Dot(cross, n) > 0 ? film::Triangle{a, b, c} : film::Triangle{a, c, b});
    };
    // The four long faces, row by row down the cloth, each from one vertical edge to another.
    struct Side {
        float xa, za, xb, zb;
        Vector3 normal;
    };
    for (const Side& side : {Side{x0, z1, x1, z1, {0, 0, 1}}, Side{x0, z0, x1, z0, {0, 0, -1}},
                             Side{x0, z0, x0, z1, {-1, 0, 0}}, Side{x1, z0, x1, z1, {1, 0, 0}}}) {
        const uint32_t base = uint32_t(s.positions.size());
        for (int r = 0; r <= rows; ++r) {
            const float f = float(r) / float(rows), y = top.y - f * length;
            add({side.xa, y, side.za}, side.normal, {0, f});
            add({side.xb, y, side.zb}, side.normal, {1, f});
        }
        for (uint32_t r = 0; r < uint32_t(rows); ++r) {
            const uint32_t a = base + r * 2;
            face(a, a + 1, a + 2, side.normal);
            face(a + 1, a + 3, a + 2, side.normal);
        }
    }
    // The top and bottom edges.
    for (const float y : {top.y, top.y - length}) {
        const Vector3 n{0, y == top.y ? 1.0f : -1.0f, 0};
        const uint32_t a = add({x0, y, z0}, n, {0, 0}), b = add({x1, y, z0}, n, {1, 0}), c = add({x0, y, z1}, n, {0, 1}),
                       d = add({x1, y, z1}, n, {1, 1});
        face(a, b, c, n);
        face(b, d, c, n);
    }
    return s;
}

// The inside of a dome over the yard, from just below the horizon to the zenith: u runs round
// the bearing, v from the zenith (0) down to the horizon (1).
Shape SkyDome(float radius, int rings, int segments) {
    Shape s;
    for (int r = 0; r <= rings; ++r) {
        const float elevation = -0.2f + (film::kPi / 2 + 0.2f) * float(r) / float(rings);
        for (int k = 0; k <= segments; ++k) {
            const float bearing = 2 * film::kPi * float(k) / float(segments);
            const Vector3 p{std::cos(elevation) * std::cos(bearing), std::sin(elevation),
                            std::cos(elevation) * std::sin(bearing)};
            s.Add(p * radius, -p, {float(k) / float(segments) * 2, 1.0f - float(r) / float(rings)});
        }
    }
    const auto at = [segments](int r, int k) { return uint32_t(r * (segments + 1) + k); };
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < segments; ++k) {
            // Seen from inside: the faces point at the centre.
            s.triangles.push_back({at(r, k), at(r, k + 1), at(r + 1, k)});
            s.triangles.push_back({at(r, k + 1), at(r + 1, k + 1), at(r + 1, k)});
        }
    return s;
}

// Night sky: deep blue overhead, a paler band at the horizon, scattered stars.
film::Image NightSky(uint32_t seed) {
    film::Image image(64, 32, false);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const float v = (float(y) + 0.5f) / float(image.height);
            const float haze = v * v * v;
            Vector3 c = Vector3{0.02f, 0.03f, 0.1f} * (1 - haze) + Vector3{0.16f, 0.17f, 0.3f} * haze;
            const float star = film::Hash01(x, y, seed);
            if (star > 0.96f && v < 0.8f) c += Vector3{0.8f, 0.8f, 0.9f} * ((star - 0.96f) / 0.04f);
            image.Set(x, y, c);
        }
    return image;
}

Shape WheelBlades() {
    Shape s;
    for (int k = 0; k < 4; ++k) {
        const Quaternion turn = QuaternionRotationAxis({0, 0, 1}, float(k) * film::kPi / 2);
        // Each blade pitched a little about its own length, as a wind wheel's are.
        const Quaternion pitch = QuaternionRotationAxis({1, 0, 0}, 0.35f);
        film::Append(s, film::Transformed(film::Box({0.36f, 0.09f, 0.01f}, 100), film::Rotate({0.42f, 0, 0}, turn),
                                          film::Multiply(pitch, turn)));
    }
    film::Append(s, film::Transformed(film::Cylinder(0.06f, 0.12f, 10), {0, 0, -0.06f},
                                      QuaternionRotationAxis({1, 0, 0}, film::kPi / 2)));
    return s;
}

}  // namespace

std::string LanternYard() {
    ModelBuilder b;
    // A night: little light from nowhere in particular.
    b.model().scenes[0].extras = Ombrel({{"ambient", Value(0.12)}});
    const auto texture = [&b](const std::string& name, const film::Image& image, uint32_t shrink) {
        return b.AddTexture(name, shrink > 1 ? Shrunk(image, shrink) : image);
    };
    // Materials: plain dielectrics unless said; roughness 1 keeps a surface matte.
    const int yard = b.AddMaterial("Grass", {0.8f, 0.8f, 0.8f, 1}, texture("grass", film::GrassTexture(301), 4), 0, 1);
    const int planks = b.AddMaterial(
        "Planks", {1, 1, 1, 1}, texture("planks", film::PlanksTexture(302, {0.32f, 0.4f, 0.5f}, 0.3f), 4), 0, 0.8f);
    const int crate = b.AddMaterial(
        "Crate", {1, 1, 1, 1}, texture("crate", film::PlanksTexture(303, {0.6f, 0.42f, 0.25f}, 0.8f), 4), 0, 0.7f);
    const int roof = b.AddMaterial("Roof", {1, 1, 1, 1}, texture("roof", film::TinRoofTexture(304), 4), 0.6f, 0.5f);
    const int iron = b.AddMaterial("Iron", {0.2f, 0.2f, 0.22f, 1}, -1, 0.9f, 0.35f);
    const int cloth = b.AddMaterial("Banner", {1, 1, 1, 1}, texture("banner", film::ClothTexture(305), 2), 0, 1.0f);
    const int paint = b.AddMaterial("Paint", {0.85f, 0.78f, 0.3f, 1}, -1, 0, 0.4f);
    const int window = b.AddMaterial("Window", {1, 1, 1, 1}, texture("window", film::WindowTexture(306), 1), 0, 0.3f);
    b.model().materials[size_t(window)].emissiveFactor = {0.9f, 0.7f, 0.4f};
    const int lantern = b.AddMaterial("Lantern", {0.9f, 0.6f, 0.25f, 1}, -1, 0, 0.3f);
    b.model().materials[size_t(lantern)].emissiveFactor = {1.0f, 0.7f, 0.3f};
    // The sky shines by itself: no light of the scene should shade it.
    const int sky = b.AddMaterial("Sky", {1, 1, 1, 1}, texture("sky", NightSky(308), 1), 0, 1);
    b.model().materials[size_t(sky)].emissiveFactor = {1, 1, 1};
    const int glow = texture("glow", film::GlowTexture(32, 12.0f), 1);
    // The engine draws a light's flare with the material named "Flare", added on top.
    const int flare = b.AddMaterial("Flare", {1, 0.9f, 0.7f, 1}, glow, 0, 1);
    b.model().materials[size_t(flare)].alphaMode = "BLEND";
    b.model().materials[size_t(flare)].extras = Ombrel({{"blendMode", Value(1)}});
    const int smoke = b.AddMaterial("Smoke", {1, 1, 1, 1}, texture("smoke", film::SmokeTexture(307), 2), 0, 1);
    b.model().materials[size_t(smoke)].alphaMode = "BLEND";

    // The yard: grass out to the sky's edge, a texture repeat every 2 m.
    Place(b, "Yard", -1, film::Terrain(36.0f, 6, 36.0f, [](float, float) { return 0.0f; }), yard);
    Place(b, "Sky", -1, SkyDome(40.0f, 6, 16), sky);

    // The house, its roof, chimney, door and the lit window.
    const int house = b.AddNode("House", -1, At({-2.2f, 0, -2.6f}, 0.25f));
    Place(b, "Walls", house, film::Transformed(film::Box({1.6f, 1.2f, 1.4f}, 60), {0, 1.2f, 0}), planks, {}, true);
    Place(b, "Roof", house,
          film::Transformed(film::Extrude({{-1.85f, 0}, {1.85f, 0}, {0, 1.1f}}, 3.1f, 50), {0, 2.4f, 0}), roof, {},
          true);
    Place(b, "Chimney", house, film::Transformed(film::Box({0.18f, 0.55f, 0.18f}, 100), {0.9f, 2.95f, -0.45f}), iron,
          {}, true);
    Place(b, "Door", house, film::Transformed(film::Box({0.4f, 0.9f, 0.04f}, 100), {-0.6f, 0.9f, 1.41f}), crate);
    Place(b, "WindowPane", house,
          film::Transformed(film::Quad(0.45f, 0.35f), {0.7f, 1.35f, 1.415f}, QuaternionRotationAxis({0, 1, 0}, film::kPi)),
          window);
    // Smoke from the chimney: a particle system run by the script next to the file, born 2 cm
    // above the chimney's top.
    const int smokeNode = b.AddNode("ChimneySmoke", house, At({0.9f, 3.52f, -0.45f}));
    b.model().nodes[size_t(smokeNode)].extras = Object(
        {{"particleSystem", Object({{"script", Value(std::string(kSmokeScript))},
                                    {"material", Value(std::string("Smoke"))},
                                    {"capacity", Value(150)},
                                    {"start", Value(0.0)},
                                    {"end", Value(double(kSeconds))}})}});

    // Crates by the door, one on top of the others.
    const Shape box = film::Box({0.35f, 0.35f, 0.35f}, 140);
    Place(b, "Crate", -1, box, crate, At({-0.3f, 0.35f, -0.5f}, 0.2f), true);
    Place(b, "Crate 2", -1, box, crate, At({0.45f, 0.35f, -0.75f}, -0.3f), true);
    Place(b, "Crate 3", -1, box, crate, At({0.05f, 1.05f, -0.6f}, 0.6f), true);

    // The lamp post: the lantern on top, the banner's rod to one side.
    const int post = b.AddNode("LampPost", -1, At({1.7f, 0, 0.7f}));
    Place(b, "Post", post, film::Cylinder(0.06f, 2.6f, 12), iron, {}, true);
    Place(b, "Arm", post, film::Transformed(film::Box({0.36f, 0.025f, 0.025f}, 100), {-0.34f, 2.45f, 0}), iron);
    const int head = Place(b, "Lantern", post, film::Box({0.12f, 0.17f, 0.12f}, 100), lantern, At({0, 2.8f, 0}));
    tinygltf::Light lamp;
    lamp.name = "LampLight";
    lamp.type = "point";
    lamp.color = {1.0, 0.82, 0.55};
    // Physical units for other viewers (a bright bulb, a full moon); the engine's multipliers
    // ride in the extras, since a night scene wants its lamp brighter than the importer's
    // exposure would ever make its brightest light.
    lamp.intensity = 100.0;
    lamp.range = 14.0;
    lamp.extras = Ombrel({{"flare", Value(true)}, {"shadowing", Value(true)}, {"intensity", Value(1.3)}});
    b.model().lights.push_back(lamp);
    // The light burns high in the lantern, well above the post's top, so the post's shadow is
    // a small pool round its foot.
    const int lampNode = b.AddNode("LampLight", head, At({0, 0.08f, 0}));
    b.model().nodes[size_t(lampNode)].extensions["KHR_lights_punctual"] = Object({{"light", Value(0)}});

    // Moonlight from high behind the camera's right shoulder, so nothing is black.
    tinygltf::Light moon;
    moon.name = "Moon";
    moon.type = "directional";
    moon.color = {0.55, 0.62, 0.85};
    moon.intensity = 0.25;
    moon.extras = Ombrel({{"intensity", Value(0.6)}});
    b.model().lights.push_back(moon);
    NodeTransform moonAt;
    moonAt.translation = {4, 8, 6};
    moonAt.rotation = LookRotation({-0.4f, -1.0f, -0.7f});
    const int moonNode = b.AddNode("Moon", -1, moonAt);
    b.model().nodes[size_t(moonNode)].extensions["KHR_lights_punctual"] = Object({{"light", Value(1)}});

    // The banner: skinned to two joints under the arm, swinging in the wind.
    const Vector3 postAt{1.7f, 0, 0.7f};
    const int bannerTop = b.AddNode("BannerTop", post, At({-0.45f, 2.42f, 0}));
    const int bannerMiddle = b.AddNode("BannerMiddle", bannerTop, At({0, -0.55f, 0}));
    Skinning skinning;
    const Shape banner = BannerCloth(postAt + Vector3{-0.45f, 2.42f, 0}, 0.45f, 1.1f, 6, skinning);
    tinygltf::Skin skin;
    skin.name = "BannerSkin";
    skin.joints = {bannerTop, bannerMiddle};
    skin.skeleton = bannerTop;
    // Bind pose: neither joint turned, so each inverse bind matrix is a translation back.
    std::vector<float> inverseBind;
    for (const Vector3& at : {postAt + Vector3{-0.45f, 2.42f, 0}, postAt + Vector3{-0.45f, 1.87f, 0}})
        inverseBind.insert(inverseBind.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -at.x, -at.y, -at.z, 1});
    skin.inverseBindMatrices = b.AddFloats(inverseBind.data(), 2, TINYGLTF_TYPE_MAT4, 0, false);
    b.model().skins.push_back(skin);
    const int bannerNode = b.AddNode("Banner", -1);
    b.model().nodes[size_t(bannerNode)].mesh = b.AddMesh("Banner", banner, cloth, &skinning);
    b.model().nodes[size_t(bannerNode)].skin = 0;
    b.model().nodes[size_t(bannerNode)].extras = Ombrel({{"castsShadow", Value(true)}});

    // A bush by the house that the wind bends: one morph target leans its top away.
    const int foliage =
        b.AddMaterial("Foliage", {0.8f, 0.9f, 0.8f, 1}, texture("foliage", film::FoliageTexture(309), 2), 0, 1);
    const Shape bushShape = film::Ellipsoid({0.6f, 0.55f, 0.5f}, 8, 12);
    const int bush = Place(b, "Bush", -1, bushShape, foliage, At({-4.4f, 0.45f, -0.9f}));
    std::vector<Vector3> lean;
    for (const Vector3& p : bushShape.positions) {
        const float h = std::fmax(p.y + 0.55f, 0.0f) / 1.1f;  // 0 at the roots, 1 at the top
        lean.push_back(Vector3{0.35f, -0.08f, 0.12f} * (h * h));
    }
    b.AddMorphTarget(b.model().nodes[size_t(bush)].mesh, lean);

    // The wind wheel on its own pole behind the crates.
    const int pole = b.AddNode("WheelPole", -1, At({2.9f, 0, -2.4f}));
    Place(b, "Pole", pole, film::Cylinder(0.04f, 2.1f, 10), iron, {}, true);
    const int wheel = Place(b, "Wheel", pole, WheelBlades(), paint, At({0, 2.1f, 0.08f}));

    // The camera: wide enough for the whole yard at 4:3.
    tinygltf::Camera camera;
    camera.name = "YardCamera";
    camera.type = "perspective";
    camera.perspective.yfov = 0.8;
    camera.perspective.aspectRatio = 4.0 / 3.0;
    camera.perspective.znear = 0.1;
    camera.perspective.zfar = 60.0;
    b.model().cameras.push_back(camera);
    const int cameraNode = b.AddNode("Camera", -1);
    b.model().nodes[size_t(cameraNode)].camera = 0;

    // Animation: the camera drifts round from the right, the banner swings, the wheel turns.
    const Vector3 lookAt{-0.4f, 1.1f, -1.2f};
    std::vector<float> cameraPath, cameraTurn;
    const std::vector<float> cameraTimes = KeyTimes(0.5f);
    for (float t : cameraTimes) {
        const float f = t / kSeconds;
        const float bearing = 0.45f - 0.55f * f;
        const Vector3 eye{lookAt.x + 9.0f * std::sin(bearing), 3.6f - 0.6f * f, lookAt.z + 9.0f * std::cos(bearing)};
        Append(cameraPath, eye);
        Append(cameraTurn, LookRotation(lookAt - eye));
    }
    b.AddChannel("Yard", cameraNode, "translation", cameraTimes, cameraPath);
    b.AddChannel("Yard", cameraNode, "rotation", cameraTimes, cameraTurn);

    std::vector<float> topSwing, middleSwing, wheelTurn;
    const std::vector<float> swingTimes = KeyTimes(0.25f);
    for (float t : swingTimes) {
        const float phase = t / 3.0f * 2 * film::kPi;
        Append(topSwing, QuaternionRotationAxis({1, 0, 0}, 0.22f * std::sin(phase)));
        Append(middleSwing, QuaternionRotationAxis({1, 0, 0}, 0.35f * std::sin(phase - 0.9f)));
        Append(wheelTurn, QuaternionRotationAxis({0, 0, 1}, -t * 2 * film::kPi / 3.0f));
    }
    b.AddChannel("Yard", bannerTop, "rotation", swingTimes, topSwing);
    b.AddChannel("Yard", bannerMiddle, "rotation", swingTimes, middleSwing);
    b.AddChannel("Yard", wheel, "rotation", swingTimes, wheelTurn);
    std::vector<float> bend;
    for (float t : swingTimes) bend.push_back(0.5f - 0.5f * std::cos(t / 3.0f * 2 * film::kPi));
    b.AddChannel("Yard", bush, "weights", swingTimes, bend);

    return b.Write(false);
}

}  // namespace ombrel::gltf_example
