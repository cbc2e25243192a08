/*
 * Builds a bitmap font from an image of square cells stacked in one column, and draws text with it
 * as textured triangle strips. Build measures the ink in each cell, packs the glyphs into one or
 * more atlases and maps bytes to cells; measuring and drawing then only look up those tables.
 * DrawTextTo turns text into clipped quads and hands them in batches, one atlas at a time, to a
 * StripSink, while DrawText supplies a sink that writes to the device's vertex buffer. Until Build
 * has run to its end, ok_ keeps the measuring and drawing calls from using the tables.
 */
#include "text/bitmap_font.h"

#include <cstdio>
#include <cstring>

#include "gfx/d3dx.h"
#include "gfx/device.h"
#include "text/tga_image.h"

namespace ombrel {
namespace {

// Has to match the order in which DrawTextTo fills FontVertex: screen position with z and rhw,
// then diffuse colour, then one pair of texture coordinates.
constexpr gfx::DWORD kFontFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;
constexpr int kAtlasMipLevels = 8;
// Bounds the retries in DeviceSink::Lock, so a lock that keeps failing gives up the text instead
// of hanging the caller.
constexpr int kLockAttempts = 1000;
// A space is a third of the line height wide, whatever the font.
constexpr float kSpaceWidth = 0.33333334f;

// Reads through memcpy because the pixels are stored as bytes, with no promise of uint32_t
// alignment. x and y must lie inside the image; nothing is checked here.
uint32_t PixelAt(const TgaImage& image, int x, int y) {
    uint32_t v;
    std::memcpy(&v, image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4, 4);
    return v;
}

// An 8-bit image through its palette, whose 6-bit values are scaled back to 8 bits.
TgaImage ExpandPalette(const TgaImage& indexed) {
    // Only the size and the pixels are filled in; Build decides by the bytesPerPixel of the source
    // image, not of this result.
    TgaImage out;
    out.width = indexed.width;
    out.height = indexed.height;
    out.pixels.resize(indexed.pixels.size() * 4);
    for (size_t i = 0; i < indexed.pixels.size(); ++i) {
        const uint8_t* rgb = &indexed.palette[size_t(indexed.pixels[i]) * 3];
        uint8_t* p = &out.pixels[i * 4];
        // Repeating the top bits at the bottom makes the range reach both ends: 63 becomes 252 | 3
        // = 255, 32 becomes 128 | 2 = 130, 0 stays 0. The palette's third byte is written first
        // because A8R8G8B8 lies in little-endian memory as blue, green, red, alpha.
        p[0] = uint8_t((rgb[2] << 2) | (rgb[2] >> 4));
        p[1] = uint8_t((rgb[1] << 2) | (rgb[1] >> 4));
        p[2] = uint8_t((rgb[0] << 2) | (rgb[0] >> 4));
        p[3] = 0xFF;
    }
    return out;
}

}  // namespace

// Strips go to the device through the font's dynamic vertex buffer.
class BitmapFont::DeviceSink final : public StripSink {
public:
    explicit DeviceSink(BitmapFont& font) : font_(font) {}
    // The discard flag lets the driver hand out fresh memory while earlier batches are still being
    // drawn, so each batch can start at vertex 0 again.
    FontVertex* Lock() override {
        if (!font_.vertexBuffer_) return nullptr;
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            uint8_t* data = nullptr;
            if (gfx::SUCCEEDED(font_.vertexBuffer_->Lock(0, 0, &data, gfx::D3DLOCK_DISCARD)) && data)
                return reinterpret_cast<FontVertex*>(data);
        }
        return nullptr;
    }
    // A strip of count vertices holds count - 2 triangles: 4 vertices make 2. The early return
    // matters because 0 - 2 would wrap to a huge unsigned number, and it comes after the unlock so
    // that the buffer is never left locked.
    void Unlock(int32_t textureIndex, uint32_t count) override {
        font_.vertexBuffer_->Unlock();
        if (count == 0) return;
        font_.device_->SetTexture(0, font_.atlas(size_t(textureIndex)));
        font_.device_->DrawPrimitive(gfx::D3DPT_TRIANGLESTRIP, 0, count - 2);
    }

private:
    BitmapFont& font_;
};

