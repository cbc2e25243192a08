/*
 * Builds TGA, BMP, PNG and JPEG files in memory from small ARGB pictures, for use as test input.
 * The headers and pixel layouts are written by hand through shared append helpers, while zlib
 * compresses and checksums PNG data and stb encodes the colour JPEG. Paletted output first
 * collects the picture's distinct colours, writes them as the palette, then stores each texel as
 * an index into that same list. Pictures are read as 0xAARRGGBB values with the top row first, and
 * a failing library call throws.
 */
#include "image_files.h"

#include <stb/stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ombrel::test {
namespace {

// Byte by byte: GCC 12 misreports bounds on vector::insert of short lists (-Warray-bounds).
void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) out.push_back(b);
}
void Repeat(Bytes& out, size_t count, uint8_t value) {
    for (size_t i = 0; i < count; ++i) out.push_back(value);
}
void AppendAll(Bytes& out, const Bytes& bytes) {
    for (uint8_t b : bytes) out.push_back(b);
}

// Put16 and Put32 write the low byte first, as TGA and BMP need, and PutBe32 writes the high byte
// first for PNG. Put16 drops anything above 16 bits.
void Put16(Bytes& out, uint32_t v) { Append(out, {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(Bytes& out, uint32_t v) { Append(out, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
void PutBe32(Bytes& out, uint32_t v) { Append(out, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }

uint8_t A(uint32_t c) { return uint8_t(c >> 24); }
uint8_t R(uint32_t c) { return uint8_t(c >> 16); }
uint8_t G(uint32_t c) { return uint8_t(c >> 8); }
uint8_t B(uint32_t c) { return uint8_t(c); }

std::vector<uint32_t> Distinct(const Picture& p) {
    // Keeps the order of first appearance and compares alpha too, so two texels that differ in
    // alpha alone get separate entries. The linear search suits small pictures.
    std::vector<uint32_t> out;
    for (uint32_t c : p.argb)
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    return out;
}

uint8_t IndexOf(const std::vector<uint32_t>& palette, uint32_t c) {
    // The colour must be in the palette, and the palette may hold at most 256 entries for the
    // index to fit a byte.
    return uint8_t(std::find(palette.begin(), palette.end(), c) - palette.begin());
}

void PutTgaColour(Bytes& out, uint32_t c, int bits, bool grey) {
    // Grey takes the blue channel as its level, so the picture should have equal channels. 16 bits
    // mean level plus alpha here, but 1-5-5-5 colour below.
    if (grey) {
        out.push_back(B(c));
        if (bits == 16) out.push_back(A(c));
    } else if (bits == 16) {
        // One alpha bit, then five bits per channel: 0xFF8040C0 gives 0x8000 | 0x4000 | 0x100 |
        // 0x18 = 0xC118, stored as 18 C1.
        Put16(out, (A(c) >> 7) << 15 | (R(c) >> 3) << 10 | (G(c) >> 3) << 5 | B(c) >> 3);
    } else {
        Append(out, {B(c), G(c), R(c)});
        if (bits == 32) out.push_back(A(c));
    }
}

// Greedy packing: a run of two or more equal elements becomes a repeat packet, anything else
// goes into raw packets; both kinds may run across row ends.
Bytes RunLengthPack(const std::vector<Bytes>& elements) {
    // For the elements a a a b c c the output is 82 a, 00 b, 81 c. The top bit of a packet's first
    // byte marks a repeat, and the low seven bits hold the count minus one, hence the limit of
    // 128.
    Bytes out;
    size_t i = 0;
    while (i < elements.size()) {
        size_t run = 1;
        while (i + run < elements.size() && run < 128 && elements[i + run] == elements[i]) ++run;
        if (run >= 2) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            AppendAll(out, elements[i]);
            i += run;
            continue;
        }
        // Element i is known to start no run, so it goes in unchecked and the loop moves forward.
        // The packet ends just before the next pair of equal elements.
        size_t raw = 1;
        while (i + raw < elements.size() && raw < 128 &&
               !(i + raw + 1 < elements.size() && elements[i + raw] == elements[i + raw + 1]))
            ++raw;
        out.push_back(uint8_t(raw - 1));
        for (size_t k = 0; k < raw; ++k) AppendAll(out, elements[i + k]);
        i += raw;
    }
    return out;
}

}  // namespace

Bytes Tga(const TgaOptions& o, const Picture& p) {
    // Types 1, 2 and 3 are mapped, true-colour and grey; 9, 10 and 11 are the same with run-length
    // packing.
    const bool mapped = o.type == 1 || o.type == 9, grey = o.type == 3 || o.type == 11, rle = o.type >= 9;
    const std::vector<uint32_t> palette = mapped ? Distinct(p) : std::vector<uint32_t>{};
    Bytes out{o.idLength, uint8_t(mapped ? 1 : 0), o.type};
    Put16(out, 0);
    Put16(out, uint32_t(palette.size()));
    out.push_back(mapped ? o.mapBits : 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, p.width);
    Put16(out, p.height);
    out.push_back(o.bits);
    // The low bits of the descriptor byte give the number of alpha bits per pixel; 0x20 marks a
    // top origin and 0x10 right-to-left columns.
    const uint8_t alphaBits = (o.bits == 32 || (mapped && o.mapBits == 32)) ? 8 : (grey && o.bits == 16) ? 8 : 0;
    out.push_back(uint8_t(alphaBits | (o.topOrigin ? 0x20 : 0) | (o.rightToLeft ? 0x10 : 0)));
    // A non-zero filler makes it visible when a reader takes the ID field for palette or pixel
    // data.
    Repeat(out, o.idLength, 0x5A);
    for (uint32_t c : palette) PutTgaColour(out, c, o.mapBits, false);

    std::vector<Bytes> elements;
    for (uint32_t row = 0; row < p.height; ++row) {
        // Rows are visited in file order. With a bottom origin the first row written is the
        // picture's last.
        const uint32_t y = o.topOrigin ? row : p.height - 1 - row;
        for (uint32_t col = 0; col < p.width; ++col) {
            const uint32_t x = o.rightToLeft ? p.width - 1 - col : col;
            const uint32_t c = p.argb[size_t(y) * p.width + x];
            Bytes e;
            if (mapped) {
                e.push_back(IndexOf(palette, c));
                // The high byte of a 16-bit index, zero because indices fit in one byte.
                if (o.bits == 16) e.push_back(0);
            } else {
                PutTgaColour(e, c, o.bits, grey);
            }
            // One entry per pixel, because run-length packets count whole pixels and not bytes.
            elements.push_back(e);
        }
    }
    if (rle) {
        const Bytes packed = RunLengthPack(elements);
        AppendAll(out, packed);
    } else {
        for (const Bytes& e : elements) AppendAll(out, e);
    }
    return out;
}

Bytes Bmp(const Picture& p, int bits, bool topDown) {
    const std::vector<uint32_t> palette = bits == 8 ? Distinct(p) : std::vector<uint32_t>{};
    // Rounds each row up to a multiple of four bytes: three 24-bit pixels give (72 + 31) / 32 * 4
    // = 12 bytes for 9 bytes of data.
    const uint32_t stride = (p.width * uint32_t(bits) + 31) / 32 * 4;
    // The pixels follow a 14-byte file header, a 40-byte info header and four bytes per palette
    // entry.
    const uint32_t offset = 14 + 40 + 4 * uint32_t(palette.size());
    Bytes out{'B', 'M'};
    Put32(out, offset + stride * p.height);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, p.width);
    // A negative height, stored in two's complement, tells the reader that the top row comes
    // first.
    Put32(out, topDown ? uint32_t(-int32_t(p.height)) : p.height);
    Put16(out, 1);
    Put16(out, uint32_t(bits));
    for (int i = 0; i < 6; ++i) Put32(out, 0);  // BI_RGB, image size, resolution, colours used/important
    for (uint32_t c : palette) Append(out, {B(c), G(c), R(c), 0});
    for (uint32_t row = 0; row < p.height; ++row) {
        const uint32_t y = topDown ? row : p.height - 1 - row;
        const size_t start = out.size();
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t c = p.argb[size_t(y) * p.width + x];
            if (bits == 8)
                out.push_back(IndexOf(palette, c));
            else
                Append(out, {B(c), G(c), R(c)});
            if (bits == 32) out.push_back(A(c));
        }
        // Pads the row with zeros up to the stride.
        out.resize(start + stride, 0);
    }
    return out;
}

namespace {

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBe32(out, uint32_t(data.size()));
    // Taken after the length field, because the checksum covers the type and data but not the
    // length, and the length counts the data alone.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    AppendAll(out, data);
    PutBe32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

// For grey and RGB, trns writes trnsKey as the transparent colour; for a palette it writes the
// entries' own alphas and ignores the key. The two types with an alpha channel ignore both
// arguments.
Bytes Png(const Picture& p, int colourType, bool trns, uint32_t trnsKey) {
    const std::vector<uint32_t> palette = colourType == 3 ? Distinct(p) : std::vector<uint32_t>{};
    Bytes raw;
    for (uint32_t y = 0; y < p.height; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t c = p.argb[size_t(y) * p.width + x];
            switch (colourType) {
                case 0:
                    raw.push_back(B(c));
                    break;
                case 2:
                    Append(raw, {R(c), G(c), B(c)});
                    break;
                case 3:
                    raw.push_back(IndexOf(palette, c));
                    break;
                case 4:
                    Append(raw, {B(c), A(c)});
                    break;
                default:
                    Append(raw, {R(c), G(c), B(c), A(c)});
                    break;
            }
        }
    }
    // Passed in as the buffer's capacity and set by compress to the size used, hence the resize
    // afterwards.
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), uLong(raw.size())) != Z_OK) throw std::runtime_error("zlib");
    packed.resize(packedSize);

    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, p.width);
    PutBe32(header, p.height);
    // Eight bits per sample, the colour type, then zeros for compression, filter method and no
    // interlacing.
    Append(header, {8, uint8_t(colourType), 0, 0, 0});
    PngChunk(out, "IHDR", header);
    if (colourType == 3) {
        Bytes plte, alphas;
        for (uint32_t c : palette) {
            Append(plte, {R(c), G(c), B(c)});
            alphas.push_back(A(c));
        }
        PngChunk(out, "PLTE", plte);
        if (trns) PngChunk(out, "tRNS", alphas);
    } else if (trns && colourType == 0) {
        // A key sample takes two bytes, high byte first, even at 8-bit depth.
        PngChunk(out, "tRNS", {0, B(trnsKey)});
    } else if (trns && colourType == 2) {
        PngChunk(out, "tRNS", {0, R(trnsKey), 0, G(trnsKey), 0, B(trnsKey)});
    }
    PngChunk(out, "IDAT", packed);
    PngChunk(out, "IEND", {});
    return out;
}

