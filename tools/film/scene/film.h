#pragma once
// The farm's layout and the story's clock, shared by the set pieces and the cameras. World units:
// a cat is about 40 long, the barn about 400 wide; y is up, +z is north (away from the yard's
// main view), +x is east. The sun sets in the west (−x).

#include <string>
#include <utility>
#include <vector>

#include "builder.h"
#include "text/film_timeline.h"

namespace ombrel::film {

namespace place {
inline const Vector3 kBarn{-320, 0, 260};        // centre of the barn's floor
inline const Vector3 kBarnDoor{-320, 0, 118};    // middle of the door, on the front wall
inline const Vector3 kLamp{-320, 222, 104};      // the lamp over the door
inline const Vector3 kHook{-205, 150, 116};      // where the umbrella hangs
inline const Vector3 kChurn{-420, 0, 92};        // the milk churn by the door
inline const Vector3 kHouse{330, 0, 330};
inline const Vector3 kChimney{400, 330, 330};    // top of the chimney
inline const Vector3 kWindmill{60, 0, 1000};
inline const Vector3 kHub{60, 430, 975};         // the sails' hub
inline const Vector3 kPond{110, 0, -110};
constexpr float kPondHalfX = 120, kPondHalfZ = 80;
inline const Vector3 kHay{-470, 0, 30};
inline const Vector3 kShelter{95, 0, 22};       // where the cat waits out the storm, by the pond
}  // namespace place

// The story's clock in seconds of the film (scene time is the same clock: each cut shows the
// scene at its own demo time). The story follows the narration: each beat is the moment its line
// comes on, or a set time after it.
constexpr float LineStart(size_t entry) { return float(kSubtitleStartMs[entry]) / 1000.0f; }
namespace story {
constexpr float kLampOn = LineStart(6);            // "A lamp comes on in the house"
constexpr float kCatOut = LineStart(8) + 0.8f;     // "A cat steps out from the hay": she steps out
constexpr float kCatAtPond = LineStart(10) + 0.5f;  // "She stops at the edge of the little pond"
constexpr float kWind = LineStart(13);             // "Then the wind begins to rise"
constexpr float kThunder = LineStart(15) + 0.3f;   // "Far away, there is thunder"
constexpr float kFirstDrops = LineStart(16);       // "The first big drops of rain"
constexpr float kRain = LineStart(17);             // "Then the rain comes down"
constexpr float kStorm = LineStart(18);            // "The storm breaks over the farm"
constexpr float kCatRuns = LineStart(19);          // "The cat runs for shelter"
constexpr float kCatHides = LineStart(20);         // "She hides by the pond"
constexpr float kTug = LineStart(21);              // "The wind tugs at the old umbrella"
constexpr float kTakeoff = LineStart(22) + 2.1f;   // "...and then the wind takes it away"
constexpr float kOpen = LineStart(24);             // "it opens, wide and red"
constexpr float kFall = LineStart(25);             // "It turns in the air and falls"
constexpr float kLanded = LineStart(26) + 0.8f;    // "It lands by the pond"
constexpr float kStormEnds = LineStart(29);        // "Slowly the storm moves away"
constexpr float kRainStops = LineStart(30);        // "And then the rain stops"
constexpr float kFireflies = LineStart(31);        // "Out of the wet grass, the fireflies rise"
constexpr float kStars = LineStart(33);            // "The clouds open, and the stars come out"
constexpr float kScroller = float(kScrollerStartMs) / 1000.0f;
}  // namespace story

float Smoothstep(float a, float b, float x);
float Lerp(float a, float b, float t);
// A quaternion turning +z towards the bearing `heading` (radians, 0 = north, π/2 = east).
Quaternion Heading(float heading);

// Where things are at a given second, for the set pieces and the cameras that follow them.
struct Placement {
    Vector3 position;
    Quaternion rotation{0, 0, 0, 1};
};
Placement CatRoot(float seconds);
float CatSitAmount(float seconds);
Placement UmbrellaPlacement(float seconds);
float UmbrellaOpen(float seconds);  // 0 closed, 0.5 half, 1 open
// How stormy the weather is: 0 calm dusk, 1 full storm.
float Storminess(float seconds);
float Windiness(float seconds);

// The set pieces, one file each.
void BuildSky(SceneBuilder& scene);
void BuildYard(SceneBuilder& scene);
void BuildBuildings(SceneBuilder& scene);
void BuildWindmill(SceneBuilder& scene);
void BuildPond(SceneBuilder& scene);
void BuildUmbrella(SceneBuilder& scene);
void BuildCat(SceneBuilder& scene);
void BuildLights(SceneBuilder& scene);
void BuildWeather(SceneBuilder& scene);
// The cameras, and the cut script that uses them (the text of farmi.scr).
std::string BuildCameras(SceneBuilder& scene);

// The spans of the shots that show the milk churn, in seconds.
std::vector<std::pair<float, float>> ChurnShots();

// The whole scene; `script` receives the cut script.
SceneBuilder BuildFilm(std::string& script);

}  // namespace ombrel::film