// The order is the order of the cells in the image: 95 ASCII characters, then six single bytes
// that are å ä ö Å Ä Ö in Latin-1, so an image needs at least 101 cells. Text is matched byte by
// byte, so UTF-8 would turn each of those letters into two lookups.
const std::string& BitmapFont::DefaultCharacterSet() {
    static const std::string set = [] {
        std::string s;
        for (int c = 0x20; c <= 0x7E; ++c) s += char(c);
        for (const unsigned char c : {0xE5, 0xE4, 0xF6, 0xC5, 0xC4, 0xD6}) s += char(c);
        return s;
    }();
    return set;
}

// Failure does not throw: the reason stays in lastError_, and with ok_ false the measuring and
// drawing calls do nothing.
BitmapFont::BitmapFont(gfx::Device* device, const char* imageName, const char* characterSet) : device_(device) {
    TgaImage image;
    std::string error;
    if (!ReadTga(imageName, image, error)) {
        Fail(error);
        return;
    }
    Build(device, image, characterSet);
}

BitmapFont::BitmapFont(gfx::Device* device, const TgaImage& image, const char* characterSet) : device_(device) {
    Build(device, image, characterSet);
}

bool BitmapFont::Fail(std::string text) {
    lastError_ = std::move(text);
    ok_ = false;
    return false;
}

