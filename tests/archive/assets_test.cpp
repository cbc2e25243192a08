/*
 * Checks the ways of reading a whole file into a Buffer: straight from disk with a status, by the
 * rule that stays within an open archive, and by the rule that falls back to the disk. The second
 * test stores different contents under one name in the archive and on disk, so the bytes returned
 * show which source was used.
 */
#include "archive/assets.h"

#include <gtest/gtest.h>

#include "archive/qpk_archive.h"
#include "test_files.h"

namespace ombrel {
namespace {

using test::Bytes;
using test::ToBytes;

// Turns a null Buffer into the text "<null>", so a refused read cannot pass for an empty file.
Bytes Of(const Buffer& b) { return b ? Bytes(b.begin(), b.end()) : ToBytes("<null>"); }

TEST(Assets, ReadFileFromDiskReportsWhyItFailed) {
    test::ScratchDir dir;
    DiskRead status;
    EXPECT_EQ(Of(ReadFileFromDisk(dir.Write("f", ToBytes("abc")).c_str(), &status)), ToBytes("abc"));
    EXPECT_EQ(status, DiskRead::Ok);
    const Buffer empty = ReadFileFromDisk(dir.Write("e", {}).c_str(), &status);
    EXPECT_TRUE(empty);
    EXPECT_EQ(empty.size(), 0u);
    // Path("") names the scratch directory itself, which must count as unopenable just like a
    // missing file.
    for (const std::string& bad : {dir.Path("missing"), dir.Path("")}) {
        EXPECT_FALSE(ReadFileFromDisk(bad.c_str(), &status)) << bad;
        EXPECT_EQ(status, DiskRead::CannotOpen) << bad;
    }
}

// With an archive open the whole-file rule never looks at the disk; MemoryFile's rule does.
TEST(Assets, EachRuleLooksWhereItShould) {
    test::ScratchDir dir;
    const std::string archived = dir.Path("farmi.zcb"), loose = dir.Path("farmi.scr");
    test::RawArchive raw;
    raw.Add(archived, ToBytes("from archive"));
    QpkArchive archive;
    ASSERT_TRUE(archive.Open(dir.Write("a.qpk", raw.Image())));
    dir.Write("farmi.zcb", ToBytes("zcb on disk"));
    dir.Write("farmi.scr", ToBytes("scr on disk"));

    EXPECT_EQ(Of(ReadWholeFile(&archive, archived.c_str())), ToBytes("from archive"));
    EXPECT_EQ(Of(ReadWholeFile(&archive, loose.c_str())), ToBytes("<null>"));
    EXPECT_EQ(Of(ReadWholeFile(nullptr, archived.c_str())), ToBytes("zcb on disk"));
    EXPECT_EQ(Of(ReadArchiveOrDisk(&archive, archived.c_str())), ToBytes("from archive"));
    EXPECT_EQ(Of(ReadArchiveOrDisk(&archive, loose.c_str())), ToBytes("scr on disk"));
    EXPECT_EQ(Of(ReadArchiveOrDisk(nullptr, archived.c_str())), ToBytes("zcb on disk"));
}

}  // namespace
}  // namespace ombrel
