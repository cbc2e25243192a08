// Everything that drifts, falls or flies: smoke from the chimney, leaves on the rising wind,
// rain that bounces off the yard (and stops on the umbrella once it shelters the cat), and the
// fireflies after the storm. Each is a particle system run by its own script; the scripts see
// the scene time t in thousandths of frames (25 frames a second).
#include <string>

#include "film.h"

namespace ombrel::film {

namespace {

std::string Thousandths(float value) { return std::to_string(long(value * 1000.0f)); }

}  // namespace

void BuildWeather(SceneBuilder& scene) {
    SurfaceLook smoke;
    smoke.texture = scene.AddTexture("smoke.raw", SmokeTexture(131));
    scene.AddMaterial("Smoke", smoke);
    SurfaceLook rain;
    rain.texture = scene.AddTexture("drop.raw", DropTexture());
    scene.AddMaterial("Rain", rain);
    SurfaceLook leaf;
    leaf.texture = scene.AddTexture("leaf.raw", LeafTexture(132));
    scene.AddMaterial("Leaf", leaf);
    SurfaceLook firefly;
    firefly.texture = scene.AddTexture("firefly.raw", GlowTexture(32, 9.0f));
    firefly.blendMode = BlendMode::Add;
    scene.AddMaterial("Firefly", firefly);

    const std::string wind = Thousandths(Frames(story::kWind));
    const std::string calm = Thousandths(Frames(story::kStormEnds + 3));

    // Thin grey smoke rising from the chimney, leaning east once the wind is up.
    scene.AddParticles("ChimneySmoke", place::kChimney + Vector3{0, 4, 0}, "Smoke", 160, 25.0f, 192.0f,
                       "public shader(x, y, z, t)\n"
                       "{\n"
                       "    new drift = 6000\n"
                       "    if (t > " + wind + " && t < " + calm + ") drift = 70000\n"
                       "    pColor(520, 520, 560, 450)\n"
                       "    pSize(10000)\n"
                       "    pStartingAge(0, 300)\n"
                       "    pVelocityD(PDCylinder, 0, 28000, 0, 0, 42000, 0, 7000, 0)\n"
                       "    pSource(9000, PDDisc, x, y, z, 0, 1000, 0, 9000, 0)\n"
                       "    pRandomAccel(PDSphere, 0, 0, 0, 14000, 0)\n"
                       "    pGravity(drift, 1500, drift / 4)\n"
                       "    pTargetSize(34000, 34000, 34000, 250, 250, 250)\n"
                       "    pTargetColor(330, 330, 360, 0, 220)\n"
                       "    pKillOld(8000)\n"
                       "    pMove()\n"
                       "}\n");

    // Leaves torn from the trees in the west, blown across the yard.
    scene.AddParticles("Leaves", {-720, 80, 60}, "Leaf", 400, 78.5f, 101.0f,
                       "public shader(x, y, z, t)\n"
                       "{\n"
                       "    pColor(950, 800, 600, 1000)\n"
                       "    pSize(3500)\n"
                       "    pVelocityD(PDBox, 160000, -10000, -50000, 280000, 50000, 30000)\n"
                       "    pSource(30000, PDBox, x, y - 60000, z - 300000, x + 60000, y + 80000, z + 300000)\n"
                       "    pRandomAccel(PDSphere, 0, 0, 0, 300000, 0)\n"
                       "    pGravity(0, -25000, 0)\n"
                       "    pBounce(300, 400, 0, PDPlane, 0, 0, 0, 0, 1000, 0)\n"
                       "    pDamping(990, 980, 990)\n"
                       "    pKillOld(9000)\n"
                       "    pMove()\n"
                       "}\n");

    // The rain: a few big drops first, then the downpour, easing off as the storm goes. Drops
    // bounce off the ground in little splashes, and once the umbrella has landed those that
    // reach it end there.
    const Vector3 shelter = UmbrellaPlacement(story::kLanded + 1).position + Vector3{0, -28, 0};
    scene.AddParticles("Rain", {-50, 520, 0}, "Rain", 4000, story::kFirstDrops, story::kRainStops + 1.5f,
                       "public shader(x, y, z, t)\n"
                       "{\n"
                       "    new rate = 2600000\n"
                       "    if (t < " + Thousandths(Frames(story::kRain)) + ") rate = 120000\n"
                       "    if (t > " + Thousandths(Frames(story::kStormEnds + 2)) + ") rate = 900000\n"
                       "    if (t > " + Thousandths(Frames(story::kRainStops - 1)) + ") rate = 0\n"
                       "    pColor(750, 800, 950, 800)\n"
                       "    pSize(6000)\n"
                       "    pVelocity(-40000, -520000, 30000)\n"
                       "    pSource(rate, PDBox, x - 650000, y, z - 450000, x + 600000, y + 120000, z + 450000)\n"
                       "    pGravity(0, -900000, 0)\n"
                       "    pBounce(0, 220, 0, PDPlane, 0, 0, 0, 0, 1000, 0)\n"
                       "    if (t > " + Thousandths(Frames(story::kLanded)) + ")\n"
                       "        pSink(1, PDSphere, " + Thousandths(shelter.x) + ", " + Thousandths(shelter.y) + ", " +
                           Thousandths(shelter.z) + ", 72000, 0)\n"
                       "    pKillOld(1300)\n"
                       "    pMove()\n"
                       "}\n");

    // Fireflies rising out of the wet grass round the pond and drifting over the yard.
    scene.AddParticles("Fireflies", place::kPond + Vector3{-60, 8, 60}, "Firefly", 500, story::kFireflies - 0.5f,
                       192.0f,
                       "public shader(x, y, z, t)\n"
                       "{\n"
                       "    pColor(750, 1000, 350, 1000)\n"
                       "    pSize(2600)\n"
                       "    pVelocityD(PDSphere, 0, 15000, 0, 12000, 0)\n"
                       "    pSource(28000, PDDisc, x, y, z, 0, 1000, 0, 420000, 0)\n"
                       "    pRandomAccel(PDSphere, 0, 5000, 0, 70000, 0)\n"
                       "    pDamping(800, 800, 800)\n"
                       "    pSpeedLimit(0, 35000)\n"
                       "    pSink(0, PDBox, x - 900000, y - 20000, z - 700000, x + 900000, y + 220000, z + 700000)\n"
                       "    pKillOld(40000)\n"
                       "    pMove()\n"
                       "}\n");
}

}  // namespace ombrel::film
