/*
 * Exercises the layer's file calls around mapping. CreateFileW finds a path without regard to
 * case, GetFileSize splits a 64-bit size, and CreateFileMappingW followed by MapViewOfFile gives a
 * read-only view of the whole file, which UnmapViewOfFile ends. The view stays readable after its
 * mapping and file handles are closed and after the host file shrinks. winmodel tracks each handle
 * and view: OpenHandles shows leaks, BadCloses shows wrong releases, FailCall forces a chosen call
 * to fail, and CallsNamed reads back the arguments that were recorded.
 */
#include <windows.h>
#include <winmodel.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "TempDir.h"

namespace {

class FileMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset empties the handle, bad-close and call records, so the checks at the end of each
        // test see only that test.
        winmodel::Reset();
        dir.MakeDir("Drivers");
        // These 15 bytes are what the size and content checks expect.
        dir.Write("Drivers/beep.sys", "MZ driver bytes");
        // A zero-length file, used by AnEmptyFileCannotBeMapped.
        dir.Write("Drivers/empty.sys", "");
    }

    HANDLE Open(const std::string& relative)
    {
        // Sharing read and write is the value 3 that EachCallFailsOnRequestWithItsFailureValue
        // finds in the recorded arguments.
        return CreateFileW(dir.Win(relative).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }

    TempDir dir;
};

TEST_F(FileMappingTest, MapsTheWholeFileAndTheViewOutlivesItsHandles)
{
    const HANDLE file = Open("DRIVERS/Beep.SYS"); // found without regard to case
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 15u);
    // A maximum size of 0 and 0 means the mapping covers the file's current size.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // Offset 0 and length 0 ask for a view of the whole mapping.
    const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);

    // The handles are closed before the view is read, which proves the view does not depend on
    // them.
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(std::string(view, 15), "MZ driver bytes");
    // 4095 is the last byte of the first 4096-byte page; only 15 bytes come from the file and the
    // rest of the page is zero.
    EXPECT_EQ(view[4095], 0) << "the rest of the last page reads as zero";

    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(winmodel::OpenHandles().empty());
    EXPECT_TRUE(winmodel::BadCloses().empty());
}

TEST_F(FileMappingTest, ViewsAreTrackedSoThatBadUnmapsAndLeaksShow)
{
    const HANDLE file = Open("Drivers/beep.sys");
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const auto* view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    CloseHandle(mapping);
    CloseHandle(file);
    // After its mapping and file handles are closed, the view is the one entry left in
    // OpenHandles.
    EXPECT_EQ(winmodel::OpenHandles().size(), 1u) << "a view not yet unmapped is still open";

    // view + 1 is not the base of any view, so it is refused and counted as the first bad close.
    EXPECT_FALSE(UnmapViewOfFile(view + 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(UnmapViewOfFile(view));
    // A second unmap of the same base is the second bad close, and its argument is recorded as the
    // address.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_TRUE(winmodel::OpenHandles().empty());
    ASSERT_EQ(winmodel::BadCloses().size(), 2u);
    EXPECT_EQ(winmodel::BadCloses()[1].name, "UnmapViewOfFile");
    EXPECT_EQ(winmodel::BadCloses()[1].args,
              std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(view)});
}

// Linux lets a mapped file shrink, Windows does not: the view keeps the bytes it was made
// with, whole pages of them, read-only, and VirtualQuery tells how far it reaches.
TEST_F(FileMappingTest, TheViewSurvivesTheFileShrinkingAndTellsItsExtent)
{
    // 0x1800 bytes are one and a half pages, so the view spans two pages, from 0 to 0x1FFF.
    const std::string bytes(0x1800, 'z');
    dir.Write("Drivers/big.sys", bytes);
    const HANDLE file = Open("Drivers/big.sys");
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // The file is emptied on the host, out of the layer's sight.
    ASSERT_EQ(::truncate(dir.Host("Drivers/big.sys").c_str(), 0), 0);

    EXPECT_EQ(std::string(view, bytes.size()), bytes);
    // 0x1FFF lies past the 0x1800 bytes of data but inside the second page, so it reads as zero.
    EXPECT_EQ(view[0x1FFF], 0);
    MEMORY_BASIC_INFORMATION region{};
    // Querying inside the second page reports a region that runs from that page to the end of the
    // view: 0x2000 - 0x1000 = 0x1000.
    ASSERT_EQ(VirtualQuery(view + 0x1001, &region, sizeof region), sizeof region);
    EXPECT_EQ(region.BaseAddress, view + 0x1000);
    EXPECT_EQ(region.AllocationBase, view);
    EXPECT_EQ(region.RegionSize, 0x1000u);
    EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_READONLY));
    EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_MAPPED));
    EXPECT_EQ(VirtualQuery(view + 0x2000, &region, sizeof region), 0u) << "past the view";
    // EXPECT_DEATH runs the statement in a child process, so the fault from writing to a read-only
    // page ends only that child.
    EXPECT_DEATH(const_cast<char*>(view)[0] = 'w', "") << "the view is read-only";
    EXPECT_DEATH(static_cast<void>(*static_cast<const volatile char*>(view + 0x2000)), "")
        << "the page after the view is not readable";

    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_EQ(VirtualQuery(view, &region, sizeof region), 0u) << "an unmapped view";
    CloseHandle(mapping);
    CloseHandle(file);
}