Bytes GreyJpeg(uint8_t dc) {
    // The block carries a DC coefficient and nothing else, so it decodes to one flat grey: with a
    // quantiser of 1, dc = 128 gives 128 / 8 + 128 = 144. A dc below 128 would have a leading zero
    // bit in category 8 and be read as negative.
    Bytes out{0xFF, 0xD8};
    // Quantisation table 0, all ones.
    Append(out, {0xFF, 0xDB, 0x00, 0x43, 0x00});
    Repeat(out, 64, 1);
    // Baseline frame: 8-bit, 8 × 8, one component (id 1, no subsampling, table 0).
    Append(out, {0xFF, 0xC0, 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    // DC table 0 and AC table 0 with one 1-bit code each: DC category 8, AC end-of-block.
    for (uint8_t tableClass : {uint8_t(0x00), uint8_t(0x10)}) {
        Append(out, {0xFF, 0xC4, 0x00, 0x14, tableClass, 1});
        Repeat(out, 15, 0);
        out.push_back(tableClass ? 0x00 : 0x08);
    }
    Append(out, {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0});
    // Bits: DC code 0, eight magnitude bits (dc >= 128 so category 8 holds it as is), AC code 0,
    // then one-bits to the byte end.
    const uint32_t bits = 0u << 9 | uint32_t(dc) << 1 | 0u;  // 10 bits
    // Six one-bits fill the 10 bits up to two bytes: dc = 0x80 gives 0x403F.
    const uint32_t padded = bits << 6 | 0x3F;
    const uint8_t b0 = uint8_t(padded >> 8), b1 = uint8_t(padded);
    out.push_back(b0);
    // In JPEG scan data an 0xFF byte needs a zero after it, or it would be read as the start of a
    // marker.
    if (b0 == 0xFF) out.push_back(0);
    out.push_back(b1);
    if (b1 == 0xFF) out.push_back(0);
    Append(out, {0xFF, 0xD9});
    return out;
}

Bytes ColourJpeg(const Picture& p) {
    std::vector<uint8_t> rgb;
    // Alpha is dropped, as JPEG has no place for it.
    for (uint32_t c : p.argb) Append(rgb, {R(c), G(c), B(c)});
    Bytes out;
    // Captures nothing so that it converts to the plain function pointer stb expects; the output
    // vector arrives through context. It appends because the encoder may deliver the file in
    // several pieces.
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<Bytes*>(context);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    // Quality 100 is still lossy, so decoded colours may differ slightly from the picture.
    if (!stbi_write_jpg_to_func(append, &out, int(p.width), int(p.height), 3, rgb.data(), 100))
        throw std::runtime_error("stbi_write_jpg_to_func");
    return out;
}

}  // namespace ombrel::test
