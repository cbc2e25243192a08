#pragma once
// Procedural textures: every texel is a pure function of its coordinates and a seed, so the same
// seed gives the same bytes on every build. Noise tiles with the image, so textures repeat
// without seams.

#include <cstdint>
#include <string>
#include <vector>

#include "math/vector.h"

namespace ombrel::film {

struct Image {
    uint32_t width = 0, height = 0;
    bool alpha = false;          // four bytes a texel, else three
    std::vector<uint8_t> bytes;  // red, green, blue (, alpha); rows top to bottom

    Image(uint32_t w, uint32_t h, bool withAlpha);
    void Set(uint32_t x, uint32_t y, const Vector3& rgb, float a = 1.0f);
};

// Value noise in 0 … 1 with `period` cells across the unit square, wrapping at its edges.
float TileNoise(float u, float v, int period, uint32_t seed);
// Sum of octaves of TileNoise, normalised to 0 … 1.
float TileFbm(float u, float v, int period, int octaves, uint32_t seed);
// A hash of integers to 0 … 1.
float Hash01(uint32_t a, uint32_t b = 0, uint32_t c = 0);

Image GrassTexture(uint32_t seed);
Image PlanksTexture(uint32_t seed, const Vector3& paint, float wear);
Image TinRoofTexture(uint32_t seed);
Image ThatchTexture(uint32_t seed);
Image PlasterTexture(uint32_t seed);
Image StoneTexture(uint32_t seed);
Image WoodTexture(uint32_t seed);
Image BarkTexture(uint32_t seed);
Image FoliageTexture(uint32_t seed);
Image HayTexture(uint32_t seed);
Image FurTexture(uint32_t seed);
Image ClothTexture(uint32_t seed);
Image WindowTexture(uint32_t seed);
Image MetalTexture(uint32_t seed);
Image ChromeSphereTexture();
// The sky all round: u is the bearing, v runs from the zenith (0) to below the horizon (1).
Image SkyTexture(uint32_t seed);
Image GlowTexture(uint32_t size, float sharpness);
Image SmokeTexture(uint32_t seed);
Image DropTexture();
Image LeafTexture(uint32_t seed);

}  // namespace ombrel::film