// Cell i of the image belongs to byte i of the character set, and glyphs_ keeps that numbering.
// The checks come first, since the loops after them index pixels without testing bounds.
void BitmapFont::Build(gfx::Device* device, const TgaImage& decoded, const char* characterSet) {
    const std::string set = characterSet ? std::string(characterSet) : DefaultCharacterSet();
    const TgaImage expanded = decoded.bytesPerPixel == 1 ? ExpandPalette(decoded) : TgaImage{};
    const TgaImage& image = decoded.bytesPerPixel == 1 ? expanded : decoded;
    if (image.pixels.size() < size_t(image.width) * size_t(image.height) * 4) {
        Fail("image pixels do not match its size");
        return;
    }

    // Every glyph, with its one-pixel margins, has to fit an atlas row and shelf.
    const int cell = image.width;
    // The copied rows run from 2 to cell - 1, so 3 is the smallest cell that has one. At the upper
    // limit the widest ink, columns 1 to cell - 1, still fits a fresh shelf that starts at x = 1.
    if (cell < 3 || cell > kAtlasSize) {
        char text[96];
        std::snprintf(text, sizeof text, "cells %d pixels wide; a font needs 3 to %d", cell, kAtlasSize);
        Fail(text);
        return;
    }
    // Rows below the last whole cell are ignored. Spare cells are allowed; they are packed too,
    // but no byte maps to them.
    const int cellCount = image.height / cell;
    if (size_t(cellCount) < set.size()) {
        char text[96];
        std::snprintf(text, sizeof text, "%d cells for %zu characters", cellCount, set.size());
        Fail(text);
        return;
    }
    cellSize = cell;

    // Ink columns of each cell; column 0 is never part of a glyph.
    const uint32_t background = PixelAt(image, 0, 0);
    struct Ink {
        int left, right;  // right < left: no ink
    };
    std::vector<Ink> ink(size_t(cellCount), Ink{1, 0});
    for (int i = 0; i < cellCount; ++i) {
        // Starting with left beyond the last column and right at 0 leaves left > right when the
        // cell has no ink.
        int left = cell, right = 0;
        for (int y = i * cell; y < i * cell + cell; ++y)
            for (int x = 1; x < cell; ++x)
                if (PixelAt(image, x, y) != background) {
                    if (x < left) left = x;
                    if (x > right) right = x;
                }
        if (left <= right) ink[size_t(i)] = Ink{left, right};
    }

    // Shelf packing, glyphs in cell order, one empty column between glyphs.
    const int shelfHeight = cell - 1;
    // For a 32-pixel cell, h is 29 and rows 2 to 31 are copied, which is h + 1 = 30 rows. A shelf
    // is 31 high, so one background row separates it from the next.
    const int top = 2, bottom = cell - 1, h = bottom - top;
    const float fcell = float(cell);
    // Filling with the background colour keeps the gaps between glyphs neutral when the texture is
    // filtered.
    std::vector<std::vector<uint32_t>> buffers(1, std::vector<uint32_t>(kAtlasSize * kAtlasSize, background));
    int shelf = 0, x = 1;
    glyphs_.assign(size_t(cellCount), BitmapGlyph{});
    for (int i = 0; i < cellCount; ++i) {
        BitmapGlyph& g = glyphs_[size_t(i)];
        const Ink& k = ink[size_t(i)];
        // w is one less than the number of ink columns: ink in columns 3 to 10 gives w = 7, eight
        // columns are copied, and x later moves on by 9 to leave one column empty.
        const int w = k.right >= k.left ? k.right - k.left : 0;
        g.top = float(top) / fcell;
        g.height = float(h) / fcell;
        if (k.right < k.left) {
            // No ink: a zero-width glyph that takes no room in the atlas.
            g.textureIndex = int32_t(buffers.size() - 1);
            g.uLeft = g.uRight = float(x) / float(kAtlasSize);
            g.vTop = g.vBottom = float(shelf * shelfHeight) / float(kAtlasSize);
            continue;
        }
        if (x + w > kAtlasSize - 1) {
            ++shelf;
            x = 1;
            // In a 256-pixel atlas with 32-pixel cells, shelf 7 needs 8 * 31 = 248 rows and fits
            // under 254; shelf 8 would need 279, so a new atlas is begun.
            if ((shelf + 1) * shelfHeight > kAtlasSize - 2) {
                buffers.emplace_back(kAtlasSize * kAtlasSize, background);
                shelf = 0;
            }
        }
        // Taken only after the possible emplace_back, which may move the buffers and would leave
        // an earlier reference dangling.
        std::vector<uint32_t>& atlas = buffers.back();
        const int shelfTop = shelf * shelfHeight;
        for (int row = 0; row <= h; ++row)
            for (int col = 0; col <= w; ++col)
                atlas[size_t(shelfTop + row) * kAtlasSize + size_t(x + col)] =
                    PixelAt(image, k.left + col, i * cell + top + row);
        g.textureIndex = int32_t(buffers.size() - 1);
        g.uLeft = float(x) / float(kAtlasSize);
        // The texture rectangle spans all w + 1 copied columns, while width and advance below are
        // based on w.
        g.uRight = float(x + w + 1) / float(kAtlasSize);
        g.vTop = float(shelfTop) / float(kAtlasSize);
        g.vBottom = float(shelfTop + h + 1) / float(kAtlasSize);
        g.advance = float(w) / fcell;
        g.width = float(w) / fcell;
        x += w + 2;
    }

    atlasCount_ = buffers.size();
    if (device) {
        for (const std::vector<uint32_t>& pixels : buffers) {
            gfx::Texture* texture = nullptr;
            bool loaded = gfx::SUCCEEDED(gfx::D3DXCreateTexture(device, kAtlasSize, kAtlasSize, kAtlasMipLevels, 0,
                                                               gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &texture));
            const gfx::RECT whole{0, 0, kAtlasSize, kAtlasSize};
            // Every level is reduced from the whole atlas, not from the level above it.
            for (uint32_t level = 0; loaded && level < kAtlasMipLevels; ++level) {
                gfx::Surface* surface = nullptr;
                loaded = gfx::SUCCEEDED(texture->GetSurfaceLevel(level, &surface)) &&
                         gfx::SUCCEEDED(gfx::D3DXLoadSurfaceFromMemory(
                             surface, nullptr, nullptr, pixels.data(), gfx::D3DFMT_A8R8G8B8, kAtlasSize * 4, nullptr,
                             &whole, gfx::D3DX_FILTER_TRIANGLE, 0));
                // GetSurfaceLevel adds a reference, which has to be given back even when loading
                // the level failed.
                if (surface) surface->Release();
            }
            if (!loaded && texture) {
                texture->Release();
                texture = nullptr;
            }
            // A failed atlas still takes its place as a null entry, so each glyph's textureIndex
            // keeps pointing at the right one.
            atlases_.emplace_back(texture);
        }
        gfx::VertexBuffer* buffer = nullptr;
        // Dynamic buffers cannot live in the managed pool, so unlike the atlases this one does not
        // survive a device reset. If creation fails, vertexBuffer_ stays empty and DrawText
        // returns early, though measuring still works.
        if (gfx::SUCCEEDED(device->CreateVertexBuffer(kVertexCount * sizeof(FontVertex),
                                                      gfx::D3DUSAGE_WRITEONLY | gfx::D3DUSAGE_DYNAMIC, kFontFvf,
                                                      gfx::D3DPOOL_DEFAULT, &buffer)))
            vertexBuffer_.reset(buffer);
    } else {
        // Without a device the atlas pixels stay in memory, and DrawTextTo can still feed any
        // other sink.
        atlasPixels_ = std::move(buffers);
    }

    // The first occurrence of each byte in the set; bytes outside it draw cell 0.
    characterMap_.fill(0);
    for (int c = 0; c < 256; ++c) {
        // With the default set, 'A' (0x41) is found at 0x41 - 0x20 = 33 and so draws cell 33.
        const size_t at = set.find(char(c));
        if (at != std::string::npos) characterMap_[size_t(c)] = uint16_t(at);
    }
    ok_ = true;
}

