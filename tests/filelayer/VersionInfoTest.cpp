// The version functions on files, as the verdict calls them.
#include <windows.h>
#include <winmodel.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "PeWriter.h"
#include "TempDir.h"
#include "SystemRoot.h"

namespace {

// Each test starts from a reset model and a fresh temporary tree with three files under drivers:
// rtk.sys, an image whose version block has a string table for language 0x0804 and code page
// 0x04b0; plain.sys, an image whose resource is not a version; and notes.txt, which is no image.
class VersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes first so that the single size call counted later, and the handles checked in
        // TearDown, are this test's own.
        winmodel::Reset();
        dir.MakeDir("drivers");
        const pe::VersionInfo version =
            pe::CopyrightVersion({{{0x0804, 0x04b0}, u"© Microsoft Corporation"}});
        dir.Write("drivers/rtk.sys", pe::PeWriter().Version(version).Build());
        // The one resource has type 3, name 1 and language 0x0409, with 32 bytes of 1. The version
        // type is 16, so the size call answers ERROR_RESOURCE_TYPE_NOT_FOUND for this file.
        dir.Write("drivers/plain.sys", pe::Image(pe::ResourceSection({{3, 1, 0x0409, pe::Bytes(32, 1)}})));
        // Plain text with no MZ header, which the size call answers with ERROR_BAD_EXE_FORMAT.
        dir.Write("drivers/notes.txt", "not an image");
    }
    // Every call must close what it opens, failures included; a handle left open fails the test
    // that left it.
    void TearDown() override { EXPECT_TRUE(winmodel::OpenHandles().empty()); }

    TempDir dir;
};

TEST_F(VersionInfoTest, ReadsTheBlockAndItsCopyrightAsTheVerdictDoes)
{
    // The case differs from the name written, so the lookup must match names without regard to
    // case.
    const std::u16string path = dir.Win("Drivers/RTK.sys");
    // A nonzero start lets the check below show that the size call set the handle to zero.
    DWORD handle = 77;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    ASSERT_NE(size, 0u);
    auto block = std::make_unique<BYTE[]>(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), handle, size, block.get()));

    WORD* translation = nullptr;
    UINT length = 4;
    ASSERT_TRUE(VerQueryValueW(block.get(), u"\\VarFileInfo\\Translation",
                               reinterpret_cast<LPVOID*>(&translation), &length));
    // One translation is two WORDs, language then code page: 4 bytes.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 0x04b0);

    WCHAR* copyright = nullptr;
    length = 0;
    // The table key is the translation in hex, language 0804 followed by code page 04b0.
    ASSERT_TRUE(VerQueryValueW(block.get(), u"\\StringFileInfo\\080404b0\\LegalCopyright",
                               reinterpret_cast<LPVOID*>(&copyright), &length));
    // The length counts the terminating zero: "© Microsoft Corporation" has 23 characters, so 24,
    // and the expected string is built to hold that zero too.
    EXPECT_EQ(std::u16string(copyright, length), std::u16string(u"© Microsoft Corporation", 24));
    // No table was written for 0x0409, so this key finds nothing.
    EXPECT_FALSE(VerQueryValueW(block.get(), u"\\StringFileInfo\\040904b0\\LegalCopyright",
                                reinterpret_cast<LPVOID*>(&copyright), &length));

    // The model records each call by name with its text arguments and result: one size call, on
    // the path as given, returning the size used above.
    const auto calls = winmodel::CallsNamed("GetFileVersionInfoSizeW");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, std::vector<std::u16string>{path});
    EXPECT_EQ(calls[0].result, size);
}

