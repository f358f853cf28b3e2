// The machine's Windows version: before Vista, opens that ask for access bits beyond the
// old all-access masks are refused.
#include <gtest/gtest.h>

#include <windows.h>
#include <winmodel.h>

#include <stdexcept>

namespace {

constexpr DWORD kServicesPid = 680;
constexpr DWORD kThreadId = 684;

// The fixture holds one process with one thread, and the test below shows that Reset also sets
// version "6.1".
class VersionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        winmodel::AddProcess(kServicesPid, 624, u"services.exe")
            .AddThread({kThreadId, 0x7FFDD000, 0x00090000, 0x0100A000});
    }
};

TEST_F(VersionTest, ResetMeansWindows7AndOnlyTheKnownVersionsAreTaken)
{
    EXPECT_EQ(winmodel::WindowsVersion(), "6.1");
    // Each version on the accepted list can be set and read back, ending at the default "6.1".
    for (const char* version : {"5.1", "5.2", "6.0", "10.0", "6.1"}) {
        winmodel::SetWindowsVersion(version);
        EXPECT_EQ(winmodel::WindowsVersion(), version);
    }
    winmodel::SetWindowsVersion("5.1");
    // These are near misses: 5.0 and 6.2 are not on the list, "6" lacks a minor number, one has a
    // trailing space, one is empty, and one is a name.
    for (const char* version : {"5.0", "6.2", "6", "5.1 ", "", "XP"}) {
        EXPECT_FALSE(winmodel::IsKnownWindowsVersion(version)) << version;
        EXPECT_THROW(winmodel::SetWindowsVersion(version), std::invalid_argument) << version;
    }
    EXPECT_EQ(winmodel::WindowsVersion(), "5.1") << "a refused version changes nothing";
    winmodel::Reset();
    EXPECT_EQ(winmodel::WindowsVersion(), "6.1");
}

TEST_F(VersionTest, BeforeVistaAccessBeyondTheOldAllAccessMasksIsDenied)
{
    struct Case {
        DWORD access;
        bool threadOpen;
        bool deniedBeforeVista;
    };
    // Each case gives an access mask, whether it goes to OpenThread, and whether a pre-Vista
    // version refuses it. Masks within the old all-access masks pass on every version.
    const Case cases[] = {
        {0x1FFFFF, false, true},  // PROCESS_ALL_ACCESS of Vista
        {0x1F0FFF, false, false}, // XP's
        {0x001000, false, true},  // PROCESS_QUERY_LIMITED_INFORMATION, new in Vista
        {0x010000, false, false}, // DELETE
        {PROCESS_TERMINATE, false, false}, {0x1FFFFF, true, true}, // THREAD_ALL_ACCESS of Vista
        {0x1F03FF, true, false},           {0x000400, true, true}, // the first bit past XP's mask
        {THREAD_TERMINATE, true, false},
    };
    for (const char* version : {"5.1", "5.2", "6.0", "6.1", "10.0"}) {
        winmodel::SetWindowsVersion(version);
        // Only the 5.x versions count as before Vista, so 6.0 already takes the wider masks.
        const bool beforeVista = version[0] == '5';
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << version << (c.threadOpen ? " thread " : " process ") << std::hex << c.access);
            SetLastError(0);
            const HANDLE handle = c.threadOpen ? OpenThread(c.access, FALSE, kThreadId)
                                               : OpenProcess(c.access, FALSE, kServicesPid);
            if (beforeVista && c.deniedBeforeVista) {
                EXPECT_EQ(handle, nullptr);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            } else {
                // ASSERT is used so that a failed open does not go on to close a null handle.
                ASSERT_NE(handle, nullptr);
                EXPECT_TRUE(CloseHandle(handle));
            }
        }
    }
    // Every granted handle was closed inside the loop.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

// The version's refusal is an access check: a process that does not exist is still
// reported as an invalid parameter.
TEST_F(VersionTest, AMissingProcessOrThreadKeepsItsOwnError)
{
    winmodel::SetWindowsVersion("5.1");
    SetLastError(0);
    // On 5.1, 0x1FFFFF would be refused for a live process, yet a missing pid still gives
    // ERROR_INVALID_PARAMETER, so existence decides first.
    EXPECT_EQ(OpenProcess(0x1FFFFF, FALSE, 1234), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(OpenThread(0x1FFFFF, FALSE, 4242), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