// Measures up to the first newline and must step exactly as the pen does in DrawTextTo, or aligned
// text will shift. The spacing after the last character is included.
float BitmapFont::MeasureLine(const char* text, float size) const {
    if (!ok_ || !text) return 0.0f;
    // Spacing is given in pixels of the font image and scales with the text: 2 at size 16 with
    // 32-pixel cells adds 1 pixel.
    const float extra = size * spacing / float(cellSize);
    float width = 0.0f;
    for (const char* p = text; *p && *p != '\n'; ++p) {
        if (*p == ' ') {
            width += extra + size * kSpaceWidth;
        } else {
            const BitmapGlyph& g = glyphs_[characterMap_[uint8_t(*p)]];
            width += size * (g.preAdvance + g.advance) + extra;
        }
    }
    return width;
}

// Sets the vertex stream and format, and the sink sets the texture for each batch. Blending and
// filtering stay as the caller left them.
void BitmapFont::DrawText(float x, float y, float size, const char* text, uint32_t colour, uint32_t alpha) {
    if (!ok_ || !device_ || !vertexBuffer_) return;
    device_->SetStreamSource(0, vertexBuffer_.get(), sizeof(FontVertex));
    device_->SetVertexShader(kFontFvf);
    DeviceSink sink(*this);
    DrawTextTo(sink, x, y, size, text, colour, alpha);
}

