#pragma once
// The farm's layout and the story's clock, shared by the set pieces and the cameras. World units:
// a cat is about 40 long, the barn about 400 wide; y is up, +z is north (away from the yard's
// main view), +x is east. The sun sets in the west (−x).

#include <string>
#include <utility>
#include <vector>

#include "builder.h"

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
// scene at its own demo time).
namespace story {
constexpr float kLampOn = 43.5f;
constexpr float kCatOut = 54.5f;    // steps out of the hay
constexpr float kCatAtPond = 63.0f;
constexpr float kWind = 77.5f;
constexpr float kThunder = 87.0f;
constexpr float kFirstDrops = 92.0f;
constexpr float kRain = 95.9f;
constexpr float kStorm = 98.6f;
constexpr float kCatRuns = 104.8f;
constexpr float kCatHides = 110.4f;
constexpr float kTug = 114.5f;
constexpr float kTakeoff = 121.0f;
constexpr float kOpen = 131.0f;
constexpr float kFall = 135.9f;
constexpr float kLanded = 139.6f;
constexpr float kStormEnds = 153.6f;
constexpr float kRainStops = 159.0f;
constexpr float kFireflies = 162.4f;
constexpr float kStars = 174.0f;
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
