/*
 * Turns the bytes of an image file into 32-bit ARGB texels, or into a description of their size
 * and format. A probe chosen from the leading bytes walks the file and fills a Header, or leaves a
 * reason in it and returns false; stb_image runs only once that has succeeded. ReadHeader turns a
 * refusal into an HRESULT and a debug line, and both the info query and the full decode go through
 * it. DecodeImage then compares the decoder's size with the probed one before it converts pixels.
 * DeclaredImageSize alone reads a Header whose probe may have failed.
 */
#include "gfx/d3dx/image_file.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gfx/d3dx/debug_output.h"

namespace ombrel::gfx::d3dx {
namespace {

enum class FileType { Tga, Png, Jpeg, Bmp };

const char* TypeName(FileType type) {
    switch (type) {
        case FileType::Tga:
            return "TGA";
        case FileType::Png:
            return "PNG";
        case FileType::Jpeg:
            return "JPEG";
        default:
            return "BMP";
    }
}

// What our own reading of the header found, before any decoder runs.
struct Header {
    FileType type = FileType::Tga;
    // Set by CheckSize before it judges them, so they can hold a refused size; zero means no size
    // was reached.
    uint64_t width = 0;
    uint64_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool forceOpaque = false;  // the file's fourth channel is not alpha
    bool rightToLeft = false;  // TGA columns stored right to left; the decoder ignores the flag
    // Filled by Reject, which cuts longer messages to fit and keeps the terminating zero.
    char problem[160] = {};
};

// Byte access for the probes; every caller checks `size` first.
struct Bytes {
    const uint8_t* p;
    size_t size;
    uint32_t u8(size_t at) const { return p[at]; }
    // The bytes widen to int before the shift, so no bits are lost. In le32 the bytes 28 00 00 00
    // give 40.
    uint32_t le16(size_t at) const { return p[at] | p[at + 1] << 8; }
    uint32_t le32(size_t at) const { return le16(at) | le16(at + 2) << 16; }
    uint32_t be16(size_t at) const { return p[at] << 8 | p[at + 1]; }
    uint32_t be32(size_t at) const { return be16(at) << 16 | be16(at + 2); }
};

bool Reject(Header& h, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Returns false so that a probe can record its reason and fail in a single return statement.
bool Reject(Header& h, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(h.problem, sizeof h.problem, format, args);
    va_end(args);
    return false;
}

// The size is stored before it is checked, because DeclaredImageSize reports it even for an image
// refused here. Each probe must call this before it multiplies width by height.
bool CheckSize(Header& h, uint64_t width, uint64_t height) {
    h.width = width;
    h.height = height;
    if (width == 0 || height == 0)
        return Reject(h, "%s image of %llu x %llu pixels is empty", TypeName(h.type), (unsigned long long)width,
                      (unsigned long long)height);
    if (!ImageSizeAllowed(width, height))
        return Reject(h, "%s image of %llu x %llu pixels is larger than allowed (%u per side, %llu M pixels)",
                      TypeName(h.type), (unsigned long long)width, (unsigned long long)height, kMaxImageSide,
                      (unsigned long long)(kMaxImagePixels >> 20));
    return true;
}

bool Truncated(Header& h, uint64_t needed, size_t size, const char* what) {
    return Reject(h, "%s file is truncated: %s needs %llu bytes, the file has %zu", TypeName(h.type), what,
                  (unsigned long long)needed, size);
}

// --- TGA -------------------------------------------------------------------------------------

bool IsTgaImageType(uint32_t type) {
    // Types 9 to 11 are types 1 to 3 with run-length packing: colour-mapped, true-colour and grey.
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

// TGA has no signature: a file is taken as TGA when its colour-map type and image type are ones
// we decode, and then every other field must make sense too.
bool LooksLikeTga(const Bytes& b) { return b.size >= 18 && b.u8(1) <= 1 && IsTgaImageType(b.u8(2)); }

// Checks the header fields, then proves that the pixel data is complete, by arithmetic for plain
// images and by walking the packets for run-length ones. Relies on LooksLikeTga having passed.
bool ProbeTga(const Bytes& b, Header& h) {
    h.type = FileType::Tga;
    const uint32_t idLength = b.u8(0), mapType = b.u8(1), imageType = b.u8(2);
    const uint32_t mapFirst = b.le16(3), mapLength = b.le16(5), mapBits = b.u8(7);
    const uint32_t bits = b.u8(16), descriptor = b.u8(17);
    const bool indexed = imageType == 1 || imageType == 9;
    const bool grey = imageType == 3 || imageType == 11;
    const bool rle = imageType >= 9;

    if (indexed) {
        if (mapType != 1) return Reject(h, "TGA colour-mapped image (type %u) has no colour map", imageType);
        if (mapLength == 0) return Reject(h, "TGA colour map is empty");
        // The decoder reads the map as starting at index 0; a later first entry would shift colours.
        if (mapFirst != 0) return Reject(h, "TGA colour map starting at entry %u is not supported", mapFirst);
        if (mapBits != 8 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            return Reject(h, "TGA colour-map entries of %u bits are not supported", mapBits);
        if (bits != 8 && bits != 16) return Reject(h, "TGA colour indices of %u bits are not supported", bits);
    } else {
        if (mapType != 0) return Reject(h, "TGA true-colour or grey image with a colour map is not supported");
        if (grey && bits != 8 && bits != 16) return Reject(h, "TGA grey image of %u bits per pixel", bits);
        if (!grey && bits != 15 && bits != 16 && bits != 24 && bits != 32)
            return Reject(h, "TGA true-colour image of %u bits per pixel", bits);
    }
    if (!CheckSize(h, b.le16(12), b.le16(14))) return false;

    // Rounds up to whole bytes: 15-bit entries take (15 + 7) / 8 = 2 bytes.
    const uint64_t entryBytes = (mapBits + 7) / 8;
    // A 256-entry map of 24-bit colours without an id puts the pixels at 18 + 0 + 768 = 786.
    const uint64_t dataStart = 18 + idLength + (indexed ? mapLength * entryBytes : 0);
    if (dataStart > b.size) return Truncated(h, dataStart, b.size, "the header, id and colour map");
    const uint64_t pixelBytes = (bits + 7) / 8;
    const uint64_t pixels = h.width * h.height;
    if (!rle) {
        if (dataStart + pixels * pixelBytes > b.size)
            return Truncated(h, dataStart + pixels * pixelBytes, b.size, "the pixel data");
    } else {
        // The decoder reads past the end as zeros, so the packets must be walked here: each
        // header byte gives a count of 1..128, then one pixel (repeat) or `count` pixels (raw).
        uint64_t at = dataStart, done = 0;
        while (done < pixels) {
            if (at >= b.size) return Truncated(h, at + 1, b.size, "the run-length data");
            const uint32_t packet = b.u8(size_t(at++));
            // A last packet may promise more pixels than the image has left; the clamp asks only
            // for bytes the image needs.
            const uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1, pixels - done);
            // With 24-bit pixels, packet 0x83 repeats one 3-byte pixel 4 times, while packet 0x02
            // is followed by 3 raw pixels, 9 bytes.
            const uint64_t stored = (packet & 0x80) ? pixelBytes : count * pixelBytes;
            if (at + stored > b.size) return Truncated(h, at + stored, b.size, "the run-length data");
            at += stored;
            done += count;
        }
    }

    if (indexed)
        h.format = D3DFMT_A8R8G8B8;
    else if (grey)
        h.format = bits == 8 ? D3DFMT_L8 : D3DFMT_A8R8G8B8;
    else
        h.format = bits == 32 ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    // Columns are not touched here; DecodeImage mirrors the rows after decoding.
    h.rightToLeft = (descriptor & 0x10) != 0;
    return true;
}

// --- PNG -------------------------------------------------------------------------------------

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const Bytes& b) { return b.size >= 8 && std::memcmp(b.p, kPngSignature, 8) == 0; }

// The caller must know that four bytes are present at `at`.
bool ChunkIs(const Bytes& b, size_t at, const char* type) { return std::memcmp(b.p + at, type, 4) == 0; }

// Validates the header chunk, then hops from chunk to chunk by their lengths. Nothing is inflated
// and the checksums are not compared.
bool ProbePng(const Bytes& b, Header& h) {
    h.type = FileType::Png;
    // 8 signature bytes plus a 25-byte header chunk: length 4, type 4, data 13, checksum 4.
    if (b.size < 33) return Truncated(h, 33, b.size, "the signature and header chunk");
    if (b.be32(8) != 13 || !ChunkIs(b, 12, "IHDR")) return Reject(h, "PNG file does not start with its header chunk");
    const uint32_t depth = b.u8(24), colourType = b.u8(25);
    bool depthOk = false;
    switch (colourType) {
        case 0:
            depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
            break;
        case 3:
            depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8;
            break;
        case 2:
        case 4:
        case 6:
            depthOk = depth == 8 || depth == 16;
            break;
        default:
            return Reject(h, "PNG colour type %u does not exist", colourType);
    }
    if (!depthOk) return Reject(h, "PNG colour type %u cannot have %u-bit samples", colourType, depth);
    // Interlace methods 0 (none) and 1 (Adam7) are the ones PNG defines.
    if (b.u8(26) != 0 || b.u8(27) != 0 || b.u8(28) > 1)
        return Reject(h, "PNG compression, filter or interlace method unknown");
    if (!CheckSize(h, b.be32(16), b.be32(20))) return false;

    // Walk the chunks to the end marker: a file cut short fails here with a clear message rather
    // than somewhere inside the inflater.
    bool transparency = false, sawData = false, ended = false;
    // `at` never passes the end of the file: it starts at 33, which was checked above, and moves
    // on only after the whole chunk has been found to fit. The subtraction below therefore cannot
    // wrap.
    for (size_t at = 33; !ended;) {
        if (b.size - at < 12) return Truncated(h, uint64_t(at) + 12, b.size, "the next chunk (no end chunk)");
        const uint64_t length = b.be32(at);
        // PNG limits chunk lengths to 2^31 - 1.
        if (length > 0x7FFFFFFF) return Reject(h, "PNG chunk at byte %zu has an impossible length", at);
        if (at + 12 + length > b.size) return Truncated(h, at + 12 + length, b.size, "a chunk");
        // A tRNS chunk counts only before the first IDAT, where PNG requires it.
        if (ChunkIs(b, at + 4, "IDAT"))
            sawData = true;
        else if (ChunkIs(b, at + 4, "tRNS") && !sawData)
            transparency = true;
        else if (ChunkIs(b, at + 4, "IEND"))
            ended = true;
        // 12 covers the length, type and checksum fields, so even an empty chunk moves the walk
        // forward.
        at += size_t(12 + length);
    }
    if (!sawData) return Reject(h, "PNG file has no image data");

    if (colourType == 0)
        h.format = transparency ? D3DFMT_A8R8G8B8 : D3DFMT_L8;
    else if (colourType == 2)
        h.format = transparency ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    else
        h.format = D3DFMT_A8R8G8B8;  // palettised, grey + alpha, RGBA
    return true;
}

// --- JPEG ------------------------------------------------------------------------------------

bool IsJpeg(const Bytes& b) { return b.size >= 3 && b.u8(0) == 0xFF && b.u8(1) == 0xD8 && b.u8(2) == 0xFF; }

// The three exceptions share the range but start no frame: C4 defines Huffman tables, C8 is
// reserved and CC belongs to arithmetic coding.
bool IsFrameMarker(uint32_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The decoder trusts what the tables hold and does not clear them first, so the walk below
// tracks which tables exist and refuses what the decoder would misread: a scan using a table
// nobody defined (it would read stale memory), more than 256 codes (they overrun its arrays),
// or symbols outside the standard ranges (DC categories 0..11, AC sizes 0..10; larger ones
// become shift counts past 31). Conforming encoders never write any of these.
struct JpegState {
    bool progressive = false;
    // First index 0 for DC and 1 for AC tables, second the table id 0 to 3.
    bool huffman[2][4] = {};
    bool quant[4] = {};
    // Zero until a frame header has been accepted, which is how a second frame or an early scan is
    // noticed.
    uint32_t components = 0;
    uint32_t componentId[4] = {};
    // ReadFrame keeps these at 3 or below, so CheckScan can index `quant` with them directly.
    uint32_t componentQuant[4] = {};
};

// One segment may hold several tables back to back, each a class and id byte, 16 code counts and
// then one symbol byte per code. `at` and `end` bound the payload after the length field.
bool ReadHuffmanTables(const Bytes& b, size_t at, size_t end, JpegState& j, Header& h) {
    while (at < end) {
        if (end - at < 17) return Reject(h, "JPEG Huffman table at byte %zu is cut short", at);
        const uint32_t tableClass = b.u8(at) >> 4, id = b.u8(at) & 15;
        if (tableClass > 1 || id > 3) return Reject(h, "JPEG Huffman table 0x%02X does not exist", b.u8(at));
        size_t count = 0;
        // Sixteen counts of at most 255 add up to no more than 4080, so the sum cannot overflow.
        for (size_t i = 1; i <= 16; ++i) count += b.u8(at + i);
        at += 17;
        if (count > 256) return Reject(h, "JPEG Huffman table with %zu codes", count);
        if (end - at < count) return Reject(h, "JPEG Huffman table at byte %zu is cut short", at);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t symbol = b.u8(at + i);
            // A DC symbol is a size as a whole; an AC symbol keeps its size in the low four bits.
            // AC symbol 0xF0 passes with size 0, and 0x1B fails with size 11.
            if (tableClass == 0 ? symbol > 11 : (symbol & 15) > 10)
                return Reject(h, "JPEG Huffman table holds the invalid symbol 0x%02X", symbol);
        }
        // Marked only after every symbol has passed, so CheckScan never accepts a half-read table.
        j.huffman[tableClass][id] = true;
        at += count;
    }
    return true;
}

bool ReadQuantTables(const Bytes& b, size_t at, size_t end, JpegState& j, Header& h) {
    while (at < end) {
        const uint32_t precision = b.u8(at) >> 4, id = b.u8(at) & 15;
        if (precision > 1 || id > 3) return Reject(h, "JPEG quantisation table 0x%02X does not exist", b.u8(at));
        // One id byte and 64 values of one or two bytes: 65 bytes at precision 0, 129 at precision
        // 1.
        const size_t size = 1 + 64 * (precision + 1);
        if (end - at < size) return Reject(h, "JPEG quantisation table at byte %zu is cut short", at);
        j.quant[id] = true;
        at += size;
    }
    return true;
}

// `at` is the position of the segment length, so the sample precision is at +2, height at +3,
// width at +5 and the component count at +7, followed by three bytes per component.
bool ReadFrame(const Bytes& b, uint32_t marker, size_t at, size_t length, JpegState& j, Header& h) {
    if (j.components) return Reject(h, "JPEG file has more than one frame");
    // Baseline, extended and progressive Huffman coding are what the decoder handles.
    if (marker > 0xC2) return Reject(h, "JPEG coding process 0x%02X is not supported", marker);
    // The fixed fields end at +7, so a shorter segment would send the reads below outside it.
    if (length < 8) return Reject(h, "JPEG frame header is too short");
    if (b.u8(at + 2) != 8) return Reject(h, "JPEG samples of %u bits are not supported", b.u8(at + 2));
    const uint32_t components = b.u8(at + 7);
    if (components != 1 && components != 3 && components != 4)
        return Reject(h, "JPEG image with %u components is not supported", components);
    // Three components need exactly 8 + 9 = 17 bytes; this also keeps the component loop inside
    // the segment.
    if (length != 8 + 3 * size_t(components)) return Reject(h, "JPEG frame header length does not fit its components");
    if (!CheckSize(h, b.be16(at + 5), b.be16(at + 3))) return false;
    for (uint32_t i = 0; i < components; ++i) {
        j.componentId[i] = b.u8(at + 8 + 3 * i);
        j.componentQuant[i] = b.u8(at + 10 + 3 * i);
        if (j.componentQuant[i] > 3) return Reject(h, "JPEG component uses quantisation table %u", j.componentQuant[i]);
    }
    // Set last, since a nonzero count tells the other checks that the frame is valid.
    j.components = components;
    j.progressive = marker == 0xC2;
    return true;
}

// Matches each component a scan names with the frame and with the tables defined so far. Table
// definitions may come between scans, so this runs for every scan and not once per file.
bool CheckScan(const Bytes& b, size_t at, size_t length, const JpegState& j, Header& h) {
    if (!j.components) return Reject(h, "JPEG scan before the frame header");
    const uint32_t count = length > 2 ? b.u8(at + 2) : 0;
    // A scan of 3 components is 6 + 6 = 12 bytes: length 2, count 1, two per component, and three
    // closing bytes.
    if (count < 1 || count > j.components || length != 6 + 2 * size_t(count))
        return Reject(h, "JPEG scan header is malformed");
    const size_t tail = at + 3 + 2 * size_t(count);
    const uint32_t spectralStart = b.u8(tail), successiveHigh = b.u8(tail + 2) >> 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = b.u8(at + 3 + 2 * i), dc = b.u8(at + 4 + 2 * i) >> 4, ac = b.u8(at + 4 + 2 * i) & 15;
        uint32_t c = 0;
        while (c < j.components && j.componentId[c] != id) ++c;
        // The search ran through all frame components without a match.
        if (c == j.components) return Reject(h, "JPEG scan names component %u, which the frame lacks", id);
        if (dc > 3 || ac > 3) return Reject(h, "JPEG scan selects Huffman table %u/%u", dc, ac);
        if (!j.quant[j.componentQuant[c]])
            return Reject(h, "JPEG quantisation table %u is used before it is defined", j.componentQuant[c]);
        // In a progressive file the first DC pass needs only a DC table, a DC refinement pass
        // reads plain bits and needs none, and an AC pass needs only an AC table. A sequential
        // scan needs both.
        const bool usesDc = j.progressive ? spectralStart == 0 && successiveHigh == 0 : true;
        const bool usesAc = j.progressive ? spectralStart > 0 : true;
        if ((usesDc && !j.huffman[0][dc]) || (usesAc && !j.huffman[1][ac]))
            return Reject(h, "JPEG Huffman table is used before it is defined");
    }
    return true;
}

// Walks the markers from just after the start of the image to its end marker and hands the table,
// frame and scan segments to the readers above. Other segments are stepped over by length.
bool ProbeJpeg(const Bytes& b, Header& h) {
    h.type = FileType::Jpeg;
    JpegState j;
    bool sawScan = false;
    size_t at = 2;
    for (;;) {
        if (at >= b.size) return Reject(h, "JPEG file is truncated: it ends before the end-of-image marker");
        if (b.u8(at) != 0xFF) return Reject(h, "JPEG marker expected at byte %zu", at);
        while (at < b.size && b.u8(at) == 0xFF) ++at;  // fill bytes
        if (at >= b.size) return Reject(h, "JPEG file is truncated: it ends before the end-of-image marker");
        // Leaves `at` on the segment length, the position the readers expect.
        const uint32_t marker = b.u8(at++);
        if (marker == 0xD9) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no payload
        if (marker == 0x00 || marker == 0xD8)
            return Reject(h, "JPEG marker 0x%02X out of place at byte %zu", marker, at - 1);
        if (b.size - at < 2) return Truncated(h, uint64_t(at) + 2, b.size, "a segment length");
        const size_t length = b.be16(at);
        // The length counts its own two bytes, so anything below 2 is impossible.
        if (length < 2) return Reject(h, "JPEG segment at byte %zu has length %zu", at, length);
        if (b.size - at < length) return Truncated(h, uint64_t(at) + length, b.size, "a segment");

        bool ok = true;
        if (marker == 0xC4)
            ok = ReadHuffmanTables(b, at + 2, at + length, j, h);
        else if (marker == 0xDB)
            ok = ReadQuantTables(b, at + 2, at + length, j, h);
        else if (IsFrameMarker(marker))
            ok = ReadFrame(b, marker, at, length, j, h);
        else if (marker == 0xDA)
            ok = CheckScan(b, at, length, j, h);
        if (!ok) return false;
        at += length;
        if (marker == 0xDA) {
            sawScan = true;
            // Entropy-coded data runs to the next marker that is not a stuffed zero or a restart.
            for (;;) {
                const void* ff = std::memchr(b.p + at, 0xFF, b.size - at);
                if (!ff) return Reject(h, "JPEG file is truncated inside scan data");
                at = size_t(static_cast<const uint8_t*>(ff) - b.p);
                if (at + 1 >= b.size) return Reject(h, "JPEG file is truncated inside scan data");
                const uint32_t next = b.u8(at + 1);
                // FF 00 is a data byte of 0xFF and D0 to D7 are restarts, so both bytes are
                // skipped. After FF FF only one is, because the second may begin a real marker.
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                    at += 2;
                else if (next == 0xFF)
                    at += 1;
                else
                    break;
            }
        }
    }
    // A scan is accepted only after a frame, so once this passes the size and component count are
    // known.
    if (!sawScan) return Reject(h, "JPEG file has no image data");
    h.format = j.components == 1 ? D3DFMT_L8 : D3DFMT_R8G8B8;
    return true;
}

// --- BMP -------------------------------------------------------------------------------------

bool IsBmp(const Bytes& b) { return b.size >= 2 && b.u8(0) == 'B' && b.u8(1) == 'M'; }

// Reads either header layout into common variables, computes where the last row ends, and checks
// pixel indices when the palette is shorter than the bit depth allows.
bool ProbeBmp(const Bytes& b, Header& h) {
    h.type = FileType::Bmp;
    // The 14-byte file header and the 4-byte size field of the information header.
    if (b.size < 18) return Truncated(h, 18, b.size, "the file header");
    const uint64_t dataOffset = b.le32(10);
    const uint32_t headerSize = b.le32(14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return Reject(h, "BMP information header of %u bytes is not a known version", headerSize);
    if (b.size < 14 + uint64_t(headerSize)) return Truncated(h, 14 + uint64_t(headerSize), b.size, "the headers");

    // 64 bits wide, so that negating the smallest 32-bit height below cannot overflow.
    int64_t width, height;
    uint32_t planes, bits, compression = 0;
    if (headerSize == 12) {
        width = b.le16(18), height = b.le16(20), planes = b.le16(22), bits = b.le16(24);
    } else {
        width = int32_t(b.le32(18)), height = int32_t(b.le32(22)), planes = b.le16(26), bits = b.le16(28);
        compression = b.le32(30);
    }
    if (planes != 1) return Reject(h, "BMP with %u planes", planes);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Reject(h, "BMP of %u bits per pixel", bits);
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return Reject(h, "BMP compression %u with %u bits per pixel is not supported", compression, bits);
    // Palettes are thus left to the longer headers, whose entries take four bytes, as the division
    // below assumes.
    if (headerSize == 12 && bits != 24) return Reject(h, "OS/2 BMP of %u bits per pixel is not supported", bits);
    // A negative height marks rows stored top first; the decoder handles both orders.
    if (width <= 0) return Reject(h, "BMP width %lld", (long long)width);
    if (!CheckSize(h, uint64_t(width), uint64_t(height < 0 ? -height : height))) return false;

    uint64_t entries = 0;
    if (bits <= 8) {
        if (dataOffset < 14 + uint64_t(headerSize) + 4)
            return Reject(h, "BMP palette of a %u-bit image is missing", bits);
        // The palette fills the gap between headers and pixels: offset 1078 with a 40-byte header
        // gives (1078 - 54) / 4 = 256 entries.
        entries = (dataOffset - 14 - headerSize) / 4;
        if (entries > 256) return Reject(h, "BMP palette of %llu entries", (unsigned long long)entries);
    }
    // Rows are padded to four bytes. 5 pixels of 24 bits fill 15 bytes and have a stride of 16.
    const uint64_t rowBytes = (h.width * bits + 7) / 8, stride = (h.width * bits + 31) / 32 * 4;
    // The last row may lack its padding, so it counts with rowBytes only. CheckSize has ruled out
    // a height of 0, which would wrap here.
    const uint64_t end = dataOffset + stride * (h.height - 1) + rowBytes;
    if (end > b.size) return Truncated(h, end, b.size, "the pixel rows");
    // The decoder looks indices up in a table that only the palette's entries initialise, so an
    // index past them would come out as whatever the stack held.
    if (bits <= 8 && entries < (1u << bits)) {
        for (uint64_t y = 0; y < h.height; ++y) {
            const uint8_t* row = b.p + dataOffset + y * stride;
            for (uint64_t x = 0; x < h.width; ++x) {
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const uint32_t shift = uint32_t(8 - bits - (x * bits) % 8);
                const uint32_t index = row[x * bits / 8] >> shift & ((1u << bits) - 1);
                if (index >= entries)
                    return Reject(h, "BMP pixel uses colour %u of a %llu-colour palette", index,
                                  (unsigned long long)entries);
            }
        }
    }

    h.format = bits <= 8 ? D3DFMT_A8R8G8B8 : bits == 24 ? D3DFMT_R8G8B8 : D3DFMT_X8R8G8B8;
    h.forceOpaque = true;
    return true;
}

// ---------------------------------------------------------------------------------------------

bool ProbeHeader(const void* data, size_t size, Header& h) {
    const Bytes b{static_cast<const uint8_t*>(data), size};
    if (IsPng(b)) return ProbePng(b, h);
    if (IsJpeg(b)) return ProbeJpeg(b, h);
    if (IsBmp(b)) return ProbeBmp(b, h);
    if (LooksLikeTga(b)) return ProbeTga(b, h);
    return Reject(h, "not a TGA, PNG, JPEG or BMP file (%zu bytes)", size);
}

// Separates a missing buffer, which is a caller's error, from bytes that were examined and
// refused.
HRESULT ReadHeader(const void* data, size_t size, Header& h) {
    if (!data || size == 0) {
        DebugOutput("image file: no data given");
        return D3DERR_INVALIDCALL;
    }
    const bool ok = ProbeHeader(data, size, h);
    if (!ok) {
        DebugOutputF("image file rejected: %s", h.problem);
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

// Narrowing is harmless after a successful ReadHeader, since the size has then passed
// ImageSizeAllowed.
D3DXIMAGE_INFO InfoOf(const Header& h) { return {uint32_t(h.width), uint32_t(h.height), 1, 1, h.format}; }

// stb_image's buffers must go back through its own free function, on the early returns too.
struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

bool DeclaredImageSize(const void* data, size_t size, uint64_t& width, uint64_t& height) {
    if (!data || size == 0) return false;
    Header h;
    // The result is ignored on purpose: a file refused for its size has its numbers stored by
    // then, while one refused earlier leaves zeros. Nothing is logged on this path.
    ProbeHeader(data, size, h);
    width = h.width;
    height = h.height;
    return width != 0 && height != 0;
}

HRESULT GetImageInfoFromMemory(const void* data, size_t size, D3DXIMAGE_INFO& info) {
    Header h;
    if (const HRESULT hr = ReadHeader(data, size, h); FAILED(hr)) return hr;
    info = InfoOf(h);
    return D3D_OK;
}

HRESULT DecodeImage(const void* data, size_t size, Image& out, D3DXIMAGE_INFO* info) {
    Header h;
    if (const HRESULT hr = ReadHeader(data, size, h); FAILED(hr)) return hr;
    // stb_image takes the length as an int, so a larger buffer cannot be passed on.
    if (size > size_t(INT_MAX)) {
        DebugOutputF("image file rejected: %s file of %zu bytes is too large to decode", TypeName(h.type), size);
        return D3DXERR_INVALIDDATA;
    }

    int width = 0, height = 0, channels = 0;
    // Asking for 4 channels makes the decoder deliver RGBA for every file type, which the
    // conversion loop depends on.
    const std::unique_ptr<stbi_uc, StbFree> rgba(
        stbi_load_from_memory(static_cast<const stbi_uc*>(data), int(size), &width, &height, &channels, 4));
    if (!rgba) {
        const char* reason = stbi_failure_reason();
        // stb_image reports both cases with a null result; only the reason text tells lack of
        // memory from bad data.
        if (reason && std::strcmp(reason, "outofmem") == 0) {
            DebugOutputF("image file: out of memory decoding a %llu x %llu %s image", (unsigned long long)h.width,
                         (unsigned long long)h.height, TypeName(h.type));
            return E_OUTOFMEMORY;
        }
        DebugOutputF("image file rejected: %s data is corrupt (%s)", TypeName(h.type), reason ? reason : "no reason");
        return D3DXERR_INVALIDDATA;
    }
    // The image is built from the decoder's size and `info` from the header's, so the two must
    // agree.
    if (uint64_t(width) != h.width || uint64_t(height) != h.height) {
        DebugOutputF("image file rejected: %s decoded to %d x %d pixels, its header says %llu x %llu", TypeName(h.type),
                     width, height, (unsigned long long)h.width, (unsigned long long)h.height);
        return D3DXERR_INVALIDDATA;
    }

    Image image;
    if (const HRESULT hr = MakeImage(uint32_t(width), uint32_t(height), image); FAILED(hr)) {
        DebugOutput("image file: out of memory for the decoded pixels");
        return hr;
    }
    const stbi_uc* s = rgba.get();
    const uint32_t alphaOr = h.forceOpaque ? 0xFF000000u : 0;
    for (uint32_t& texel : image.pixels) {
        // Reorders R, G, B, A bytes into one ARGB value: 10 20 30 FF becomes 0xFF102030. For BMP
        // alphaOr then forces the top byte to FF.
        texel = (uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]) | alphaOr;
        s += 4;
    }
    if (h.rightToLeft) {
        for (uint32_t y = 0; y < image.height; ++y) {
            uint32_t* row = image.pixels.data() + size_t(y) * image.width;
            std::reverse(row, row + image.width);
        }
    }
    // `out` and `info` are written only here, so a failed call leaves both as they were.
    out = std::move(image);
    if (info) *info = InfoOf(h);
    return D3D_OK;
}

}  // namespace ombrel::gfx::d3dx
