/*
 * Paints the scene's textures from formulas instead of image files. Each texture function hands
 * Fill a small function that turns a texel's (u, v) into a colour and, for images with alpha, an
 * opacity; Fill runs it over the picture and Image::Set packs the result into bytes. Irregularity
 * comes from Hash01 by way of TileNoise and TileFbm, which depend only on their arguments, so a
 * given seed gives the same picture each time. Layers are mostly built with Smooth, which turns a
 * noise value or a distance into a soft mask, and Mix, which blends colours by it.
 */
#include "textures.h"

#include <algorithm>
#include <cmath>

namespace ombrel::film {

namespace {

constexpr float kTau = 6.2831853f;

// With this argument order a NaN comes out as 0, because std::max keeps its first argument when
// the comparison fails. That keeps the byte conversions in Set defined.
float Clamp01(float x) { return std::min(1.0f, std::max(0.0f, x)); }
// Works with a above b too, and then falls instead of rising: Smooth(1.0, 0.95, x) is 0 at x = 1,
// 0.5 at 0.975 and 1 at 0.95. Many masks below use it that way. a and b must differ.
float Smooth(float a, float b, float x) {
    const float t = Clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}
// t is not clamped, so a value outside 0 to 1 runs past the end colours.
Vector3 Mix(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }

// Each step can be undone (a shift-xor or an odd multiplier), so different inputs never collide.
// Zero maps to zero.
uint32_t Mix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

template <typename F>
Image Fill(uint32_t w, uint32_t h, bool alpha, F texel) {
    Image image(w, h, alpha);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Opaque unless the texel function writes its third argument.
            float a = 1.0f;
            // Samples at texel centres, so u and v stay strictly between 0 and 1. At width 256 the
            // last u is 0.998, and int(u * 8) therefore reaches 7 but not 8.
            const Vector3 c = texel((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), a);
            image.Set(x, y, c, a);
        }
    return image;
}

}  // namespace

// Rows are packed without padding. Widening w first keeps the size from overflowing 32 bits.
Image::Image(uint32_t w, uint32_t h, bool withAlpha)
    : width(w), height(h), alpha(withAlpha), bytes(size_t(w) * h * (withAlpha ? 4 : 3), 0) {}

// x and y are not checked and must lie inside the image. Colours may exceed 1, as the brighter
// formulas do; they are clamped here. Adding 0.5 rounds to nearest, so 0.5 becomes 128.
void Image::Set(uint32_t x, uint32_t y, const Vector3& rgb, float a) {
    const size_t stride = alpha ? 4 : 3;
    uint8_t* p = bytes.data() + (size_t(y) * width + x) * stride;
    p[0] = uint8_t(Clamp01(rgb.x) * 255.0f + 0.5f);
    p[1] = uint8_t(Clamp01(rgb.y) * 255.0f + 0.5f);
    p[2] = uint8_t(Clamp01(rgb.z) * 255.0f + 0.5f);
    if (alpha) p[3] = uint8_t(Clamp01(a) * 255.0f + 0.5f);
}

// The nesting makes the order of a, b and c count. Dropping 8 bits leaves 24, which a float holds
// exactly, so the result reaches 0 but stays below 1.
float Hash01(uint32_t a, uint32_t b, uint32_t c) {
    return float(Mix32(a * 0x9E3779B1U ^ Mix32(b * 0x85EBCA77U ^ Mix32(c + 0x27D4EB2FU))) >> 8) / 16777216.0f;
}

