/*
 * Tests opening archives, looking up names, fetching entries, layering one archive over another
 * and refusing damaged files. Many tests assemble an image with RawArchive, write it to the
 * fixture's scratch directory, open it and compare what Fetch returns; the damaged cases change or
 * cut off bytes at offsets worked out from the layout. The writer is tested the other way round:
 * its output is read back through QpkArchive or compared byte for byte with RawArchive's.
 */
#include "archive/qpk_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/qpk_writer.h"
#include "test_files.h"

namespace ombrel {
namespace {

using test::Bytes;
using test::ToBytes;

// Null and empty entries both come back as no bytes here, so tests that must tell them apart call
// Fetch themselves.
Bytes Fetched(const QpkArchive& archive, std::string_view name) {
    const Buffer b = archive.Fetch(name);
    return b ? Bytes(b.begin(), b.end()) : Bytes{};
}

class QpkArchiveTest : public ::testing::Test {
protected:
    test::ScratchDir dir;
    QpkArchive archive;
};

TEST_F(QpkArchiveTest, OpensAndFetchesEveryEntry) {
    Bytes big(70000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i % 13);
    test::RawArchive raw;
    // The directory block is compressed too, so Open has to decode it before it can read any
    // record.
    raw.directoryFilter = 1;
    raw.Add("farmi.zcb", ToBytes("scene bytes"), 0).Add("tex/wall.tga", big, 1).Add("empty", {}, 1);
    ASSERT_TRUE(archive.Open(dir.Write("a.qpk", raw.Image())));

    // The odd starting value shows that Fetch really writes the size.
    uint32_t size = 99;
    const Buffer scene = archive.Fetch("farmi.zcb", size);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(Bytes(scene.begin(), scene.end()), ToBytes("scene bytes"));
    EXPECT_EQ(Fetched(archive, "tex/wall.tga"), big);
    EXPECT_EQ(archive.GetEntrySize("tex/wall.tga"), 70000u);
    // An entry of no bytes is a non-null Buffer of size 0, whereas a missing name gives null.
    const Buffer empty = archive.Fetch("empty", size);
    EXPECT_TRUE(empty);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(archive.EntryCount(), 3u);
    EXPECT_EQ(archive.Entry(1).name, "tex/wall.tga");
    EXPECT_EQ(archive.Entry(1).filterCode, 1u);
}

TEST_F(QpkArchiveTest, MissingNamesAndLetterCase) {
    test::RawArchive raw;
    raw.Add("Font.tga", ToBytes("upper")).Add("font.tga", ToBytes("lower!"));
    ASSERT_TRUE(archive.Open(dir.Write("a.qpk", raw.Image())));
    EXPECT_EQ(Fetched(archive, "Font.tga"), ToBytes("upper"));
    EXPECT_EQ(Fetched(archive, "font.tga"), ToBytes("lower!"));
    uint32_t size = 7;
    EXPECT_FALSE(archive.Fetch("FONT.TGA", size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(archive.GetEntrySize("FONT.TGA"), 0u);
    EXPECT_FALSE(archive.Contains("font"));
    EXPECT_FALSE(archive.Contains(std::string_view("font.tga\0x", 10)));  // names are compared over their whole length
}

TEST_F(QpkArchiveTest, FindsAnArchiveAppendedToAnotherFile) {
    test::RawArchive raw;
    raw.Add("ombrel.mp3", ToBytes("ID3 music"), 1);
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // ELF would be read as part of it.
    const Bytes host = ToBytes("\x7f" "ELF pretend program bytes");
    // Offsets inside the image still count from its own first byte, so the reader must add the
    // host's length to them.
    ASSERT_TRUE(archive.Open(dir.Write("ombrel", test::Appended(host, raw.Image()))));
    EXPECT_EQ(Fetched(archive, "ombrel.mp3"), ToBytes("ID3 music"));
}

TEST_F(QpkArchiveTest, RejectsFilesThatHoldNoArchive) {
    test::RawArchive raw;
    raw.Add("a", ToBytes("x"));
    const Bytes image = raw.Image();
    Bytes wrongLength = test::Appended(ToBytes("host"), image);
    // The trailer is a four-byte length and "3QPK", so this is the length's low byte. The image is
    // 40 bytes and the length 48 with the trailer; 47 makes the archive seem to start at byte 5 of
    // the file instead of 4.
    wrongLength[wrongLength.size() - 8] -= 1;  // one byte short of the "QPK3"
    Bytes tooLong = test::Appended(ToBytes("host"), image);
    // This is the length's top byte, which turns 48 into more than two billion in a file of 52
    // bytes.
    tooLong[tooLong.size() - 5] = 0x7F;  // further back than the file's start
    Bytes badMagic = image;
    badMagic[3] = '4';
    struct Case { const char* name; Bytes bytes; };
    for (const Case& c : {Case{"plain", ToBytes("neither a header nor a trailer")}, Case{"short", ToBytes("QP")},
                          Case{"empty", {}}, Case{"wrong-length", wrongLength}, Case{"too-long", tooLong},
                          Case{"bad-magic", badMagic}}) {
        QpkArchive a;
        EXPECT_FALSE(a.Open(dir.Write(c.name, c.bytes))) << c.name;
        EXPECT_EQ(a.EntryCount(), 0u) << c.name;
    }
    EXPECT_FALSE(archive.Open(dir.Path("does-not-exist")));
}

TEST_F(QpkArchiveTest, EmptyDirectoryOpens) {
    // With no entries the image is 20 bytes: the 12-byte header and a directory block of two words
    // with nothing after them.
    const test::RawArchive raw;
    ASSERT_TRUE(archive.Open(dir.Write("a.qpk", raw.Image())));
    EXPECT_EQ(archive.EntryCount(), 0u);
    EXPECT_FALSE(archive.Contains(""));
}

TEST_F(QpkArchiveTest, LaterArchivesOverrideEntryByEntry) {
    test::RawArchive first, second;
    first.Add("farmi.scr", ToBytes("old script"), 0).Add("white.tga", ToBytes("white"), 0);
    second.Add("farmi.scr", ToBytes("new script, longer"), 1);
    ASSERT_TRUE(archive.Open(dir.Write("first.qpk", first.Image())));
    ASSERT_TRUE(archive.Open(dir.Write("second.qpk", second.Image())));
    EXPECT_EQ(Fetched(archive, "farmi.scr"), ToBytes("new script, longer"));
    EXPECT_EQ(archive.GetEntrySize("farmi.scr"), 18u);
    EXPECT_EQ(Fetched(archive, "white.tga"), ToBytes("white"));
    // The two archives hold three records but two names. The later farmi.scr takes over the
    // earlier one's place, so entry 0 now carries the second archive's filter code.
    EXPECT_EQ(archive.EntryCount(), 2u);
    EXPECT_EQ(archive.Entry(0).filterCode, 1u);
}

TEST_F(QpkArchiveTest, UndecodableEntriesFetchAsNullButKeepTheirSize) {
    test::RawArchive raw;
    raw.AddStored("outer", 3, 0x01000000, ToBytes("abc"));  // nothing decodes the top byte
    raw.AddStored("short", 10, 0, ToBytes("abc"));          // decodes to fewer bytes than stated
    Bytes stream = test::ZlibStored(ToBytes("hello world"));
    raw.AddStored("long", 5, 1, stream);                     // zlib cuts at 11, the directory says 5
    // AddStored took its own copy, so this change does not reach the "long" entry above.
    stream[4] = 0x09;                                        // no such compression method
    raw.AddStored("corrupt", 11, 1, stream);
    // The directory and the block state the same size, so comparing the two cannot expose it; the
    // decoder has to refuse it.
    raw.AddStored("huge", 0xFFFFFFF0u, 1, test::ZlibStored(ToBytes("x"), 0xFFFFFFF0u));
    ASSERT_TRUE(archive.Open(dir.Write("a.qpk", raw.Image())));
    for (const char* name : {"outer", "short", "long", "corrupt", "huge"}) {
        uint32_t size = 0;
        EXPECT_FALSE(archive.Fetch(name, size)) << name;
        // The size still comes from the directory when decoding fails, so callers must test the
        // Buffer, not the size, to learn whether they have data.
        EXPECT_EQ(size, archive.GetEntrySize(name)) << name;
        EXPECT_NE(size, 0u) << name;
    }
}

TEST_F(QpkArchiveTest, DirectoryParseStopsAtTheDecodedBytes) {
    test::RawArchive raw;
    raw.Add("kept", ToBytes("1")).Add("cut-off", ToBytes("22"));
    Bytes directory = raw.Directory();
    // The second record is 21 bytes, 14 fixed and 7 of name, so the cut leaves four letters of
    // "cut-off". The first record is untouched and must survive.
    directory.resize(directory.size() - 3);  // the second record's name runs past the end
    ASSERT_TRUE(archive.Open(dir.Write("a.qpk", raw.Image(&directory))));
    EXPECT_EQ(Fetched(archive, "kept"), ToBytes("1"));
    EXPECT_FALSE(archive.Contains("cut-off"));

    // A stated size below the decoded length ends the parse early; above it changes nothing.
    const Bytes full = raw.Directory();
    // A record has three four-byte words and a two-byte name length, 14 bytes, then the name: 18
    // in all for "kept".
    const uint32_t oneRecord = 14 + 4;
    QpkArchive small, large;
    ASSERT_TRUE(small.Open(dir.Write("b.qpk", raw.Image(&full, &oneRecord))));
    EXPECT_EQ(small.EntryCount(), 1u);
    const uint32_t beyond = 100000;
    ASSERT_TRUE(large.Open(dir.Write("c.qpk", raw.Image(&full, &beyond))));
    EXPECT_EQ(large.EntryCount(), 2u);
}

TEST_F(QpkArchiveTest, BlocksThatRunPastTheFileAreRefused) {
    test::RawArchive raw;
    raw.Add("file", ToBytes("0123456789"));
    const Bytes image = raw.Image();

    Bytes directoryTooLong = image;
    // The directory block is a filter word, a stored size and the bytes, so this is the low byte
    // of that size. It turns 18 into 255, past the end of a 52-byte file.
    directoryTooLong[image.size() - raw.Directory().size() - 4] = 0xFF;  // stored size of the directory
    EXPECT_FALSE(archive.Open(dir.Write("dir.qpk", directoryTooLong)));

    Bytes entryTooLong = image;
    // The first entry's size word follows the 12-byte header. Its 10 becomes 255, but the
    // directory is intact, so Open succeeds and only Fetch fails.
    entryTooLong[12] = 0xFF;  // stored size of the entry
    ASSERT_TRUE(archive.Open(dir.Write("entry.qpk", entryTooLong)));
    EXPECT_FALSE(archive.Fetch("file"));

    Bytes truncated = image;
    // Only the header is left, and it points to a directory at byte 26.
    truncated.resize(12);
    EXPECT_FALSE(QpkArchive().Open(dir.Write("truncated.qpk", truncated)));
}

TEST_F(QpkArchiveTest, FetchReadsTheFileAgainEachTime) {
    test::RawArchive raw;
    raw.Add("file", ToBytes("data"));
    const std::string path = dir.Write("a.qpk", raw.Image());
    ASSERT_TRUE(archive.Open(path));
    EXPECT_EQ(Fetched(archive, "file"), ToBytes("data"));
    // The directory stays in memory after Open while entry bytes are read on demand. With the file
    // gone, the size is still known but the data is not.
    std::remove(path.c_str());
    uint32_t size = 0;
    EXPECT_FALSE(archive.Fetch("file", size));
    EXPECT_EQ(size, 4u);
}

TEST_F(QpkArchiveTest, CloseEmptiesAndAllowsReuse) {
    test::RawArchive raw;
    raw.Add("a", ToBytes("1"));
    const std::string path = dir.Write("a.qpk", raw.Image());
    ASSERT_TRUE(archive.Open(path));
    archive.Close();
    EXPECT_FALSE(archive.Contains("a"));
    EXPECT_EQ(archive.EntryCount(), 0u);
    // The same object must open again after Close, with nothing left of its earlier state in the
    // way.
    ASSERT_TRUE(archive.Open(path));
    EXPECT_EQ(Fetched(archive, "a"), ToBytes("1"));
}

TEST(QpkNameHash, MixesEachByteIntoTheShiftedHash) {
    // Expected values worked out independently of this code.
    struct Case { std::string_view name; int32_t hash; };
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 203423842},
        {"\xff\xfe", 534774014},                 // bytes count as unsigned
        {"farmi.zcb", -1981197207},
        {"white.tga2", -1382467045},              // the shift of a negative hash keeps its sign
        {"farmi.zcb/", -1928250107},
    };
    for (const Case& c : cases) EXPECT_EQ(QpkArchive::NameHash(c.name), c.hash) << c.name;
}

TEST_F(QpkArchiveTest, ManyEntriesWithCollidingBucketsAllResolve) {
    QpkWriter writer;
    ASSERT_TRUE(writer.Begin(dir.Path("many.qpk")));
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "textures/t" + std::to_string(i) + ".tga";
        // Each entry holds its own name as data, so a lookup that lands on a wrong entry shows up
        // in the bytes. Odd entries are compressed and even ones plain.
        const Bytes data = ToBytes(name);
        ASSERT_TRUE(writer.Add(name, data.data(), uint32_t(data.size()), i % 2));
    }
    ASSERT_TRUE(writer.Finish());
    ASSERT_TRUE(archive.Open(dir.Path("many.qpk")));
    ASSERT_EQ(archive.EntryCount(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "textures/t" + std::to_string(i) + ".tga";
        ASSERT_EQ(Fetched(archive, name), ToBytes(name));
    }
    EXPECT_FALSE(archive.Contains("textures/t3000.tga"));
}

TEST_F(QpkArchiveTest, WriterOutputMatchesTheByteLayout) {
    QpkWriter writer;
    const Bytes a = ToBytes("alpha"), b = ToBytes("beta");
    ASSERT_TRUE(writer.Begin(dir.Path("w.qpk")));
    ASSERT_TRUE(writer.Add("a", a.data(), 5, 0));
    ASSERT_TRUE(writer.Add("b", b.data(), 4, 0));
    // Code 0 keeps the directory plain, as RawArchive does by default; otherwise the two images
    // would differ.
    ASSERT_TRUE(writer.Finish(0));
    test::RawArchive raw;
    raw.Add("a", a).Add("b", b);
    FILE* f = std::fopen(dir.Path("w.qpk").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The expected image is 67 bytes, so this leaves room to notice extra bytes at the end.
    Bytes written(1000);
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    EXPECT_EQ(written, raw.Image());
}

TEST_F(QpkArchiveTest, AbandonedOrFailedWritesLeaveNoFile) {
    {
        // The block destroys the writer before any Finish, and that alone must clear away what it
        // wrote.
        QpkWriter writer;
        ASSERT_TRUE(writer.Begin(dir.Path("gone.qpk")));
        const Bytes x = ToBytes("x");
        ASSERT_TRUE(writer.Add("x", x.data(), 1, 1));
        EXPECT_FALSE(writer.Add("y", x.data(), 1, 0x01000000));
        EXPECT_EQ(writer.error(), "unknown filter code");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("gone.qpk")));
    // Checking the whole directory also catches a leftover under some other name, such as a
    // temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("")));
    QpkWriter writer;
    EXPECT_FALSE(writer.Begin(dir.Path("no/such/dir.qpk")));
}

}  // namespace
}  // namespace ombrel
