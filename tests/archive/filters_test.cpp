/*
 * Exercises the filters a stored block can use: the registry that finds them by id, the delta
 * coders, the zlib filter, and the chain that one 32-bit code selects. Known bytes, a plain
 * running sum and zlib's own functions serve as references, so an encoder and a decoder that share
 * a mistake cannot pass just by undoing each other. When a chain decodes, decompression comes
 * first and the delta second.
 */
#include "archive/filters.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "test_files.h"

namespace ombrel {
namespace {

using test::Bytes;

Bytes ToVector(const Buffer& b) { return Bytes(b.begin(), b.end()); }

TEST(FilterRegistry, ListsTheFiveFiltersLastRegisteredFirst) {
    std::vector<std::string> names;
    for (const QpkFilter* f = FirstFilter(); f; f = f->next()) names.push_back(f->name());
    EXPECT_EQ(names, (std::vector<std::string>{"ZLIB", "None", "Delta8", "Delta32", "Delta16"}));
}

TEST(FilterRegistry, FindsByExactId) {
    struct Case { uint32_t id; const char* name; const char* description; };
    for (const Case& c : {Case{0, "None", "No compression"}, Case{1, "ZLIB", nullptr},
                          Case{0x10000, "Delta8", "8-bit delta encoding"},
                          Case{0x20000, "Delta16", "16-bit delta encoding"},
                          Case{0x30000, "Delta32", "32-bit delta encoding"}}) {
        const QpkFilter* f = FindFilter(c.id);
        ASSERT_NE(f, nullptr) << c.id;
        EXPECT_STREQ(f->name(), c.name);
        // A null description in the table leaves that filter's text unchecked.
        if (c.description) {
            EXPECT_STREQ(f->description(), c.description);
        }
    }
    // A lookup takes one whole id, not a chain code: 0x20001 combines the ids of Delta16 and ZLIB,
    // yet no single filter answers to it.
    for (uint32_t missing : {2u, 0x20001u, 0x40000u, 0x1000000u}) EXPECT_EQ(FindFilter(missing), nullptr) << missing;
}

struct DeltaCase {
    uint32_t id;
    Bytes plain;
    Bytes encoded;
};

TEST(DeltaFilters, EncodeAndDecodeKnownBlocks) {
    // Each unit is stored as its difference from the unit before, little-endian and wrapping at
    // the unit's width: 0x15 after 0x20 gives 0xF5, and 3 after 5 in 32 bits gives 0xFFFFFFFE. The
    // first unit and the bytes after the last whole unit stay as they are.
    const DeltaCase cases[] = {
        {0x20000, {0x01, 0x00, 0x03, 0x00, 0x07}, {0x01, 0x00, 0x02, 0x00, 0x07}},  // trailing byte kept
        {0x10000, {0x10, 0x20, 0x15}, {0x10, 0x10, 0xF5}},                          // wraps below zero
        {0x30000, {0xAA, 0xBB, 0xCC}, {0xAA, 0xBB, 0xCC}},                          // no whole unit
        {0x30000, {5, 0, 0, 0, 3, 0, 0, 0, 9}, {5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 9}},
        {0x20000, {0xFF, 0xFF, 0x01, 0x00}, {0xFF, 0xFF, 0x02, 0x00}},  // carries across the unit's bytes
        {0x10000, {}, {}},
    };
    for (const DeltaCase& c : cases) {
        const QpkFilter* f = FindFilter(c.id);
        EXPECT_EQ(ToVector(f->Encode(c.plain.data(), uint32_t(c.plain.size()))), c.encoded) << f->name();
        const Buffer decoded = f->Decode(c.encoded.data(), uint32_t(c.encoded.size()));
        // The empty block must also decode to a non-null Buffer, since null means failure.
        ASSERT_TRUE(decoded) << f->name();
        EXPECT_EQ(ToVector(decoded), c.plain) << f->name();
    }
}

// The vector decoder works in 16- and 32-byte blocks with a carried sum; check it against a
// plain running sum at every length around the block edges, and on a large random block.
TEST(DeltaFilters, VectorDecodeMatchesRunningSum) {
    // The fixed seed gives the same bytes on every run, so a failing size can be reproduced.
    std::mt19937 rng(7);
    for (unsigned unit : {1u, 2u, 4u}) {
        for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(31), size_t(32),
                            size_t(33), size_t(47), size_t(63), size_t(64), size_t(65), size_t(1000003)}) {
            Bytes in(size);
            for (uint8_t& b : in) b = uint8_t(rng());
            Bytes expected = in;
            // Bytes past the last whole unit are left alone: with unit 4 and size 17, whole is 16
            // and byte 16 keeps its value.
            const size_t whole = size / unit * unit;
            // Adds the previous, already decoded unit byte by byte from the lowest, and drops the
            // carry out of the top byte. With unit 2, FF FF followed by 02 00: 02 + FF gives 01
            // carry 1, then 00 + FF + 1 gives 00, so the second unit decodes to 1.
            for (size_t i = unit; i < whole; i += unit) {
                uint64_t carry = 0;
                for (size_t k = 0; k < unit; ++k) {
                    const uint64_t sum = uint64_t(expected[i + k]) + expected[i - unit + k] + carry;
                    expected[i + k] = uint8_t(sum);
                    carry = sum >> 8;
                }
            }
            Bytes out(size);
            DeltaDecode(unit, in.data(), out.data(), size);
            ASSERT_EQ(out, expected) << "unit " << unit << " size " << size;
            Bytes back(size);
            DeltaEncode(unit, out.data(), back.data(), size);
            ASSERT_EQ(back, in) << "unit " << unit << " size " << size;
        }
    }
}