// Blends random values at the four surrounding lattice points. Lattice indices wrap at `period`,
// so u = 0 and u = 1 read the same points and the pattern repeats without a seam. `period` must be
// positive.
float TileNoise(float u, float v, int period, uint32_t seed) {
    const float x = u * float(period), y = v * float(period);
    const float fx = std::floor(x), fy = std::floor(y);
    // The second modulo handles negative indices: with period 8, -1 becomes 7, where C++'s % alone
    // would leave -1.
    const auto wrap = [period](int i) { return uint32_t(((i % period) + period) % period); };
    const int ix = int(fx), iy = int(fy);
    const float tx = x - fx, ty = y - fy;
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = Hash01(wrap(ix), wrap(iy), seed), b = Hash01(wrap(ix + 1), wrap(iy), seed);
    const float c = Hash01(wrap(ix), wrap(iy + 1), seed), d = Hash01(wrap(ix + 1), wrap(iy + 1), seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Adds layers of noise, each twice as fine and half as strong as the one before. Doubling keeps
// the period whole, so the sum still tiles. Dividing by the total weight (1.875 for four octaves)
// brings it back to 0 to 1; `octaves` must be at least 1.
float TileFbm(float u, float v, int period, int octaves, uint32_t seed) {
    float sum = 0.0f, weight = 1.0f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += TileNoise(u, v, period << o, seed + uint32_t(o) * 101U) * weight;
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

Image GrassTexture(uint32_t seed) {
    return Fill(256, 256, false, [seed](float u, float v, float&) {
        const float patches = TileFbm(u, v, 4, 4, seed);
        // Scaling v by 0.25 makes the noise cells four times as long as they are wide, which reads
        // as blades.
        const float blades = TileNoise(u, v * 0.25f, 64, seed + 7);
        const float fine = TileNoise(u, v, 128, seed + 9);
        Vector3 grass = Mix({0.20f, 0.30f, 0.10f}, {0.36f, 0.42f, 0.16f}, blades);
        const Vector3 dirt = Mix({0.30f, 0.24f, 0.16f}, {0.42f, 0.34f, 0.22f}, fine);
        // Patches under 0.55 stay grass, those over 0.7 are bare dirt, and values between blend.
        grass = Mix(grass, dirt, Smooth(0.55f, 0.7f, patches));
        return grass * (0.8f + 0.35f * fine);
    });
}

Image PlanksTexture(uint32_t seed, const Vector3& paint, float wear) {
    return Fill(256, 256, false, [=](float u, float v, float&) {
        const int board = int(u * 8.0f);
        const float across = u * 8.0f - float(board);
        // The board number goes into the seed, so the grain breaks off at each board's edge
        // instead of running across.
        const float grain = TileNoise(u * 8.0f / 8.0f, v, 8, seed + uint32_t(board)) * 0.5f +
                            TileNoise(u, v, 64, seed + 3 + uint32_t(board)) * 0.5f;
        const float streak = std::sin((across * 3.0f + grain * 6.0f + v * 2.0f) * kTau) * 0.5f + 0.5f;
        const Vector3 wood = Mix({0.32f, 0.22f, 0.13f}, {0.46f, 0.33f, 0.2f}, streak);
        // `wear` lowers the threshold for bare wood: 0.4 starts peeling at noise 0.6 and finishes
        // at 0.75. At 0 the threshold is 1, which the noise does not reach, so the paint stays
        // whole.
        const float peel = Smooth(1.0f - wear, 1.0f - wear + 0.15f, TileFbm(u, v, 8, 4, seed + 11));
        Vector3 c = Mix(paint * (0.85f + 0.3f * Hash01(uint32_t(board), seed)), wood, peel);
        // Falls to 0 at both edges of the board, darkening the joint to 0.35 of its colour.
        const float gap = Smooth(0.0f, 0.05f, across) * Smooth(1.0f, 0.95f, across);
        c = c * (0.35f + 0.65f * gap) * (0.85f + 0.3f * grain);
        return c;
    });
}

Image TinRoofTexture(uint32_t seed) {
    return Fill(256, 256, false, [seed](float u, float v, float&) {
        const float ridge = 0.5f + 0.5f * std::cos(u * 16.0f * kTau);
        const float rust = Smooth(0.45f, 0.75f, TileFbm(u, v, 4, 5, seed));
        const float streaks = TileNoise(u, v * 0.1f, 32, seed + 5);
        Vector3 tin = Mix({0.42f, 0.44f, 0.45f}, {0.58f, 0.6f, 0.6f}, ridge);
        const Vector3 rusty = Mix({0.45f, 0.2f, 0.08f}, {0.6f, 0.32f, 0.12f}, streaks);
        // Streaks are weighted by v, so rust gathers towards the bottom. The sum can reach 1.3,
        // hence the clamp before Mix.
        tin = Mix(tin, rusty, Clamp01(rust + 0.3f * streaks * v));
        return tin * (0.75f + 0.25f * ridge);
    });
}

Image ThatchTexture(uint32_t seed) {
    return Fill(256, 256, false, [seed](float u, float v, float&) {
        const float straw = TileNoise(u, v * 0.05f, 96, seed);
        // Eight courses, each with rows running from 0 to 1 downwards; the shade starts at 0.6
        // under the course above and is full at 0.8 of the way.
        const float rows = std::fmod(v * 8.0f, 1.0f);
        const float shade = 0.6f + 0.4f * Smooth(0.0f, 0.8f, rows);
        const float moss = Smooth(0.55f, 0.8f, TileFbm(u, v, 4, 4, seed + 3));
        Vector3 c = Mix({0.45f, 0.36f, 0.2f}, {0.7f, 0.58f, 0.34f}, straw);
        c = Mix(c, {0.25f, 0.3f, 0.14f}, moss * 0.7f);
        return c * shade;
    });
}

Image PlasterTexture(uint32_t seed) {
    return Fill(256, 256, false, [seed](float u, float v, float&) {
        const float blotch = TileFbm(u, v, 4, 5, seed);
        const float fine = TileNoise(u, v, 128, seed + 1);
        Vector3 c = Mix({0.78f, 0.72f, 0.6f}, {0.9f, 0.86f, 0.76f}, blotch);
        // Stones showing through where the whitewash has gone.
        const float bare = Smooth(0.62f, 0.7f, TileFbm(u, v, 8, 3, seed + 4));
        const int row = int(v * 10.0f);
        // Odd rows shift by half a stone, so upright joints do not line up from one course to the
        // next.
        const float bx = u * 6.0f + (row % 2) * 0.5f;
        // Distance from the stone's left or top edge, whichever is nearer. Under 0.06 counts as
        // mortar, so each joint is drawn once, by the stone beside or below it.
        const float edge = std::min(std::fmod(bx, 1.0f), std::fmod(v * 10.0f, 1.0f));
        const Vector3 stone = Mix({0.45f, 0.42f, 0.38f}, {0.6f, 0.56f, 0.5f}, Hash01(uint32_t(bx), uint32_t(row), seed));
        c = Mix(c, edge < 0.06f ? Vector3{0.3f, 0.28f, 0.25f} : stone, bare);
        return c * (0.9f + 0.15f * fine);
    });
}

Image StoneTexture(uint32_t seed) {
    return Fill(128, 128, false, [seed](float u, float v, float&) {
        const float n = TileFbm(u, v, 4, 5, seed);
        const float moss = Smooth(0.6f, 0.75f, TileFbm(u, v, 8, 3, seed + 2));
        return Mix(Mix({0.35f, 0.34f, 0.32f}, {0.6f, 0.58f, 0.54f}, n), {0.22f, 0.3f, 0.12f}, moss);
    });
}

Image WoodTexture(uint32_t seed) {
    return Fill(128, 128, false, [seed](float u, float v, float&) {
        const float g = TileNoise(u, v, 16, seed) * 0.6f + TileNoise(u, v, 64, seed + 1) * 0.4f;
        // Twelve rings across u, bent by the grain: g moves the phase by up to four whole waves.
        const float ring = 0.5f + 0.5f * std::sin((u * 12.0f + g * 4.0f) * kTau);
        return Mix({0.3f, 0.21f, 0.13f}, {0.52f, 0.4f, 0.27f}, ring * 0.6f + g * 0.4f);
    });
}

Image BarkTexture(uint32_t seed) {
    return Fill(128, 128, false, [seed](float u, float v, float&) {
        const float furrow = TileNoise(u, v * 0.125f, 24, seed);
        const float n = TileFbm(u, v, 8, 4, seed + 1);
        // The ramp from 0.3 to 0.7 sharpens the furrows' contrast. The weights add up to 1, so the
        // blend stays between the two browns.
        return Mix({0.12f, 0.09f, 0.07f}, {0.36f, 0.3f, 0.24f}, Smooth(0.3f, 0.7f, furrow) * 0.7f + n * 0.3f);
    });
}

Image FoliageTexture(uint32_t seed) {
    return Fill(128, 128, false, [seed](float u, float v, float&) {
        const float clumps = TileFbm(u, v, 8, 4, seed);
        const float leaf = TileNoise(u, v, 64, seed + 3);
        const Vector3 c = Mix({0.06f, 0.14f, 0.05f}, {0.25f, 0.4f, 0.12f}, Smooth(0.3f, 0.8f, clumps));
        return c * (0.7f + 0.5f * leaf);
    });
}

Image HayTexture(uint32_t seed) {
    return Fill(128, 128, false, [seed](float u, float v, float&) {
        const float a = TileNoise(u, v, 64, seed), b = TileNoise(u * 1.0f, v, 32, seed + 1);
        // The absolute value folds each sine wave into two bright strands with a sharp dark crease
        // between them, 40 across u. The whole factors 20 and 7 let the slanted pattern meet
        // itself at the edges.
        const float strands = std::fabs(std::sin((u * 20.0f + v * 7.0f + a * 3.0f) * kTau));
        return Mix({0.5f, 0.38f, 0.16f}, {0.86f, 0.72f, 0.4f}, strands * 0.6f + b * 0.4f);
    });
}

Image FurTexture(uint32_t seed) {
    // Ginger tabby: stripes round the body (u), a pale belly (v near 0.5 is the flank).
    return Fill(128, 128, true, [seed](float u, float v, float& alpha) {
        const float stripe = 0.5f + 0.5f * std::sin((v * 9.0f + TileNoise(u, v, 8, seed) * 1.5f) * kTau);
        // Drives both colour and alpha, so the gaps between strands are darker as well as more
        // transparent.
        const float hair = TileNoise(u, v, 64, seed + 2);
        Vector3 c = Mix({0.55f, 0.28f, 0.1f}, {0.92f, 0.6f, 0.3f}, Smooth(0.3f, 0.7f, stripe));
        c = c * (0.85f + 0.25f * hair);
        // Strands for the shells, gaps between them: each strand two texels across and its
        // alpha ramped softly, since single-texel strands at full contrast speckled close-ups.
        alpha = 0.5f * Smooth(0.25f, 0.85f, hair);
        return c;
    });
}

Image ClothTexture(uint32_t seed) {
    return Fill(128, 128, false, [seed](float u, float v, float&) {
        const float weave = 0.5f + 0.25f * (std::sin(u * 128.0f * kTau) + std::sin(v * 128.0f * kTau));
        const float fade = TileFbm(u, v, 4, 4, seed);
        const float seam = Smooth(0.0f, 0.02f, std::fmod(u * 8.0f, 1.0f)) * Smooth(1.0f, 0.98f, std::fmod(u * 8.0f, 1.0f));
        Vector3 c = Mix({0.55f, 0.04f, 0.04f}, {0.85f, 0.1f, 0.08f}, fade);
        return c * (0.85f + 0.15f * weave) * (0.6f + 0.4f * seam);
    });
}

Image WindowTexture(uint32_t seed) {
    // A warm lit window with four panes and a dark frame.
    return Fill(64, 64, false, [seed](float u, float v, float&) {
        // Position within a half of the window. A bar appears where fu is under 0.05 or over 0.95,
        // which at the middle means u from 0.475 to 0.525.
        const float fu = std::fmod(u * 2.0f, 1.0f), fv = std::fmod(v * 2.0f, 1.0f);
        const bool frame = u < 0.08f || u > 0.92f || v < 0.08f || v > 0.92f || fu < 0.05f || fu > 0.95f ||
                           fv < 0.05f || fv > 0.95f;
        if (frame) return Vector3{0.18f, 0.12f, 0.08f};
        // Brightest at the top, fading to about half at the bottom. The noise can lift it slightly
        // above 1, which Set clamps.
        const float glow = 1.0f - 0.5f * v + 0.1f * TileNoise(u, v, 8, seed);
        return Vector3{1.0f, 0.78f, 0.4f} * glow;
    });
}

Image MetalTexture(uint32_t seed) {
    return Fill(64, 64, false, [seed](float u, float v, float&) {
        const float n = TileFbm(u, v, 4, 4, seed);
        return Mix({0.55f, 0.57f, 0.6f}, {0.75f, 0.77f, 0.8f}, n);
    });
}

Image ChromeSphereTexture() {
    // What a shiny ball at dusk would show: sky above, the glow of the horizon, dark ground.
    return Fill(128, 128, false, [](float u, float v, float&) {
        const float x = u * 2 - 1, y = v * 2 - 1;
        const float r = std::sqrt(x * x + y * y);
        const float up = -y;  // the top of the map faces the sky
        // The layers go on in order: sky gradient, horizon glow peaking at up = -0.05, then
        // ground, which is solid below -0.3 and hides the lower part of the glow.
        Vector3 c = Mix({0.55f, 0.45f, 0.5f}, {0.12f, 0.16f, 0.35f}, Smooth(0.0f, 0.9f, up));
        c = Mix(c, {1.0f, 0.6f, 0.3f}, Smooth(0.25f, 0.0f, std::fabs(up + 0.05f)) * 0.8f);
        c = Mix(c, {0.08f, 0.07f, 0.06f}, Smooth(-0.05f, -0.3f, up));
        // Darkens the rim by up to 30% and adds a highlight centred at x = -0.35, y = -0.4, to the
        // upper left.
        return c * (1.0f - 0.3f * Smooth(0.85f, 1.0f, r)) + Vector3{1, 1, 1} * (0.8f * Smooth(0.12f, 0.0f, Length(Vector2{x + 0.35f, y + 0.4f})));
    });
}

Image SkyTexture(uint32_t seed) {
    return Fill(1024, 512, false, [seed](float u, float v, float&) {
        // Below the horizon the sky repeats itself upside down: the terrain hides that half from
        // every camera, and a mirror lying in the yard draws the sky from its camera's direction,
        // looking down.
        const float elevation = std::fabs(0.5f - v) * 3.14159265f;  // radians above the horizon
        const float bearing = u * kTau;  // 0 east, π west (see the sky dome)
        // 1 towards the sunset, a little south of west where the sun light stands.
        const float west = 0.5f - 0.5f * std::cos(bearing - 0.33f);
        const float h = std::max(0.0f, elevation);
        const float sunset = std::pow(west, 3.0f) * std::exp(-h * 5.0f);
        Vector3 c = Mix({0.3f, 0.28f, 0.45f}, {0.05f, 0.07f, 0.2f}, Smooth(0.0f, 0.9f, h));
        c = Mix(c, {0.02f, 0.03f, 0.1f}, Smooth(0.6f, 1.5f, h));
        c = c + Vector3{1.0f, 0.45f, 0.18f} * sunset;
        // A second, tighter glow: at h = 0.1 its height factor is down to 0.08, while the wider
        // one above still has 0.61.
        c = c + Vector3{0.9f, 0.7f, 0.3f} * (std::pow(west, 12.0f) * std::exp(-h * 25.0f));
        // Clouds in bands: lit from below in the west, grey in the east.
        const float cloud = Smooth(0.5f, 0.75f, TileFbm(u, v * 2.0f, 8, 5, seed)) * Smooth(0.0f, 0.08f, h) *
                            Smooth(0.9f, 0.3f, h);
        const Vector3 cloudColor = Mix({0.22f, 0.2f, 0.3f}, {0.95f, 0.5f, 0.35f}, std::pow(west, 2.0f));
        c = Mix(c, cloudColor, cloud * 0.8f);
        // Stars where the sky is dark.
        const float cellU = u * 384.0f, cellV = v * 192.0f;
        const uint32_t cu = uint32_t(cellU), cv = uint32_t(cellV);
        const float star = Hash01(cu, cv, seed + 77);
        // About one cell in forty holds a star. The same hash then sets its brightness: 0.99 gives
        // (0.99 - 0.975) / 0.025 = 0.6.
        if (star > 0.975f && h > 0.35f) {
            // Puts the star at a random place in its cell, so the grid does not show.
            const float su = Hash01(cu, cv, seed + 78), sv = Hash01(cu, cv, seed + 79);
            const float d = Length(Vector2{cellU - float(cu) - su, cellV - float(cv) - sv});
            const float bright = Smooth(0.3f, 0.0f, d) * (star - 0.975f) / 0.025f * Smooth(0.35f, 0.9f, h) * (1.0f - cloud) * 0.8f;
            c = c + Vector3{0.9f, 0.9f, 1.0f} * bright;
        }
        return c;
    });
}

Image GlowTexture(uint32_t size, float sharpness) {
    return Fill(size, size, true, [sharpness](float u, float v, float& alpha) {
        const float r = Length(Vector2{u * 2 - 1, v * 2 - 1});
        // A larger `sharpness` gives a smaller core. It also decides what is left at the rim: 4
        // leaves about 5 of 255 at r = 1, while 8 rounds to 0.
        const float core = std::exp(-r * r * sharpness);
        const float halo = Smooth(1.0f, 0.0f, r) * 0.35f;
        alpha = Clamp01(core + halo * halo);
        return Vector3{1, 1, 1};
    });
}

Image SmokeTexture(uint32_t seed) {
    return Fill(64, 64, true, [seed](float u, float v, float& alpha) {
        const float r = Length(Vector2{u * 2 - 1, v * 2 - 1});
        const float n = TileFbm(u, v, 4, 4, seed);
        // Fades to nothing at r = 1, so the square's corners do not show. The noise factor can
        // reach 1.2 and is clamped before 0.6 caps the opacity.
        alpha = Clamp01(Smooth(1.0f, 0.2f, r) * (0.4f + 0.8f * n)) * 0.6f;
        return Vector3{0.75f, 0.75f, 0.78f} * (0.8f + 0.3f * n);
    });
}

Image DropTexture() {
    // A thin streak: rain seen moving.
    return Fill(64, 64, true, [](float u, float v, float& alpha) {
        const float across = Smooth(0.1f, 0.0f, std::fabs(u - 0.5f));
        // Fades in slowly over the upper 70% and ends quickly in the last 10%, a long tail above a
        // blunt lower end.
        alpha = across * Smooth(0.0f, 0.7f, v) * Smooth(1.0f, 0.9f, v);
        return Vector3{0.75f, 0.82f, 0.95f};
    });
}

Image LeafTexture(uint32_t seed) {
    return Fill(64, 64, true, [seed](float u, float v, float& alpha) {
        const float x = u * 2 - 1, y = v * 2 - 1;
        // Half width of an ellipse, 0.55 at mid-height and narrowing to 0 at the tips. The max
        // keeps rounding from passing a negative number to sqrt.
        const float width = 0.55f * std::sqrt(std::max(0.0f, 1.0f - y * y));
        // The soft edge lies inside the outline, so alpha is already 0 at `width` and the tips
        // vanish cleanly.
        alpha = Smooth(width, width - 0.08f, std::fabs(x));
        const float vein = Smooth(0.04f, 0.0f, std::fabs(x)) * 0.3f;
        const float n = TileNoise(u, v, 8, seed);
        return Mix({0.6f, 0.35f, 0.08f}, {0.75f, 0.55f, 0.15f}, n) * (1.0f - vein);
    });
}

}  // namespace ombrel::film