// The size asked for one file never brings another file's block.
TEST_F(VersionInfoTest, EachFileGetsItsOwnBlock)
{
    // Its table is keyed 040904b0, which rtk.sys lacks, so the lambda below tells the two blocks
    // apart: a block from rtk.sys would give "none".
    dir.Write("drivers/other.sys",
              pe::PeWriter().Version(pe::CopyrightVersion({{{0x0409, 0x04b0}, u"(C) Other"}})).Build());
    const std::u16string rtk = dir.Win("drivers/rtk.sys");
    const std::u16string other = dir.Win("drivers/other.sys");
    const auto copyright = [](const std::vector<BYTE>& block) {
        WCHAR* text = nullptr;
        UINT length = 0;
        return VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\LegalCopyright",
                              reinterpret_cast<LPVOID*>(&text), &length)
                   ? std::u16string(text)
                   : std::u16string(u"none");
    };
    const DWORD otherSize = GetFileVersionInfoSizeW(other.c_str(), nullptr);
    // rtk.sys is sized after other.sys, so the read that follows with other's size must still
    // fetch other's block, not the block of the last file sized.
    ASSERT_NE(GetFileVersionInfoSizeW(rtk.c_str(), nullptr), 0u);
    std::vector<BYTE> block(otherSize);
    ASSERT_TRUE(GetFileVersionInfoW(other.c_str(), 0, otherSize, block.data()));
    EXPECT_EQ(u"(C) Other", copyright(block));

    ASSERT_EQ(GetFileVersionInfoSizeW(other.c_str(), nullptr), otherSize);
    ASSERT_TRUE(GetFileVersionInfoW(other.c_str(), 0, otherSize, block.data()));
    EXPECT_EQ(u"(C) Other", copyright(block));
    // Zeroing and reading again with no new size call shows the block is read from the file each
    // time, not handed over once.
    std::fill(block.begin(), block.end(), BYTE{0});
    ASSERT_TRUE(GetFileVersionInfoW(other.c_str(), 0, otherSize, block.data()))
        << "read again, not taken twice";
    EXPECT_EQ(u"(C) Other", copyright(block));
}

// A file replaced between the two calls: the block is the one the size was of, whole, and
// the next size sees the new file.
TEST_F(VersionInfoTest, AFileReplacedAfterItsSizeGivesTheBlockThatWasSized)
{
    dir.Write("drivers/new.sys",
              pe::PeWriter().Version(pe::CopyrightVersion({{{0x0804, 0x04b0}, u"(C) New"}})).Build());
    const std::u16string path = dir.Win("drivers/rtk.sys");
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_NE(size, 0u);
    // The host rename replaces the file under the same name between the size call and the read.
    ASSERT_EQ(std::rename(dir.Host("drivers/new.sys").c_str(), dir.Host("drivers/rtk.sys").c_str()), 0);
    const auto copyright = [&](DWORD length) {
        std::vector<BYTE> block(length);
        WCHAR* text = nullptr;
        UINT units = 0;
        if (!GetFileVersionInfoW(path.c_str(), 0, length, block.data()) ||
            !VerQueryValueW(block.data(), u"\\StringFileInfo\\080404b0\\LegalCopyright",
                            reinterpret_cast<LPVOID*>(&text), &units))
            return std::u16string(u"none");
        // A version block's first WORD is its total length; equal to the buffer given, it shows
        // the block came whole, at the size it was asked with.
        EXPECT_EQ(block[0] | (block[1] << 8), static_cast<int>(length));
        return std::u16string(text);
    };
    EXPECT_EQ(copyright(size), u"© Microsoft Corporation");

    const DWORD newSize = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    // A fresh size call sees the new file, whose block has another length.
    ASSERT_NE(newSize, size);
    EXPECT_EQ(copyright(newSize), u"(C) New");
}

