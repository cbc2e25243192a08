/*
 * Decodes a TGA file held in memory into rows stored top to bottom, with one palette index or four
 * bytes (blue, green, red, alpha) per pixel. DecodeTga checks the header, sizes the output, steps
 * over the id, reads or skips the colour map, then reads plain or run-length pixels, while a
 * Cursor refuses reads past the end. Failures return false with a message in `error`, and `image`
 * may by then be partly filled. ReadTga does the same for a named file.
 */
#include "text/tga_image.h"

#include <cstring>
#include <string>

#include "archive/memory_file.h"
#include "gfx/d3dx/image.h"

namespace ombrel {
namespace {

constexpr size_t kHeaderSize = 18;
// TGA stores 16-bit values low byte first. Read as signed, 0x8000 and above turn negative, which
// DecodeTga refuses for the image size and for a colour map it reads or skips.
int16_t S16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Bounds-checked reading position in the file.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    size_t left() const { return size - position; }
    // Comparing with what is left, instead of adding to the position first, cannot overflow. A
    // refused read returns null and leaves the position where it was.
    const uint8_t* Take(size_t count) {
        if (count > left()) return nullptr;
        const uint8_t* p = data + position;
        position += count;
        return p;
    }
};

// One stored pixel of a true-colour image to blue, green, red, alpha.
void ConvertTrueColour(const uint8_t* in, int fileBytes, uint8_t* out) {
    switch (fileBytes) {
        case 4: std::memcpy(out, in, 4); break;
        case 3:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0;
            break;
        default: {
            // Depths 15 and 16 both arrive here as two bytes: five bits per channel, blue lowest,
            // scaled by 8, so 31 becomes 248. The top bit alone decides alpha.
            const unsigned v = unsigned(in[0] | (in[1] << 8));
            out[0] = uint8_t((v & 0x1F) << 3);
            out[1] = uint8_t(((v >> 5) & 0x1F) << 3);
            out[2] = uint8_t(((v >> 10) & 0x1F) << 3);
            out[3] = (v & 0x8000) ? 0xFF : 0;
            break;
        }
    }
}

bool Fail(std::string& error, const char* text) {
    error = text;
    return false;
}

}  // namespace

