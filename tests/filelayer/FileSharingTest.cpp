// Share modes and open flags as Windows applies them to CreateFileW.
#include <windows.h>
#include <winmodel.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "TempDir.h"

namespace {

// Short names keep each kSharing row on one line. GENERIC_* values are access rights, and
// FILE_SHARE_* values are what an open lets other opens do.
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareR = FILE_SHARE_READ;
constexpr DWORD kShareW = FILE_SHARE_WRITE;
constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Each row becomes one instance of OpenSucceedsOnlyWhenBothSidesAllowTheOther. Its name is used as
// the gtest name, so it may contain only letters, digits and underscores.
struct SharingCase {
    const char* name;
    DWORD heldAccess, heldShare; // the handle already open
    DWORD newAccess, newShare;   // the open that follows
    // True when the second open must succeed while the held handle is still open.
    bool opens;
};

// An open succeeds when its access is within the held share and the held access is within its
// share. In writer_refuses_reader_sharing_only_reading, the held write is not allowed by the new
// share of read only, so the open is refused. An open with access 0 neither needs nor blocks a
// share.
const SharingCase kSharing[] = {
    {"readers_sharing_reading", R, kShareR, R, kShareR, true},
    {"reader_sharing_nothing_refuses_a_reader", R, 0, R, kShareRW, false},
    {"new_reader_sharing_nothing_refused_by_a_reader", R, kShareRW, R, 0, false},
    // The verdict's case: a writer elsewhere that lets others read and write.
    {"writer_sharing_all_admits_reader_sharing_all", W, kShareRW, R, kShareRW, true},
    {"writer_refuses_reader_sharing_only_reading", W, kShareRW, R, kShareR, false},
    {"writer_sharing_only_reading_admits_a_reader", W, kShareR, R, kShareRW, true},
    {"writer_sharing_only_writing_refuses_a_reader", W, kShareW, R, kShareRW, false},
    {"reader_sharing_reading_refuses_a_writer", R, kShareR, W, kShareRW, false},
    {"reader_refused_to_a_writer_that_shares_only_writing", R, kShareRW, W, kShareW, false},
    {"read_write_sharing_all_admits_read_write_sharing_all", RW, kShareRW, RW, kShareRW, true},
    {"no_access_needs_and_grants_nothing", 0, 0, R, kShareRW, true},
    {"no_access_is_never_refused", R, 0, 0, 0, true},
};

class FileSharingTest : public ::testing::TestWithParam<SharingCase> {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        dir.Write("beep.sys", "MZ driver bytes");
    }
    // OPEN_EXISTING means the file has to exist already; flags defaults to 0, which is always
    // accepted.
    HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD flags = 0)
    {
        return CreateFileW(dir.Win(name).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    TempDir dir;
};

TEST_P(FileSharingTest, OpenSucceedsOnlyWhenBothSidesAllowTheOther)
{
    const SharingCase& row = GetParam();
    const HANDLE held = Open("beep.sys", row.heldAccess, row.heldShare);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // Another name of the same file (the case differs) is the same file.
    const HANDLE next = Open("BEEP.SYS", row.newAccess, row.newShare);
    if (row.opens) {
        EXPECT_NE(next, INVALID_HANDLE_VALUE);
        CloseHandle(next);
    } else {
        EXPECT_EQ(next, INVALID_HANDLE_VALUE);
        // A conflict fails with ERROR_SHARING_VIOLATION rather than a generic access error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }

    // Once the first handle is closed nothing stands in the way.
    CloseHandle(held);
    // This open must succeed in every row, which shows that any refusal came from the held handle
    // and not from the file itself.
    const HANDLE after = Open("beep.sys", row.newAccess, row.newShare);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    CloseHandle(after);
    // Both handles are closed, so nothing is left tracked.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

// The lambda names each instance after its row, so a failure reports the row's name and not an
// index.
INSTANTIATE_TEST_SUITE_P(ShareModes, FileSharingTest, ::testing::ValuesIn(kSharing),
                         [](const ::testing::TestParamInfo<SharingCase>& info) { return info.param.name; });

TEST_F(FileSharingTest, OtherFilesAreNotAffected)
{
    dir.Write("other.sys", "x");
    // Read-write access with no sharing, the most exclusive open, blocks nothing outside beep.sys.
    const HANDLE held = Open("beep.sys", RW, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const HANDLE other = Open("other.sys", RW, 0);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
    CloseHandle(held);
}

// The mapping holds the file as its handle did, after the handle is closed.
TEST_F(FileSharingTest, AMappingKeepsItsFilesShareMode)
{
    const HANDLE file = Open("beep.sys", R, kShareR);
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // The file handle is closed while the mapping stays open.
    CloseHandle(file);

    // The mapping still shares only reading, so a writer is refused; once the mapping is closed,
    // the same writer opens.
    EXPECT_EQ(Open("beep.sys", W, kShareRW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(mapping);
    const HANDLE writer = Open("beep.sys", W, kShareRW);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
}

TEST_F(FileSharingTest, AWriteOpenWritesTheFile)
{
    const HANDLE writer = Open("beep.sys", W, kShareRW);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The file is not truncated by opening it for writing; all 15 bytes are still there.
    EXPECT_EQ(GetFileSize(writer, nullptr), 15u);
    CloseHandle(writer);
    // Mode 0444 is how the read-only attribute appears on the host, as FindTest's ro.sys shows.
    ASSERT_EQ(::chmod(dir.Host("beep.sys").c_str(), 0444), 0);
    EXPECT_EQ(Open("beep.sys", W, kShareRW), INVALID_HANDLE_VALUE) << "the read-only attribute";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const HANDLE reader = Open("beep.sys", R, kShareRW);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
}

// Flags and attributes the layer does not carry out are refused, not ignored.
TEST_F(FileSharingTest, UnmodelledFlagsAndModesAreRefused)
{
    struct {
        DWORD access, share, flags;
    } const refused[] = {
        {R, kShareRW, 0x40000000},            // FILE_FLAG_OVERLAPPED
        {R, kShareRW, 0x02000000},            // FILE_FLAG_BACKUP_SEMANTICS
        {R, kShareRW, 0x08000000},            // FILE_FLAG_SEQUENTIAL_SCAN
        {R, kShareRW, 0x04000000},            // FILE_FLAG_DELETE_ON_CLOSE
        {R, kShareRW, FILE_ATTRIBUTE_HIDDEN}, // an attribute
        {R, kShareRW, FILE_ATTRIBUTE_NORMAL | 0x08000000},
        {R, 0x8, 0},               // no such share bit
        {0x00010000, kShareRW, 0}, // DELETE access
    };
    for (const auto& row : refused) {
        // The error is cleared first so that one row's error cannot satisfy the next row's check.
        SetLastError(0);
        EXPECT_EQ(Open("beep.sys", row.access, row.share, row.flags), INVALID_HANDLE_VALUE)
            << std::hex << row.access << " " << row.share << " " << row.flags;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Zero and FILE_ATTRIBUTE_NORMAL on their own still open the file, so each refusal above comes
    // from the extra bits.
    for (DWORD flags : {0u, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)}) {
        const HANDLE file = Open("beep.sys", R, kShareRW, flags);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << flags;
        CloseHandle(file);
    }
    // The refused opens left no handle behind.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

} // namespace