// A path that is the start of the one opened before it names its own file, beneath the Windows
// directory and elsewhere.
TEST_F(VersionInfoTest, APathThatStartsTheLastOneIsItsOwnFile)
{
    dir.Write(
        "drivers/rtk.sys.old",
        pe::PeWriter().Version(pe::CopyrightVersion({{{0x0409, 0x04b0}, u"(C) A longer one"}})).Build());
    const std::u16string longer = dir.Win("drivers/rtk.sys.old");
    const std::u16string shorter = dir.Win("drivers/rtk.sys");
    const DWORD longerSize = GetFileVersionInfoSizeW(longer.c_str(), nullptr);
    const DWORD shorterSize = GetFileVersionInfoSizeW(shorter.c_str(), nullptr);
    // Distinct sizes let each call show which of the two files it read.
    ASSERT_NE(longerSize, shorterSize);
    // The first pass runs with no system root set; the second makes drivers the Windows directory,
    // so both paths lie beneath it.
    for (const char* root : {"", "drivers"}) {
        if (root[0] != 0)
            SetSystemRoot(dir.Host(root));
        EXPECT_EQ(GetFileVersionInfoSizeW(longer.c_str(), nullptr), longerSize) << root;
        EXPECT_EQ(GetFileVersionInfoSizeW(shorter.c_str(), nullptr), shorterSize) << root;
        // "rtk.sy" begins both names but names neither file, so it has no size and leaves
        // ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(GetFileVersionInfoSizeW(dir.Win("drivers/rtk.sy").c_str(), nullptr), 0u) << root;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << root;
    }
    ClearSystemRoot();

    // Nor is the block kept after the size of one given for the other.
    const auto blockOf = [](const std::u16string& path, DWORD size) {
        std::vector<BYTE> block(size);
        EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
        return block;
    };
    // Each read follows a size call on the other path, so a block kept from the last size call
    // would give the wrong bytes.
    GetFileVersionInfoSizeW(longer.c_str(), nullptr);
    const std::vector<BYTE> longerBlock = blockOf(longer, longerSize);
    GetFileVersionInfoSizeW(shorter.c_str(), nullptr);
    const std::vector<BYTE> shorterBlock = blockOf(shorter, shorterSize);
    GetFileVersionInfoSizeW(longer.c_str(), nullptr);
    EXPECT_EQ(blockOf(shorter, shorterSize), shorterBlock);
    GetFileVersionInfoSizeW(shorter.c_str(), nullptr);
    EXPECT_EQ(blockOf(longer, longerSize), longerBlock);
}

TEST_F(VersionInfoTest, AFileWithoutAVersionResourceHasNoBlock)
{
    struct Case {
        const char* path;
        DWORD error;
    };
    // Each path with the last error its size call must leave: resources without a version, bytes
    // that are no image, no file at all, and a directory.
    const Case cases[] = {
        {"drivers/plain.sys", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"drivers/notes.txt", ERROR_BAD_EXE_FORMAT},
        {"drivers/missing.sys", ERROR_FILE_NOT_FOUND},
        {"drivers", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        DWORD handle = 77;
        EXPECT_EQ(GetFileVersionInfoSizeW(dir.Win(c.path).c_str(), &handle), 0u) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
        // A failed size call still sets the handle to zero.
        EXPECT_EQ(handle, 0u);
        BYTE block[64];
        EXPECT_FALSE(GetFileVersionInfoW(dir.Win(c.path).c_str(), 0, sizeof block, block)) << c.path;
    }

    // No path at all, even right after a size: no block, and the error of a missing path.
    ASSERT_NE(GetFileVersionInfoSizeW(dir.Win("drivers/rtk.sys").c_str(), nullptr), 0u);
    BYTE block[64];
    // A null path right after a successful size must not reuse that file's block; it fails with
    // ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(GetFileVersionInfoW(nullptr, 0, sizeof block, block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(VersionInfoTest, ABufferTooSmallGetsTheStartOfTheBlockAndQueriesStayInsideIt)
{
    const std::u16string path = dir.Win("drivers/rtk.sys");
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    // Over 100 bytes leaves room to cut 40 and still keep the root's fixed values.
    ASSERT_GT(size, 100u);
    // Exactly the bytes given, so that the sanitizer sees any read past them.
    const DWORD small = size - 40;
    auto block = std::make_unique<BYTE[]>(small);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, small, block.get()));
    LPVOID value = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueW(block.get(), u"\\", &value, &length));
    // The translation lies in VarFileInfo, the block's last node, which the cut shortened; the
    // query must fail rather than read past the buffer.
    EXPECT_FALSE(VerQueryValueW(block.get(), u"\\VarFileInfo\\Translation", &value, &length));
}

TEST_F(VersionInfoTest, EachCallFailsOnRequest)
{
    const std::u16string path = dir.Win("drivers/rtk.sys");
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    auto block = std::make_unique<BYTE[]>(size);
    // A real block is read before failures are set, so the query below fails only because it was
    // told to.
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.get()));

    winmodel::FailCall("GetFileVersionInfoSizeW");
    winmodel::FailCall("GetFileVersionInfoW");
    winmodel::FailCall("VerQueryValueW");
    DWORD handle = 77;
    EXPECT_EQ(GetFileVersionInfoSizeW(path.c_str(), &handle), 0u);
    // A failure on request still sets the handle to zero.
    EXPECT_EQ(handle, 0u);
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size, block.get()));
    LPVOID value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(block.get(), u"\\", &value, &length));
}

} // namespace