void BitmapFont::DrawTextTo(StripSink& sink, float x, float y, float size, const char* text, uint32_t colour,
                            uint32_t alpha) const {
    if (!ok_ || !text) return;
    // The colour's own top byte is dropped: alpha 0x80 with 0xFF112233 gives 0x80112233.
    const uint32_t diffuse = (alpha << 24) | (colour & 0xFFFFFF);
    const float extra = size * spacing / float(cellSize);
    const float clipL = float(clipLeft), clipT = float(clipTop), clipR = float(clipRight), clipB = float(clipBottom);
    // The buffer is locked when a batch gets its first quad, so text that draws nothing (empty,
    // or wholly off screen) costs no lock.
    FontVertex* out = nullptr;
    // No glyph has atlas -1, so the first one drawn always sets the batch's texture.
    int32_t batchTexture = -1;
    uint32_t n = 0;
    float penX = x, penY = y;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') {
            penX += extra + size * kSpaceWidth;
            continue;
        }
        if (*p == '\n') {
            penY += size;
            penX = x;
            continue;
        }
        // The cast to uint8_t keeps bytes such as 0xE5 from becoming negative indexes where char
        // is signed.
        const BitmapGlyph& g = glyphs_[characterMap_[uint8_t(*p)]];
        const float left = penX + size * g.preAdvance, top = penY + size * g.top;
        const float right = left + size * g.width, bottom = top + size * g.height;
        // A quad adds up to six vertices, four corners and two joining ones, so kFlushAbove must
        // stay at least six below the capacity of the buffer. The old batch is unlocked before
        // batchTexture changes, as it has to be drawn with its own atlas.
        if (g.textureIndex != batchTexture || n > kFlushAbove) {
            if (out) sink.Unlock(batchTexture, n);
            out = nullptr;
            batchTexture = g.textureIndex;
            n = 0;
        }
        // The pen moves before the clip test, so glyphs that are skipped still take up their room
        // on the line.
        penX = left + size * g.advance + extra;
        if (right <= clipL || bottom <= clipT || left >= clipR || top >= clipB) continue;

        // Edges that cross the clip rectangle move onto it, their texture coordinates by the same
        // fraction of the glyph's texture rectangle.
        float l = left, t = top, r = right, b = bottom;
        float uL = g.uLeft, vT = g.vTop, uR = g.uRight, vB = g.vBottom;
        const float du = g.uRight - g.uLeft, dv = g.vBottom - g.vTop;
        // The rejection test above guarantees right > clipL here, so the divisor is positive. With
        // left 90, right 110 and clipL 100, uL moves by half of du.
        if (left < clipL) {
            uL += du * (clipL - left) / (right - left);
            l = clipL;
        }
        if (right > clipR) {
            uR -= du * (right - clipR) / (right - left);
            r = clipR;
        }
        if (top < clipT) {
            vT += dv * (clipT - top) / (bottom - top);
            t = clipT;
        }
        if (bottom > clipB) {
            vB -= dv * (bottom - clipB) / (bottom - top);
            b = clipB;
        }
        // A failed lock drops the rest of the text; no batch is open at this point, so nothing is
        // left to unlock.
        if (!out && !(out = sink.Lock())) return;
        const FontVertex first{l, t, 0.0f, 1.0f, diffuse, uL, vT};
        // Repeating the last vertex and the new first one adds an even number of vertices, so
        // every quad keeps the same winding. Two quads take 4 + 2 + 4 = 10 vertices.
        if (n > 0) {
            // Two degenerate triangles join this quad to the strip.
            out[n] = out[n - 1];
            out[n + 1] = first;
            n += 2;
        }
        out[n++] = first;
        out[n++] = FontVertex{r, t, 0.0f, 1.0f, diffuse, uR, vT};
        out[n++] = FontVertex{l, b, 0.0f, 1.0f, diffuse, uL, vB};
        out[n++] = FontVertex{r, b, 0.0f, 1.0f, diffuse, uR, vB};
    }
    if (out) sink.Unlock(batchTexture, n);
}

// Moves the point in place to where the text's top-left corner belongs. Horizontally only the
// first line is measured, and the centre flag wins if both it and the right flag are set.
void BitmapFont::AlignPoint(float& x, float& y, float size, TextAlign align, const char* text) const {
    if (Has(align, TextAlign::CentreX))
        x -= MeasureLine(text, size) * 0.5f;
    else if (Has(align, TextAlign::Right))
        x -= MeasureLine(text, size);
    // Counts a single line height: at size 20, centring lifts y by 10 however many lines follow.
    if (Has(align, TextAlign::CentreY))
        y -= size * 0.5f;
    else if (Has(align, TextAlign::Bottom))
        y -= size;
}

// x and y are copies, so the caller's point is left alone when AlignPoint shifts them.
void BitmapFont::DrawAlignedTo(StripSink& sink, float x, float y, float size, TextAlign align, const char* text,
                               uint32_t colour, uint32_t alpha) const {
    AlignPoint(x, y, size, align, text);
    DrawTextTo(sink, x, y, size, text, colour, alpha);
}

void BitmapFont::DrawAligned(float x, float y, float size, TextAlign align, const char* text, uint32_t colour,
                             uint32_t alpha) {
    AlignPoint(x, y, size, align, text);
    DrawText(x, y, size, text, colour, alpha);
}

}  // namespace ombrel
