#pragma once
// The camera cut list and the scene clock: the only place where demo time (milliseconds of
// soundtrack) becomes scene time (animation frames). Each frame the demo time is smoothed, the
// cut whose interval holds it is chosen, its camera made the scene's current one, the scene
// brought to the cut's time and drawn.
//
// The cuts come from the camera script next to the scene file (the scene's name ending in
// "scr" instead of its last three characters): groups of four tokens — start, end, offset
// (ms) and camera name — separated only by runs of spaces and line feeds.

#include <cstddef>
#include <vector>

namespace ombrel {

class Camera;
class QpkArchive;
class Scene;

struct CameraCut {
    float start;    // ms of demo time, inclusive
    float end;      // ms of demo time, exclusive
    float offset;   // ms of animation shown at the start
    Camera* camera; // not owned; never null in a loaded list
};

class CameraTimeline {
public:
    explicit CameraTimeline(Scene* scene) : scene_(scene) {}

    /// Builds the cut list once the scene has loaded: the script from `archive` (no disk
    /// fallback) or, without one, from disk. No script: one cut over the whole animation through
    /// the first camera. Cuts whose camera the scene lacks are dropped.
    void Load(const QpkArchive* archive);
    /// The same from script text already in memory (null: no script).
    void LoadText(const char* text, size_t size);

    /// One frame at demo time `demoMs`: returns the smoothed time, or 0 when no cut holds it (and
    /// then neither the camera nor the scene is touched). Without `draw` the scene is brought
    /// to its time (particles, skins) but not drawn, so a later frame finds it as drawn frames
    /// would have left it.
    float Update(float demoMs, bool draw = true);

    const std::vector<CameraCut>& cuts() const { return cuts_; }
    float smoothedTime() const { return smoothedTime_; }

private:
    Scene* scene_;
    std::vector<CameraCut> cuts_;
    float smoothedTime_ = 0.0f;
};

/// A number by the rules of C's atof: leading white space, an optional sign, digits with an
/// optional fraction and exponent; 0 when there are no digits; what follows is ignored.
double ParseAtof(const char* text, size_t length);

}  // namespace ombrel