bool DecodeTga(const uint8_t* data, size_t size, TgaImage& image, std::string& error) {
    if (!data || size < kHeaderSize) return Fail(error, "file too short for a TGA header");
    const uint8_t* h = data;
    const int idLength = h[0];
    const int colourMapType = h[1];
    const int type = h[2];
    const int mapFirst = S16(h + 3);
    const int mapLength = S16(h + 5);
    const int mapEntryBits = h[7];
    const int width = S16(h + 12);
    const int height = S16(h + 14);
    const int depth = h[16];
    const bool topFirst = (h[17] & 0x20) != 0;

    if (width < 0 || height < 0) return Fail(error, "negative image size in the TGA header");
    // The image decoder's limits, far beyond any font image: a few bytes of run-length data can
    // declare any size, and the pixels would be allocated and filled before the data ran out.
    if (width > 0 && height > 0 && !gfx::d3dx::ImageSizeAllowed(uint64_t(width), uint64_t(height))) {
        const std::string text = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is larger than allowed (" + std::to_string(gfx::d3dx::kMaxImageSide) +
                                 " per side, " + std::to_string(gfx::d3dx::kMaxImagePixels >> 20) + " M pixels)";
        return Fail(error, text.c_str());
    }
    const bool colourMapped = type == 1 || type == 9;
    const bool trueColour = type == 2 || type == 10;
    if (colourMapped && depth != 8) return Fail(error, "colour-mapped image without 8-bit pixel indices");
    if (trueColour && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return Fail(error, "true-colour image with a pixel depth other than 16, 24 or 32 bits");

    image.width = width;
    image.height = height;
    image.bitsPerPixel = depth == 8 ? 8 : 32;
    image.bytesPerPixel = depth == 8 ? 1 : 4;
    // 256 entries of red, green and blue at six bits each: an 8-bit 255 is stored as 63, a 5-bit
    // 31 as 62. Without a colour map in the file the palette stays zero.
    image.palette.assign(768, 0);
    image.pixels.assign(size_t(width) * size_t(height) * size_t(image.bytesPerPixel), 0);

    Cursor in{data, size, kHeaderSize};
    if (!in.Take(size_t(idLength))) return Fail(error, "file ends inside the image id");

    if (colourMapType == 1 && (colourMapped || trueColour)) {
        // Rounded up to whole bytes, so 15-bit entries take 2.
        const int entryBytes = (mapEntryBits + 7) / 8;
        if (mapFirst < 0 || mapLength < 0) return Fail(error, "negative colour-map range in the TGA header");
        if (colourMapped) {
            if (entryBytes != 2 && entryBytes != 3 && entryBytes != 4)
                return Fail(error, "colour-map entries of a size other than 16, 24 or 32 bits");
            // Keeps each slot index below 256, so the writes stay inside the 768 palette bytes.
            if (mapFirst + mapLength > 256) return Fail(error, "colour map runs past 256 entries");
            for (int i = 0; i < mapLength; ++i) {
                const uint8_t* e = in.Take(size_t(entryBytes));
                if (!e) return Fail(error, "file ends inside the colour map");
                uint8_t* slot = &image.palette[size_t(mapFirst + i) * 3];
                if (entryBytes == 2) {
                    const unsigned v = unsigned(e[0] | (e[1] << 8));
                    slot[0] = uint8_t(((v >> 10) & 0x1F) << 1);
                    slot[1] = uint8_t(((v >> 5) & 0x1F) << 1);
                    slot[2] = uint8_t((v & 0x1F) << 1);
                } else {
                    slot[0] = uint8_t(e[2] >> 2);
                    slot[1] = uint8_t(e[1] >> 2);
                    slot[2] = uint8_t(e[0] >> 2);
                }
            }
        } else if (!in.Take(size_t(mapLength) * size_t(entryBytes))) {
            return Fail(error, "file ends inside the colour map");
        }
    }
    if (!colourMapped && !trueColour) return true;  // other image types keep zeroed pixels

    const int fileBytes = colourMapped ? 1 : (depth + 7) / 8;
    const size_t outBytes = size_t(image.bytesPerPixel);
    const size_t pixelCount = size_t(width) * size_t(height);
    // Pixel n of the file (rows in file order) lands in this row of the image.
    const auto rowStart = [&](size_t fileRow) {
        // In a bottom-first image 4 rows high, file row 0 lands in row 3.
        const size_t row = topFirst ? fileRow : size_t(height) - 1 - fileRow;
        return image.pixels.data() + row * size_t(width) * outBytes;
    };
    const auto put = [&](size_t n, const uint8_t* stored) {
        // Divides by the width, so it must not run for an empty image; with pixelCount 0 neither
        // the plain nor the run-length loop calls it.
        uint8_t* out = rowStart(n / size_t(width)) + (n % size_t(width)) * outBytes;
        if (colourMapped)
            *out = *stored;
        else
            ConvertTrueColour(stored, fileBytes, out);
    };

    if (type == 1 || type == 2) {
        // Dividing avoids a product that could overflow, and passing this check means no Take in
        // the loop below can return null.
        if (in.left() / size_t(fileBytes) < pixelCount) return Fail(error, "file ends inside the pixel data");
        for (size_t n = 0; n < pixelCount; ++n) put(n, in.Take(size_t(fileBytes)));
        return true;
    }

    // Run-length packets cover at most 128 pixels each, so a file too short to hold that many
    // packets is refused before any decoding.
    if (in.left() / size_t(1 + fileBytes) < (pixelCount + 127) / 128)
        return Fail(error, "file too short for its run-length pixel data");
    // n counts pixels over the whole image, so a packet may run across the end of a row.
    size_t n = 0;
    while (n < pixelCount) {
        const uint8_t* header = in.Take(1);
        if (!header) return Fail(error, "file ends inside the run-length pixel data");
        // 0x83 repeats one stored pixel 4 times; 0x02 is followed by 3 separate pixels.
        const size_t count = size_t(*header & 0x7F) + 1;
        // A last packet longer than the image needs is cut off here, though a literal one must
        // still have all its stored pixels in the file.
        const size_t end = n + count < pixelCount ? n + count : pixelCount;
        if (*header > 0x7F) {
            const uint8_t* stored = in.Take(size_t(fileBytes));
            if (!stored) return Fail(error, "file ends inside the run-length pixel data");
            for (; n < end; ++n) put(n, stored);
        } else {
            const uint8_t* stored = in.Take(count * size_t(fileBytes));
            if (!stored) return Fail(error, "file ends inside the run-length pixel data");
            for (size_t i = 0; n < end; ++n, ++i) put(n, stored + i * size_t(fileBytes));
        }
    }
    return true;
}

bool ReadTga(const char* name, TgaImage& image, std::string& error) {
    MemoryFile* file = MemoryFile::Open(name);
    if (!file) {
        error = "file not found";
        return false;
    }
    // The decoder copies what it needs into `image`, so the file can be closed whatever the
    // outcome.
    const bool ok = DecodeTga(file->data.data(), size_t(file->size), image, error);
    MemoryFile::Close(file);
    return ok;
}

}  // namespace ombrel