TEST_F(FileMappingTest, OpenFailsWithTheErrorsOfWindows)
{
    struct Case {
        const char* path;
        DWORD error;
    };
    // The last case uses a regular file as a directory, which counts as a missing path and not as
    // a missing file.
    const Case cases[] = {
        {"Drivers", ERROR_ACCESS_DENIED}, // a directory
        {"Drivers/missing.sys", ERROR_FILE_NOT_FOUND},
        {"Missing/beep.sys", ERROR_PATH_NOT_FOUND},
        {"Drivers/beep.sys/x", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(c.path), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // Failed opens leave no handle behind.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

TEST_F(FileMappingTest, AnEmptyFileCannotBeMapped)
{
    const HANDLE file = Open("Drivers/empty.sys");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    // A zero-length file has nothing to map, and the error is ERROR_FILE_INVALID.
    EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    CloseHandle(file);
}

TEST_F(FileMappingTest, SizeGivesTheLowPartAndTheHighPartThroughThePointer)
{
    // Sparse: 4 GiB and 0x3000 bytes take no room on disk.
    dir.Write("Drivers/huge.sys", "");
    // 0x100003000 is 4 GiB plus 0x3000, so the low DWORD is 0x3000 and the high DWORD is 1.
    ASSERT_EQ(::truncate(dir.Host("Drivers/huge.sys").c_str(), 0x100003000LL), 0);
    const HANDLE file = Open("Drivers/huge.sys");
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file, &high), 0x3000u);
    EXPECT_EQ(high, 1u);
    // With a null pointer the high part is simply dropped.
    EXPECT_EQ(GetFileSize(file, nullptr), 0x3000u);
    CloseHandle(file);

    // The handle was closed on the line above, so it is no longer valid.
    EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileMappingTest, EachCallFailsOnRequestWithItsFailureValue)
{
    // Only the first CreateFileW fails, so the second open succeeds.
    winmodel::FailCall("CreateFileW", 1);
    EXPECT_EQ(Open("Drivers/beep.sys"), INVALID_HANDLE_VALUE);
    const HANDLE file = Open("Drivers/beep.sys");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // With no ordinal given, the GetFileSize call that follows is the one that fails.
    winmodel::FailCall("GetFileSize");
    winmodel::FailCall("CreateFileMappingW", 1);
    winmodel::FailCall("MapViewOfFile", 1);
    EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    // Only the first CreateFileMappingW was asked to fail, so this one succeeds.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0), nullptr);

    CloseHandle(mapping);
    CloseHandle(file);
    EXPECT_TRUE(winmodel::OpenHandles().empty());
    // The failed open is recorded as well, which makes two CreateFileW calls.
    const auto opens = winmodel::CallsNamed("CreateFileW");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].texts, std::vector<std::u16string>{dir.Win("Drivers/beep.sys")});
    // The path is held in texts; args hold access, share (3), the null security pointer, the
    // disposition, the flags and the null template.
    EXPECT_EQ(opens[1].args, (std::vector<std::uint64_t>{GENERIC_READ, 3, 0, OPEN_EXISTING, 0, 0}));
}

} // namespace