TEST(ZlibFilter, StoresSizeThenStreamAndRoundTrips) {
    Bytes data;
    for (int i = 0; i < 5000; ++i) data.push_back(uint8_t(i * i % 251));
    const QpkFilter* zlib = FindFilter(1);
    const Buffer stored = zlib->Encode(data.data(), uint32_t(data.size()));
    ASSERT_TRUE(stored);
    ASSERT_GT(stored.size(), 4u);
    // Reads the two low bytes of the size word, which are enough for 5000 (0x1388, stored as 88
    // 13).
    EXPECT_EQ(stored.data()[0] | stored.data()[1] << 8, 5000);
    Bytes inflated(data.size());
    uLongf length = uLongf(inflated.size());
    // zlib's own function reads the rest, which shows that a plain zlib stream follows the four
    // size bytes.
    ASSERT_EQ(uncompress(inflated.data(), &length, stored.data() + 4, uLong(stored.size() - 4)), Z_OK);
    EXPECT_EQ(inflated, data);
    EXPECT_EQ(ToVector(zlib->Decode(stored.data(), uint32_t(stored.size()))), data);
}

TEST(ZlibFilter, DecodeHandlesDishonestBlocks) {
    const QpkFilter* zlib = FindFilter(1);
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 7);

    // A stated size below the real length cuts the file there.
    const Bytes cut = test::ZlibStored(data, 1000);
    EXPECT_EQ(ToVector(zlib->Decode(cut.data(), uint32_t(cut.size()))), Bytes(data.begin(), data.begin() + 1000));
    // A complete stream shorter than stated yields what it holds; the archive rejects it later.
    const Bytes longer = test::ZlibStored(data, 4000);
    EXPECT_EQ(zlib->Decode(longer.data(), uint32_t(longer.size())).size(), 3000u);

    Bytes corrupt = test::ZlibStored(data);
    // Byte 4 is the first byte of the zlib stream, just after the size word.
    corrupt[4] = 0x09;  // no such compression method
    Bytes truncated = test::ZlibStored(data);
    // Here the stream itself lacks its end, unlike `longer` above, whose stream is complete and
    // only shorter than stated.
    truncated.resize(truncated.size() / 2);
    Bytes empty = {5, 0, 0, 0};  // a size word and no stream at all
    Bytes impossible = test::ZlibStored(data, 0x7FFFFFFF);  // far beyond what deflate allows
    Bytes tooShort = {0x10, 0x00, 0x00};
    // Each of these must give null, which callers can tell apart from a file of no bytes.
    for (const Bytes* bad : {&corrupt, &truncated, &empty, &impossible, &tooShort}) {
        EXPECT_FALSE(zlib->Decode(bad->data(), uint32_t(bad->size())));
    }
    // Empty data still has a real zlib stream behind its size word, so it decodes to a non-null
    // Buffer of size 0. `empty` above has no stream and fails.
    const Bytes nothing = test::ZlibStored({});
    const Buffer none = zlib->Decode(nothing.data(), uint32_t(nothing.size()));
    ASSERT_TRUE(none);
    EXPECT_EQ(none.size(), 0u);
}

TEST(DecodeChain, RoundTripsEveryCode) {
    Bytes data;
    // 4099 is not a multiple of 2 or 4, so the 16-bit delta leaves one byte over and the 32-bit
    // delta three.
    for (int i = 0; i < 4099; ++i) data.push_back(uint8_t((i * 3) ^ (i >> 4)));
    for (uint32_t code : {0u, 1u, 0x10000u, 0x10001u, 0x20000u, 0x20001u, 0x30000u, 0x30001u}) {
        const Buffer stored = EncodeChain(data.data(), uint32_t(data.size()), code);
        ASSERT_TRUE(stored) << code;
        const Buffer decoded = DecodeChain(stored.data(), uint32_t(stored.size()), code);
        ASSERT_TRUE(decoded) << code;
        // Even code 0, which changes nothing, must give a Buffer of its own and not hand back the
        // input's memory.
        EXPECT_NE(decoded.data(), stored.data());
        EXPECT_EQ(ToVector(decoded), data) << code;
    }
}

TEST(DecodeChain, StagesAreChosenByTheirBits) {
    const Bytes data = {1, 2, 4, 8};
    // Bits 8..15 fall back to the low byte: 0x0101 selects zlib.
    const Bytes zlibStored = test::ZlibStored(data);
    EXPECT_EQ(ToVector(DecodeChain(zlibStored.data(), uint32_t(zlibStored.size()), 0x0101)), data);
    // No filter lives in the top byte, at main id 2, or at inner id 0x40000.
    for (uint32_t code : {0x01000000u, 0x01000001u, 2u, 0x40000u}) {
        // Both functions must refuse the same codes, so that a code reported as known is one the
        // chain has filters for.
        EXPECT_FALSE(DecodeChain(data.data(), uint32_t(data.size()), code)) << code;
        EXPECT_FALSE(IsKnownFilterCode(code)) << code;
    }
    // Delta applies after decompression: encoded 8-bit deltas of 1 2 4 8 are 1 1 2 4.
    const Bytes deltas = test::ZlibStored({1, 1, 2, 4});
    EXPECT_EQ(ToVector(DecodeChain(deltas.data(), uint32_t(deltas.size()), 0x10001)), data);
}

}  // namespace
}  // namespace ombrel
