// The cameras and the cut script. Every cut names its camera and says where the camera and the
// point it looks at go during the cut; the camera's track holds the next cut's opening framing
// while it is not shown. The cuts follow the narration's lines (most start as a line does) and
// grow shorter in the storm.
#include <cmath>
#include <cstdio>
#include <map>

#include "film.h"

namespace ombrel::film {

namespace {

// One camera pose: where it stands and the point it looks at. BuildCameras puts the eye on the
// camera's own track and the target on a separate dummy's track.
struct Framing {
    Vector3 eye, target;
};

// One row of the cut script. The name in `camera` has to match a row of kCameras, since only those
// rows become cameras, while the script line is written for every cut. `frame` gets `s` in scene
// seconds, and At keeps it between `start` and `end`.
struct Cut {
    float start, end;  // seconds
    const char* camera;
    std::function<Framing(float u, float s)> frame;  // u runs 0 … 1 over the cut
};

// The fixed settings of a camera, shared by all cuts that name it. Fog and depth of field both
// work through the camera's near and far ranges, so no row turns on both.
struct CameraKind {
    const char* name;
    float fov;
    bool fog;
    bool depthOfField;
};

// The row order is the order in which targets and cameras are added, and so decides their ids.
// Reordering rows changes the written file even when the picture stays the same.
const CameraKind kCameras[] = {
    {"Wide", 55, false, false},       {"Barn", 50, false, false},        {"Yard", 60, false, false},
    {"Mill", 45, false, false},       {"House", 50, false, false},       {"Window", 50, false, false},
    {"YardHigh", 55, false, false},   {"Hay", 50, false, false},         {"CatWalk", 45, false, false},
    {"PondWide", 50, false, false},   {"PondMirror", 55, false, false},  {"Umbrella", 45, false, false},
    {"Gate", 55, false, false},       {"StormWide", 60, true, false},    {"Roof", 50, true, false},
    {"YardStorm", 60, true, false},   {"BarnStorm", 55, true, false},    {"CatRun", 50, true, false},
    {"Door", 55, true, false},        {"PondStorm", 50, true, false},    {"UmbrellaStorm", 45, true, false},
    {"Sky", 55, true, false},         {"UmbrellaSky", 50, true, false},  {"Close", 40, false, true},
    {"CatFace", 40, false, true},     {"Pond", 50, false, false},        {"Fireflies", 55, false, false},
    {"NightWide", 55, false, false},  {"Stars", 60, false, false},       {"FarmNight", 50, false, false},
    {"Goodnight", 45, false, false},
};

// Slow at both ends and symmetrical about the middle: u = 0.25 gives about 0.16, 0.5 gives 0.5.
float Ease(float u) { return Smoothstep(0.0f, 1.0f, u); }

// A straight move of eye and target, eased in and out.
std::function<Framing(float, float)> Move(Vector3 eye0, Vector3 eye1, Vector3 target0, Vector3 target1) {
    // The four points are captured by value because the function is called long after Move has
    // returned. Scene time is ignored: only the progress through the cut counts.
    return [=](float u, float) { return Framing{Lerp(eye0, eye1, Ease(u)), Lerp(target0, target1, Ease(u))}; };
}

Vector3 Cat(float s) { return CatRoot(s).position; }

// The umbrella's canopy centre, a little below its apex whichever way it is turned.
Vector3 Canopy(float s) {
    // The 30-unit offset is turned with the umbrella: upright, the point lies straight below the
    // position; tipped a quarter turn, it lies 30 units to the side.
    const Placement p = UmbrellaPlacement(s);
    return p.position + Rotate({0, -30, 0}, p.rotation);
}

std::vector<Cut> Cuts() {
    using V = Vector3;
    // Locals of this function: a cut's lambda that needs one must capture it by value, as
    // PondStorm does with `shelter`, because the lambdas outlive the call.
    const V hook = place::kHook, shelter = place::kShelter;
    return {
        // Dusk: the farm settles.
        {LineStart(0), LineStart(1), "Wide", Move({-260, 170, -980}, {-180, 150, -860}, {-60, 140, 300}, {-40, 130, 300})},
        {LineStart(1), LineStart(3), "Barn", Move({-110, 145, -250}, {-140, 135, -185}, {-265, 110, 118}, {-255, 105, 118})},
        {LineStart(3), LineStart(4), "Yard", Move({320, 35, -380}, {230, 40, -350}, {-300, 60, 120}, {-280, 70, 120})},
        {LineStart(4), LineStart(5), "Mill", Move({260, 90, 420}, {210, 80, 450}, place::kHub + V{-40, -60, 0}, place::kHub + V{-40, -30, 0})},
        {LineStart(5), LineStart(6), "House", Move({140, 220, -20}, {160, 250, 10}, place::kChimney + V{0, 60, 0}, place::kChimney + V{0, 110, 0})},
        {LineStart(6), LineStart(7), "Window", Move({190, 120, -90}, {225, 110, -40}, {315, 100, 219}, {325, 100, 219})},
        {LineStart(7), LineStart(8), "YardHigh", Move({-60, 430, -520}, {-20, 400, -470}, {-260, 0, 20}, {-250, 0, 30})},
        {LineStart(8), LineStart(9), "Hay", [](float u, float s) {
             // The weights 0.6 and 0.4 add up to 1, so the aim lies between a fixed point and the
             // cat and follows her only partly: when she moves 10 units, it moves 6.
             return Framing{Lerp(V{-200, 70, 75}, V{-220, 62, 60}, Ease(u)), Cat(s) * 0.6f + V{-470, 30, 20} * 0.4f};
         }},
        {LineStart(9), LineStart(10), "CatWalk", [](float, float s) {
             const V c = Cat(s);
             // Eye and aim keep fixed offsets from the cat, so the framing travels at her pace and
             // needs no easing.
             return Framing{c + V{70, 32, 85}, c + V{0, 14, 0}};
         }},
        {LineStart(10), LineStart(11), "PondWide", Move({300, 95, -360}, {270, 85, -330}, {70, 10, -50}, {80, 10, -60})},
        {LineStart(11), LineStart(12), "PondMirror", Move({150, 105, 70}, {140, 92, 60}, {85, 0, -120}, {85, 0, -130})},
        {LineStart(12), LineStart(13), "Umbrella", Move({-115, 125, -130}, {-135, 128, -105}, hook + V{0, -45, 0}, hook + V{0, -40, 0})},
        // The wind rises; the storm.
        {LineStart(13), LineStart(14), "Mill", Move({-250, 130, 380}, {-210, 120, 400}, place::kHub + V{0, -20, 0}, place::kHub)},
        {LineStart(14), LineStart(15), "Gate", Move({-20, 45, -220}, {-40, 48, -205}, {-130, 45, -40}, {-120, 45, -40})},
        {LineStart(15), LineStart(16), "StormWide", Move({100, 260, -1050}, {60, 240, -940}, {0, 250, 600}, {0, 230, 600})},
        {LineStart(16), LineStart(17), "Roof", Move({-60, 330, -90}, {-80, 320, -70}, {-340, 300, 200}, {-330, 300, 200})},
        {LineStart(17), LineStart(18), "YardStorm", Move({220, 70, -320}, {190, 60, -290}, {-100, 20, 0}, {-110, 20, 10})},
        {LineStart(18), 101.6f, "BarnStorm", Move({-220, 90, -330}, {-240, 100, -300}, {-320, 180, 200}, {-320, 170, 200})},
        {101.6f, LineStart(19), "StormWide", Move({-620, 190, -720}, {-570, 175, -660}, {100, 150, 400}, {120, 150, 400})},
        {LineStart(19), 107.6f, "CatRun", [](float u, float s) {
             const V c = Cat(s);
             // The eye starts at a fixed place and blends into an offset from the moving cat, so
             // by the end of the cut it runs along with her.
             return Framing{Lerp(V{170, 70, -190}, c + V{90, 70, -210}, Ease(u)), c + V{0, 15, 0}};
         }},
        {107.6f, LineStart(20), "Door", Move({-190, 48, -70}, {-205, 46, -50}, {-300, 45, 100}, {-305, 45, 100})},
        {LineStart(20), LineStart(21), "PondStorm", [shelter](float u, float s) {
             // The aim passes from the cat to the shelter during the cut; at u = 1 it rests 15
             // units above the shelter wherever she is.
             return Framing{Lerp(V{200, 55, -170}, V{180, 48, -150}, Ease(u)), Lerp(Cat(s), shelter, Ease(u)) + V{0, 15, 0}};
         }},
        {LineStart(21), LineStart(22), "UmbrellaStorm", [](float u, float s) {
             return Framing{Lerp(V{-115, 125, -120}, V{-130, 130, -100}, Ease(u)), Canopy(s)};
         }},
        {LineStart(22), 122.0f, "BarnStorm", [](float u, float s) {
             return Framing{Lerp(V{-40, 100, -200}, V{-60, 110, -180}, Ease(u)), Canopy(s)};
         }},
        {122.0f, LineStart(23), "Sky", [](float u, float s) {
             const V c = Canopy(s);
             // The eye is placed relative to the canopy, so it flies along below it while the
             // offset shrinks and the shot slowly closes in.
             return Framing{c + Lerp(V{50, -60, -130}, V{40, -50, -110}, Ease(u)), c};
         }},
        {LineStart(23), LineStart(24), "YardStorm", [](float u, float s) {
             const V c = Canopy(s);
             return Framing{c + Lerp(V{140, -150, -260}, V{110, -120, -220}, Ease(u)), c};
         }},
        {LineStart(24), LineStart(25), "UmbrellaSky", [](float u, float s) {
             const V c = Canopy(s);
             const float a = 0.6f * u;
             // A circle of radius 170 around the canopy, 60 units below its centre. The angle runs
             // evenly from 0.2 to 0.8 radians, which takes the eye's offset from about (34, -60,
             // -167) to (122, -60, -118).
             return Framing{c + V{170 * std::sin(a + 0.2f), -60, -170 * std::cos(a + 0.2f)}, c};
         }},
        {LineStart(25), story::kLanded, "Sky", [](float u, float s) {
             // The eye's path does not depend on the canopy; only the aim follows it, so the
             // camera pans after the flight.
             return Framing{Lerp(V{280, 140, -320}, V{260, 110, -300}, Ease(u)), Canopy(s)};
         }},
        {story::kLanded, LineStart(27), "PondStorm", Move({300, 85, 140}, {260, 72, 120}, shelter + V{-20, 30, 0}, shelter + V{-20, 28, 0})},
        // Shelter; the storm passes.
        {LineStart(27), LineStart(28), "Close", [](float u, float s) {
             const V c = Canopy(s);
             return Framing{Lerp(c + V{100, 80, -160}, c + V{80, 65, -130}, Ease(u)), c + V{0, 15, 0}};
         }},
        {LineStart(28), LineStart(29), "CatFace", [](float u, float s) {
             // Beside the cat and a little ahead, low: her face turned up to the canopy.
             const Placement cat = CatRoot(s);
             // Dropping y and normalizing again keeps the heading level when the cat's body
             // pitches. It needs a heading with some horizontal part, as a zero vector has no
             // direction.
             const V forward = Normalize(V{Rotate({0, 0, 1}, cat.rotation).x, 0, Rotate({0, 0, 1}, cat.rotation).z});
             // The level heading turned by a quarter: forward (0, 0, 1) gives side (1, 0, 0).
             const V side{forward.z, 0, -forward.x};
             const V head = cat.position + forward * 16 + V{0, 14, 0};
             const float d = Lerp(125.0f, 100.0f, Ease(u));
             // Going half as far forward as sideways puts the eye about 27 degrees ahead of her
             // flank. The distance shrinks from about 140 to 112 units as d goes from 125 to 100.
             return Framing{head + side * d + forward * (0.5f * d) + V{0, 4, 0}, head};
         }},
        {LineStart(29), LineStart(30), "StormWide", Move({-300, 210, -820}, {-250, 230, -770}, {200, 260, 800}, {250, 280, 800})},
        {LineStart(30), LineStart(31), "Pond", Move({290, 70, 160}, {270, 64, 140}, shelter + V{-20, 25, 0}, shelter + V{-20, 25, 0})},
        // Night: fireflies, stars.
        {LineStart(31), LineStart(32), "Fireflies", Move({-90, 18, -210}, {-60, 24, -190}, {100, 45, -40}, {110, 60, -40})},
        {LineStart(32), LineStart(33), "NightWide", Move({320, 160, -640}, {260, 150, -590}, {-100, 60, 100}, {-90, 60, 100})},
        {LineStart(33), LineStart(34), "Stars", Move({40, 60, -330}, {40, 70, -320}, {0, 120, 300}, {0, 1300, 700})},
        {LineStart(34), LineStart(36), "FarmNight", Move({-120, 320, -1150}, {-90, 290, -1040}, {0, 100, 300}, {0, 110, 300})},
        {LineStart(36), story::kScroller, "Goodnight", Move(shelter + V{-60, 45, -190}, shelter + V{-150, 120, -370}, shelter + V{0, 26, 0},
                                            shelter + V{0, 34, 0})},
    };
}

// Finds one camera's framing at second `s`. The first cut that has not ended decides: if it has
// not begun either, its opening is held, with follow shots frozen at the cut's start time.
// StormWide, for instance, waits at its 101.6 s framing as soon as its first cut is over. The list
// must be in time order.
Framing At(const std::vector<const Cut*>& cuts, float s) {
    for (const Cut* cut : cuts) {
        if (s < cut->start) return cut->frame(0.0f, cut->start);
        // Reached only with start <= s < end, so the divisor is above zero and u stays below 1.
        if (s < cut->end) return cut->frame((s - cut->start) / (cut->end - cut->start), s);
    }
    // After its last cut a camera keeps the closing framing. The list must not be empty;
    // BuildCameras passes only lists that hold at least one cut.
    const Cut* last = cuts.back();
    return last->frame(1.0f, last->end);
}

}  // namespace

// Adds a target, a camera and their tracks for each kind in use, and returns the cut script as
// text, one line per cut.
std::string BuildCameras(SceneBuilder& scene) {
    const std::vector<Cut> cuts = Cuts();
    std::map<std::string, std::vector<const Cut*>> byCamera;
    // The pointers refer into `cuts`, which must therefore stay unchanged while the tracks are
    // sampled. Filling in film order leaves each camera's list sorted, as At requires.
    for (const Cut& cut : cuts) byCamera[cut.camera].push_back(&cut);

    for (const CameraKind& kind : kCameras) {
        const auto found = byCamera.find(kind.name);
        if (found == byCamera.end()) continue;
        const std::vector<const Cut*>& mine = found->second;
        // The target comes first because the camera record needs its id.
        const int32_t targetId = scene.AddDummy(std::string(kind.name) + ".Target").object.id;
        zcb::CameraRecord& camera = scene.AddCamera(kind.name, kind.fov, kind.fog ? "Fog FF1A2029" : "", targetId);
        if (kind.fog) {
            camera.nearEnvRange = 150.0f;
            camera.farEnvRange = 2300.0f;
        }
        camera.depthOfField = kind.depthOfField ? 1 : 0;
        const int32_t cameraId = camera.object.id;
        // Only the position is set, as the aim comes from the target dummy. A sample every 4
        // frames is one every 0.16 s; the target uses the same spacing, so both are sampled at the
        // same moments.
        scene.TransformTrack(cameraId, 4, [&mine](float f) {
            TransformSample t;
            t.position = At(mine, f / kFrameRate).eye;
            return t;
        });
        scene.TransformTrack(targetId, 4, [&mine](float f) {
            TransformSample t;
            t.position = At(mine, f / kFrameRate).target;
            return t;
        });
        if (kind.depthOfField) {
            // Focus on what the camera looks at; the blur grows with the distance from there.
            scene.FloatTrack("NearEnvRange", cameraId, 4, [&mine](float f) {
                const Framing at = At(mine, f / kFrameRate);
                // In the Close shot this distance falls from about 200 to 161 units, so the far
                // range below goes from about 600 to 482.
                return Length(at.target - at.eye);
            });
            scene.FloatTrack("FarEnvRange", cameraId, 4, [&mine](float f) {
                const Framing at = At(mine, f / kFrameRate);
                return Length(at.target - at.eye) * 3.0f;
            });
        }
    }

    // The churn's cube reflection costs six more pictures a frame: it is shown only in the
    // shots that look at the barn door.
    std::string script;
    for (const Cut& cut : cuts) {
        // Room for three integers and the longest camera name, 13 letters; snprintf would cut a
        // longer line short and lose its newline.
        char line[96];
        // Start, end and start again in milliseconds, then the camera. Neighbouring cuts share the
        // same boundary value, so they round to the same millisecond and leave no gap or overlap.
        std::snprintf(line, sizeof line, "%d %d %d %s\n", int(std::lround(cut.start * 1000)), int(std::lround(cut.end * 1000)),
                      int(std::lround(cut.start * 1000)), cut.camera);
        script += line;
    }
    return script;
}

// The start and end seconds of the Barn and Door cuts, in film order, taken from a fresh copy of
// the table so that they follow changes to the cuts.
std::vector<std::pair<float, float>> ChurnShots() {
    std::vector<std::pair<float, float>> shots;
    for (const Cut& cut : Cuts())
        if (std::string(cut.camera) == "Barn" || std::string(cut.camera) == "Door") shots.push_back({cut.start, cut.end});
    return shots;
}

}  // namespace ombrel::film
