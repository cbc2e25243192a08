/*
 * Covers MemoryFile, a stdio-like handle over bytes held in memory: reading, seeking and telling,
 * the results for a null handle, and where Open finds its bytes. The fixture opens a ten-byte
 * file, and each table row first seeks to its own start so that rows do not depend on one another.
 * Open has two forms: one is given the archive, the other uses the one set by SetActiveArchive.
 */
#include "archive/memory_file.h"

#include <gtest/gtest.h>

#include "archive/assets.h"
#include "archive/qpk_archive.h"
#include "test_files.h"

namespace ombrel {
namespace {

using test::Bytes;
using test::ToBytes;

class MemoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = MemoryFile::Open(nullptr, dir.Write("ten", ToBytes("0123456789")).c_str());
        ASSERT_NE(file, nullptr);
    }
    // GoogleTest calls this even when SetUp failed, and Close accepts the null handle left in that
    // case.
    void TearDown() override { MemoryFile::Close(file); }

    test::ScratchDir dir;
    MemoryFile* file = nullptr;
};

TEST_F(MemoryFileTest, ReadsWholeElementsAndStopsAtTheEnd) {
    struct Case { int32_t from; uint32_t elementSize, count, returned; int32_t after; const char* bytes; };
    // Read copies whatever is left but counts whole elements: from 6, five 2-byte elements want 10
    // bytes, 4 remain, and 2 is returned. In the last row the product cut to 32 bits would be 1,
    // so a 32-bit multiplication would copy one byte instead of the remaining eight.
    const Case cases[] = {
        {0, 1, 4, 4, 4, "0123"},
        {7, 4, 1, 0, 10, "789"},  // 3 bytes copied, no whole element
        {6, 2, 5, 2, 10, "6789"},
        {10, 1, 1, 0, 10, ""},
        {0, 0, 5, 0, 0, ""},
        {2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 10, "23456789"},  // a product that overflows 32 bits
    };
    for (const Case& c : cases) {
        MemoryFile::Seek(file, c.from, 0);
        // The file's ten bytes at most leave zeros behind them, so the buffer can be compared as a
        // C string.
        char out[16] = {};
        EXPECT_EQ(MemoryFile::Read(out, c.elementSize, c.count, file), c.returned) << c.from << " " << c.elementSize;
        EXPECT_EQ(MemoryFile::Tell(file), c.after);
        EXPECT_STREQ(out, c.bytes);
    }
}

TEST_F(MemoryFileTest, SeeksFromEachOriginAndClamps) {
    struct Case { int32_t start, offset; int origin; int32_t expected; };
    // Origins 0, 1 and 2 count from the start, the position and the end: -3 from the end of ten
    // bytes is 7. The INT32_MAX row needs a sum wider than 32 bits, because 5 + INT32_MAX would
    // wrap instead of stopping at 10.
    const Case cases[] = {
        {5, 3, 0, 3}, {5, 3, 1, 8}, {5, -3, 2, 7},
        {5, -10, 0, 0}, {5, 20, 1, 10}, {5, 4, 2, 10}, {5, -20, 2, 0},
        {5, 3, 7, 5},  // unknown origin leaves the position
        {5, INT32_MAX, 1, 10}, {5, INT32_MIN, 1, 0},
    };
    for (const Case& c : cases) {
        MemoryFile::Seek(file, c.start, 0);
        // Seek reports 0 even when it clamps or ignores the origin, so only Tell shows where the
        // position went.
        EXPECT_EQ(MemoryFile::Seek(file, c.offset, c.origin), 0);
        EXPECT_EQ(MemoryFile::Tell(file), c.expected) << c.offset << " from " << c.origin;
    }
}

TEST(MemoryFile, NullHandles) {
    char out[4];
    EXPECT_EQ(MemoryFile::Read(out, 1, 4, nullptr), 0u);
    EXPECT_EQ(MemoryFile::Seek(nullptr, 0, 0), 1);
    EXPECT_EQ(MemoryFile::Tell(nullptr), -1);
    EXPECT_EQ(MemoryFile::Close(nullptr), -1);
}

TEST(MemoryFile, OpensFromTheArchiveWhenItHoldsTheNameElseFromDisk) {
    test::ScratchDir dir;
    test::RawArchive raw;
    raw.Add(dir.Path("font.tga"), ToBytes("archived"), 1);
    QpkArchive archive;
    ASSERT_TRUE(archive.Open(dir.Write("a.qpk", raw.Image())));
    dir.Write("font.tga", ToBytes("on disk"));
    dir.Write("other.tga", ToBytes("loose"));

    SetActiveArchive(&archive);
    for (auto [name, expected] : {std::pair{"font.tga", "archived"}, std::pair{"other.tga", "loose"}}) {
        MemoryFile* f = MemoryFile::Open(dir.Path(name).c_str());
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(Bytes(f->data.begin(), f->data.end()), ToBytes(expected));
        EXPECT_EQ(f->size, int32_t(std::string_view(expected).size()));
        EXPECT_EQ(f->position, 0);
        MemoryFile::Close(f);
    }
    EXPECT_EQ(MemoryFile::Open(dir.Path("nowhere.tga").c_str()), nullptr);
    // The active archive is a plain pointer to a local object, so it must be cleared before this
    // test returns. Clearing it also makes the next Open read the disk copy of the same name.
    SetActiveArchive(nullptr);
    MemoryFile* f = MemoryFile::Open(dir.Path("font.tga").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Bytes(f->data.begin(), f->data.end()), ToBytes("on disk"));
    MemoryFile::Close(f);
}

TEST(MemoryFile, AnArchivedEntryThatCannotBeDecodedGivesNoHandle) {
    test::ScratchDir dir;
    test::RawArchive raw;
    // The entry claims zlib and 100 bytes, but its stored bytes are no zlib stream, so decoding
    // fails.
    raw.AddStored("broken.mp3", 100, 1, ToBytes("not zlib at all"));
    QpkArchive archive;
    ASSERT_TRUE(archive.Open(dir.Write("a.qpk", raw.Image())));
    dir.Write("broken.mp3", ToBytes("loose copy"));
    EXPECT_EQ(MemoryFile::Open(&archive, "broken.mp3"), nullptr);
}

}  // namespace
}  // namespace ombrel
