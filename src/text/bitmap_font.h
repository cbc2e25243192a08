#pragma once
// A proportional bitmap font cut from a TGA image that holds one square cell per character,
// stacked top to bottom. At construction each glyph's ink columns are found and the glyphs are
// packed shelf by shelf into 256 × 256 atlas textures with filtered mip levels; drawing emits one
// screen-space quad per character, clipped to the 640 × 480 screen and batched into triangle
// strips of one atlas each through one dynamic vertex buffer.
//
// What it does not do: set render states (blending and the texture stage are the caller's), or
// allocate anything once built.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/resources.h"

namespace ombrel {

namespace gfx {
class Device;
}
struct TgaImage;

/// One glyph: lengths and offsets in units of the cell size, texture coordinates in 0..1.
struct BitmapGlyph {
    int32_t textureIndex = 0;
    float uLeft = 0, vTop = 0, uRight = 0, vBottom = 0;
    float preAdvance = 0;  // always 0
    float advance = 0;     // ink width / cell size
    float top = 0;         // 2 / cell size
    float width = 0;       // ink width / cell size
    float height = 0;      // (cell size - 3) / cell size
};

/// The vertex the font writes: pre-transformed position, colour, one texture coordinate.
struct FontVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(FontVertex) == 28);

/// Where DrawAligned puts its point (x, y) against the text's first line. The flags combine;
/// with none the point is the pen's start, the top left of the first line.
enum class TextAlign : uint32_t {
    TopLeft = 0,
    CentreX = 1,  // the line's middle on x
    Right = 2,    // the line's right end on x (unless CentreX)
    CentreY = 4,  // the line's middle on y
    Bottom = 8,   // the line's bottom on y (unless CentreY)
};
constexpr TextAlign operator|(TextAlign a, TextAlign b) { return TextAlign(uint32_t(a) | uint32_t(b)); }
constexpr bool Has(TextAlign set, TextAlign flag) { return (uint32_t(set) & uint32_t(flag)) != 0; }

class BitmapFont {
public:
    static constexpr uint32_t kVertexCount = 1024;
    // A new quad (two joining vertices and four corners) must fit behind this many.
    static constexpr uint32_t kFlushAbove = 1018;
    static constexpr int kAtlasSize = 256;

    /// The 101 characters of cells 0 to 100: printable ASCII, then å ä ö Å Ä Ö (Latin-1).
    static const std::string& DefaultCharacterSet();

    /// Reads the image through MemoryFile and builds the font; `characterSet` null selects the
    /// default. Check ok() afterwards: false when the image is missing, damaged, has a cell
    /// size outside 3..256 or fewer cells than the set has characters (lastError says which).
    BitmapFont(gfx::Device* device, const char* imageName, const char* characterSet);
    /// The same from an image already decoded; `device` may be null for layout-only use.
    BitmapFont(gfx::Device* device, const TgaImage& image, const char* characterSet);
    ~BitmapFont() = default;
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    bool ok() const { return ok_; }
    const std::string& lastError() const { return lastError_; }

    /// Width in pixels of `text` up to its first line feed, at line height `size`.
    float MeasureLine(const char* text, float size) const;
    /// Draws `text` with the pen at (x, y), the top left of the first line. `colour` is RGB
    /// (the top byte is ignored), `alpha` 0..255.
    void DrawText(float x, float y, float size, const char* text, uint32_t colour, uint32_t alpha);
    /// Moves (x, y) by `align`, then DrawText. The first line's width aligns every line.
    void DrawAligned(float x, float y, float size, TextAlign align, const char* text, uint32_t colour, uint32_t alpha);

    /// Where DrawText's strips go: the device, or a recorder in tests and benches. Lock hands
    /// out room for kVertexCount vertices (null: nothing can be drawn); Unlock ends the batch
    /// of `count` vertices on atlas `textureIndex` (count may be 0).
    class StripSink {
    public:
        virtual ~StripSink() = default;
        virtual FontVertex* Lock() = 0;
        virtual void Unlock(int32_t textureIndex, uint32_t count) = 0;
    };
    /// DrawText's layout, clipping and batching, into `sink`.
    void DrawTextTo(StripSink& sink, float x, float y, float size, const char* text, uint32_t colour,
                    uint32_t alpha) const;
    void DrawAlignedTo(StripSink& sink, float x, float y, float size, TextAlign align, const char* text,
                       uint32_t colour, uint32_t alpha) const;

    const std::vector<BitmapGlyph>& glyphs() const { return glyphs_; }
    size_t atlasCount() const { return atlasCount_; }
    gfx::Texture* atlas(size_t index) const { return index < atlases_.size() ? atlases_[index].get() : nullptr; }
    /// The atlas pixels as packed (A8R8G8B8 words), kept only when built without a device.
    const std::vector<std::vector<uint32_t>>& atlasPixels() const { return atlasPixels_; }
    uint16_t glyphIndexOf(uint8_t character) const { return characterMap_[character]; }

    float spacing = 0.0f;  // extra space after every character and space, in image pixels
    int32_t cellSize = 0;  // the image width; also the natural line height

    // Clip rectangle in screen pixels.
    int32_t clipLeft = 0, clipTop = 0, clipRight = 639, clipBottom = 479;

private:
    class DeviceSink;
    void Build(gfx::Device* device, const TgaImage& image, const char* characterSet);
    bool Fail(std::string text);
    void AlignPoint(float& x, float& y, float size, TextAlign align, const char* text) const;

    gfx::Device* device_ = nullptr;
    std::vector<gfx::Ref<gfx::Texture>> atlases_;  // a null entry: that atlas failed to load
    size_t atlasCount_ = 0;
    std::vector<std::vector<uint32_t>> atlasPixels_;
    gfx::Ref<gfx::VertexBuffer> vertexBuffer_;
    std::vector<BitmapGlyph> glyphs_;
    std::array<uint16_t, 256> characterMap_{};
    bool ok_ = false;
    std::string lastError_;
};

}  // namespace ombrel
